// The live machine: a real terminal, real time. The main thread reads the keyboard and draws
// the screen whenever the program polls, waits or relaxes; the interrupt and device threads
// belong to the device backends.
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <vector>

#include "pc/backend.h"
#include "pc/bios.h"
#include "pc/devices.h"
#include "pc/machine.h"
#include "pc/live/display.h"
#include "pc/live/input_decode.h"
#include "pc/live/tty.h"

namespace pc::detail {
namespace live {
namespace {

// How long a relax() sleeps after the program read a status that changes with nothing to
// announce it (pc/live/wake.cpp), so that a loop watching it is not made late.
constexpr uint64_t kRelaxNs = 200'000;
// The longest any wait sleeps without a look around: the terminal's signals end a sleep, but
// one taken by a thread that is not ours would otherwise wait for the next key.
constexpr uint64_t kWaitSliceNs = 250'000'000;
// A sleep meant to end on a new tick or second ends this much after it, not just before.
constexpr uint64_t kClockMarginNs = 2'000;
constexpr uint64_t kApproachNs = 300'000;
constexpr uint64_t kLedPollNs = 20'000'000;
// A key typed while the program polls without sleeping reaches it within this.
constexpr uint64_t kLookNs = 1'000'000;
// A poll within this of the last clock reading is a tight loop's (see poll_clock).
constexpr uint64_t kFastPollNs = 20'000;
constexpr unsigned kPollStride = 16;
// Set in the environment of a child spawned by a suite program (pc/dos_exec.cpp).
constexpr const char* kChildMarker = "PC_SUITE_CHILD";

uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000'000u + uint64_t(ts.tv_nsec);
}

// The keyboard flags of a Linux VT (the real Scroll Lock), or nothing elsewhere.
bool read_vt_scroll_lock(int fd, bool& on) {
  char flags = 0;
  if (ioctl(fd, KDGKBLED, &flags) != 0) return false;
  on = flags & LED_SCR;
  return true;
}

// Glyphs go out as UTF-8 whatever the locale says; a terminal of this century expects that.
// Only the character type: numbers and dates stay formatted as the programs expect.
void choose_utf8_locale() {
  std::setlocale(LC_CTYPE, "");
  const char* cs = nl_langinfo(CODESET);
  if (cs != nullptr && std::strcmp(cs, "UTF-8") == 0) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

bool g_any_active = false;

// Aligned to whole cache lines: the heap blocks around it may be device buffers that the
// interrupt thread writes at every byte, while the program thread reads this at every poll.
class alignas(64) LiveBackend final : public Backend {
 public:
  bool start(std::string& error) {
    if (!tty_open(error)) return false;
    choose_utf8_locale();
    start_ns_ = monotonic_ns();
    bool on = false;
    vt_leds_ = read_vt_scroll_lock(tty_in_fd(), on);
    if (vt_leds_ && on) tcflow(tty_out_fd(), TCOON);  // held before we started
    const char* term = std::getenv("TERM");
    decoder_.set_family(term != nullptr && std::strncmp(term, "linux", 5) == 0 ? Family::kLinux
                                                                               : Family::kXterm);
    // A suite program spawned by another draws over its parent's screen, which the parent
    // repaints when the child ends: the child leaves nothing behind.
    const bool child = std::getenv(kChildMarker) != nullptr;
    install_signal_handlers(&display_);
    in_ = fdopen(dup(tty_in_fd()), "r");
    out_ = fdopen(dup(tty_out_fd()), "w");
    if (in_ == nullptr || out_ == nullptr || !display_.start(in_, out_, tty_out_fd(), error)) {
      remove_signal_handlers();
      close_files();
      tty_close();
      return false;
    }
    if (child) display_.set_keep_screen(false);
    tty_raw();
    display_.keep_terminal_modes();
    // Sleeps end when they were asked to (the default slack of 50 us would make a loop that
    // watches the tick count later than it has to be).
    saved_slack_ = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    active_ = true;
    g_any_active = true;
    set_orderly_end(true);
    return true;
  }

  bool is_sim() const override { return false; }

  uint64_t now_ns() override { return monotonic_ns() - start_ns_; }

  // Sleeps until the next thing that can change what the program sees: a key, a handler run
  // or bytes received (the interrupt thread pokes), a status line moving, a signal, a frame
  // to draw, or a new BIOS tick or second on the clock that loops watch.
  void relax() override { relax_until(UINT64_MAX); }

  void wait_until(uint64_t t_ns) override {
    while (now_ns() < t_ns) relax_until(t_ns);
  }

  void wait_key() override {
    for (;;) {
      poll_input();
      if (queue_has_key()) return;
      const uint64_t now = now_ns();
      const uint64_t until = std::min(now + kWaitSliceNs, wake_deadline(now));
      // A handler's run matters here only when it queued a key or asked for the end.
      sleep_until(now, until, kPokeKeyOrEnd | screen_pokes());
    }
  }

  // A screen change ends a sleep only while no frame is due: the sleep ends for that frame.
  unsigned screen_pokes() const {
    return display_.next_frame_ns() != UINT64_MAX ? 0 : kPokeScreen;
  }

  void poll_input() override {
    if (!active_) return;
    const uint64_t now = poll_clock();
    keys_.clear();
    // A look at the terminal costs a system call: a program that polls the keyboard in a
    // busy loop is answered from the last look for a while, but the first look after a sleep
    // is always made.
    if (!terminal_lost_ && (look_now_ || now - last_look_ns_ >= kLookNs)) {
      look_now_ = false;
      last_look_ns_ = now;
      if (!read_terminal(now)) {
        // The terminal went away (its window closed) and no SIGHUP said so, since it is
        // held off: the end a SIGHUP asks for. Nothing will be typed again.
        terminal_lost_ = true;
        request_end(SIGHUP);
      }
    }
    if (int sig = take_end_request()) {
      end_signal_ = sig;
      pc::exit(128 + sig);
    }
    exit_if_requested();  // a handler on the interrupt thread called pc::exit
    if (take_continued() && !suspended_) {
      // Stopped and continued from outside: back to the program's modes and screen.
      display_.suspend();
      tty_raw();
      display_.resume();
    }
    if (take_window_changed()) display_.window_resized();
    decoder_.tick(now, keys_);
    for (const Decoded& d : keys_) {
      if (d.kind == Decoded::kKey) {
        held_.push_back(d.word);
      } else if (d.kind == Decoded::kScrollLock && !vt_leds_) {
        bios::set_kbd_flags(bios::kbd_flags() ^ bios::kScrollLock);
      }
    }
    if (vt_leds_ && now - last_led_ns_ >= kLedPollNs) check_vt_scroll_lock(now);
    // A program that polls the keyboard in its main loop sees its screen changes too.
    present_at(now, false);
    // Keys typed while the too-small notice hides the screen wait until the screen is back
    // (the frame above has drawn it), so nothing acts on a screen the user cannot see.
    if (!held_.empty() && !display_.too_small()) {
      for (uint16_t w : held_) push_key(w);
      held_.clear();
    }
  }

  void present(bool force) override { present_at(now_ns(), force); }

  void present_at(uint64_t now, bool force) {
    if (!active_) return;
    // Until the program first waits (or a frame's time has gone by) it is still drawing its
    // first screen: a frame of half of it would hold the whole one back by a frame's time.
    if (first_frame_ && !force && now < Display::kFrameNs) return;
    first_frame_ = false;
    if (!display_.frame_due(now, force)) return;
    // Before drawing: a held console would block the write.
    if (vt_leds_) check_vt_scroll_lock(now);
    display_.present(now, force);
  }

  void bell() override { display_.bell(); }

  void local_clock(int64_t& local_s, uint32_t& ns) override { host_local_clock(local_s, ns); }

  void suspend_terminal() override {
    if (!active_ || suspended_) return;
    display_.present(now_ns(), true);
    display_.suspend();
    tty_restore();
    suspended_ = true;
  }

  void resume_terminal() override {
    if (!active_ || !suspended_) return;
    suspended_ = false;
    tty_raw();
    display_.resume();
    display_.present(now_ns(), true);
  }

  void teardown(int) override {
    if (!active_) return;
    active_ = false;
    g_any_active = false;
    if (!suspended_) display_.present(now_ns(), true);
    set_orderly_end(false);
    if (saved_slack_ > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_slack_), 0, 0, 0);
    remove_signal_handlers();
    display_.stop();
    tty_restore();
    close_files();
    tty_close();
    if (end_signal_ != 0) finish_orderly_end(end_signal_);
  }

 private:
  // The Linux console's Scroll Lock key holds the console's output and lights the LED; the
  // programs mean a toggle they read from the BIOS flags. So each time the LED is found lit
  // counts as one press: the flag toggles and the output is let go at once (which puts the
  // LED out again).
  void check_vt_scroll_lock(uint64_t now) {
    last_led_ns_ = now;
    bool on = false;
    if (!read_vt_scroll_lock(tty_in_fd(), on) || !on) return;
    bios::set_kbd_flags(bios::kbd_flags() ^ bios::kScrollLock);
    tcflow(tty_out_fd(), TCOON);
  }

  // The time for a poll. A program that polls in a tight loop (a stream on the serial line
  // with a key check per byte) reads the clock once in kPollStride polls, while that many
  // polls take less than kFastPollNs: the time it answers from is at most that old.
  uint64_t poll_clock() {
    if (skip_clock_ > 0) {
      --skip_clock_;
      return last_poll_ns_;
    }
    const uint64_t now = now_ns();
    skip_clock_ = now - last_poll_ns_ < kFastPollNs ? kPollStride - 1 : 0;
    last_poll_ns_ = now;
    return now;
  }

  // Decodes what the terminal has for us. False when it has gone: end of file, a hang-up
  // or a read error other than "nothing yet".
  bool read_terminal(uint64_t now) {
    for (;;) {
      pollfd p{tty_in_fd(), POLLIN, 0};
      const int r = poll(&p, 1, 0);
      if (r < 0) return errno == EINTR || errno == EAGAIN;
      if (r == 0) return true;
      if (!(p.revents & POLLIN)) return !(p.revents & (POLLHUP | POLLERR | POLLNVAL));
      char buf[256];
      const ssize_t n = ::read(tty_in_fd(), buf, sizeof buf);
      if (n == 0) return false;
      if (n < 0) return errno == EINTR || errno == EAGAIN;
      decoder_.feed(std::string_view(buf, size_t(n)), now, keys_);
    }
  }

  void relax_until(uint64_t limit) {
    poll_input();
    const uint64_t now = now_ns();
    uint64_t clock = next_clock_change(now);
    // Out of a long sleep an idle CPU wakes late; the last stretch before a new tick is slept
    // again from close by, so a loop watching the count sees it about as soon as it changes.
    if (clock - now > 2 * kApproachNs) clock -= kApproachNs;
    uint64_t until = std::min({limit, clock, wake_deadline(now)});
    if (take_status_moving()) until = std::min(until, now + kRelaxNs);
    sleep_until(now, until, kPokeRan | kPokeKeyOrEnd | screen_pokes());
  }

  // The earliest of: the next frame of what changed on the screen, the end of a started escape
  // sequence, the next look at the console's LEDs, and the longest sleep.
  uint64_t wake_deadline(uint64_t now) {
    display_.settle();
    uint64_t until = std::min(now + kWaitSliceNs, display_.next_frame_ns());
    if (decoder_.pending()) until = std::min(until, std::max(decoder_.deadline_ns(), now) + 1);
    if (vt_leds_) until = std::min(until, last_led_ns_ + kLedPollNs);
    return until;
  }

  // Machine time just after the BIOS tick count or the local clock's seconds next change.
  uint64_t next_clock_change(uint64_t now) const {
    int64_t local_s = 0;
    uint32_t ns = 0;
    host_local_clock(local_s, ns);
    int64_t day_s = local_s % 86400;
    if (day_s < 0) day_s += 86400;
    // The BIOS counts 1193180/65536 ticks a second from midnight (pc/bda.cpp).
    using u128 = unsigned __int128;
    const u128 tick_ns = u128(65536u) * 1'000'000'000u;
    const u128 day_ns = u128(uint64_t(day_s)) * 1'000'000'000u + ns;
    const u128 tick = day_ns * 1193180u / tick_ns;
    const u128 next_tick = ((tick + 1) * tick_ns + 1193180u - 1) / 1193180u;
    const uint64_t to_tick = uint64_t(next_tick - day_ns);
    const uint64_t to_second = 1'000'000'000u - ns;
    return now + std::min(to_tick, to_second) + kClockMarginNs;
  }

  void sleep_until(uint64_t now, uint64_t until, unsigned wake_on = kPokeAll) {
    // What the program wrote before its first wait is its first screen: shown now.
    if (first_frame_) {
      first_frame_ = false;
      present(true);
    }
    if (until <= now) return;
    look_now_ = true;  // the sleep may have ended on a key
    skip_clock_ = 0;
    // A terminal that has gone reads as ready for ever: only the other wake-ups count then.
    program_sleep(terminal_lost_ ? -1 : tty_in_fd(), until - now, wake_on);
  }

  void close_files() {
    if (in_ != nullptr) fclose(in_);
    if (out_ != nullptr) fclose(out_);
    in_ = out_ = nullptr;
  }

  Display display_;
  KeyDecoder decoder_;
  std::vector<Decoded> keys_;
  std::vector<uint16_t> held_;  // typed at the too-small notice, in order
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  uint64_t start_ns_ = 0;
  uint64_t last_led_ns_ = 0;
  bool vt_leds_ = false;
  bool active_ = false;
  bool suspended_ = false;
  bool terminal_lost_ = false;
  bool first_frame_ = true;
  bool look_now_ = true;
  uint64_t last_look_ns_ = 0;
  uint64_t last_poll_ns_ = 0;
  unsigned skip_clock_ = 0;
  int end_signal_ = 0;  // the SIGTERM or SIGHUP that ended the program
  int saved_slack_ = -1;
};

// A std::exit somewhere below the program skips the teardown; the terminal still comes back.
void restore_at_process_exit() {
  if (g_any_active) emergency_restore();
}

}  // namespace
}  // namespace live

Backend* make_live_backend() {
  static bool hooked = false;
  auto* b = new live::LiveBackend;
  std::string error;
  if (!b->start(error)) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, error.c_str());
    delete b;
    return nullptr;
  }
  if (!hooked) {
    hooked = true;
    std::atexit(live::restore_at_process_exit);
  }
  return b;
}

}  // namespace pc::detail
