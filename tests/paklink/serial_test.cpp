// The serial driver on the rig's UART: the registers it programs, the CTS time-out, the receive
// ring when the main loop falls behind, and the release of the port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"
#include "tests/paklink/rig.h"

namespace {

using pc::sim::Session;
using pktest::run_body;

// The values written to one port, in order.
std::vector<int> writes(const Session& s, const char* what) {
  std::vector<int> v;
  for (const auto& e : s.port_log())
    if (e.what == what) v.push_back(e.value);
  return v;
}

TEST(PaklinkSerial, LineControlAndDivisorForEachSetting) {
  struct Case {
    int parity, stopbits, wordlen;
    long baud;
    int lcr, div_lo, div_hi;
  } cases[] = {
      {0, 1, 8, 9600, 0x03, 0x0C, 0x00},  {1, 1, 8, 9600, 0x0B, 0x0C, 0x00},
      {2, 1, 8, 9600, 0x1B, 0x0C, 0x00},  {0, 2, 8, 9600, 0x07, 0x0C, 0x00},
      {0, 1, 7, 9600, 0x02, 0x0C, 0x00},  {0, 1, 6, 9600, 0x01, 0x0C, 0x00},
      {2, 2, 5, 1200, 0x1C, 0x60, 0x00},  {1, 2, 7, 110, 0x0E, 0x17, 0x04},
      {0, 1, 8, 50, 0x03, 0x00, 0x09},    {0, 1, 8, 115200, 0x03, 0x01, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "parity " << c.parity << " stop " << c.stopbits << " word "
                                    << c.wordlen << " baud " << c.baud);
    Session s;
    pktest::write_file(s.drive() / "PAKLINK.CFG",
                       "PARITY=" + std::to_string(c.parity) + "\nSTOPBITS=" + std::to_string(c.stopbits) +
                           "\nWORDLEN=" + std::to_string(c.wordlen) + "\nBAUDRATE=" + std::to_string(c.baud) + "\n");
    run_body(s, [&] {
      paklink::LoadTNCconfig();
      EXPECT_TRUE(paklink::InstallSerialISR());
      paklink::DeInstallSerialISR();
    });
    // The line control with the divisor latch on, the divisor, then without the latch.
    const std::vector<int> lcr = writes(s, "OUT 3FB");
    ASSERT_GE(lcr.size(), 2u);
    EXPECT_EQ(lcr[0], c.lcr | 0x80);
    EXPECT_EQ(lcr[1], c.lcr);
    EXPECT_EQ(writes(s, "OUT 3F8"), (std::vector<int>{c.div_lo}));
    EXPECT_EQ(writes(s, "OUT 3F9"), (std::vector<int>{c.div_hi, 0x01, 0x00}));  // then IER on, off
  }
}

TEST(PaklinkSerial, InstallTakesThePortsVectorAndMaskAndTheReleaseGivesThemBack) {
  for (int port : {1, 2}) {
    SCOPED_TRACE(port);
    Session s;
    pktest::write_file(s.drive() / "PAKLINK.CFG", "PORT=" + std::to_string(port) + "\n");
    const uint16_t base = port == 1 ? 0x3F8 : 0x2F8;
    const uint8_t vec = port == 1 ? 0x0C : 0x0B;
    const uint8_t bit = port == 1 ? 0x10 : 0x08;
    run_body(s, [&] {
      paklink::LoadTNCconfig();
      const pc::Isr before = pc::get_vector(vec);
      const uint8_t mask = pc::inb(0x21);
      ASSERT_TRUE(paklink::InstallSerialISR());
      EXPECT_EQ(pc::get_vector(vec), paklink::SerialISR);
      EXPECT_EQ(pc::inb(0x21), mask & ~bit);
      EXPECT_EQ(pc::inb(base + 4), 0x0B);  // DTR, RTS, OUT2
      EXPECT_EQ(pc::inb(base + 1), 0x01);  // received data only
      // A LoadConfig naming the other port does not move the release.
      paklink::SERIALPORT = 3 - port;
      paklink::DeInstallSerialISR();
      EXPECT_EQ(pc::get_vector(vec), before);
      EXPECT_EQ(pc::inb(0x21), mask | bit);
      EXPECT_EQ(pc::inb(base + 4), 0x00);
      EXPECT_EQ(pc::inb(base + 1), 0x00);
      EXPECT_EQ(pc::inb(base + 3) & 0x80, 0);
    });
  }
}

TEST(PaklinkSerial, CtsHeldOffGivesUpAfter37TicksAndSendsNothing) {
  Session s;
  constexpr double kTickMs = 65536.0 * 1000.0 / 1193182.0;
  double waited_ms = 0;
  int refused = -1, sent = -1;
  run_body(
      s,
      [&] {
        s.set_modem_lines(1, false, true, true);
        const uint64_t t0 = pc::now_ns();
        refused = paklink::XmtChar('A');
        waited_ms = double(pc::now_ns() - t0) / 1e6;
        s.set_modem_lines(1, true, true, true);
        sent = paklink::XmtChar('B');
      },
      true);
  EXPECT_EQ(refused, 0);
  EXPECT_GT(waited_ms, 36 * kTickMs);
  EXPECT_LE(waited_ms, 37 * kTickMs + 1);
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(s.serial_received(1), "B");
}

TEST(PaklinkSerial, FullRingHoldsTheLineBackAndLosesOnlyTheNewest) {
  // Behind the 4095 bytes of the ring one waits in the UART and 4096 in the line's buffer; a
  // longer burst that nobody takes loses its end, never what the ring already holds.
  struct Case {
    int burst;
    size_t kept;
    uint32_t overruns;
  } cases[] = {{4000, 4000, 0}, {5000, 5000, 0}, {8192, 8192, 0}, {9000, 8192, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.burst);
    Session s;
    std::string sent;
    for (int i = 0; i < c.burst; ++i) sent += char('a' + i * 7 % 26);
    std::string got, after;
    uint32_t dropped = 0;
    run_body(
        s,
        [&] {
          s.serial_send(1, sent);
          pc::delay_ms(10000);  // the burst at 9600 baud, none of it taken meanwhile
          for (int ch; (ch = paklink::RcvChar()) >= 0;) got += char(ch);
          dropped = paklink::rx_dropped;
          s.serial_send(1, "more", pc::now_ns());
          pc::delay_ms(20);
          for (int ch; (ch = paklink::RcvChar()) >= 0;) after += char(ch);
        },
        true);
    EXPECT_EQ(got, sent.substr(0, c.kept));
    EXPECT_EQ(dropped, c.overruns);
    EXPECT_EQ(after, "more");
  }
}

}  // namespace
