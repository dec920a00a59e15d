// The I/O port bus: inb/outb to the device models, the bus lock, and the start and end of the
// device side of a machine.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "pc/backend.h"
#include "pc/devices.h"
#include "pc/machine.h"

namespace pc::detail {

namespace {

enum class Mode { none, sim, live };

// Taken by the outermost holder on a thread only: a nested hold (a handler's port access
// under the interrupt delivery's) costs no lock operation.
std::mutex g_bus;
thread_local int t_bus_depth = 0;
std::atomic<Mode> g_mode{Mode::none};

std::mutex g_notice_mu;
std::vector<std::string> g_notices;
bool g_notice_at_exit = false;

SignalSafeLine g_sig_com[2], g_sig_lpt[2];
std::atomic<int> g_sig_tone{-1};

void print_notices() {
  for (const auto& n : device_notices()) std::fprintf(stderr, "%s\n", n.c_str());
}

}  // namespace

BusLock::BusLock() {
  if (t_bus_depth++ == 0) g_bus.lock();
}

BusLock::~BusLock() {
  if (--t_bus_depth > 0) return;
  g_bus.unlock();
  bus_released();
}

bool bus_locked() { return t_bus_depth > 0; }

SignalSafeLine& signal_line_com(int com) { return g_sig_com[com - 1]; }
SignalSafeLine& signal_line_lpt(int lpt) { return g_sig_lpt[lpt - 1]; }
std::atomic<int>& signal_tone_fd() { return g_sig_tone; }

void device_notice(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_notice_mu);
  for (const auto& n : g_notices)
    if (n == text) return;
  g_notices.push_back(text);
  if (g_mode.load() == Mode::live && !g_notice_at_exit) {
    // Shown after the terminal is given back, where the user can read it.
    g_notice_at_exit = true;
    std::atexit(print_notices);
  }
}

std::vector<std::string> device_notices() {
  std::lock_guard<std::mutex> lock(g_notice_mu);
  return g_notices;
}

namespace {

// The lines' threads may wait for the bus lock, so they end outside it.
void close_lines() {
  std::unique_ptr<SerialLine> serial[2];
  std::unique_ptr<ParallelLine> parallel[2];
  {
    BusLock bus;
    for (int n = 1; n <= 2; ++n) {
      serial[n - 1] = uart_detach(n);
      parallel[n - 1] = lpt_detach(n);
    }
  }
}

}  // namespace

void device_reset_models() {
  cpu_reset();
  close_lines();
  BusLock bus;
  g_mode.store(Mode::none);
  set_irq_live(false);
  set_irq_waker(nullptr);
  pit_use_clock(false);
  set_serial_opener(nullptr);
  set_parallel_opener(nullptr);
  set_tone_sink(nullptr);
  reset_vectors();
  pic_reset();
  pit_reset();
  speaker_reset();
  uart_reset();
  lpt_reset();
  std::lock_guard<std::mutex> lock(g_notice_mu);
  g_notices.clear();
}

void devices_start() {
  if (g_mode.load() == Mode::live) live_devices_stop();
  device_reset_models();
  bool sim = setup().sim;
  pit_use_clock(true);
  set_irq_live(!sim);
  g_mode.store(sim ? Mode::sim : Mode::live);
  if (sim)
    sim_devices_start();
  else
    live_devices_start();
}

void timer_divisor_changed(uint32_t divisor) {
  switch (g_mode.load()) {
    case Mode::sim: sim_timer_changed(divisor); break;
    case Mode::live: live_timer_changed(divisor); break;
    case Mode::none: break;
  }
}

void device_teardown() {
  Mode mode = g_mode.load();
  // An end from inside disable() (or a handler) must not hold the interrupt thread off while
  // it is stopped below.
  cpu_reset();
  {
    // No handler may key a line again once it is idled: the vectors go back first.
    InterruptsOff off;
    reset_vectors();
    BusLock bus;
    for (int n = 1; n <= 2; ++n) {
      uart_release_lines(n);
      lpt_release_lines(n);
    }
    speaker_write(speaker_read() & 0xFC);
    pit_restore_rate();
  }
  if (mode == Mode::live) live_devices_stop();
  if (mode == Mode::sim) sim_devices_stop();
  close_lines();
  cpu_reset();
  set_tone_sink(nullptr);
  g_mode.store(Mode::none);
  set_irq_live(false);
  set_irq_waker(nullptr);
}

}  // namespace pc::detail

namespace pc {

uint8_t inb(uint16_t port) {
  using namespace detail;
  // A polling loop is where an end asked for by a handler reaches the program; never inside
  // disable(), where the program holds the CPU lock and half-made state.
  if (!interrupts_disabled()) exit_if_requested();
  BusLock bus;
  int n, reg;
  if (port == 0x20 || port == 0x21) return pic_read(port);
  if (port >= 0x40 && port <= 0x42) return pit_read(port);
  if (port == 0x61) return speaker_read();
  if (port == 0x3DA) return cga_status_read();
  if (uart_port(port, n, reg)) return uart_read(n, reg);
  if (lpt_port(port, n, reg)) return lpt_read(n, reg);
  return 0xFF;
}

void outb(uint16_t port, uint8_t value) {
  using namespace detail;
  if (!interrupts_disabled()) exit_if_requested();
  BusLock bus;
  if (g_mode.load(std::memory_order_relaxed) == Mode::sim) sim_port_write(port, value);
  int n, reg;
  if (port == 0x20 || port == 0x21) {
    pic_write(port, value);
  } else if (port >= 0x40 && port <= 0x43) {
    pit_write(port, value);
  } else if (port == 0x61) {
    speaker_write(value);
  } else if (uart_port(port, n, reg)) {
    uart_write(n, reg, value);
  } else if (lpt_port(port, n, reg)) {
    lpt_write(n, reg, value);
  }
}

void set_idle_state(uint16_t port, uint8_t value) {
  using namespace detail;
  BusLock bus;
  int n, reg;
  if (uart_port(port, n, reg) && reg == 4) {
    uart_set_idle(n, value);
  } else if (lpt_port(port, n, reg) && reg == 2) {
    lpt_set_idle(n, value);
  }
}

std::string take_device_notice(std::string_view device) {
  using namespace detail;
  std::lock_guard<std::mutex> lock(g_notice_mu);
  const std::string prefix = std::string(device) + ": ";
  for (auto it = g_notices.begin(); it != g_notices.end(); ++it)
    if (it->compare(0, prefix.size(), prefix) == 0) {
      std::string n = *it;
      g_notices.erase(it);
      return n;
    }
  return {};
}

}  // namespace pc
