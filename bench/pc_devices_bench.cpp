// Figures for the live devices (not a test):
//   - the timer interrupt at 583, 1165 and 2330 Hz (divisors 2048, 1024, 512), idle and with
//     every core busy: mean and p99 lateness of each wake-up, ticks delivered against the
//     clock, ticks dropped by a resync, resyncs;
//   - a program that only waits (polls the keyboard, watches the BIOS tick count, relaxes) on
//     the live machine in a pseudo-terminal, at the 18.2 Hz timer and with a 2330 Hz handler:
//     CPU of a core it uses, and how late its loop sees a new BIOS tick or a handler's count;
//     the peer is a bare thread woken by a timerfd at the same rate;
//   - the UART through a pseudo-terminal at 115200 baud, sent by another process: bytes per
//     second a receive handler gets, bytes lost, process CPU time per byte; the peer is a bare
//     poll/read thread taking the same stream from a pseudo-terminal of its own.
// Usage: bench_pc_devices [seconds per run, default 10] [timer|idle|uart ...]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pc/bios.h"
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

uint32_t percentile(std::vector<uint32_t> v, unsigned pct) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * pct / 100)];
}
uint32_t p99_of(const std::vector<uint32_t>& v) { return percentile(v, 99); }

double cpu_seconds(int who = RUSAGE_SELF) {
  rusage ru{};
  getrusage(who, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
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

  std::vector<uint32_t>& late = st.late_us;
  double mean = late.empty() ? 0 : static_cast<double>(st.late_ns_sum) / late.size() / 1000.0;
  uint32_t worst = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
  double hz = 1193182.0 / divisor;
  std::printf("timer %7.1f Hz %-6s  ticks %8llu of %8.0f  late mean %7.1f us  p99 %6u us  max %6u us"
              "  dropped %llu  resyncs %llu\n",
              hz, loaded ? "loaded" : "idle", static_cast<unsigned long long>(st.ticks - ticks0),
              hz * elapsed, mean, p99_of(late), worst, static_cast<unsigned long long>(st.missed),
              static_cast<unsigned long long>(st.overruns));
}

// ---- A program that only waits -------------------------------------------------------------

uint32_t g_prog_divisor = 65536;
double g_prog_seconds = 10;
int g_result_fd = -1;
pc::Isr g_old_int8 = nullptr;
uint32_t g_chain = 0;
std::atomic<uint32_t> g_isr_count{0};
std::atomic<uint64_t> g_isr_stamp{0};

// A fast-rate timer handler as the Morse terminal's: counts, and calls the BIOS at 18.2 Hz.
void fast_isr() {
  g_isr_stamp.store(pc::now_ns(), std::memory_order_relaxed);
  g_isr_count.fetch_add(1, std::memory_order_release);
  g_chain += g_prog_divisor;
  if (g_chain >= 65536) {
    g_chain -= 65536;
    pc::call_chained(g_old_int8);
  } else {
    pc::outb(0x20, 0x20);
  }
}

// Nanoseconds since local midnight, and where tick `t` of the day began.
uint64_t day_ns() {
  int64_t s = 0;
  uint32_t ns = 0;
  pc::detail::host_local_clock(s, ns);
  int64_t d = s % 86400;
  if (d < 0) d += 86400;
  return uint64_t(d) * 1000000000u + ns;
}
uint64_t tick_start_ns(uint32_t t) {
  unsigned __int128 n = (unsigned __int128)t * 65536u * 1000000000u;
  return uint64_t((n + 1193180u - 1) / 1193180u);
}

int waiting_program(int, char**) {
  if (g_prog_divisor != 65536) {
    g_old_int8 = pc::get_vector(8);
    pc::set_vector(8, fast_isr);
    set_rate(g_prog_divisor);
  }
  std::vector<uint32_t> tick_late, isr_late;
  uint32_t last_tick = pc::bios::ticks();
  uint32_t last_isr = g_isr_count.load();
  uint64_t loops = 0;
  const uint64_t t0 = pc::now_ns();
  const uint64_t end = t0 + uint64_t(g_prog_seconds * 1e9);
  const double cpu0 = cpu_seconds();
  while (pc::now_ns() < end) {
    ++loops;
    if (pc::bios::key_ready()) pc::bios::get_key();
    uint32_t t = pc::bios::ticks();
    if (t != last_tick) {
      uint64_t now = day_ns(), start = tick_start_ns(t);
      if (t == last_tick + 1 && now >= start) tick_late.push_back(uint32_t((now - start) / 1000));
      last_tick = t;
      // A seconds clock in the corner, as the programs' status lines have.
      pc::vram::put(79, uint16_t(0x0700 | ('0' + t / 18 % 10)));
    }
    uint32_t c = g_isr_count.load(std::memory_order_acquire);
    if (c != last_isr) {
      isr_late.push_back(uint32_t((pc::now_ns() - g_isr_stamp.load(std::memory_order_relaxed)) / 1000));
      last_isr = c;
    }
    pc::relax();
  }
  const double cpu = cpu_seconds() - cpu0;
  const double elapsed = double(pc::now_ns() - t0) / 1e9;
  dprintf(g_result_fd, "%.4f %u %u %u %u %llu\n", 100.0 * cpu / elapsed, percentile(tick_late, 50),
          p99_of(tick_late), percentile(isr_late, 50), p99_of(isr_late),
          static_cast<unsigned long long>(loops));
  return 0;
}

// The floor: a thread that only wakes at the same rate.
double bare_wakeups(double hz, double seconds) {
  double pct = 0;
  std::thread t([&] {
    int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    long period = long(1e9 / hz);
    itimerspec its{{period / 1000000000, period % 1000000000}, {0, 1000}};
    timerfd_settime(fd, 0, &its, nullptr);
    const double cpu0 = cpu_seconds(RUSAGE_THREAD);
    auto t0 = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - t0).count() < seconds) {
      uint64_t n;
      (void)!read(fd, &n, sizeof n);
    }
    pct = 100.0 * (cpu_seconds(RUSAGE_THREAD) - cpu0) / seconds;
    close(fd);
  });
  t.join();
  return pct;
}

void idle_run(uint32_t divisor, double seconds) {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
    std::printf("idle: no pseudo-terminal\n");
    return;
  }
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ioctl(m, TIOCSWINSZ, &ws);
  int result[2];
  if (pipe(result) != 0) return;
  std::string slave = ptsname(m);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int s = open(slave.c_str(), O_RDWR);
    ioctl(s, TIOCSCTTY, 0);
    dup2(s, 0);
    dup2(s, 1);
    dup2(s, 2);
    close(result[0]);
    g_result_fd = result[1];
    g_prog_divisor = divisor;
    g_prog_seconds = seconds;
    setenv("TERM", "xterm", 1);
    char name[] = "waiting";
    char* argv[] = {name, nullptr};
    _exit(pc::run_program(waiting_program, 1, argv));
  }
  close(result[1]);
  // The child's screen goes nowhere; its figures come through the pipe.
  std::string text;
  for (;;) {
    pollfd fds[2] = {{m, POLLIN, 0}, {result[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    char buf[4096];
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      if (read(m, buf, sizeof buf) <= 0 && !(fds[1].revents & POLLIN)) fds[0].fd = -1;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(result[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, size_t(n));
    }
  }
  close(result[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  close(m);
  double pct = 0;
  unsigned tick_p50 = 0, tick_p99 = 0, isr_p50 = 0, isr_p99 = 0;
  unsigned long long loops = 0;
  double hz = 1193182.0 / divisor;
  if (std::sscanf(text.c_str(), "%lf %u %u %u %u %llu", &pct, &tick_p50, &tick_p99, &isr_p50, &isr_p99,
                  &loops) != 6) {
    std::printf("idle %7.1f Hz  the waiting program gave no figures (status %d)\n", hz, status);
    return;
  }
  double peer = bare_wakeups(hz, std::min(seconds, 5.0));
  std::printf("idle  %7.1f Hz  cpu %6.3f %% of a core  (bare wake-ups %6.3f %%, ratio %5.1f)"
              "  loops %6.0f/s  sees a new tick p50 %4u p99 %5u us",
              hz, pct, peer, peer > 0 ? pct / peer : 0.0, loops / seconds, tick_p50, tick_p99);
  if (divisor != 65536) std::printf("  a handler's count p50 %4u p99 %5u us", isr_p50, isr_p99);
  std::printf("\n");
}

// ---- The UART ------------------------------------------------------------------------------

constexpr size_t kRing = 1 << 20;
std::vector<uint8_t> g_ring(kRing);
std::atomic<size_t> g_append{0};

void serial_isr() {
  size_t a = g_append.load(std::memory_order_relaxed);
  g_ring[a % kRing] = pc::inb(0x3F8);
  g_append.store(a + 1, std::memory_order_release);
  pc::outb(0x20, 0x20);
}

// The peer process: sends at the line's own rate (11520 bytes a second at 115200 8N1) in
// blocks of what a millisecond brings, as a UART's FIFO or a USB adapter hands them over.
pid_t start_sender(const std::string& path, double seconds) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid != 0) return pid;
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) _exit(1);
  termios t;
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  const double rate = 11520;
  uint64_t sent = 0;
  char block[64];
  auto t0 = Clock::now();
  for (;;) {
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    if (t >= seconds) break;
    uint64_t due = static_cast<uint64_t>(t * rate);
    while (sent < due) {
      size_t n = std::min<uint64_t>(sizeof block, due - sent);
      for (size_t i = 0; i < n; ++i) block[i] = static_cast<char>('A' + (sent + i) % 26);
      ssize_t w = write(fd, block, n);
      if (w <= 0) break;
      sent += static_cast<uint64_t>(w);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The count goes back as the exit status's companion: through the pty's own path name.
  FILE* f = std::fopen((path + ".sent").c_str(), "w");
  if (f) {
    std::fprintf(f, "%llu\n", static_cast<unsigned long long>(sent));
    std::fclose(f);
  }
  tcdrain(fd);
  _exit(0);
}

uint64_t finish_sender(pid_t pid, const std::string& path) {
  int status = 0;
  waitpid(pid, &status, 0);
  unsigned long long sent = 0;
  FILE* f = std::fopen((path + ".sent").c_str(), "r");
  if (f) {
    if (std::fscanf(f, "%llu", &sent) != 1) sent = 0;
    std::fclose(f);
  }
  unlink((path + ".sent").c_str());
  return sent;
}

// The floor: the same stream read by a bare poll/read loop.
double bare_reader_us_per_byte(double seconds) {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) return 0;
  std::string slave = ptsname(m);
  int keep = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t;
  if (tcgetattr(keep, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(keep, TCSANOW, &t);
  }
  std::atomic<bool> stop{false};
  uint64_t got = 0;
  double cpu = 0;
  std::thread reader([&] {
    const double cpu0 = cpu_seconds(RUSAGE_THREAD);
    while (!stop.load()) {
      pollfd p{m, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[512];
      ssize_t n = read(m, buf, sizeof buf);
      if (n > 0) got += uint64_t(n);
    }
    cpu = cpu_seconds(RUSAGE_THREAD) - cpu0;
  });
  pid_t pid = start_sender(slave, seconds);
  finish_sender(pid, slave);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  stop.store(true);
  reader.join();
  close(keep);
  close(m);
  return got ? cpu * 1e6 / double(got) : 0;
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
  if (access(link.c_str(), F_OK) != 0) {
    std::printf("uart: no pseudo-terminal\n");
    stop_machine();
    return;
  }
  double cpu0 = cpu_seconds();
  auto t0 = Clock::now();
  pid_t pid = start_sender(link, seconds);
  uint64_t sent = finish_sender(pid, link);
  auto drain = Clock::now() + std::chrono::seconds(2);
  while (g_append.load() < sent && Clock::now() < drain) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  double cpu = cpu_seconds() - cpu0;
  uint64_t got = g_append.load();
  // Every byte in order: the sender repeats A-Z.
  uint64_t misordered = 0;
  for (uint64_t i = 0, n = std::min<uint64_t>(got, kRing); i < n; ++i)
    if (g_ring[i] != static_cast<uint8_t>('A' + i % 26)) ++misordered;
  stop_machine();
  unsetenv("PC_COM1");
  unsetenv("PC_COM1_LINK");
  double ours = got ? cpu * 1e6 / double(got) : 0.0;
  double peer = bare_reader_us_per_byte(std::min(seconds, 5.0));
  std::printf("uart  115200 baud via pty  sent %llu  delivered %llu (%.0f bytes/s)  lost %lld  out of order %llu"
              "  cpu %.2f us/byte  (bare reader %.2f us/byte, ratio %.1f)\n",
              static_cast<unsigned long long>(sent), static_cast<unsigned long long>(got), got / elapsed,
              static_cast<long long>(sent) - static_cast<long long>(got),
              static_cast<unsigned long long>(misordered), ours, peer, peer > 0 ? ours / peer : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (seconds <= 0) seconds = 10.0;
  auto wanted = [&](const char* part) {
    if (argc <= 2) return true;
    for (int i = 2; i < argc; ++i)
      if (std::strcmp(argv[i], part) == 0) return true;
    return false;
  };
  signal(SIGPIPE, SIG_IGN);
  if (wanted("timer"))
    for (bool loaded : {false, true})
      for (uint32_t divisor : {2048u, 1024u, 512u}) timer_run(divisor, loaded, seconds);
  if (wanted("idle"))
    for (uint32_t divisor : {65536u, 512u}) idle_run(divisor, seconds);
  if (wanted("uart")) uart_run(seconds);
  return 0;
}
