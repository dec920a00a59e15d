// The test rig: a simulated PC on which a test runs a whole program in-process.
//
//   pc::sim::Session s;                 // fresh temporary directory as C:, clock 1994-08-25 14:03:09
//   s.keys("<Alt-M>p<Enter>");          // released one at a time as the program asks for keys
//   int code = s.run(paklink::run, {"PAKLINK"});
//   EXPECT_EQ(s.row(1), "...");
//
// Time is virtual: it moves only when the program waits (relax, delay, key waits) or the test
// advances it; timer interrupts fire at exact tick times. A relax moves the clock to the next
// event, or 1 ms when none is due sooner.
//
// Keys: the next scripted key is released when the program asks for one: it blocks in
// bios::get_key (or con::read_key), or it finds the buffer empty (key_ready) and then waits
// (relax, delay_ms). A flush therefore never eats a scripted key; type_ahead() keys are in the
// buffer already. When the program blocks for a key and none is left, pending at()/device
// events run first, then the on_idle callback; without one (or when it adds nothing) the run
// ends with "script exhausted" and a screen dump in failure(). A program that only polls ends
// the same way after Config::idle_limit_ms of machine time with nothing scheduled.
//
// A Session is one PC: constructing it starts a fresh machine (so pc:: calls work in a test
// body), and every run() starts a fresh machine again; drive C: and the clock carry over from
// run to run. run() returns -1 when the run ended abnormally (failure() says why).
//
// Isolation: programs keep module-level state; every module resets it when its program starts
// (each run() starts with fresh state), so runs do not see each other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace pc::sim {

struct DateTime {
  int year = 1994, month = 8, day = 25, hour = 14, minute = 3, second = 9;
};

struct Config {
  uint8_t mode = 3;                                  // start video mode (3 colour, 7 mono)
  DateTime start;                                    // local time at the start of the run
  std::map<std::string, std::string> env;            // the DOS environment
  size_t heap = 64u << 20;                           // heap budget
  std::map<char, std::filesystem::path> drives;      // empty: a fresh temporary C:
  bool ega = true;                                   // EGA/VGA answers INT 10h 12h
  // A program that only polls for keys, with the script used up and nothing scheduled, ends
  // with "script exhausted" after this much machine time without a key.
  uint64_t idle_limit_ms = 10000;
  // A run ends with "time limit" when its machine time passes this.
  uint64_t max_ms = 3600000;
};

// What a spawned child was started with; a fake child may draw on the screen.
struct SpawnRecord {
  std::string program;            // the DOS program name as given
  std::vector<std::string> argv;
};

struct TimedEvent {
  uint64_t t_ns;   // machine time
  std::string what;
  int value;
};

class Session {
 public:
  Session();
  explicit Session(Config config);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs a program to its end and returns the exit code (pc::exit or the return of main).
  int run(ProgramMain main, std::vector<std::string> args);

  // ---- Keyboard in ----
  // Key script: plain text (UTF-8, typed as its CP437 code), and <Name> for keys: <Enter>
  // <Esc> <Tab> <BS> <Space> <Up> <Down> <Left> <Right> <Home> <End> <PgUp> <PgDn> <Ins> <Del>
  // <F1>..<F10> with Shift-/Ctrl-/Alt- prefixes, <Alt-M>, <Alt-0>, <Ctrl-K>, <Shift-Tab>,
  // <Ctrl-Enter>, <Ctrl-BS>, <Ctrl-Left> <Ctrl-Right> <Ctrl-Home> <Ctrl-End> <Ctrl-PgUp>
  // <Ctrl-PgDn>, <0x1234> for a raw key word, <<> for '<'. An unknown name makes the next
  // run() fail at once, naming it. Each key is released when the program asks for one.
  void keys(std::string_view script);
  // Keys that are already waiting in the BIOS buffer when the program looks (type-ahead).
  void type_ahead(std::string_view script);
  void key_word(uint16_t word);
  // Runs when the program waits for a key and none is scripted; it may add keys, advance time,
  // look at the screen. Return false to end the run ("script exhausted").
  void on_idle(std::function<bool(Session&)> callback);
  void set_scroll_lock(bool on);

  // ---- Screen out ----
  std::string row(int row1) const;            // 80 cells as UTF-8, trailing blanks kept
  std::string text(int row1, int col1, int len) const;
  uint8_t attr(int row1, int col1) const;
  uint8_t chr(int row1, int col1) const;
  // 25 lines "NN|text" (trailing blanks cut; with_attrs adds a line of hex attributes under
  // each), then "cursor R,C type XXXX[ hidden] mode M". For failure messages and goldens.
  std::string dump(bool with_attrs = false) const;
  int cursor_row() const;                      // 1-based
  int cursor_col() const;
  uint16_t cursor_type() const;
  bool cursor_visible() const;
  int bells() const;
  std::string failure() const;                 // why the last run ended abnormally, with a dump

  // ---- Clock ----
  uint64_t now_ns() const;
  void advance_ms(uint64_t ms);                // runs due interrupts; only between runs or in callbacks
  // Runs `f` at machine time `t_ns` (inside the program's next wait at or after that time).
  void at(uint64_t t_ns, std::function<void(Session&)> f);

  // ---- DOS ----
  std::filesystem::path drive(char letter = 'C') const;  // host directory of a drive
  void set_env(std::string name, std::string value);
  void set_heap(size_t bytes);
  // A critical error (INT 24h code) for every access to host paths under `dos_prefix`.
  void inject_critical(std::string dos_prefix, uint8_t code);
  // A disk that fills: file writes from now on get `bytes` more in all, then short counts, as on
  // a full disk (std::nullopt: no limit again).
  void limit_disk(std::optional<uint64_t> bytes);
  // One write that meets a full disk: the nth file write from now on (1: the next) gets `put`
  // of its bytes, at most; the writes before and after it are whole (0: none fails).
  void fail_write(uint64_t nth, size_t put = 0);
  // Answers spawns: the callback plays the child and returns its exit status.
  void on_spawn(std::function<int(const SpawnRecord&)> child);
  const std::vector<SpawnRecord>& spawns() const;
  bool break_state() const;

  // ---- Devices (the serial peer, port lines, tone, printer) ----
  // Bytes the peer sends on COM1/COM2, arriving from machine time `t_ns` at the line's rate.
  void serial_send(int com, std::string_view bytes, uint64_t t_ns = 0);
  std::string serial_received(int com) const;  // what the program sent
  void set_modem_lines(int com, bool cts, bool dsr, bool dcd);
  // Every port line and tone change, time-stamped: what = "LPT1.INIT", "COM1.RTS", "TONE" ...
  const std::vector<TimedEvent>& line_log() const;
  // Every port write, time-stamped: what = "OUT 3FB" with value.
  const std::vector<TimedEvent>& port_log() const;
  // Drives an input line (LPTn.BUSY or COMn.CTS) with levels at given times.
  void drive_input(std::string line, std::vector<std::pair<uint64_t, bool>> levels);
  std::string printed() const;                 // bytes sent to the printer
  void set_printer_status(uint8_t ah);

  struct Impl;  // pc/sim/session_impl.h, for the pc/ owners of the methods above
  Impl* impl() const { return impl_; }

 private:
  Impl* impl_;
};

// The session that is running a program now (for device models and fakes), or nullptr.
Session* current();

}  // namespace pc::sim
