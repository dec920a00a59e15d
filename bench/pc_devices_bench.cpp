// Figures for the live devices (not a test):
//   - the timer interrupt at 583, 1165 and 2330 Hz (divisors 2048, 1024, 512), idle and with
//     every core busy: mean and p99 lateness of each wake-up, ticks delivered against the
//     clock, ticks dropped by a resync, resyncs;
//   - the UART through a pseudo-terminal at 115200 baud: bytes per second a receive handler
//     gets, bytes lost, process CPU time per byte.
// Usage: bench_pc_devices [seconds per timer run, default 10]
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pc/devices.h"
#include "pc/machine.h"

namespace {

using Clock = std::chrono::steady_clock;

void eoi_only() { pc::outb(0x20, 0x20); }

void set_rate(uint32_t divisor) {
  pc::InterruptsOff off;
  pc::outb(0x43, 0x36);
  pc::outb(0x40, static_cast<uint8_t>(divisor));
  pc::outb(0x40, static_cast<uint8_t>(divisor >> 8));
}

// The live device side of a machine, without a terminal.
void start_machine() { pc::detail::devices_start(); }
void stop_machine() { pc::detail::device_teardown(); }

void timer_run(uint32_t divisor, bool loaded, double seconds) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  if (loaded) {
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
      load.emplace_back([&stop] {
        volatile uint64_t x = 0;
        while (!stop.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  start_machine();
  pc::set_vector(8, eoi_only);
  set_rate(divisor);
  pc::detail::live_timer_record(true);
  auto t0 = Clock::now();
  uint64_t ticks0 = pc::detail::live_timer_stats().ticks;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  pc::detail::TimerStats st = pc::detail::live_timer_stats();
  double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  pc::detail::live_timer_record(false);
  stop_machine();
  stop.store(true);
  for (auto& t : load) t.join();

  std::vector<uint32_t> late = st.late_us;
  std::sort(late.begin(), late.end());
  double mean = late.empty() ? 0 : static_cast<double>(st.late_ns_sum) / late.size() / 1000.0;
  uint32_t p99 = late.empty() ? 0 : late[std::min(late.size() - 1, late.size() * 99 / 100)];
  uint32_t worst = late.empty() ? 0 : late.back();
  double hz = 1193182.0 / divisor;
  std::printf("timer %7.1f Hz %-6s  ticks %8llu of %8.0f  late mean %7.1f us  p99 %6u us  max %6u us"
              "  dropped %llu  resyncs %llu\n",
              hz, loaded ? "loaded" : "idle", static_cast<unsigned long long>(st.ticks - ticks0),
              hz * elapsed, mean, p99, worst, static_cast<unsigned long long>(st.missed),
              static_cast<unsigned long long>(st.overruns));
}

constexpr size_t kRing = 1 << 20;
std::vector<uint8_t> g_ring(kRing);
std::atomic<size_t> g_append{0};

void serial_isr() {
  size_t a = g_append.load(std::memory_order_relaxed);
  g_ring[a % kRing] = pc::inb(0x3F8);
  g_append.store(a + 1, std::memory_order_release);
  pc::outb(0x20, 0x20);
}

double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void uart_run(double seconds) {
  std::string link = "/tmp/bench_pc_devices." + std::to_string(getpid());
  setenv("PC_COM1", "pty", 1);
  setenv("PC_COM1_LINK", link.c_str(), 1);
  start_machine();
  g_append = 0;
  pc::set_vector(0x0C, serial_isr);
  {
    pc::InterruptsOff off;
    pc::outb(0x3FB, 0x83);
    pc::outb(0x3F8, 1);  // 115200 baud
    pc::outb(0x3F9, 0);
    pc::outb(0x3FB, 0x03);
    pc::outb(0x3FC, 0x0B);
    pc::outb(0x21, pc::inb(0x21) & ~0x10);
    pc::outb(0x3F9, 0x01);
  }
  int peer = open(link.c_str(), O_RDWR | O_NOCTTY);
  if (peer < 0) {
    std::printf("uart: no pseudo-terminal\n");
    stop_machine();
    return;
  }
  // The peer sends at the line's own rate: 11520 bytes a second at 115200 8N1.
  const double rate = 11520;
  uint64_t sent = 0;
  double cpu0 = cpu_seconds();
  auto t0 = Clock::now();
  char block[64];
  for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<char>('A' + i % 26);
  while (true) {
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    if (t >= seconds) break;
    uint64_t due = static_cast<uint64_t>(t * rate);
    while (sent < due) {
      size_t n = std::min<uint64_t>(sizeof block, due - sent);
      ssize_t w = write(peer, block, n);
      if (w <= 0) break;
      sent += static_cast<uint64_t>(w);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto drain = Clock::now() + std::chrono::seconds(2);
  while (g_append.load() < sent && Clock::now() < drain) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  double cpu = cpu_seconds() - cpu0;
  uint64_t got = g_append.load();
  close(peer);
  stop_machine();
  unsetenv("PC_COM1");
  unsetenv("PC_COM1_LINK");
  std::printf("uart  115200 baud via pty  sent %llu  delivered %llu (%.0f bytes/s)  lost %lld"
              "  cpu %.2f us/byte\n",
              static_cast<unsigned long long>(sent), static_cast<unsigned long long>(got), got / elapsed,
              static_cast<long long>(sent) - static_cast<long long>(got), got ? cpu * 1e6 / got : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (seconds <= 0) seconds = 10.0;
  for (bool loaded : {false, true})
    for (uint32_t divisor : {2048u, 1024u, 512u}) timer_run(divisor, loaded, seconds);
  uart_run(seconds);
  return 0;
}
