// The machine under every program: start and end, time, interrupts and I/O ports.
//
// Programs are written as they would be for a DOS PC and reach the machine only through pc::.
// Two backends stand behind this interface: live (a Linux terminal, real time, real devices)
// and sim (one thread, a virtual clock, the test rig of pc/sim.h). Program code is the same on
// both.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// A program's entry point, called with a DOS-style argument vector (argv[0] = program name).
using ProgramMain = int (*)(int argc, char** argv);

// Runs a whole program on the live machine: starts the backend chosen by PC_BACKEND (live by
// default; sim reads its keys from PC_SIM_KEYS and dumps its last screen to PC_SIM_DUMP), calls
// `main`, runs the exit procedures and tears the machine down. Every program's main() is
//   int main(int argc, char** argv) { return pc::run_program(xyz::run, argc, argv); }
int run_program(ProgramMain main, int argc, char** argv);
// What run_program ends with when a setting is wrong (one line on stderr names the variable
// and the forms it takes; nothing is started), and when a sim run cannot end normally.
constexpr int kExitBadBackend = 120;    // PC_BACKEND is neither live nor sim
constexpr int kExitBadHeap = 121;       // PC_HEAP is not a size
constexpr int kExitBadKeysFile = 122;   // the PC_SIM_KEYS file cannot be read
constexpr int kExitBadKeyScript = 123;  // the PC_SIM_KEYS script does not parse (a key name)
constexpr int kExitSimFailed = 124;     // the sim run ended abnormally (the script ran out, ...)

// Ends the program: runs the exit procedures (last registered first, each once), then the
// platform teardown (vectors, timer rate, key and PTT lines idle, speaker off, terminal restored).
// On the sim rig this ends the run, not the test process. In a handler on the live interrupt
// thread it ends the handler; the program thread ends the program at its next platform call
// (a poll, a wait, a port access outside disable()), with the first code asked for.
[[noreturn]] void exit(int code);

// Registers an exit procedure; procedures run last-in first-out at every end of the program.
void at_exit(void (*proc)());

// The DOS idle call: every wait loop calls it. Live sleeps briefly and shows screen changes;
// sim jumps the virtual clock to the next event (a wait loop without it never ends on the rig).
void relax();

// Waits `ms` milliseconds on the machine clock, relaxing meanwhile.
void delay_ms(unsigned ms);

// Machine time in nanoseconds since the machine started (monotonic; virtual on the rig).
uint64_t now_ns();

// ---- Interrupts ---------------------------------------------------------------------------
// Interrupt handlers are plain functions. Live: one interrupt thread runs them while it holds
// the CPU lock. Sim: they run only inside platform calls, at their virtual time.
using Isr = void (*)();

Isr get_vector(uint8_t n);              // INT 21h 35h
void set_vector(uint8_t n, Isr handler);  // INT 21h 25h
// A handler that runs far more often than it changes anything the program's loops watch (a
// fast keyer tick) is marked quiet: its runs end a relax() only when they call
// wake_program(). Screen changes, queued keys and ends asked for still end it. Reset when a
// run starts.
void set_vector_quiet(uint8_t n, bool quiet);
void wake_program();  // from a handler: the program's loop has something new to look at
// Calls a previously installed handler "as an interrupt" (the chained-handler idiom).
void call_chained(Isr handler);

// The CPU interrupt flag (cli/sti). Nestable: interrupts are delivered again when the
// outermost enable() runs. Blocking calls (relax, key waits, spawn) must not be made inside.
void disable();
void enable();

class InterruptsOff {
 public:
  InterruptsOff() { disable(); }
  ~InterruptsOff() { enable(); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;
};

// ---- I/O ports ----------------------------------------------------------------------------
// Dispatched to the device models: 8254 PIT 40h-43h, 8259 PIC 20h/21h, speaker gate 61h,
// 8250 UARTs at 3F8h and 2F8h, parallel ports at 378h and 278h, CGA status 3DAh.
// Ports without a device read FFh; writes to them are ignored.
uint8_t inb(uint16_t port);
void outb(uint16_t port, uint8_t value);

// Declares the "all lines inactive" value of a port's control register (LPT control 37Ah/27Ah,
// UART modem control 3FCh/2FCh): what every end of the program, a crash included, writes back.
// Without a declaration the first value the program writes there counts. A program that keys a
// transmitter declares it again whenever its line polarity changes.
void set_idle_state(uint16_t port, uint8_t value);

// A device that could not be opened, for a program that reports it in its own words: the
// platform's notice for `device` ("COM1", "LPT2"), e.g. "COM1: /dev/ttyS9: No such file or
// directory; the port reads as absent", taken out of the notices shown at the end so that the
// user reads it once. Empty when there is none.
std::string take_device_notice(std::string_view device);

}  // namespace pc
