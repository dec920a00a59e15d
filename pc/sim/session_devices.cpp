// The rig's devices: the serial peer on COM1/COM2, the parallel port lines, the side tone,
// the timer ticking at exact virtual times, and the logs a test reads.
//
// Line log names and values:
//   COMn.DTR, COMn.RTS, COMn.BREAK   1 = asserted (MCR bit set)
//   LPTn.STROBE, LPTn.AUTOFD, LPTn.INIT, LPTn.SELECT, LPTn.IRQ, LPTn.DIR
//                                    the control register bit as written (1 = set)
//   LPTn.DATA                        the data byte
//   TONE                             the sounding frequency in Hz, 0 when silent
// Driven input lines (drive_input, set_modem_lines): true = the line is high (RS-232: on;
// LPT: the pin at 5 V). COMn.CTS, COMn.DSR, COMn.DCD, COMn.RI; LPTn.BUSY, LPTn.ACK,
// LPTn.PE, LPTn.SELECT, LPTn.ERROR. BUSY reads inverted in the status register, as on a PC.
#include <cstdio>
#include <deque>
#include <map>
#include <memory>

#include "pc/backend.h"
#include "pc/devices.h"
#include "pc/sim.h"
#include "pc/sim/session_impl.h"

namespace pc::detail {
namespace {

using sim::TimedEvent;

struct SimDevices {
  // Driven input levels given by the test, replayed at every start of the session's machine.
  std::vector<std::pair<std::string, std::vector<std::pair<uint64_t, bool>>>> drives;
  uint8_t modem[2] = {kMsrCts | kMsrDsr | kMsrDcd, kMsrCts | kMsrDsr | kMsrDcd};
  // Parallel inputs: BUSY low, ACK high, paper present, selected, no error; bits 0-2 read 1.
  uint8_t status[2] = {0xDF, 0xDF};
  // What the run did.
  std::string received[2];
  std::vector<TimedEvent> line_log;
  std::vector<TimedEvent> port_log;
  // The peer's bytes still to arrive (earliest time each), one frame time apart.
  std::deque<std::pair<uint8_t, uint64_t>> rx[2];
  bool rx_busy[2] = {false, false};
};

SimDevices g_orphan;  // models driven without a session
uint64_t g_generation = 0;  // bumped at every start and stop: older events do nothing

// The timer: tick k after a reload at epoch_ns falls at epoch + k * divisor / 1193182 s,
// computed from the count so that no rounding accumulates.
uint64_t g_epoch_ns = 0;
uint64_t g_tick = 0;
uint32_t g_divisor = 65536;
uint64_t g_timer_generation = 0;

SimDevices& devices_of(const sim::Session* s) {
  if (!s) return g_orphan;
  auto& slot = s->impl()->devices_state;
  if (!slot) slot = std::make_shared<SimDevices>();
  return *static_cast<SimDevices*>(slot.get());
}

SimDevices& running() { return devices_of(sim::current()); }

void log_line(const std::string& what, int value) {
  running().line_log.push_back(TimedEvent{pc::now_ns(), what, value});
}

std::string com_name(int com, const char* line) { return "COM" + std::to_string(com) + "." + line; }

void schedule_tick() {
  uint64_t gen = g_timer_generation;
  uint64_t k = ++g_tick;
  unsigned __int128 offset = static_cast<unsigned __int128>(k) * g_divisor * 1000000000u;
  uint64_t t = g_epoch_ns + static_cast<uint64_t>(offset / kPitHz);
  sim_schedule_tick(t, [gen] {
    if (gen != g_timer_generation) return;
    schedule_tick();
    raise_irq(0);
  });
}

uint64_t frame_ns(int com) {
  uint64_t rate = uart_bit_rate(com);
  if (rate == 0) rate = 1;
  return uart_frame_bits(com) * 1000000000ull / rate;
}

void pump_rx(int com, uint64_t gen);

void schedule_pump(int com, uint64_t t) {
  uint64_t gen = g_generation;
  running().rx_busy[com - 1] = true;
  sim_schedule(t, [com, gen] { pump_rx(com, gen); });
}

// One byte arrives; the next follows a frame time later, at the rate the UART has then.
void pump_rx(int com, uint64_t gen) {
  if (gen != g_generation) return;
  SimDevices& d = running();
  auto& q = d.rx[com - 1];
  d.rx_busy[com - 1] = false;
  if (q.empty()) return;
  uint64_t now = pc::now_ns();
  if (q.front().second > now) {
    schedule_pump(com, q.front().second);
    return;
  }
  uint8_t byte = q.front().first;
  q.pop_front();
  {
    BusLock bus;
    uart_receive(com, &byte, 1);
  }
  if (!q.empty()) {
    uint64_t next = now + frame_ns(com);
    if (q.front().second > next) next = q.front().second;
    schedule_pump(com, next);
  }
}

void start_pump(SimDevices& d, int com) {
  auto& q = d.rx[com - 1];
  if (d.rx_busy[com - 1] || q.empty()) return;
  uint64_t now = pc::now_ns();
  schedule_pump(com, q.front().second > now ? q.front().second : now);
}

class SimSerial : public SerialLine {
 public:
  explicit SimSerial(int com) : com_(com) {}
  void configure(uint8_t, uint32_t) override {}
  void set_outputs(bool dtr, bool rts) override {
    if (dtr != dtr_) log_line(com_name(com_, "DTR"), dtr);
    if (rts != rts_) log_line(com_name(com_, "RTS"), rts);
    dtr_ = dtr;
    rts_ = rts;
  }
  void set_break(bool on) override { log_line(com_name(com_, "BREAK"), on); }
  void transmit(uint8_t byte) override { running().received[com_ - 1].push_back(static_cast<char>(byte)); }
  bool transmitter_empty() override { return true; }
  uint8_t modem_inputs() override { return running().modem[com_ - 1]; }

 private:
  int com_;
  bool dtr_ = false, rts_ = false;
};

class SimParallel : public ParallelLine {
 public:
  explicit SimParallel(int lpt) : lpt_(lpt) {}
  void write_data(uint8_t value) override {
    if (value != data_) log_line(name("DATA"), value);
    data_ = value;
  }
  void write_control(uint8_t value) override {
    static const char* const kBits[] = {"STROBE", "AUTOFD", "INIT", "SELECT", "IRQ", "DIR"};
    uint8_t changed = value ^ control_;
    for (int b = 0; b < 6; ++b)
      if (changed & (1u << b)) log_line(name(kBits[b]), (value >> b) & 1);
    control_ = value;
  }
  uint8_t read_status() override { return running().status[lpt_ - 1]; }

 private:
  std::string name(const char* line) const { return "LPT" + std::to_string(lpt_) + "." + line; }
  int lpt_;
  uint8_t data_ = 0, control_ = 0;
};

std::unique_ptr<SerialLine> open_serial(int com) { return std::make_unique<SimSerial>(com); }
std::unique_ptr<ParallelLine> open_parallel(int lpt) { return std::make_unique<SimParallel>(lpt); }

void tone(uint32_t hz) { log_line("TONE", static_cast<int>(hz)); }

// Applies one driven level. Returns false for a line name the rig does not know.
bool set_input(SimDevices& d, const std::string& line, bool high, bool notify) {
  if (line.size() < 6 || line[4] != '.') return false;
  int n = line[3] - '0';
  if (n < 1 || n > 2) return false;
  std::string pin = line.substr(5);
  if (line.compare(0, 3, "COM") == 0) {
    uint8_t bit = pin == "CTS" ? kMsrCts : pin == "DSR" ? kMsrDsr : pin == "DCD" ? kMsrDcd
                : pin == "RI"  ? kMsrRi : 0;
    if (!bit) return false;
    d.modem[n - 1] = static_cast<uint8_t>(high ? d.modem[n - 1] | bit : d.modem[n - 1] & ~bit);
    if (notify) {
      BusLock bus;
      uart_modem_changed(n);
    }
    return true;
  }
  if (line.compare(0, 3, "LPT") == 0) {
    uint8_t bit = pin == "BUSY" ? 0x80 : pin == "ACK" ? 0x40 : pin == "PE" ? 0x20
                : pin == "SELECT" ? 0x10 : pin == "ERROR" ? 0x08 : 0;
    if (!bit) return false;
    bool set = bit == 0x80 ? !high : high;  // BUSY is inverted by the port
    d.status[n - 1] = static_cast<uint8_t>(set ? d.status[n - 1] | bit : d.status[n - 1] & ~bit);
    return true;
  }
  return false;
}

void schedule_drive(const std::string& line, const std::vector<std::pair<uint64_t, bool>>& levels) {
  uint64_t gen = g_generation;
  for (const auto& [t, high] : levels) {
    sim_schedule(t, [line, high = high, gen] {
      if (gen == g_generation) set_input(running(), line, high, true);
    });
  }
}

}  // namespace

void sim_devices_start() {
  ++g_generation;
  SimDevices& d = running();
  d.received[0].clear();
  d.received[1].clear();
  d.line_log.clear();
  d.port_log.clear();
  d.rx_busy[0] = d.rx_busy[1] = false;
  set_serial_opener(open_serial);
  set_parallel_opener(open_parallel);
  set_tone_sink(tone);
  start_pump(d, 1);
  start_pump(d, 2);
  uint64_t now = pc::now_ns();
  for (const auto& [line, levels] : d.drives) {
    // Levels at or before now are the state the machine starts with.
    std::vector<std::pair<uint64_t, bool>> later;
    for (const auto& lv : levels) {
      if (lv.first <= now)
        set_input(d, line, lv.second, false);
      else
        later.push_back(lv);
    }
    schedule_drive(line, later);
  }
  sim_timer_changed(0);
}

void sim_devices_stop() {
  ++g_generation;
  ++g_timer_generation;
}

void sim_timer_changed(uint32_t divisor) {
  // Loading a count restarts the period: the next tick is a whole period after the write.
  g_divisor = divisor ? divisor : 65536u;
  g_epoch_ns = pc::now_ns();
  g_tick = 0;
  ++g_timer_generation;
  schedule_tick();
}

void sim_port_write(uint16_t port, uint8_t value) {
  char what[16];
  std::snprintf(what, sizeof what, "OUT %X", port);
  running().port_log.push_back(TimedEvent{pc::now_ns(), what, value});
}

}  // namespace pc::detail

namespace pc::sim {

using detail::devices_of;

void Session::serial_send(int com, std::string_view bytes, uint64_t t_ns) {
  if (com < 1 || com > 2) return;
  detail::SimDevices& d = devices_of(this);
  for (unsigned char c : bytes) d.rx[com - 1].emplace_back(c, t_ns);
  if (current() == this) detail::start_pump(d, com);
}

std::string Session::serial_received(int com) const {
  if (com < 1 || com > 2) return {};
  return devices_of(this).received[com - 1];
}

void Session::set_modem_lines(int com, bool cts, bool dsr, bool dcd) {
  if (com < 1 || com > 2) return;
  detail::SimDevices& d = devices_of(this);
  bool notify = current() == this;
  std::string c = "COM" + std::to_string(com) + ".";
  detail::set_input(d, c + "CTS", cts, notify);
  detail::set_input(d, c + "DSR", dsr, notify);
  detail::set_input(d, c + "DCD", dcd, notify);
}

const std::vector<TimedEvent>& Session::line_log() const { return devices_of(this).line_log; }

const std::vector<TimedEvent>& Session::port_log() const { return devices_of(this).port_log; }

void Session::drive_input(std::string line, std::vector<std::pair<uint64_t, bool>> levels) {
  detail::SimDevices& d = devices_of(this);
  if (current() == this) {
    uint64_t now = pc::now_ns();
    std::vector<std::pair<uint64_t, bool>> later;
    for (const auto& lv : levels) {
      if (lv.first <= now)
        detail::set_input(d, line, lv.second, true);
      else
        later.push_back(lv);
    }
    detail::schedule_drive(line, later);
  }
  d.drives.emplace_back(std::move(line), std::move(levels));
}

}  // namespace pc::sim
