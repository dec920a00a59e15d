// The program thread's sleep on the live machine, and what ends it early.
//
// relax() and the key waits sleep on the terminal and on one eventfd. Whatever changes what the
// program can see from another thread pokes it: the interrupt thread after it ran a handler or
// moved received bytes into a UART, a line thread when a modem or printer status line moved.
// A poke is one atomic add per kind; it writes the eventfd only while the program sleeps for
// one of its kinds (a program waiting only for a key sleeps through a handler that changed
// nothing it shows). The count of pokes closes the gap between the program's last look and its
// sleep: a poke that came after the last sleep ended means "look again" even if it found
// nobody sleeping.
//
// The eventfd lives as long as the process: a poke from a thread that is still winding down
// never writes to a closed (or reused) descriptor.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>

#include "pc/devices.h"

namespace pc::detail {
namespace {

std::atomic<int> g_fd{-1};
// What the sleeping program waits for (0: it does not sleep), as kPoke* bits.
std::atomic<unsigned> g_sleeping{0};
// Pokes of each kind so far, and as the program thread last saw them.
std::atomic<uint32_t> g_pokes[3];
uint32_t g_seen[3] = {0, 0, 0};  // program thread only
std::atomic<bool> g_status_moving{false};

int program_wake_fd() {
  int fd = g_fd.load();
  if (fd >= 0) return fd;
  int made = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (made < 0) return -1;
  if (!g_fd.compare_exchange_strong(fd, made)) {
    close(made);
    return fd;
  }
  return made;
}

}  // namespace

void poke_program(unsigned kinds) {
  for (int i = 0; i < 3; ++i) {
    if (kinds & (1u << i)) g_pokes[i].fetch_add(1);
  }
  if (g_sleeping.load() & kinds) {
    int fd = g_fd.load();
    uint64_t one = 1;
    if (fd >= 0) (void)!write(fd, &one, sizeof one);
  }
}

int program_sleep(int tty_fd, uint64_t timeout_ns, unsigned wake_on) {
  const int wake = program_wake_fd();
  g_sleeping.store(wake_on);
  bool poked = false;
  for (int i = 0; i < 3; ++i) {
    if ((wake_on & (1u << i)) && g_pokes[i].load() != g_seen[i]) poked = true;
  }
  int r = 1;
  if (!poked) {
    pollfd p[2] = {{tty_fd, POLLIN, 0}, {wake, POLLIN, 0}};
    timespec ts{time_t(timeout_ns / 1'000'000'000u), long(timeout_ns % 1'000'000'000u)};
    r = ppoll(p, 2, &ts, nullptr);
    if (r > 0 && (p[1].revents & POLLIN)) {
      uint64_t v;
      (void)!read(wake, &v, sizeof v);
    }
  }
  g_sleeping.store(0);
  // Pokes of the kinds not waited for are seen too: whatever they announced came before the
  // program's next look.
  for (int i = 0; i < 3; ++i) g_seen[i] = g_pokes[i].load();
  return r;
}

void note_status_moving() { g_status_moving.store(true, std::memory_order_relaxed); }
bool take_status_moving() { return g_status_moving.exchange(false, std::memory_order_relaxed); }

void block_async_signals() {
  // The program thread takes the terminal's signals, so its sleep ends on them.
  sigset_t s;
  sigemptyset(&s);
  for (int sig : {SIGWINCH, SIGCONT, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGTSTP, SIGCHLD})
    sigaddset(&s, sig);
  pthread_sigmask(SIG_BLOCK, &s, nullptr);
}

}  // namespace pc::detail
