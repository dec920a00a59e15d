// The live interrupt thread: it times IRQ 0 at the PIT channel-0 rate and delivers every IRQ.
//
// Tick k after a reload at epoch falls at epoch + k * divisor / 1193182 s, computed from the
// count, so the rate does not drift. The thread sleeps on an absolute timerfd and an eventfd
// (other IRQs, rate changes, stop). Ticks it wakes up late for run back to back, so durations
// counted in ticks stay right; beyond about 100 ms of backlog it resyncs to the clock instead
// and counts an overrun.
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "pc/devices.h"

namespace pc::detail {
namespace {

int g_event = -1;
int g_timer = -1;
std::thread g_thread;
std::atomic<bool> g_stop{false};
std::atomic<uint32_t> g_divisor{65536};
std::atomic<bool> g_reload{false};
std::atomic<bool> g_recording{false};
std::mutex g_stats_mu;
TimerStats g_stats;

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
  if (g_event >= 0) (void)!write(g_event, &one, sizeof one);
}

void arm(uint64_t t_ns) {
  itimerspec its{};
  its.it_value.tv_sec = static_cast<time_t>(t_ns / 1000000000u);
  its.it_value.tv_nsec = static_cast<long>(t_ns % 1000000000u);
  timerfd_settime(g_timer, TFD_TIMER_ABSTIME, &its, nullptr);
}

void thread_main() {
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  // Where the system allows it, ticks come before ordinary work; the kernel's real-time
  // throttling still keeps a runaway handler from taking a whole CPU.
  sched_param sp{};
  sp.sched_priority = 10;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
  uint32_t divisor = g_divisor.load();
  uint64_t epoch = mono_ns();
  uint64_t done = 0;  // ticks delivered since the epoch
  arm(tick_time(epoch, 1, divisor));
  while (!g_stop.load()) {
    pollfd fds[2] = {{g_timer, POLLIN, 0}, {g_event, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    uint64_t scratch;
    if (fds[1].revents & POLLIN) (void)!read(g_event, &scratch, sizeof scratch);
    if (fds[0].revents & POLLIN) (void)!read(g_timer, &scratch, sizeof scratch);
    if (g_stop.load()) break;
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
        run_interrupts();
        std::lock_guard<std::mutex> lock(g_stats_mu);
        g_stats.ticks++;
      }
    }
    arm(tick_time(epoch, done + 1, divisor));
    run_interrupts();  // the serial lines and anything unmasked meanwhile
  }
}

}  // namespace

void live_timer_start() {
  if (g_thread.joinable()) return;
  g_event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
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
    close(g_event);
    close(g_timer);
    g_event = g_timer = -1;
  }
  set_irq_waker(nullptr);
}

void live_timer_changed(uint32_t divisor) {
  g_divisor.store(divisor ? divisor : 65536u);
  g_reload.store(true);
  wake();
}

void live_timer_record(bool on) { g_recording.store(on); }

TimerStats live_timer_stats() {
  std::lock_guard<std::mutex> lock(g_stats_mu);
  return g_stats;
}

}  // namespace pc::detail
