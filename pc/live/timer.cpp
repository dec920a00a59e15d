// The live interrupt thread: it times IRQ 0 at the PIT channel-0 rate, reads the serial lines'
// received bytes into the UART models, and delivers every IRQ.
//
// Tick k after a reload at epoch falls at epoch + k * divisor / 1193182 s, computed from the
// count, so the rate does not drift. The thread sleeps on an absolute timerfd, an eventfd
// (other IRQs, rate changes, stop) and the serial lines' descriptors: bytes that arrive wake
// this thread only, which raises their IRQs and runs the handlers in the same wake-up. Ticks it
// wakes up late for run back to back, so durations counted in ticks stay right; beyond about
// 100 ms of backlog it resyncs to the clock instead and counts an overrun. After a wake-up that
// ran a handler or received bytes, the program thread is poked (pc/live/wake.cpp), saying
// whether the screen changed and whether a key or an end now waits.
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "pc/devices.h"

namespace pc::detail {
namespace {

// Made once and never closed: a line thread may still raise an IRQ (and so write it) while
// the timer stops.
std::atomic<int> g_event{-1};
int g_timer = -1;
// The serial lines' receive descriptors, by COM number - 1. The thread reads a descriptor only
// under the mutex, so a line that goes away is never read after live_timer_watch(com, -1).
std::mutex g_watch_mu;
int g_watch_fd[2] = {-1, -1};
std::thread g_thread;
std::atomic<bool> g_stop{false};
std::atomic<uint32_t> g_divisor{65536};
std::atomic<bool> g_reload{false};
std::atomic<bool> g_recording{false};
std::mutex g_stats_mu;
TimerStats g_stats;

// While bytes stream in, a line is read at most once per this interval: a wake-up costs far
// more than the bytes it brings, and a few milliseconds more for a byte that follows others
// show nowhere (the screen shows 30 frames a second; a USB adapter holds bytes for up to 16 ms
// itself). The first byte after a quiet spell is read at once.
constexpr uint64_t kGatherNs = 8'000'000;
// A full host queue behind RBR is looked at again after this.
constexpr uint64_t kFullLookNs = 5'000'000;

uint64_t mono_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t tick_time(uint64_t epoch, uint64_t k, uint32_t divisor) {
  unsigned __int128 off = static_cast<unsigned __int128>(k) * divisor * 1000000000u;
  return epoch + static_cast<uint64_t>(off / kPitHz);
}

void wake() {
  uint64_t one = 1;
  const int fd = g_event.load();
  if (fd >= 0) (void)!write(fd, &one, sizeof one);
}

void arm(uint64_t t_ns) {
  itimerspec its{};
  its.it_value.tv_sec = static_cast<time_t>(t_ns / 1000000000u);
  its.it_value.tv_nsec = static_cast<long>(t_ns % 1000000000u);
  timerfd_settime(g_timer, TFD_TIMER_ABSTIME, &its, nullptr);
}

// Moves what COMn's line has received into the model, at most what the host queue takes.
// 0 when nothing came, 1 when the line is drained, 2 when more is waiting.
int receive(int com, int fd, size_t room) {
  uint8_t buf[4096];
  ssize_t n;
  {
    std::lock_guard<std::mutex> lock(g_watch_mu);
    if (g_watch_fd[com - 1] != fd) return false;  // gone meanwhile
    n = read(fd, buf, room < sizeof buf ? room : sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      // The device went away (an adapter unplugged): nothing more will come.
      g_watch_fd[com - 1] = -1;
      return 0;
    }
  }
  if (n <= 0) return 0;
  BusLock bus;
  uart_receive(com, buf, static_cast<size_t>(n));
  return size_t(n) == std::min(room, sizeof buf) ? 2 : 1;
}

void thread_main() {
  block_async_signals();
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  // Where the system allows it, ticks come before ordinary work; the kernel's real-time
  // throttling still keeps a runaway handler from taking a whole CPU.
  sched_param sp{};
  sp.sched_priority = 10;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
  uint32_t divisor = g_divisor.load();
  uint64_t epoch = mono_ns();
  uint64_t done = 0;  // ticks delivered since the epoch
  uint64_t armed = tick_time(epoch, 1, divisor);
  arm(armed);
  const int event = g_event.load();
  uint64_t gather_until[2] = {0, 0};  // per line: not read again before then
  while (!g_stop.load()) {
    pollfd fds[4] = {{g_timer, POLLIN, 0}, {event, POLLIN, 0}};
    int lines[2], nfds = 2;
    size_t room[2];
    int watched[2];
    {
      std::lock_guard<std::mutex> lock(g_watch_mu);
      watched[0] = g_watch_fd[0];
      watched[1] = g_watch_fd[1];
    }
    uint64_t timeout = UINT64_MAX;
    const uint64_t before = mono_ns();
    for (int c = 0; c < 2; ++c) {
      if (watched[c] < 0) continue;
      size_t r;
      {
        BusLock bus;
        r = uart_room(c + 1);
      }
      if (r == 0) {
        // Looked at again soon: the program reads RBR without telling this thread.
        timeout = std::min(timeout, kFullLookNs);
        continue;
      }
      if (before < gather_until[c]) {
        timeout = std::min(timeout, gather_until[c] - before);
        continue;
      }
      room[nfds - 2] = r;
      lines[nfds - 2] = c + 1;
      fds[nfds++] = {watched[c], POLLIN, 0};
    }
    timespec ts{time_t(timeout / 1000000000u), long(timeout % 1000000000u)};
    if (ppoll(fds, static_cast<nfds_t>(nfds), timeout == UINT64_MAX ? nullptr : &ts, nullptr) < 0) continue;
    uint64_t scratch;
    if (fds[1].revents & POLLIN) (void)!read(event, &scratch, sizeof scratch);
    if (fds[0].revents & POLLIN) (void)!read(g_timer, &scratch, sizeof scratch);
    if (g_stop.load()) break;
    bool changed = false;
    const uint32_t generation = screen_generation();
    for (int i = 2; i < nfds; ++i) {
      if (!fds[i].revents) continue;
      const int got = receive(lines[i - 2], fds[i].fd, room[i - 2]);
      if (got == 0) continue;
      changed = true;
      // A stream faster than the gathering interval carries (a pty has no baud rate) is
      // read again as soon as the program has taken what came.
      gather_until[lines[i - 2] - 1] = mono_ns() + (got == 2 ? kGatherNs / 8 : kGatherNs);
    }
    if (g_reload.exchange(false)) {
      // A new count restarts the period, as loading the 8254 does.
      divisor = g_divisor.load();
      epoch = mono_ns();
      done = 0;
    }
    uint64_t now = mono_ns();
    uint64_t due = static_cast<uint64_t>(
        static_cast<unsigned __int128>(now - epoch) * kPitHz / (uint64_t{divisor} * 1000000000u));
    if (due > done) {
      uint64_t bound = kPitHz / divisor / 10 + 2;
      uint64_t late = now - tick_time(epoch, done + 1, divisor);
      if (due - done > bound) {
        std::lock_guard<std::mutex> lock(g_stats_mu);
        g_stats.overruns++;
        g_stats.missed += due - done - 1;
        done = due - 1;
      }
      {
        std::lock_guard<std::mutex> lock(g_stats_mu);
        g_stats.late_ns_sum += late;
        if (g_recording.load())
          g_stats.late_us.push_back(static_cast<uint32_t>(late / 1000 > 0xFFFFFFFFu ? 0xFFFFFFFFu : late / 1000));
      }
      while (done < due && !g_stop.load()) {
        ++done;
        pic_request(0);
        changed |= run_interrupts();
        std::lock_guard<std::mutex> lock(g_stats_mu);
        g_stats.ticks++;
      }
    }
    const uint64_t next = tick_time(epoch, done + 1, divisor);
    if (next != armed) {
      armed = next;
      arm(armed);
    }
    changed |= run_interrupts();  // the serial lines and anything unmasked meanwhile
    // A program that only waits for a key wakes for what it shows or waits for, not for
    // every tick of a fast handler; nor does one in relax() for a quiet handler's ticks.
    unsigned kinds = changed ? kPokeRan : 0;
    if (screen_generation() != generation) kinds |= kPokeScreen;
    if (exit_asked() || (changed && queue_has_key())) kinds |= kPokeKeyOrEnd;
    if (kinds != 0) poke_program(kinds);
  }
}

}  // namespace

void live_timer_start() {
  if (g_thread.joinable()) return;
  if (g_event.load() < 0) g_event.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  g_timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  g_stop.store(false);
  g_divisor.store(65536);
  g_reload.store(false);
  {
    std::lock_guard<std::mutex> lock(g_stats_mu);
    g_stats = TimerStats{};
  }
  set_irq_waker(wake);
  g_thread = std::thread(thread_main);
}

void live_timer_stop() {
  if (!g_thread.joinable()) return;
  g_stop.store(true);
  wake();
  if (g_thread.get_id() == std::this_thread::get_id()) {
    g_thread.detach();  // an exit from inside a handler: the thread ends when it returns
  } else {
    g_thread.join();
    close(g_timer);
    g_timer = -1;
  }
  set_irq_waker(nullptr);
}

void live_timer_changed(uint32_t divisor) {
  g_divisor.store(divisor ? divisor : 65536u);
  g_reload.store(true);
  wake();
}

void live_timer_watch(int com, int fd) {
  {
    std::lock_guard<std::mutex> lock(g_watch_mu);
    g_watch_fd[com - 1] = fd;
  }
  wake();
}

void live_timer_record(bool on) { g_recording.store(on); }

TimerStats live_timer_stats() {
  std::lock_guard<std::mutex> lock(g_stats_mu);
  return g_stats;
}

}  // namespace pc::detail
