// Inside pc/: the interrupt machinery and the device models behind inb/outb, and the seams
// between the models and the live (Linux) and sim (rig) device backends.
//
// Locking: every model is touched under the bus lock (one recursive mutex, held for one port
// access or one backend event). An IRQ raised under it is latched in the PIC at once but, on
// the rig, delivered only when the lock is let go: a handler does port I/O itself. The order
// is always CPU lock, then bus lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/backend.h"
#include "pc/machine.h"

namespace pc::detail {

// ---- Machine start (devices_start() of pc/backend.h) ---------------------------------------
// devices_start() resets every model and starts the backend's devices and timer. This resets
// the models only (vectors, PIC, PIT, UARTs, parallel ports, speaker) and detaches every
// backend: what the model tests start from.
void device_reset_models();

// ---- Interrupts (pc/irq.cpp) ---------------------------------------------------------------
bool interrupts_disabled();  // the calling thread is inside disable() or a handler
// Runs every deliverable pending IRQ (sim: at once on this thread; live: the interrupt thread
// is woken). Called after a batch of raise_irq() and at the outermost enable().
void deliver_pending();
// Live: the interrupt thread that delivers every IRQ; `wake` must make its wait return.
void set_irq_waker(void (*wake)());
void set_irq_live(bool live);  // live: deliver_pending() only wakes the interrupt thread
bool run_interrupts();         // the delivery loop (live: the interrupt thread); true: a program's handler ran
void cpu_reset();             // interrupts enabled again on this thread (start and end of a run)
void reset_vectors();          // 08h the BIOS timer handler, 09h-0Fh acknowledge, rest empty

// ---- 8259 PIC (pc/pic.cpp); all under the bus lock except where noted ----------------------
void pic_reset();
uint8_t pic_read(uint16_t port);
void pic_write(uint16_t port, uint8_t value);
void pic_request(int irq);        // the line rose: latch it (lock-free)
int pic_acknowledge();            // the IRQ to deliver now (marked in service), or -1
void pic_eoi();                   // non-specific EOI, as the BIOS handlers send it
uint8_t pic_mask();

// ---- 8254 PIT (pc/pit.cpp) -----------------------------------------------------------------
constexpr uint64_t kPitHz = 1193182;
void pit_reset();
uint8_t pit_read(uint16_t port);
void pit_write(uint16_t port, uint8_t value);
uint32_t pit_divisor(int channel);  // 1..65536 (0 programmed means 65536)
void pit_use_clock(bool on);        // counts read back follow the machine clock
void pit_restore_rate();            // channel 0 back to 65536 (18.2 Hz)

// ---- Speaker gate 61h and the tone (pc/speaker.cpp) ---------------------------------------
void speaker_reset();
uint8_t speaker_read();
void speaker_write(uint8_t value);
void speaker_channel2_changed();    // the PIT reloaded channel 2
// Where the side tone goes: frequency in Hz, 0 = silent. Called under the bus lock, possibly
// from an interrupt handler: it must only flip atomics.
using ToneSink = void (*)(uint32_t hz);
void set_tone_sink(ToneSink sink);

// ---- 8250 UART (pc/uart.cpp) ---------------------------------------------------------------
// MSR input bits (CTS 10h, DSR 20h, RI 40h, DCD 80h), as the modem status register shows them.
constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;

// The line a UART model drives. Every call is made under the bus lock and must not block.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  virtual void configure(uint8_t lcr, uint32_t divisor) = 0;  // word, stop, parity, speed
  virtual void set_outputs(bool dtr, bool rts) = 0;
  virtual void set_break(bool on) = 0;
  virtual void transmit(uint8_t byte) = 0;
  virtual bool transmitter_empty() = 0;   // nothing left in the host's output queue
  virtual uint8_t modem_inputs() = 0;     // kMsr* bits now
};
// Opens the line for COMn (1 or 2) at its first use; nullptr makes the port absent.
using SerialOpener = std::unique_ptr<SerialLine> (*)(int com);

void uart_reset();
void set_serial_opener(SerialOpener opener);
bool uart_port(uint16_t port, int& com, int& reg);  // 3F8h-3FFh, 2F8h-2FFh
uint8_t uart_read(int com, int reg);
void uart_write(int com, int reg, uint8_t value);
// From the line (under the bus lock): bytes received, modem inputs changed.
void uart_receive(int com, const uint8_t* bytes, size_t n);
void uart_modem_changed(int com);
size_t uart_room(int com);                 // bytes the host queue behind RBR can still take
uint32_t uart_bit_rate(int com);           // 115200 / divisor
unsigned uart_frame_bits(int com);         // start + data + parity + stop
void uart_release_lines(int com);          // DTR/RTS back to the idle state
// Takes the line out of the model; the caller destroys it outside the bus lock (its thread
// may be waiting for that lock).
std::unique_ptr<SerialLine> uart_detach(int com);

// ---- Parallel ports (pc/lpt.cpp) -----------------------------------------------------------
class ParallelLine {
 public:
  virtual ~ParallelLine() = default;
  virtual void write_data(uint8_t value) = 0;
  virtual void write_control(uint8_t value) = 0;  // the PC control register byte
  virtual uint8_t read_status() = 0;              // the PC status register byte
};
using ParallelOpener = std::unique_ptr<ParallelLine> (*)(int lpt);

void lpt_reset();
void set_parallel_opener(ParallelOpener opener);
bool lpt_port(uint16_t port, int& lpt, int& reg);  // 378h-37Ah, 278h-27Ah
uint8_t lpt_read(int lpt, int reg);
void lpt_write(int lpt, int reg, uint8_t value);
void lpt_release_lines(int lpt);
std::unique_ptr<ParallelLine> lpt_detach(int lpt);

// ---- The line state left behind on every exit path -----------------------------------------
// The idle state of a port's output lines is the first state the program wrote after the
// device opened (its "all lines inactive"); a UART programmed with OUT2 serves a data link and
// is idled by dropping DTR and RTS, as its own release does. Teardown writes these back.
void uart_set_idle(int com, uint8_t mcr);
uint8_t uart_idle_mcr(int com, bool& known);
void lpt_set_idle(int lpt, uint8_t control);
uint8_t lpt_idle_control(int lpt, bool& known);
// Descriptors the signal path may touch, recorded at open (-1 when none).
struct SignalSafeLine {
  std::atomic<int> fd{-1};
  std::atomic<int> kind{0};          // 0 none, 1 tty, 2 ppdev, 3 recording file
  std::atomic<int> idle{-1};         // idle MCR or control byte, -1 unknown
};
SignalSafeLine& signal_line_com(int com);
SignalSafeLine& signal_line_lpt(int lpt);
std::atomic<int>& signal_tone_fd();  // pcspkr evdev descriptor, -1 when none

// ---- The bus lock --------------------------------------------------------------------------
// Held by inb/outb and by backend threads feeding the models. On the rig an IRQ raised under
// it is delivered when the outermost holder lets go.
class BusLock {
 public:
  BusLock();
  ~BusLock();
  BusLock(const BusLock&) = delete;
  BusLock& operator=(const BusLock&) = delete;
};
bool bus_locked();    // by the calling thread
void bus_released();  // the calling thread let the bus lock go (delivers what was raised)

// ---- Notices about missing devices (reported once per device) ------------------------------
void device_notice(const std::string& text);
std::vector<std::string> device_notices();

// ---- Live timer figures (pc/live/timer.cpp), for the benchmark -----------------------------
struct TimerStats {
  uint64_t ticks = 0;        // delivered
  uint64_t missed = 0;       // dropped by a resync
  uint64_t overruns = 0;     // resyncs
  uint64_t late_ns_sum = 0;  // lateness of each tick's start
  std::vector<uint32_t> late_us;  // per tick, when recording
};
void live_timer_start();
void live_timer_stop();
void live_timer_record(bool on);
TimerStats live_timer_stats();

// ---- Sim device glue (pc/sim/session_devices.cpp) ------------------------------------------
void sim_devices_start();  // the rig's lines for the current session, the sim timer
void sim_devices_stop();
void sim_timer_changed(uint32_t divisor);
void sim_tone(uint32_t hz);
void sim_port_write(uint16_t port, uint8_t value);

// ---- Live device glue (pc/live/) -----------------------------------------------------------
void live_devices_start();
void live_devices_stop();
std::unique_ptr<SerialLine> open_live_serial(int com);      // PC_COMn
std::unique_ptr<ParallelLine> open_live_parallel(int lpt);  // PC_LPTn
void live_tone_start();                                     // PC_SPEAKER
void live_tone_stop();
void live_timer_changed(uint32_t divisor);
// The interrupt thread also reads the serial lines, so a received byte costs no wake-up of
// its own: it takes COMn's bytes from `fd` into the model (-1: the line is gone).
void live_timer_watch(int com, int fd);

// ---- The program thread's sleep (pc/live/wake.cpp) -----------------------------------------
// What a poke announces: a handler ran or bytes reached a UART or a status line moved (what a
// relax loop may be watching), the screen changed, a key was queued or an end was asked for.
constexpr unsigned kPokeRan = 1, kPokeScreen = 2, kPokeKeyOrEnd = 4;
constexpr unsigned kPokeAll = kPokeRan | kPokeScreen | kPokeKeyOrEnd;
// From any thread, after a change the program can see: ends the program's sleep if it waits
// for one of `kinds`, or the next such sleep before it starts.
void poke_program(unsigned kinds = kPokeAll);
// The program thread sleeps until `tty_fd` has input, a poke of a kind in `wake_on`, a signal
// or `timeout_ns`; the result is ppoll's (1 when such a poke came since the last sleep, which
// then does not sleep).
int program_sleep(int tty_fd, uint64_t timeout_ns, unsigned wake_on = kPokeAll);
// A status read that changes with nothing to announce it (a transmitter still sending, a timer
// count): the next relax sleeps only briefly, so a loop watching it stays as prompt as it was.
void note_status_moving();
bool take_status_moving();
// For threads of the live machine: the terminal's signals go to the program thread, whose
// sleep they end.
void block_async_signals();

}  // namespace pc::detail
