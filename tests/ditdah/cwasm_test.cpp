// The port lines at register level.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "tests/ditdah/engine_rig.h"

namespace ditdah {
namespace {

using rig::run_on;

// The values written to `port` while `body` ran, as "OUT 37A" entries of the port log.
std::vector<int> writes(pc::sim::Session& s, const std::string& port) {
  std::vector<int> out;
  for (const auto& e : s.port_log())
    if (e.what == "OUT " + port) out.push_back(e.value);
  return out;
}

std::vector<int> run_lines(const std::string& port, std::function<void()> body) {
  pc::sim::Session s;
  run_on(s, std::move(body));
  return writes(s, port);
}

TEST(PortLines, RegisterValuesForEachPortAndPolarity) {
  struct Case {
    int port, kp, pp;
    const char* reg;
    int idle, key_down, ptt_on;
  } cases[] = {
      // LPT: key = INIT bit 2 (set = high), PTT = AUTOFEED bit 1 (clear = high).
      {0, 0, 0, "37A", 0x04, 0x00, 0x06},
      {0, 1, 1, "37A", 0x02, 0x06, 0x00},
      {1, 0, 0, "27A", 0x04, 0x00, 0x06},
      // COM: key = RTS bit 1, PTT = DTR bit 0, set = +12 V.
      {2, 1, 1, "3FC", 0x00, 0x02, 0x01},
      {2, 0, 0, "3FC", 0x03, 0x01, 0x02},
      {3, 1, 0, "2FC", 0x01, 0x03, 0x00},
  };
  for (const Case& c : cases) {
    std::vector<int> w = run_lines(c.reg, [&] {
      tport = int16_t(c.port);
      kpolar = int16_t(c.kp);
      ppolar = int16_t(c.pp);
      initport();
      xkdn();
      xkup();
      PTTon();
    });
    ASSERT_EQ(w.size(), 4u) << c.reg;
    EXPECT_EQ(w[0], c.idle) << "idle " << c.reg;
    EXPECT_EQ(w[1], c.key_down) << "key down " << c.reg;
    EXPECT_EQ(w[2], c.idle) << "key up " << c.reg;
    EXPECT_EQ(w[3], c.ptt_on) << "ptt on " << c.reg;
  }
}

TEST(PortLines, ToneGateFollowsTheKey) {
  std::vector<int> on = run_lines("61", [] {
    initport();
    xkdn();
    xkup();
  });
  ASSERT_EQ(on.size(), 2u);
  EXPECT_EQ(on[0] & 3, 3);
  EXPECT_EQ(on[1] & 3, 0);
  // Tones off: key-down closes the gate, key-up leaves it alone.
  std::vector<int> off = run_lines("61", [] {
    tones = 0;
    initport();
    xkdn();
    xkup();
  });
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0] & 3, 0);
}

TEST(PortLines, ToneFrequencyProgramsChannelTwo) {
  pc::sim::Session s;
  run_on(s, [] { SetToneFreq(800); });
  EXPECT_EQ(writes(s, "43"), std::vector<int>{0xB6});
  EXPECT_EQ(writes(s, "42"), (std::vector<int>{1491 & 0xFF, 1491 >> 8}));
}

TEST(PortLines, ReceiveLinePolarity) {
  struct Case {
    int port, rp;
    const char* line;
    bool high;
    int mark;
  } cases[] = {
      {0, 0, "LPT1.BUSY", false, 1},  // BUSY status bit set (pin low) is a mark for polarity 0
      {0, 0, "LPT1.BUSY", true, 0},
      {0, 1, "LPT1.BUSY", true, 1},
      {2, 1, "COM1.CTS", true, 1},
      {2, 0, "COM1.CTS", true, 0},
      {3, 0, "COM2.CTS", false, 1},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    s.drive_input(c.line, {{0, c.high}});
    int mark = -1;
    run_on(s, [&] {
      tport = int16_t(c.port);
      rpolar = int16_t(c.rp);
      mark = cwinp();
    });
    EXPECT_EQ(mark, c.mark) << c.line << " high " << c.high << " polarity " << c.rp;
  }
}

TEST(PortLines, SwitchingIdlesTheOldPortFirst) {
  pc::sim::Session s;
  run_on(s, [] {
    initport();
    PTTon();
    EXPECT_TRUE(switch_port(2));
    EXPECT_FALSE(switch_port(4));
  });
  std::vector<int> lpt = writes(s, "37A");
  ASSERT_FALSE(lpt.empty());
  EXPECT_EQ(lpt.back(), 0x04);  // both lines inactive on LPT1
  EXPECT_EQ(writes(s, "3FC").back(), 0x03);
}

}  // namespace
}  // namespace ditdah
