// The devices on the rig: exact tick times at every timer rate, the serial peer, driven input
// lines, and the line, tone and port logs with their times, teardown included.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/pc/com1_setup.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/sim.h"

namespace {

using pc::inb;
using pc::outb;
constexpr uint64_t kMs = 1000000;

// Counter 0 is loaded low byte first, then high byte, as control byte 36h selects; 2048 goes out
// as 00h, 08h. Interrupts stay off so that no handler can touch the timer ports between the
// writes. A divisor of 0 counts as 65536, the slowest rate.
void set_rate(uint32_t divisor) {
  pc::InterruptsOff off;
  outb(0x43, 0x36);
  outb(0x40, static_cast<uint8_t>(divisor));
  outb(0x40, static_cast<uint8_t>(divisor >> 8));
}

// ---- The timer: a fast handler that keeps the BIOS tick by chaining every n-th tick ----------

std::atomic<uint32_t> g_fast{0}, g_chained{0}, g_bios_seen{0};
uint32_t g_multiple = 1;
uint32_t g_divisor = 0;
pc::Isr g_old8 = nullptr;
uint32_t g_bios_ticks = 0;

// Sits between fast_tick and the saved vector, so a test can tell that a chained tick really
// arrived here. g_old8 must hold the old vector before the first call.
void counting_bios() {
  ++g_bios_seen;
  pc::call_chained(g_old8);
}
pc::Isr g_bios = nullptr;

// Counting before the test makes ticks n, 2n, 3n chain: with g_multiple 32, the first chained tick
// is the 32nd. g_multiple must not be 0.
void fast_tick() {
  if (++g_fast % g_multiple == 0) {
    ++g_chained;
    pc::call_chained(g_bios);
  }
  outb(0x20, 0x20);  // every tick, also after the chained handler acknowledged it
}

int timer_program(int, char**) {
  // Both pointers are filled in before the vector changes, because a tick may arrive straight
  // afterwards and chain through them.
  g_old8 = pc::get_vector(8);
  g_bios = counting_bios;
  pc::set_vector(8, fast_tick);
  set_rate(g_divisor);
  uint32_t before = pc::bios::ticks();
  pc::delay_ms(10000);
  g_bios_ticks = pc::bios::ticks() - before;
  // The slow rate returns before the old handler does; the other way round, the BIOS would be
  // ticked at the fast rate for a moment.
  set_rate(0);
  pc::set_vector(8, g_old8);
  return 0;
}

TEST(DevRig, TimerTicksAtExactlyTheProgrammedRate) {
  // Divisor times multiple is 65536 in each pair, so the chained rate stays the same while the
  // fast rate changes.
  struct Case {
    uint32_t divisor, multiple;
  } cases[] = {{65536, 1}, {2048, 32}, {1024, 64}, {512, 128}};
  for (const Case& c : cases) {
    pc::sim::Session s;
    g_fast = g_chained = g_bios_seen = 0;
    g_multiple = c.multiple;
    g_divisor = c.divisor == 65536 ? 0 : c.divisor;
    ASSERT_EQ(s.run(timer_program, {"TIMER"}), 0) << s.failure();
    // Ten virtual seconds: tick k falls at k * divisor / 1193182 s after the reload.
    uint32_t expected = static_cast<uint32_t>(10ull * 1193182 / c.divisor);
    // A period that has begun but not ended gives no tick, hence the rounding down: for 2048,
    // 11931820 / 2048 gives 5826 ticks, and 5826 / 32 gives 182 chained ones.
    EXPECT_EQ(g_fast.load(), expected) << "divisor " << c.divisor;
    // The rest of the machine keeps its 18.2 Hz.
    EXPECT_EQ(g_chained.load(), expected / c.multiple) << "divisor " << c.divisor;
    EXPECT_EQ(g_bios_seen.load(), expected / c.multiple);
    EXPECT_NEAR(g_chained.load(), 182, 1);
    EXPECT_NEAR(g_bios_ticks, 182, 1) << "the BIOS tick count, divisor " << c.divisor;
  }
}

std::vector<uint64_t> g_tick_times;
void stamp_tick() {
  g_tick_times.push_back(pc::now_ns());
  outb(0x20, 0x20);
}

// The handler goes in before the rate changes, so the first tick at the new rate is already
// stamped.
int stamping_program(int, char**) {
  pc::set_vector(8, stamp_tick);
  set_rate(512);
  pc::delay_ms(3000);
  return 0;
}

TEST(DevRig, TickTimesDoNotDrift) {
  pc::sim::Session s;
  g_tick_times.clear();
  uint64_t start = s.now_ns();
  ASSERT_EQ(s.run(stamping_program, {"T"}), 0) << s.failure();
  // Three seconds at 1193182 / 512 Hz make about 6991 ticks. The check also guards the access to
  // element 0 below.
  ASSERT_GT(g_tick_times.size(), 6000u);
  // The reload moment is not recorded, so it is worked back as one period, 429104 ns, before the
  // first tick.
  uint64_t epoch = g_tick_times[0] - 512ull * 1000000000 / 1193182;
  for (size_t k = 0; k < g_tick_times.size(); ++k) {
    // Multiplying before dividing keeps the fraction of a nanosecond in each period. Adding up
    // truncated periods of 429104 ns would be nearly 4900 ns off after 6991 ticks, far beyond the
    // 1 ns allowed here.
    uint64_t want = epoch + static_cast<uint64_t>((k + 1) * 512ull * 1000000000 / 1193182);
    ASSERT_NEAR(static_cast<double>(g_tick_times[k]), static_cast<double>(want), 1.0)
        << "tick " << k;
  }
  (void)start;
}

// ---- The serial peer -------------------------------------------------------------------------

char g_ring[4096];
// The interrupt handler advances g_append and rcv_char advances g_extract; equal indices mean an
// empty ring. At most 4095 bytes may therefore be waiting, since 4096 would look like none.
std::atomic<uint16_t> g_append{0};
uint16_t g_extract = 0;
std::vector<uint64_t> g_rx_times;

void serial_isr() {
  pc::disable();
  g_ring[g_append.load()] = static_cast<char>(inb(0x3F8));
  g_rx_times.push_back(pc::now_ns());
  // The index moves after the byte is stored, with release order, so a reader that sees the new
  // index also sees the byte.
  g_append.store(static_cast<uint16_t>((g_append.load() + 1) % 4096), std::memory_order_release);
  outb(0x20, 0x20);
  pc::enable();
}

// Returns -1 when nothing is waiting. The cast through unsigned char keeps a received FFh as 255,
// distinct from that -1.
int rcv_char() {
  if (g_extract == g_append.load(std::memory_order_acquire)) return -1;
  int c = static_cast<unsigned char>(g_ring[g_extract]);
  g_extract = static_cast<uint16_t>((g_extract + 1) % 4096);
  return c;
}

// Waits until CTS (bit 4 of 3FEh) is on and the transmit register (bit 5 of 3FDh) is empty, then
// sends. The deadline is looked at only while the line is not ready, so a ready line sends even
// with a timeout of 0.
bool xmt_char(char c, uint64_t timeout_ns) {
  uint64_t end = pc::now_ns() + timeout_ns;
  // Turns on DTR, RTS and OUT2; on a PC, OUT2 lets the port's interrupt through, so it must stay
  // set here.
  outb(0x3FC, 0x0B);
  while (!(inb(0x3FE) & 0x10) || !(inb(0x3FD) & 0x20)) {
    if (pc::now_ns() >= end) return false;
    pc::relax();
  }
  outb(0x3F8, static_cast<uint8_t>(c));
  return true;
}

pc::Isr g_old_serial = nullptr;

// The ring is emptied and the handler installed before the port is programmed, so the first
// received byte finds both ready.
void install_serial(uint16_t divisor) {
  g_append = 0;
  g_extract = 0;
  g_rx_times.clear();
  g_old_serial = pc::get_vector(0x0C);
  pc::set_vector(0x0C, serial_isr);
  pctest::program_com1(divisor);
}

int echo_upper(int, char**) {
  // Divisor 12 gives 115200 / 12 = 9600 baud.
  install_serial(12);
  std::string got;
  // A lost byte ends the wait after two seconds instead of hanging the run; the reply is then
  // shorter and the test fails on it.
  uint64_t end = pc::now_ns() + 2000 * kMs;
  while (got.size() < 5 && pc::now_ns() < end) {
    int c = rcv_char();
    if (c < 0) {
      pc::relax();
      continue;
    }
    got.push_back(static_cast<char>(c));
  }
  for (char c : got)
    if (!xmt_char(static_cast<char>(std::toupper(static_cast<unsigned char>(c))), 2000 * kMs)) return 2;
  return 0;
}

TEST(DevRig, SerialPeerBytesArriveAtTheLineRateAndRepliesAreCaptured) {
  pc::sim::Session s;
  s.serial_send(1, "hello", 100 * kMs);
  ASSERT_EQ(s.run(echo_upper, {"ECHO"}), 0) << s.failure();
  EXPECT_EQ(s.serial_received(1), "HELLO");
  ASSERT_EQ(g_rx_times.size(), 5u);
  // 9600 baud, 10 bits a frame: one byte every 1041666 ns from the first.
  EXPECT_EQ(g_rx_times[0], 100 * kMs);
  for (size_t i = 1; i < g_rx_times.size(); ++i)
    EXPECT_EQ(g_rx_times[i] - g_rx_times[i - 1], 1041666u) << "byte " << i;
}

// The exit code is 1 when the byte went out and 0 on a timeout, the reverse of the usual success
// code.
int send_one(int, char**) {
  install_serial(12);
  return xmt_char('X', 2000 * kMs) ? 1 : 0;
}

TEST(DevRig, CtsHeldOffTimesOutAndCtsOnLetsTheByteGo) {
  {
    pc::sim::Session s;
    s.set_modem_lines(1, false, true, true);
    EXPECT_EQ(s.run(send_one, {"T"}), 0) << s.failure();
    EXPECT_EQ(s.serial_received(1), "");
  }
  {
    pc::sim::Session s;
    // CTS comes on at 500 ms, well inside the 2000 ms that send_one waits.
    s.drive_input("COM1.CTS", {{0, false}, {500 * kMs, true}});
    EXPECT_EQ(s.run(send_one, {"T"}), 1) << s.failure();
    EXPECT_EQ(s.serial_received(1), "X");
  }
}

// ---- Port lines, tone and their logs ---------------------------------------------------------

int keyer_program(int, char**) {
  outb(0x37A, 0x04);  // idle: both lines high (inactive for polarity 0)
  outb(0x43, 0xB6);
  // 1193182 / 1491 is about 800 Hz, the value expected in the tone log. The control byte B6h makes
  // counter 2 take D3h first, then 05h.
  outb(0x42, 1491 & 0xFF);
  outb(0x42, 1491 >> 8);
  pc::delay_ms(10);
  // Bits 0 and 1 gate counter 2 and connect it to the speaker; the other bits of port 61h are
  // kept.
  outb(0x61, inb(0x61) | 3);
  outb(0x37A, 0x00);  // key down
  pc::delay_ms(20);
  outb(0x61, inb(0x61) & 0xFC);
  outb(0x37A, 0x04);  // key up
  pc::delay_ms(5);
  outb(0x37A, 0x06);  // PTT on (AUTOFEED set), then key down with the tone
  outb(0x37A, 0x02);
  outb(0x61, inb(0x61) | 3);
  pc::delay_ms(5);
  pc::exit(3);        // ends keyed: the platform must idle the lines
}

TEST(DevRig, LineAndToneLogsCarryTimesAndTeardownIdles) {
  pc::sim::Session s;
  uint64_t t0 = s.now_ns();
  EXPECT_EQ(s.run(keyer_program, {"KEY"}), 3) << s.failure();
  // Times add up the program's delays: 10, 10 + 20 = 30, then 35 and 40 ms. Lines that a write
  // leaves unchanged get no entry: 06h after 04h logs AUTOFD alone.
  struct Want {
    uint64_t dt_ms;
    const char* what;
    int value;
  } want[] = {
      {0, "LPT1.INIT", 1},  // the idle byte, from the power-on 00h
      {10, "TONE", 800},     {10, "LPT1.INIT", 0},  {30, "TONE", 0},        {30, "LPT1.INIT", 1},
      {35, "LPT1.AUTOFD", 1}, {35, "LPT1.INIT", 0},  {35, "TONE", 800},
      {40, "LPT1.AUTOFD", 0}, {40, "LPT1.INIT", 1},  {40, "TONE", 0},  // teardown
  };
  const auto& log = s.line_log();
  std::string dump;
  for (const auto& e : log)
    dump += std::to_string((e.t_ns - t0) / kMs) + " " + e.what + "=" + std::to_string(e.value) + "\n";
  // Must stop the test on a mismatch, since the loop indexes want by the log's length.
  ASSERT_EQ(log.size(), std::size(want)) << dump;
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].what, want[i].what) << "entry " << i;
    EXPECT_EQ(log[i].value, want[i].value) << "entry " << i << " " << log[i].what;
    EXPECT_EQ(log[i].t_ns - t0, want[i].dt_ms * kMs) << "entry " << i << " " << log[i].what;
  }
  const auto& ports = s.port_log();
  ASSERT_GE(ports.size(), 4u);
  EXPECT_EQ(ports[0].what, "OUT 37A");
  EXPECT_EQ(ports[0].value, 0x04);
  EXPECT_EQ(ports[1].what, "OUT 43");
  EXPECT_EQ(ports[1].value, 0xB6);
}

int com_keyer(int, char**) {
  outb(0x3FC, 0x00);  // idle for polarity 1: both lines off
  pc::delay_ms(1);
  outb(0x3FC, 0x03);  // PTT and key on
  pc::delay_ms(1);
  pc::exit(0);
}

// The first write, 00h, changes neither line and so leaves no entry; the last two entries come
// from the exit, not from a write by the program.
TEST(DevRig, ComKeyingIsLoggedAndIdledAtExit) {
  pc::sim::Session s;
  EXPECT_EQ(s.run(com_keyer, {"KEY"}), 0) << s.failure();
  std::vector<std::pair<std::string, int>> got;
  for (const auto& e : s.line_log()) got.emplace_back(e.what, e.value);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                     {"COM1.DTR", 1}, {"COM1.RTS", 1}, {"COM1.DTR", 0}, {"COM1.RTS", 0}}));
}

std::vector<std::pair<uint64_t, int>> g_marks;
// -1 equals neither level, so the first sample is recorded whatever it is.
int g_last_mark = -1;
void sample_tick() {
  int mark = (inb(0x379) & 0x80) ? 1 : 0;  // polarity 0: BUSY bit set (pin low) is a mark
  if (mark != g_last_mark) g_marks.emplace_back(pc::now_ns(), mark);
  g_last_mark = mark;
  outb(0x20, 0x20);
}

int sampler(int, char**) {
  pc::set_vector(8, sample_tick);
  set_rate(2048);
  pc::delay_ms(100);
  set_rate(0);
  return 0;
}

TEST(DevRig, DrivenInputLineIsSeenAtTheNextTick) {
  pc::sim::Session s;
  g_marks.clear();
  g_last_mark = -1;
  uint64_t t0 = s.now_ns();
  s.drive_input("LPT1.BUSY", {{t0, true}, {t0 + 20 * kMs, false}, {t0 + 50 * kMs, true}});
  ASSERT_EQ(s.run(sampler, {"S"}), 0) << s.failure();
  // One entry for the starting level and one for each of the two changes.
  ASSERT_EQ(g_marks.size(), 3u);
  EXPECT_EQ(g_marks[0].second, 0);
  EXPECT_EQ(g_marks[1].second, 1);
  EXPECT_EQ(g_marks[2].second, 0);
  uint64_t period = 2048ull * 1000000000 / 1193182;
  EXPECT_GE(g_marks[1].first, t0 + 20 * kMs);
  // A change may just miss a tick and wait one whole period, about 1.72 ms; the extra 1 ns covers
  // the truncated division.
  EXPECT_LE(g_marks[1].first, t0 + 20 * kMs + period + 1);
  EXPECT_GE(g_marks[2].first, t0 + 50 * kMs);
  EXPECT_LE(g_marks[2].first, t0 + 50 * kMs + period + 1);
}

}  // namespace
