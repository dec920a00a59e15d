// Inside pc/: the seam between the PC models (video memory, BIOS data area, keyboard queue,
// device models, DOS layer) and the two backends. Nothing outside pc/ and tests/pc/ includes it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::detail {

// Where print jobs go (PRN, LPT1-3, the BIOS printer service).
class PrinterSink {
 public:
  virtual ~PrinterSink() = default;
  virtual void reset() = 0;    // a run starts or ends: every job ends, the settings are read
  virtual int open_job() = 0;  // a job id > 0, or -(DOS error)
  virtual int write(int job, const void* data, size_t n, size_t& put) = 0;
  virtual void close_job(int job) = 0;
  virtual uint8_t status() = 0;  // the BIOS status byte (AH)
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool is_sim() const = 0;
  virtual uint64_t now_ns() = 0;
  // One idle step: live sleeps briefly and presents the screen; sim jumps the clock to the
  // next event and runs what is due (timer ticks, serial bytes, scheduled callbacks).
  virtual void relax() = 0;
  // Blocks (relaxing) until the keyboard queue holds a key. On the rig this releases the next
  // scripted key, or runs the idle callback, or ends the run with "script exhausted".
  virtual void wait_key() = 0;
  // Moves pending input into the keyboard queue without blocking (called by key_ready).
  virtual void poll_input() = 0;
  // Shows screen changes (live: at most ~30 frames a second; immediately when `force`).
  virtual void present(bool force = false) = 0;
  virtual void bell() = 0;
  // The local wall clock: seconds since 1970 (local time as if it were UTC) and nanoseconds.
  virtual void local_clock(int64_t& local_s, uint32_t& ns) = 0;
  // Around a spawned child: hand the terminal over, then take it back with a full repaint.
  virtual void suspend_terminal() = 0;
  virtual void resume_terminal() = 0;
  // Last step of every end of the program (after the exit procedures and device teardown).
  virtual void teardown(int exit_code) = 0;
  // Waits until machine time `t_ns`, relaxing. The sim backend lands on `t_ns` exactly.
  virtual void wait_until(uint64_t t_ns) {
    while (now_ns() < t_ns) relax();
  }
  // Other programs and the printer are the host's unless a backend has its own: the rig
  // plays the children and records what is printed. Host versions: pc/dos_exec.cpp (a child
  // process, waited for; execve) and pc/printer.cpp (PC_PRN's sink); the contracts are
  // pc::dos::spawn_wait and exec_replace.
  virtual int spawn_wait(std::string_view program, const std::vector<std::string>& argv,
                         int* error);
  virtual int exec_replace(std::string_view program, const std::vector<std::string>& argv);
  // Never destroyed: a handle table torn down at process exit may still end its jobs there.
  virtual PrinterSink& printer();
};

Backend& backend();
void set_backend(Backend* b);  // nullptr: none (calls before a machine starts are an error)

// ---- Keyboard queue (pc/keyboard.cpp) ----
void push_key(uint16_t word);  // into the BIOS buffer, or the overflow queue behind it
bool queue_has_key();

// ---- Events and the timer (sim: run inside waits in time order; live: backend threads) ----
// A scheduled event keeps a run alive: a program waiting for a key with the script used up
// waits for it instead of ending. Events are dropped at the end of each run.
void sim_schedule(uint64_t t_ns, std::function<void()> f);
// The timer channel-0 divisor changed (0 means 65536); the backend times IRQ 0 by it.
void timer_divisor_changed(uint32_t divisor);
// Raises an IRQ line through the PIC mask and the CPU flag (pc/irq.cpp); the backend calls
// raise_irq(0) once per timer period.
void raise_irq(int irq);

// ---- Teardown of device state on every exit path (pc/irq.cpp and the device models) ----
// Idles key and PTT lines, stops the tone, restores the timer rate. Async-signal-safe parts
// are in signal_safe_teardown().
void device_teardown();
void signal_safe_teardown();

// ---- Starting and ending a run (pc/machine.cpp) ----
// What a machine starts with. The rig fills it from its Config; run_program from the process
// environment.
struct Setup {
  bool sim = false;
  // DOS drive letter -> host directory. The rig always maps C: (a fresh temporary directory
  // unless the test gave drives). Empty: dos reads PC_DRIVES, else C: = the start directory.
  std::map<char, std::string> drives;
  // The DOS environment on the rig; nullopt: dos reads the process environment.
  std::optional<std::map<std::string, std::string>> env;
  uint8_t mode = 3;         // start video mode
  bool ega = true;          // INT 10h 12h answers
  size_t heap = 64u << 20;  // heap budget
};
const Setup& setup();

// Resets every pc module for a new program run, in this order: core (video memory, BIOS data
// area, keyboard, console, heap, exit procedures), devices_start() (pc/portbus.cpp),
// dos_start() (pc/dos_env.cpp); those read setup().
void machine_start(const Setup& s);
void devices_start();
void dos_start();

// Thrown by pc::exit and by the rig to end a run; caught only by run_program and
// sim::Session::run. Deliberately not a std::exception, so program catch clauses let it pass.
struct RunEnd {
  int code;
};
// Thrown by pc::exit in a handler on the live interrupt thread, after it recorded the end for
// the program thread; caught by the delivery loop, which ends the handler there.
struct HandlerEnd {};
// The calling thread is running a handler delivered by run_interrupts (pc/irq.cpp).
bool delivering_interrupt();
// On the program thread: carries out an end a handler asked for on another thread (throws
// RunEnd with its code). Called by the live backend at every poll and by port access outside
// disable(); does nothing elsewhere.
void exit_if_requested();
// A handler has asked for the end and the program thread has not carried it out yet.
bool exit_asked();

// The end of every run, both backends: exit procedures (last first, each once; one that calls
// pc::exit replaces the code and the rest still run), then device_teardown(). Returns the code.
int finish_run(int code);

// The live terminal backend (pc/live/). Returns nullptr after telling the user why it cannot
// start (no terminal, for example).
Backend* make_live_backend();

// The host's local wall clock, for the live backend's local_clock().
void host_local_clock(int64_t& local_s, uint32_t& ns);

// ---- The screen, for the displays (pc/video.cpp) ----
struct ScreenState {
  uint8_t mode;              // 2, 3 or 7
  uint16_t cells[80 * 25];   // page 0 of the current mode's buffer
  uint8_t row0, col0;        // cursor
  uint16_t cursor_type;      // CH start line (bit 5 hides), CL end line
  bool cursor_visible;
};
void screen_snapshot(ScreenState& out);
// Changes whenever video memory, the mode or the cursor changes (a display repaints when it
// differs from the value it last showed).
uint32_t screen_generation();

// Port 3DAh, the CGA status register (dispatched here by inb): bit 0 toggles on every read,
// bit 3 (vertical retrace) is set on every 16th read, so both kinds of retrace wait end.
uint8_t cga_status_read();

// ---- Sim only (pc/sim/) ----
// Like sim_schedule, but the event does not count as something the run waits for: periodic
// events (the timer's IRQ 0) use it, so a run whose key script is used up still ends.
void sim_schedule_tick(uint64_t t_ns, std::function<void()> f);

}  // namespace pc::detail
