// Signals of a live program. A program killed or crashed must not leave a keyed transmitter or
// a terminal in raw mode behind: the handler idles the devices, puts the terminal back and then
// lets the signal take its normal course (exit status, core dump).
//
// Only async-signal-safe calls here: write, tcsetattr, sigaction, raise, and the devices'
// signal_safe_teardown(). The strings written were prepared when the display started.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "pc/backend.h"
#include "pc/live/display.h"
#include "pc/live/tty.h"

namespace pc::detail::live {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS,
                                  SIGFPE,  SIGILL, SIGABRT, SIGTRAP, SIGSYS,  SIGXCPU};

std::atomic<const Display*> g_display{nullptr};
std::atomic<bool> g_restored{false};
std::atomic<bool> g_window_changed{false};
std::atomic<bool> g_continued{false};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_orderly{false};
std::atomic<int> g_end_request{0};
std::atomic<int> g_end_signal{0};
// Long enough for exit procedures that write a few files, short enough for a shutdown.
constexpr unsigned kGraceSeconds = 3;
struct sigaction g_old[sizeof kEndingSignals / sizeof kEndingSignals[0]];
struct sigaction g_old_winch, g_old_cont, g_old_tstp, g_old_xfsz;
// A stack overflow is a fatal signal too; its handler needs a stack of its own.
alignas(16) char g_alt_stack[64 * 1024];

void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

void on_ending_signal(int sig) {
  emergency_restore();
  // SA_RESETHAND put the default action back; the signal is delivered again on return.
  raise(sig);
}

// The program did not end within its grace time: end it the quick way, by its signal.
void on_grace_over(int) {
  const int sig = g_end_signal.load();
  emergency_restore();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  raise(sig);
  _exit(128 + sig);  // the signal is held off: the end all the same
}

void on_end_request(int sig) {
  if (!g_orderly.load() || g_end_signal.load() != 0) {
    // No orderly end here (or a second request): as any other ending signal. This handler
    // has no SA_RESETHAND, so the default action goes back by hand.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    on_ending_signal(sig);
    return;
  }
  // The transmitter is let go at once; the program's own end follows.
  signal_safe_teardown();
  g_end_signal.store(sig);
  g_end_request.store(sig);
  struct sigaction grace {};
  sigemptyset(&grace.sa_mask);
  grace.sa_handler = on_grace_over;
  sigaction(SIGALRM, &grace, nullptr);
  alarm(kGraceSeconds);
}

// Stopped from outside (Ctrl-Z itself arrives as a key): the shell gets its terminal back while
// the program waits; SIGCONT takes it again (see take_continued).
void on_tstp(int) {
  const int fd = tty_out_fd();
  const Display* d = g_display.load();
  if (fd >= 0 && d != nullptr && d->started()) {
    const std::string& leave = d->leave_sequence();
    write_all(fd, leave.data(), leave.size());
  }
  tty_restore();
  raise(SIGSTOP);
}

void on_winch(int) { g_window_changed.store(true); }
void on_cont(int) { g_continued.store(true); }

}  // namespace

void emergency_restore() {
  if (g_restored.exchange(true)) return;
  signal_safe_teardown();
  const int fd = tty_out_fd();
  const Display* d = g_display.load();
  if (fd >= 0 && d != nullptr && d->started()) {
    const std::string& leave = d->leave_sequence();
    write_all(fd, leave.data(), leave.size());
    if (d->keep_screen()) write_all(fd, d->last_rows_text(), d->last_rows_length());
  }
  tty_restore();
}

void install_signal_handlers(const Display* display) {
  g_display.store(display);
  g_restored.store(false);
  g_window_changed.store(false);
  g_continued.store(false);

  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  sigaltstack(&ss, nullptr);

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  for (int s : kEndingSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_handler = on_ending_signal;
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
    sigaction(kEndingSignals[i], &sa, &g_old[i]);
  }
  // SIGTERM and SIGHUP may be answered by an orderly end; without one they end as above.
  struct sigaction req = sa;
  req.sa_handler = on_end_request;
  req.sa_flags = SA_ONSTACK;
  sigaction(SIGTERM, &req, nullptr);
  sigaction(SIGHUP, &req, nullptr);
  struct sigaction flag {};
  sigemptyset(&flag.sa_mask);
  flag.sa_flags = SA_RESTART;
  flag.sa_handler = on_winch;
  sigaction(SIGWINCH, &flag, &g_old_winch);
  flag.sa_handler = on_cont;
  sigaction(SIGCONT, &flag, &g_old_cont);
  flag.sa_handler = on_tstp;
  sigaction(SIGTSTP, &flag, &g_old_tstp);
  // A write past the file-size limit fails as on a full disk (a short count) and the program
  // reports it, rather than being killed with the file cut and the terminal left raw.
  struct sigaction ignore {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &g_old_xfsz);
  g_installed.store(true);
}

void remove_signal_handlers() {
  if (!g_installed.exchange(false)) return;
  for (size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i) {
    sigaction(kEndingSignals[i], &g_old[i], nullptr);
  }
  sigaction(SIGWINCH, &g_old_winch, nullptr);
  sigaction(SIGCONT, &g_old_cont, nullptr);
  sigaction(SIGTSTP, &g_old_tstp, nullptr);
  sigaction(SIGXFSZ, &g_old_xfsz, nullptr);
  g_display.store(nullptr);
}

void set_orderly_end(bool on) {
  g_end_request.store(0);
  g_end_signal.store(0);
  g_orderly.store(on);
}

void request_end(int sig) {
  if (g_end_signal.load() == 0) on_end_request(sig);  // else an end is on its way already
}

// Looked at on every poll: a plain load while nothing is set, the exchange only to take it.
int take_end_request() { return g_end_request.load() == 0 ? 0 : g_end_request.exchange(0); }

void finish_orderly_end(int sig) {
  alarm(0);
  // The program's own streams were closed at the end of its run; the host's go out here,
  // since the default action below ends the process without flushing anything.
  std::fflush(nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

bool take_window_changed() { return g_window_changed.load() && g_window_changed.exchange(false); }
bool take_continued() { return g_continued.load() && g_continued.exchange(false); }

}  // namespace pc::detail::live
