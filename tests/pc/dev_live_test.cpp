// The live devices: the UART over a pseudo-terminal with a real peer at the other end, the
// interrupt thread delivering its IRQs, and the lines left idle when a signal ends a program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/pc/com1_setup.h"
#include "pc/devices.h"
#include "pc/live/tty.h"
#include "pc/machine.h"

namespace {

using pc::inb;
using pc::outb;
namespace fs = std::filesystem;

// The receive ring of a serial driver, filled by the handler on the interrupt thread.
constexpr size_t kRing = 1 << 17;
std::vector<uint8_t> g_ring(kRing);
std::atomic<size_t> g_append{0};
size_t g_extract = 0;
std::atomic<int> g_irqs{0};

void serial_isr() {
  pc::disable();
  size_t a = g_append.load(std::memory_order_relaxed);
  g_ring[a % kRing] = inb(0x3F8);
  g_append.store(a + 1, std::memory_order_release);
  ++g_irqs;
  outb(0x20, 0x20);
  pc::enable();
}

class LivePty : public ::testing::Test {
 protected:
  void SetUp() override {
    int probe = posix_openpt(O_RDWR | O_NOCTTY);
    if (probe < 0) GTEST_SKIP() << "no pseudo-terminals here";
    close(probe);
    dir_ = fs::temp_directory_path() / ("devlive." + std::to_string(getpid()));
    fs::create_directories(dir_);
    link_ = (dir_ / "com1").string();
    setenv("PC_COM1", "pty", 1);
    setenv("PC_COM1_LINK", link_.c_str(), 1);
    setenv("PC_SPEAKER", "none", 1);
    pc::detail::devices_start();  // the live device side of a machine, without a terminal
    g_append = 0;
    g_extract = 0;
    g_irqs = 0;
  }
  void TearDown() override {
    pc::detail::device_teardown();
    pc::detail::device_reset_models();
    unsetenv("PC_COM1");
    unsetenv("PC_COM1_LINK");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void install(uint16_t divisor) {
    pc::set_vector(0x0C, serial_isr);
    pctest::program_com1(divisor);
  }

  fs::path dir_;
  std::string link_;
};

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Both directions at once: the peer writes `in` and reads what the program sends back.
void exchange(const std::string& link, const std::string& in, size_t expect_back, std::string& back) {
  int peer = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(peer, 0) << "cannot open the pty link " << link;
  size_t sent = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((sent < in.size() || back.size() < expect_back) && std::chrono::steady_clock::now() < deadline) {
    pollfd p{peer, static_cast<short>(POLLIN | (sent < in.size() ? POLLOUT : 0)), 0};
    poll(&p, 1, 10);
    if ((p.revents & POLLOUT) && sent < in.size()) {
      ssize_t n = write(peer, in.data() + sent, std::min<size_t>(in.size() - sent, 256));
      if (n > 0) sent += static_cast<size_t>(n);
    }
    if (p.revents & POLLIN) {
      char buf[1024];
      ssize_t n = read(peer, buf, sizeof buf);
      if (n > 0) back.append(buf, static_cast<size_t>(n));
    }
  }
  close(peer);
}

TEST_F(LivePty, BytesBothWaysNothingLost) {
  for (uint16_t divisor : {12, 1}) {  // 9600 and 115200 baud
    SetUp();
    if (IsSkipped()) return;
    install(divisor);
    EXPECT_EQ(inb(0x3FE) & 0xB0, 0xB0) << "a pty has no modem lines: it counts as ready";
    const std::string in = random_bytes(20000, divisor);
    const std::string out = random_bytes(5000, divisor + 7u);
    std::string back;
    std::atomic<bool> sending{true};
    // The program side: polled sender with its THRE and CTS checks, as a driver writes it.
    std::thread program([&] {
      for (char c : out) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((!(inb(0x3FE) & 0x10) || !(inb(0x3FD) & 0x20)) && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        outb(0x3F8, static_cast<uint8_t>(c));
      }
      sending = false;
    });
    exchange(link_, in, out.size(), back);
    program.join();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_append.load() < in.size() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string got;
    size_t a = g_append.load(std::memory_order_acquire);
    for (; g_extract < a; ++g_extract) got.push_back(static_cast<char>(g_ring[g_extract % kRing]));
    EXPECT_EQ(got.size(), in.size()) << "divisor " << divisor;
    EXPECT_TRUE(got == in) << "received bytes differ, divisor " << divisor;
    EXPECT_EQ(g_irqs.load(), static_cast<int>(in.size())) << "one interrupt per byte";
    EXPECT_EQ(back.size(), out.size()) << "divisor " << divisor;
    EXPECT_TRUE(back == out) << "sent bytes differ, divisor " << divisor;
    TearDown();
  }
}

TEST_F(LivePty, LinkNamesTheSlaveAndGoesAtClose) {
  install(12);
  char target[256];
  ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
  ASSERT_GT(n, 0);
  target[n] = 0;
  EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u) << target;
  pc::detail::device_teardown();
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

// ---- The program's sleep: whatever changes what it can see ends it ---------------------------

// Something to sleep on that never has input, in place of the terminal.
struct QuietFd {
  QuietFd() { EXPECT_EQ(pipe(fds), 0); }
  ~QuietFd() {
    close(fds[0]);
    close(fds[1]);
  }
  int fd() const { return fds[0]; }
  int fds[2] = {-1, -1};
};

// A sleep that runs to its time-out here means a change the program could see did not end it.
constexpr uint64_t kNeverNs = 20'000'000'000;

TEST(LiveWake, APokeIsNeverLostWhereverItFallsAgainstTheSleep) {
  QuietFd quiet;
  pc::detail::poke_program();
  EXPECT_EQ(pc::detail::program_sleep(quiet.fd(), kNeverNs), 1) << "a poke before the sleep";
  EXPECT_EQ(pc::detail::program_sleep(quiet.fd(), 0), 0) << "that poke counts once";
  // From another thread, before, during or after the sleep begins, as it happens to fall.
  for (int round = 0; round < 500; ++round) {
    std::thread poker([] { pc::detail::poke_program(); });
    const int r = pc::detail::program_sleep(quiet.fd(), kNeverNs);
    poker.join();
    ASSERT_GT(r, 0) << "round " << round;
    pc::detail::program_sleep(quiet.fd(), 0);  // a poke that came after the sleep ended
  }
}

TEST_F(LivePty, APolledReceiverSleepsUntilEachByteAndSeesThemAllInOrder) {
  QuietFd quiet;
  // Receive interrupts off: the program watches LSR and relaxes between looks.
  pctest::program_com1(1);
  outb(0x3F9, 0x00);
  const std::string in = random_bytes(3000, 5);
  std::thread peer([&] {
    int fd = open(link_.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return;
    for (size_t sent = 0; sent < in.size();) {
      ssize_t n = write(fd, in.data() + sent, std::min<size_t>(in.size() - sent, 1 + sent % 97));
      if (n > 0) sent += static_cast<size_t>(n);
    }
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 2000);  // held open until the program has it all (the test's end writes one byte)
    close(fd);
  });
  std::string got;
  int timeouts = 0;
  while (got.size() < in.size() && timeouts == 0) {
    if (inb(0x3FD) & 0x01) {
      got.push_back(static_cast<char>(inb(0x3F8)));
      continue;
    }
    if (pc::detail::program_sleep(quiet.fd(), kNeverNs) == 0) ++timeouts;
  }
  outb(0x3F8, '.');
  peer.join();
  EXPECT_EQ(timeouts, 0) << "a sleep outlasted bytes that had arrived";
  EXPECT_EQ(got.size(), in.size());
  EXPECT_TRUE(got == in) << "received bytes differ";
}

std::atomic<int> g_ticks{0};
void counting_int8() {
  ++g_ticks;
  outb(0x20, 0x20);
}

TEST_F(LivePty, EveryRunOfTheProgramsHandlerEndsTheSleep) {
  QuietFd quiet;
  g_ticks = 0;
  pc::set_vector(8, counting_int8);
  {
    pc::InterruptsOff off;
    outb(0x43, 0x36);
    outb(0x40, 0x00);  // 1165 Hz
    outb(0x40, 0x04);
  }
  int sleeps = 0, timeouts = 0;
  while (g_ticks.load() < 50 && timeouts == 0) {
    ++sleeps;
    if (pc::detail::program_sleep(quiet.fd(), kNeverNs) == 0) ++timeouts;
  }
  EXPECT_EQ(timeouts, 0) << "a handler ran and the sleep went on";
  EXPECT_LE(sleeps, g_ticks.load() + 1) << "a sleep that ended with nothing new";
}

std::atomic<int> g_quiet_ticks{0};
std::atomic<int> g_wakes{0};
void quiet_int8() {
  if (++g_quiet_ticks % 10 == 0) {
    ++g_wakes;
    pc::wake_program();
  }
  outb(0x20, 0x20);
}

// A fast tick that changes nothing a loop watches lets the program sleep: a relax() wakes
// only for the ticks that say so, and a key wait for none of them.
TEST_F(LivePty, AQuietHandlerEndsTheSleepOnlyWhenItWakesTheProgram) {
  QuietFd quiet;
  g_quiet_ticks = 0;
  g_wakes = 0;
  pc::set_vector(8, quiet_int8);
  pc::set_vector_quiet(8, true);
  {
    pc::InterruptsOff off;
    outb(0x43, 0x36);
    outb(0x40, 0x00);  // 1165 Hz
    outb(0x40, 0x04);
  }
  using pc::detail::kPokeKeyOrEnd;
  using pc::detail::kPokeRan;
  int sleeps = 0, timeouts = 0;
  while (g_wakes.load() < 20 && timeouts == 0) {
    ++sleeps;
    if (pc::detail::program_sleep(quiet.fd(), kNeverNs, kPokeRan | kPokeKeyOrEnd) == 0) ++timeouts;
  }
  EXPECT_EQ(timeouts, 0) << "a tick that woke the program did not end the sleep";
  EXPECT_LE(sleeps, g_wakes.load() + 1) << "a quiet tick ended the sleep";
  // Waiting for a key: 100 ms of ticks (about 12 that wake) end nothing.
  const int before = g_quiet_ticks.load();
  EXPECT_EQ(pc::detail::program_sleep(quiet.fd(), 100'000'000, kPokeKeyOrEnd), 0);
  EXPECT_GT(g_quiet_ticks.load() - before, 50) << "the ticks stopped";
  pc::set_vector_quiet(8, false);
}

TEST(LiveAbsent, MissingDevicesReadFFhAndAreReportedOnce) {
  setenv("PC_COM2", "/nonexistent/tty", 1);
  setenv("PC_LPT2", "/nonexistent/parport", 1);
  setenv("PC_SPEAKER", "none", 1);
  pc::detail::devices_start();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(inb(0x2FD), 0xFF);
    EXPECT_EQ(inb(0x2FE), 0xFF);
    outb(0x2FC, 0x03);
    EXPECT_EQ(inb(0x279), 0xFF);
  }
  std::vector<std::string> notices = pc::detail::device_notices();
  pc::detail::device_teardown();
  unsetenv("PC_COM2");
  unsetenv("PC_LPT2");
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices[0].find("COM2: /nonexistent/tty"), std::string::npos) << notices[0];
  EXPECT_NE(notices[1].find("LPT2: /nonexistent/parport"), std::string::npos) << notices[1];
}

// ---- Signals: the recording lines show what a killed program leaves behind -------------------

std::string last_line(const std::string& path, const std::string& prefix) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) last = line;
  return last;
}

TEST(LiveSignals, EveryEndingSignalLeavesTheLinesIdle) {
  fs::path dir = fs::temp_directory_path() / ("devsig." + std::to_string(getpid()));
  fs::create_directories(dir);
  const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGABRT};
  // The idle state comes either from the first write or from a declaration made before the
  // ports were first touched, as a keyer's start-up does.
  for (bool declared : {false, true}) {
    for (int sig : signals) {
      std::string tag = std::to_string(sig) + (declared ? "d" : "w");
      std::string com = (dir / ("com." + tag)).string();
      std::string lpt = (dir / ("lpt." + tag)).string();
      fflush(nullptr);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        setenv("PC_COM1", ("record:" + com).c_str(), 1);
        setenv("PC_LPT1", ("record:" + lpt).c_str(), 1);
        rlimit no_core{0, 0};  // no core files from the crash signals
        setrlimit(RLIMIT_CORE, &no_core);
        pc::detail::device_reset_models();
        pc::detail::set_serial_opener(pc::detail::open_live_serial);
        pc::detail::set_parallel_opener(pc::detail::open_live_parallel);
        pc::detail::live::install_signal_handlers(nullptr);
        // Active-low keying on both ports: idle lines high, then key and PTT on.
        if (declared) {
          pc::set_idle_state(0x3FC, 0x03);
          pc::set_idle_state(0x37A, 0x04);
        } else {
          outb(0x3FC, 0x03);
          outb(0x37A, 0x04);
        }
        outb(0x3FC, 0x00);
        outb(0x37A, 0x02);
        raise(sig);
        _exit(99);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status)) << "signal " << sig << " status " << status;
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), sig);
      }
      EXPECT_EQ(last_line(com, "COM1"), "COM1 DTR=1 RTS=1") << "signal " << sig << " declared " << declared;
      EXPECT_EQ(last_line(lpt, "LPT1"), "LPT1 CTRL=04") << "signal " << sig << " declared " << declared;
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
