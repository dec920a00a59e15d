// The sim backend and the test rig: one thread, a virtual clock with an event queue, key
// scripts released as the program asks for keys, the screen read back from video memory.
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "pc/backend.h"
#include "pc/bios.h"
#include "pc/core.h"
#include "pc/cp437.h"
#include "pc/devices.h"
#include "pc/dos_sim.h"
#include "pc/heap.h"
#include "pc/sim.h"
#include "pc/sim/script.h"
#include "pc/sim/session_impl.h"

namespace pc::sim {
namespace {

// The virtual clock counts nanoseconds, so one millisecond is 1000000 of them.
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kQuantum = kMs;  // how far a relax moves the clock when nothing is due
// Polls of the keyboard or the clock without a wait in between: a loop that never calls
// relax() can see no change on the rig, so it is reported instead of hanging the test.
constexpr uint64_t kSpinLimit = 10000000;

// The session whose machine is live. The constructor and run() set it, and ~Impl puts the previous
// one back.
Session* g_current = nullptr;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int y, int m, int d) {
  // January and February count as the end of the previous year, so a leap day is the last day of
  // its year and shifts no later month.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March. 1 March gives (0 + 2) / 5 + 0 = 0, and 1 January gives
  // (153 * 10 + 2) / 5 + 0 = 306.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days, and 719468 moves day zero to 1970. For 1970-01-01: y = 1969, era =
  // 4, yoe = 369, doe = 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

Session::Impl& active() {
  if (!g_current) {
    std::fputs("pc: the sim clock is used without a pc::sim::Session\n", stderr);
    std::abort();
  }
  return *g_current->impl();
}

}  // namespace

// Turns every wait of the program into a jump of the virtual clock through run_due(), and every
// request for a key into a release from the script. Nothing here sleeps; a wait that can never end
// goes to end_run() instead.
class SimBackend final : public detail::Backend {
 public:
  explicit SimBackend(Session::Impl& s) : s_(s) {}
  bool is_sim() const override { return true; }
  uint64_t now_ns() override {
    // Reading the clock does not move it, so a loop that only watches the time would never finish;
    // spin() counts these reads.
    spin();
    return s_.now;
  }
  void poll_input() override {
    spin();
    // Only a note that the program looked for a key. key_check() acts on it at the next wait.
    s_.polled = true;
  }
  void present(bool) override {}
  void bell() override { ++s_.bells; }
  void local_clock(int64_t& local_s, uint32_t& ns) override {
    spin();
    // Whole virtual seconds go onto the start time and the rest into ns: at now = 2500000000 that
    // is 2 s later and 500000000 ns.
    local_s = s_.start_epoch_s + int64_t(s_.now / 1000000000u);
    ns = uint32_t(s_.now % 1000000000u);
  }
  void suspend_terminal() override {}
  void resume_terminal() override {}
  void teardown(int) override {}
  int spawn_wait(std::string_view program, const std::vector<std::string>& argv,
                 int* error) override {
    return dos::detail::sim_spawn_wait(program, argv, error);
  }
  int exec_replace(std::string_view program, const std::vector<std::string>& argv) override {
    return dos::detail::sim_exec_replace(program, argv);
  }
  detail::PrinterSink& printer() override { return dos::detail::sim_printer(); }

  void relax() override {
    spins_ = 0;
    check_limit();
    // A key was delivered, so the clock stays where it is and the program sees the key at the
    // moment it asked.
    if (key_check()) return;
    // Stops at the next event if that comes within 1 ms, so no event is overshot; otherwise the
    // clock moves a full quantum.
    s_.run_due(std::min(s_.next_event_time(), s_.now + kQuantum));
  }

  void wait_until(uint64_t t) override {
    spins_ = 0;
    check_limit();
    // The result is ignored on purpose: a released key does not shorten a wait that has a fixed
    // end.
    key_check();
    s_.run_due(t);
    // Checked again because run_due() may just have carried the clock past the time limit.
    check_limit();
  }

  void wait_key() override {
    spins_ = 0;
    for (;;) {
      check_limit();
      // Keys already in the buffer come first; the script gives up its next key only when the
      // buffer is empty.
      if (detail::queue_has_key() || s_.release_next()) return;
      if (s_.alive_events > 0) {
        // Jumps to the next event that may still bring a key. Timer ticks due before it run on the
        // way, but do not count as a reason to wait, since they never run out.
        s_.run_due(s_.next_alive_time());
        continue;
      }
      if (!s_.idle) s_.end_run("script exhausted: the program waits for a key");
      // Taken before on_idle runs, to tell below whether it changed anything.
      size_t before = s_.script.size();
      uint64_t t0 = s_.now;
      if (!s_.idle(s_.self)) s_.end_run("script exhausted: on_idle ended the run");
      // The callback must have queued script, moved the clock, scheduled an event or filled the
      // buffer. Without this test the loop would call it forever.
      if (s_.script.size() == before && s_.now == t0 && s_.alive_events == 0 &&
          !detail::queue_has_key()) {
        s_.end_run("script exhausted: on_idle added nothing");
      }
    }
  }

 private:
  void spin() {
    // Polls made from inside an event callback are not counted, and outside run() the limit does
    // not fire.
    if (s_.dispatching == 0 && ++spins_ > kSpinLimit && s_.running) {
      // Cleared before end_run() throws, so that the next run does not start at the limit.
      spins_ = 0;
      s_.end_run("the program loops on the keyboard or the clock without calling pc::relax()");
    }
  }

  void check_limit() {
    // A wait with interrupts off would stop the live machine's interrupt delivery.
    if (s_.running && s_.dispatching == 0 && detail::interrupts_disabled()) {
      s_.end_run("the program waits (relax, delay or key wait) inside pc::disable()");
    }
    // Measured from the start of this run, because the clock keeps its value from one run to the
    // next. Reaching the limit exactly is still allowed.
    if (s_.running && s_.now - s_.run_start > s_.config.max_ms * kMs) {
      s_.end_run("time limit: the run passed " + std::to_string(s_.config.max_ms) +
                 " ms of machine time");
    }
  }

  // The program polled an empty buffer and now waits: that is asking for a key.
  bool key_check() {
    if (!s_.polled) return false;
    // Each poll is used up once: a later relax() without a new poll releases no further key, so a
    // program that is merely passing time does not get input it did not ask for.
    s_.polled = false;
    if (detail::queue_has_key()) return false;
    if (s_.release_next()) return true;
    if (s_.idle) {
      if (!s_.idle(s_.self)) s_.end_run("script exhausted: on_idle ended the run");
      // Counts as activity. While a callback is set, the idle limit below is not reached at all.
      s_.last_activity = s_.now;
      // True only if the callback put a key straight into the buffer, as type_ahead() can. Text
      // queued with keys() waits for the next poll.
      return detail::queue_has_key();
    }
    // Needs both: no live event pending, and idle_limit_ms gone by since the last key release or
    // live event.
    if (s_.alive_events == 0 && s_.now - s_.last_activity >= s_.config.idle_limit_ms * kMs) {
      s_.end_run("script exhausted: the program polls for keys and nothing is scheduled");
    }
    return false;
  }

  Session::Impl& s_;
  uint64_t spins_ = 0;
};

// ---- Impl ----

Session::Impl::Impl(Session& s, Config c) : self(s), config(std::move(c)) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pcsim-XXXXXX").string();
  // mkdtemp writes the final name over the X characters, so it needs the string's own writable
  // buffer.
  if (!mkdtemp(tmpl.data())) {
    std::fprintf(stderr, "pc::sim: cannot make a temporary directory in %s\n",
                 std::filesystem::temp_directory_path().c_str());
    std::abort();
  }
  temp_root = tmpl;
  // Without configured drives the session gets a C: inside its temporary directory, which goes
  // away with it. Configured drives are used in place.
  if (config.drives.empty()) {
    drives['C'] = temp_root / "C";
    std::error_code ec;
    std::filesystem::create_directories(drives['C'], ec);
  } else {
    drives = config.drives;
  }
  const DateTime& d = config.start;
  start_epoch_s = days_from_civil(d.year, d.month, d.day) * 86400 + d.hour * 3600 +
                  d.minute * 60 + d.second;
  backend = std::make_unique<SimBackend>(*this);
  // Must be noted before the Session constructor installs this session, or ~Impl would restore the
  // session to itself.
  prev_backend = detail::backend_or_null();
  prev_session = g_current;
}

Session::Impl::~Impl() {
  // Sessions end in the reverse order of their start; any other order leaves no machine.
  if (g_current == &self) {
    detail::set_backend(prev_backend);
    g_current = prev_session;
  } else if (detail::backend_or_null() == backend.get()) {
    // The backend is about to be destroyed with this object, so the global pointer to it must not
    // stay behind.
    detail::set_backend(nullptr);
  }
  if (!temp_root.empty()) {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(temp_root, ec);
  }
}

// Events are ordered by time and then by seq, so two events for the same time run in the order
// they were scheduled. keeps_alive marks an event worth waiting for when the program wants a key.
void Session::Impl::schedule(uint64_t t, std::function<void()> f, bool keeps_alive) {
  uint64_t seq = next_seq++;
  events.emplace(std::make_pair(t, seq), Event{t, seq, keeps_alive, std::move(f)});
  if (keeps_alive) ++alive_events;
}

// Runs everything due up to t, including events that the callbacks themselves add at or before t,
// then leaves the clock at t.
void Session::Impl::run_due(uint64_t t) {
  while (!events.empty() && events.begin()->first.first <= t) {
    // Taken out of the map before it runs, so the callback can schedule more events while its own
    // stays valid here.
    auto node = events.extract(events.begin());
    Event& e = node.mapped();
    // The clock never goes back: an event scheduled for 5 ms when it is already 8 ms runs at 8 ms.
    if (e.t > now) now = e.t;
    if (e.keeps_alive) {
      --alive_events;
      last_activity = now;
    }
    // While this is above zero, spin() and check_limit()'s interrupt test are off. It must come
    // down on an exception too, because end_run() leaves by throwing.
    ++dispatching;
    try {
      e.f();
    } catch (...) {
      --dispatching;
      throw;
    }
    --dispatching;
  }
  if (t > now) now = t;
}

uint64_t Session::Impl::next_event_time() const {
  // The largest value for an empty queue makes relax() choose its own quantum.
  return events.empty() ? UINT64_MAX : events.begin()->first.first;
}

uint64_t Session::Impl::next_alive_time() const {
  // The map is in time order, so the first match is the earliest one.
  for (const auto& [k, e] : events) {
    if (e.keeps_alive) return k.first;
  }
  return UINT64_MAX;
}

void Session::Impl::promote_type_ahead() {
  // Stops at the first item that is not typed ahead, which keeps the keys in the order they were
  // given.
  while (!script.empty() && script.front().type_ahead) {
    for (uint16_t w : script.front().words) detail::push_key(w);
    script.pop_front();
  }
}

bool Session::Impl::release_next() {
  bool released = false;
  // A typed-ahead item goes into the buffer whole, any other gives one key a call. With keys "ab"
  // and then type-ahead "c", the first call pushes a, the second pushes b and c together.
  if (!script.empty() && script.front().type_ahead) {
    promote_type_ahead();
    released = true;
  } else if (!script.empty()) {
    ScriptItem& item = script.front();
    // There is always a first word: keys() does not queue an empty item and key_word() queues
    // exactly one.
    detail::push_key(item.words.front());
    item.words.erase(item.words.begin());
    if (item.words.empty()) script.pop_front();
    released = true;
  }
  if (released) {
    // The poll that asked for a key has been answered.
    polled = false;
    last_activity = now;
    promote_type_ahead();
  }
  return released;
}

void Session::Impl::end_run(const std::string& why) {
  // The first reason wins, saved with the screen as it was at that moment.
  if (failure.empty()) failure = why + "\n" + self.dump(true);
  // Outside run() nothing catches the end but the test framework: say why here.
  if (!running) std::fprintf(stderr, "pc::sim: %s", failure.c_str());
  // Unwinds out of the program's code; run() catches it and still goes through finish_run().
  throw detail::RunEnd{-1};
}

// ---- Session ----

Session::Session() : Session(Config{}) {}

Session::Session(Config config) : impl_(new Impl(*this, std::move(config))) {
  detail::set_backend(impl_->backend.get());
  g_current = this;
  Config& c = impl_->config;
  detail::Setup setup;
  setup.sim = true;
  setup.mode = c.mode;
  setup.ega = c.ega;
  setup.heap = c.heap;
  for (const auto& [letter, path] : impl_->drives) setup.drives[letter] = path.string();
  setup.env = c.env;
  detail::machine_start(setup);
}

Session::~Session() { delete impl_; }

int Session::run(ProgramMain main, std::vector<std::string> args) {
  Impl& s = *impl_;
  s.failure.clear();
  if (!s.script_error.empty()) {
    // The bad script fails this run only; keys given after it drive the next.
    s.failure = std::exchange(s.script_error, std::string());
    return -1;
  }
  if (s.running) {
    s.failure = "Session::run called inside a run";
    return -1;
  }
  // Another session may have been made current since this one was built, so it is installed again,
  // and each run gets a freshly started machine.
  detail::set_backend(s.backend.get());
  g_current = this;
  detail::Setup setup;
  setup.sim = true;
  setup.mode = s.config.mode;
  setup.ega = s.config.ega;
  setup.heap = s.config.heap;
  // With host_dos set, drives and environment are left out of the setup.
  if (!s.host_dos) {
    for (const auto& [letter, path] : s.drives) setup.drives[letter] = path.string();
    setup.env = s.config.env;
  }
  detail::machine_start(setup);
  if (s.scroll_lock) bios::set_kbd_flags(bios::kbd_flags() | bios::kScrollLock);
  s.running = true;
  s.run_start = s.now;
  s.last_activity = s.now;
  s.polled = false;
  s.bells = 0;
  // Must follow machine_start() and come before main, so these keys are in the buffer when the
  // program first looks.
  s.promote_type_ahead();

  if (args.empty()) args.push_back("PROGRAM");
  std::vector<char*> argv;
  // These pointers go into the strings of args, which must not change until main has returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Pending events belong to this run and are dropped. Script items left over stay queued for the
  // next run.
  auto stop = [&] {
    s.running = false;
    s.events.clear();
    s.alive_events = 0;
  };
  int code = 0;
  try {
    try {
      code = main(int(args.size()), argv.data());
    } catch (const detail::RunEnd& e) {
      // A run that was ended early joins the normal path here, so finish_run() sees both kinds of
      // ending.
      code = e.code;
    }
    code = detail::finish_run(code);
  } catch (...) {
    // Other exceptions, and whatever finish_run() throws, reach the caller, but only after the
    // session is marked as not running.
    stop();
    throw;
  }
  stop();
  // An exit code keeps its low byte, as 256 becomes 0, so -1 can only mean a failure.
  return s.failure.empty() ? (code & 0xFF) : -1;
}

void Session::keys(std::string_view script) {
  Impl::ScriptItem item{{}, false};
  // A script that does not parse is dropped whole. The reason stays in script_error until the next
  // run() reports it.
  if (!parse_key_script(script, item.words, impl_->script_error)) return;
  if (!item.words.empty()) impl_->script.push_back(std::move(item));
}

void Session::type_ahead(std::string_view script) {
  Impl::ScriptItem item{{}, true};
  if (!parse_key_script(script, item.words, impl_->script_error)) return;
  if (item.words.empty()) return;
  impl_->script.push_back(std::move(item));
  // Already typed: when it is next, it waits in the buffer at once.
  if (impl_->running && impl_->script.size() == 1) impl_->promote_type_ahead();
}

void Session::key_word(uint16_t word) { impl_->script.push_back({{word}, false}); }

void Session::on_idle(std::function<bool(Session&)> callback) { impl_->idle = std::move(callback); }

void Session::set_scroll_lock(bool on) {
  // Remembered as well as applied, because run() sets the flag again after it starts a new
  // machine.
  impl_->scroll_lock = on;
  uint8_t f = bios::kbd_flags();
  bios::set_kbd_flags(on ? f | bios::kScrollLock : f & ~bios::kScrollLock);
}

// ---- Screen ----

std::string Session::row(int row1) const { return text(row1, 1, 80); }

// Rows and columns count from 1. Columns off the screen are skipped, so text(1, 78, 5) gives three
// characters, and a bad row gives an empty string.
std::string Session::text(int row1, int col1, int len) const {
  std::string out;
  if (row1 < 1 || row1 > 25) return out;
  for (int c = col1; c < col1 + len && c <= 80; ++c) {
    if (c < 1) continue;
    cp437::append_utf8(out, cp437::to_unicode(chr(row1, c)));
  }
  return out;
}

uint8_t Session::attr(int row1, int col1) const {
  if (row1 < 1 || row1 > 25 || col1 < 1 || col1 > 80) return 0;
  // A cell is one word with the attribute in the high byte and the character in the low one. Row
  // 2, column 1 is cell 80; row 25, column 80 is cell 1999.
  return uint8_t(vram::get(unsigned((row1 - 1) * 80 + col1 - 1)) >> 8);
}

uint8_t Session::chr(int row1, int col1) const {
  if (row1 < 1 || row1 > 25 || col1 < 1 || col1 > 80) return 0;
  return uint8_t(vram::get(unsigned((row1 - 1) * 80 + col1 - 1)));
}

std::string Session::dump(bool with_attrs) const {
  std::string out;
  char buf[64];
  for (int r = 1; r <= 25; ++r) {
    std::string line = row(r);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::snprintf(buf, sizeof buf, "%2d|", r);
    out += buf + line + "\n";
    if (with_attrs) {
      out += "  |";
      for (int c = 1; c <= 80; ++c) {
        std::snprintf(buf, sizeof buf, "%02X", attr(r, c));
        out += buf;
      }
      out += "\n";
    }
  }
  std::snprintf(buf, sizeof buf, "cursor %d,%d type %04X%s mode %d\n", cursor_row(), cursor_col(),
                cursor_type(), cursor_visible() ? "" : " hidden", bios::get_mode());
  out += buf;
  return out;
}

int Session::cursor_row() const { return bios::get_cursor().row0 + 1; }
int Session::cursor_col() const { return bios::get_cursor().col0 + 1; }
uint16_t Session::cursor_type() const { return bios::get_cursor().type; }
bool Session::cursor_visible() const { return !(cursor_type() & 0x2000); }
int Session::bells() const { return impl_->bells; }
std::string Session::failure() const { return impl_->failure; }

// ---- Clock ----

uint64_t Session::now_ns() const { return impl_->now; }

void Session::advance_ms(uint64_t ms) { impl_->run_due(impl_->now + ms * kMs); }

void Session::at(uint64_t t_ns, std::function<void(Session&)> f) {
  // Scheduled as a live event, so a program waiting for a key is carried forward to it. t_ns is a
  // point on the session's clock, not a delay.
  impl_->schedule(t_ns, [this, f = std::move(f)] { f(*this); }, true);
}

// ---- DOS: the parts that belong to the core ----

std::filesystem::path Session::drive(char letter) const {
  // Drives are stored under capital letters. A letter without a drive gives an empty path.
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  auto it = impl_->drives.find(letter);
  return it == impl_->drives.end() ? std::filesystem::path() : it->second;
}

void Session::set_heap(size_t bytes) {
  // Kept for later runs; the heap in use changes only if this session is the current one.
  impl_->config.heap = bytes;
  if (g_current == this) heap::set_budget(bytes);
}

Session* current() { return g_current; }

// ---- PC_BACKEND=sim in a real binary ----

namespace {

// Tells the user, on one line, what is wrong with the key script.
int bad_key_script(const char* file, size_t line, const std::string& why) {
  std::fprintf(stderr,
               "%s: PC_SIM_KEYS=%s, line %zu: %s; a script is text and <Name> keys: <Enter> "
               "<Esc> <Tab> <BS> <Space> <Up> <Down> <Left> <Right> <Home> <End> <PgUp> <PgDn> "
               "<Ins> <Del> <F1>..<F10> (with Shift-, Ctrl- or Alt-), <Alt-X>, <Ctrl-K>, "
               "<0x1C0D>, <<> for '<'\n",
               program_invocation_short_name, file, line, why.c_str());
  return kExitBadKeyScript;
}

}  // namespace

int run_from_environment(ProgramMain main, int argc, char** argv, size_t heap) {
  Config config;
  config.heap = heap;
  Session s(config);
  // Must be set before run(), which tests it when it builds the machine's setup.
  s.impl()->host_dos = true;
  if (const char* keys = std::getenv("PC_SIM_KEYS")) {
    std::ifstream in(keys, std::ios::binary);
    // A directory opens as a stream but reads as nothing: it is no key script either.
    std::error_code ec;
    if (!in || std::filesystem::is_directory(keys, ec)) {
      std::fprintf(stderr, "%s: PC_SIM_KEYS=%s cannot be read: give the path of a key script file\n",
                   program_invocation_short_name, keys);
      return kExitBadKeysFile;
    }
    // One script a line, in order; a line that starts with '>' is typed ahead (already in the
    // keyboard buffer when the program looks), the others are released key by key.
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
      // The file is read in binary, so a line ending in CR LF still carries its CR here.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] == '>')
        s.type_ahead(std::string_view(line).substr(1));
      else
        s.keys(line);
      // Checked after every line, so the message names the line that is wrong.
      if (!s.impl()->script_error.empty())
        return bad_key_script(keys, number, s.impl()->script_error);
    }
  }
  std::vector<std::string> args(argv, argv + argc);
  int code = s.run(main, args);
  // Written after a failed run too, so the last screen can be looked at.
  if (const char* dump = std::getenv("PC_SIM_DUMP")) {
    std::ofstream out(dump, std::ios::binary | std::ios::trunc);
    out << s.dump(false);
  }
  if (code < 0) {
    std::string why = s.failure();
    // Reasons from end_run() end with the dump's newline, others do not.
    if (why.empty() || why.back() != '\n') why += '\n';
    std::fputs(why.c_str(), stderr);
    return kExitSimFailed;
  }
  return code;
}

}  // namespace pc::sim

namespace pc::detail {

void sim_schedule(uint64_t t_ns, std::function<void()> f) {
  sim::active().schedule(t_ns, std::move(f), true);
}

void sim_schedule_tick(uint64_t t_ns, std::function<void()> f) {
  // Ticks reschedule themselves without end. If they kept the run alive, alive_events would never
  // reach zero and an exhausted script would never be noticed.
  sim::active().schedule(t_ns, std::move(f), false);
}

}  // namespace pc::detail
