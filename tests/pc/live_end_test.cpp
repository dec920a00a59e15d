// Ends of a live machine while its threads are busy: a teardown under a flood of received bytes,
// and a handler on the interrupt thread that ends the program. Written for the thread
// sanitizer's pass as much as for the plain one: each round is one more chance of a race.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "pc/bios.h"
#include "pc/devices.h"
#include "pc/machine.h"
#include "tests/pc/com1_setup.h"

namespace {

using pc::inb;
using pc::outb;
namespace fs = std::filesystem;

bool have_ptys() {
  int probe = posix_openpt(O_RDWR | O_NOCTTY);
  if (probe < 0) return false;
  close(probe);
  return true;
}

std::atomic<int> g_received{0};

void receive_isr() {
  (void)inb(0x3F8);
  ++g_received;
  outb(0x20, 0x20);
}

// Bytes keep arriving (the interrupt thread raising IRQ 4 and waking itself), going out (the
// line thread writing) and a line's IRQ keeps being raised from a thread of its own, as a line
// thread does when a modem input moves (a pty has none), while the machine stops and the line
// closes.
TEST(LiveEnd, TeardownUnderAFloodOfReceivedBytes) {
  if (!have_ptys()) GTEST_SKIP() << "no pseudo-terminals here";
  const fs::path dir = fs::temp_directory_path() / ("liveend." + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string link = (dir / "com1").string();
  setenv("PC_COM1", "pty", 1);
  setenv("PC_COM1_LINK", link.c_str(), 1);
  setenv("PC_SPEAKER", "none", 1);
  for (int round = 0; round < 40; ++round) {
    pc::detail::devices_start();
    pc::set_vector(0x0C, receive_isr);
    pctest::program_com1(1);
    g_received = 0;
    const int peer = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer, 0) << "round " << round;
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
      char buf[256];
      for (size_t i = 0; i < sizeof buf; ++i) buf[i] = static_cast<char>(i);
      while (flooding.load()) {
        if (write(peer, buf, sizeof buf) < 0) {
          pollfd p{peer, POLLOUT, 0};
          poll(&p, 1, 1);
        }
        char drain[1024];
        while (read(peer, drain, sizeof drain) > 0) {
        }
      }
    });
    std::thread line([&] {
      while (flooding.load()) pc::detail::raise_irq(3);  // COM2's line: masked, but it wakes
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_received.load() < 64 && std::chrono::steady_clock::now() < until) {
      if (inb(0x3FD) & 0x20) outb(0x3F8, 'x');
      std::this_thread::yield();
    }
    EXPECT_GE(g_received.load(), 64) << "round " << round << ": the flood never arrived";
    pc::detail::device_teardown();  // with bytes still coming
    flooding = false;
    flood.join();
    line.join();
    close(peer);
    pc::detail::device_reset_models();
  }
  unsetenv("PC_COM1");
  unsetenv("PC_COM1_LINK");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// ---- pc::exit from a handler on the interrupt thread --------------------------------------
// The program runs in a child on a pseudo-terminal of its own, under the live terminal backend.

enum class Wait { kRelax, kPortPoll, kDelay, kKey };
struct EndCase {
  Wait wait;
  bool eoi_first;  // the handler acknowledges first, so its next ticks ask for the end again
  const char* name;
};

constexpr int kCode = 37;
EndCase g_case;
int g_report = -1;  // the pipe the child's exit procedure writes to
std::thread::id g_program_thread;
std::atomic<int> g_ticks{0};

void ending_int8() {
  if (g_case.eoi_first) outb(0x20, 0x20);
  if (++g_ticks >= 3) pc::exit(kCode);
  if (!g_case.eoi_first) outb(0x20, 0x20);
}

// 'P' when it runs on the program's thread; a second letter means it ran twice.
void report_exit_proc() {
  const char c = std::this_thread::get_id() == g_program_thread ? 'P' : 'T';
  (void)!write(g_report, &c, 1);
  pc::relax();  // an end asked for again meanwhile must not run this a second time
}

int ending_program(int, char**) {
  g_program_thread = std::this_thread::get_id();
  pc::at_exit(report_exit_proc);
  pc::set_vector(8, ending_int8);
  {
    pc::InterruptsOff off;
    outb(0x43, 0x36);
    outb(0x40, 0xA9);  // 1193: 1 kHz
    outb(0x40, 0x04);
  }
  for (;;) {
    switch (g_case.wait) {
      case Wait::kRelax: pc::relax(); break;
      case Wait::kPortPoll: (void)inb(0x61); break;
      case Wait::kDelay: pc::delay_ms(1000); break;
      case Wait::kKey: (void)pc::bios::get_key(); break;
    }
  }
}

// In the child: an xterm, and no port or speaker a test machine may lack.
void no_devices() {
  setenv("TERM", "xterm", 1);
  setenv("PC_COM1", "/nonexistent/com1", 1);
  setenv("PC_COM2", "/nonexistent/com2", 1);
  setenv("PC_LPT1", "/nonexistent/lpt1", 1);
  setenv("PC_LPT2", "/nonexistent/lpt2", 1);
  setenv("PC_SPEAKER", "none", 1);
}

// A child on a fresh 80x25 pseudo-terminal, with a pipe back to the test (-1 on failure).
pid_t fork_on_pty(int report[2], int& master) {
  if (pipe(report) != 0) return -1;
  std::fflush(nullptr);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  return forkpty(&master, nullptr, nullptr, &ws);
}

TEST(LiveEnd, AHandlersExitEndsTheProgramOnceOnItsOwnThread) {
  if (!have_ptys()) GTEST_SKIP() << "no pseudo-terminals here";
  const EndCase cases[] = {
      {Wait::kRelax, false, "relax"},          {Wait::kRelax, true, "relax, acknowledged"},
      {Wait::kPortPoll, false, "port poll"},   {Wait::kPortPoll, true, "port poll, acknowledged"},
      {Wait::kDelay, false, "delay"},          {Wait::kDelay, true, "delay, acknowledged"},
      {Wait::kKey, false, "key wait"},         {Wait::kKey, true, "key wait, acknowledged"},
  };
  for (const EndCase& c : cases) {
    for (int round = 0; round < 5; ++round) {
      int report[2];
      int master = -1;
      const pid_t pid = fork_on_pty(report, master);
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(report[0]);
        g_report = report[1];
        g_case = c;
        no_devices();
        char name[] = "ENDING";
        char* argv[] = {name, nullptr};
        _exit(pc::run_program(ending_program, 1, argv));
      }
      close(report[1]);
      // The screen is read away so that the child never blocks on it.
      int status = 0;
      bool ended = false;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < until) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
          char buf[4096];
          (void)!read(master, buf, sizeof buf);
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
          ended = true;
          break;
        }
      }
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      std::string procs;
      char buf[16];
      ssize_t n;
      while ((n = read(report[0], buf, sizeof buf)) > 0) procs.append(buf, size_t(n));
      close(report[0]);
      close(master);
      ASSERT_TRUE(ended) << c.name << ", round " << round << ": the program did not end";
      ASSERT_TRUE(WIFEXITED(status)) << c.name << ", round " << round << ": status " << status;
      EXPECT_EQ(WEXITSTATUS(status), kCode) << c.name << ", round " << round;
      EXPECT_EQ(procs, "P") << c.name << ", round " << round
                            << ": the exit procedure runs once, on the program's thread";
    }
  }
}

// ---- The terminal goes away ---------------------------------------------------------------
// Its window closes while the program waits; with SIGHUP held off nothing but the terminal
// itself says so.

enum class Idle { kKeyWait, kKeyPoll, kRelax };
Idle g_idle;

void report_lost_exit() { (void)!write(g_report, "E", 1); }

int lost_terminal_program(int, char**) {
  pc::at_exit(report_lost_exit);
  (void)!write(g_report, "S", 1);
  for (;;) {
    switch (g_idle) {
      case Idle::kKeyWait: (void)pc::bios::get_key(); break;
      case Idle::kKeyPoll: (void)pc::bios::key_ready(); break;
      case Idle::kRelax: pc::relax(); break;
    }
  }
}

TEST(LiveEnd, AProgramWhoseTerminalGoesAwayEndsWithinASecond) {
  if (!have_ptys()) GTEST_SKIP() << "no pseudo-terminals here";
  const struct {
    Idle idle;
    bool hup_blocked;
    const char* name;
  } cases[] = {
      {Idle::kKeyWait, true, "key wait, SIGHUP blocked"}, {Idle::kKeyPoll, true, "key poll, SIGHUP blocked"},
      {Idle::kRelax, true, "relax, SIGHUP blocked"},      {Idle::kKeyWait, false, "key wait"},
  };
  for (const auto& c : cases) {
    int report[2];
    int master = -1;
    const pid_t pid = fork_on_pty(report, master);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(report[0]);
      g_report = report[1];
      g_idle = c.idle;
      if (c.hup_blocked) {
        sigset_t hup;
        sigemptyset(&hup);
        sigaddset(&hup, SIGHUP);
        sigprocmask(SIG_BLOCK, &hup, nullptr);
      }
      no_devices();
      char name[] = "LOST";
      char* argv[] = {name, nullptr};
      _exit(pc::run_program(lost_terminal_program, 1, argv));
    }
    close(report[1]);
    char started = 0;
    ASSERT_EQ(read(report[0], &started, 1), 1) << c.name;
    // Its first screen is read away, then the window closes.
    for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 100) > 0;) {
      char buf[4096];
      if (read(master, buf, sizeof buf) <= 0) break;
    }
    close(master);
    // The report pipe reaches its end when the program's process does.
    const auto closed = std::chrono::steady_clock::now();
    std::string procs;
    bool ended = false;
    for (pollfd p{report[0], POLLIN, 0}; poll(&p, 1, 5000) > 0;) {
      char buf[16];
      const ssize_t n = read(report[0], buf, sizeof buf);
      if (n <= 0) {
        ended = true;
        break;
      }
      procs.append(buf, size_t(n));
    }
    const auto took = std::chrono::steady_clock::now() - closed;
    close(report[0]);
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(ended) << c.name << ": still running 5 s after its terminal went away";
    EXPECT_LT(took, std::chrono::seconds(1)) << c.name;
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGHUP))
        << c.name << ": status " << status;
    EXPECT_EQ(procs, "E") << c.name << ": the exit procedures run, once";
  }
}

}  // namespace
