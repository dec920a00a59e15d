// The decoder fed with keying on the receive line of the rig.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "tests/ditdah/engine_rig.h"

namespace ditdah {
namespace {

using Levels = std::vector<std::pair<uint64_t, bool>>;

// Keying of `text` at `wpm` (character speed) starting at `start_ns`: true = mark.
Levels keying(const std::string& text, double wpm, uint64_t start_ns, uint64_t* end_ns = nullptr) {
  cw_tables_reset();
  const double dot_ns = 1.2e9 / wpm;
  double t = double(start_ns);
  Levels out;
  for (char c : text) {
    if (c == ' ') {
      t += 4 * dot_ns;  // with the character gap already added: 7 dots
      continue;
    }
    const char* pattern = makekey(to_morse[static_cast<unsigned char>(c)]);
    for (const char* p = pattern; *p; ++p) {
      out.push_back({uint64_t(t), true});
      t += (*p == '-' ? 3 : 1) * dot_ns;
      out.push_back({uint64_t(t), false});
      t += dot_ns;
    }
    t += 2 * dot_ns;
  }
  if (end_ns) *end_ns = uint64_t(t);
  return out;
}

struct Decoded {
  std::string text;
  int rcvwpm = 0;
  int32_t e2c = 0;
};

// Decodes the receive line until `until_ns`, reading the queue as the main loop does.
Decoded decode(const Levels& levels, uint64_t until_ns, std::function<void()> setup = nullptr) {
  pc::sim::Session s;
  s.drive_input("LPT1.BUSY", levels);
  Decoded out;
  rig::run_on(s, [&] {
    rpolar = 1;  // mark = line high
    initport();
    if (setup) setup();
    install_int8();
    while (pc::now_ns() < until_ns) {
      int c = RcvChar();
      if (c >= 0) out.text += char(c);
      pc::delay_ms(5);
    }
    for (int c; (c = RcvChar()) >= 0;) out.text += char(c);
    out.rcvwpm = rcvwpm;
    out.e2c = e2c;
    remove_int8();
  });
  return out;
}

std::string trim(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(Decoder, DecodesAndSettlesAboutOneWpmLow) {
  // Clean keying settles about 1 WPM below the sender: a property of the threshold rule.
  struct Case {
    double sender;
    int lo, hi;
  } cases[] = {{20, 18, 20}, {30, 27, 30}};
  for (const Case& c : cases) {
    uint64_t end = 0;
    std::string text = "paris paris paris paris paris";
    Levels lv = keying(text, c.sender, 100'000'000, &end);
    Decoded d = decode(lv, end + 2'000'000'000);
    EXPECT_EQ(trim(d.text).substr(trim(d.text).size() - 11), "paris paris") << c.sender << ": " << d.text;
    EXPECT_GE(d.rcvwpm, c.lo) << c.sender;
    EXPECT_LE(d.rcvwpm, c.hi) << c.sender;
  }
}

TEST(Decoder, WordGapDeliversTheLastCharacter) {
  uint64_t end = 0;
  Levels lv = keying("e", 20, 100'000'000, &end);
  // No further mark: the 'e' arrives once the space has lasted four thresholds.
  Decoded d = decode(lv, end + 1'000'000'000);
  EXPECT_EQ(trim(d.text), "e");
  // A mark after the word gap first delivers the blank code.
  Levels two = keying("e e", 20, 100'000'000, &end);
  Decoded d2 = decode(two, end + 1'000'000'000);
  EXPECT_EQ(trim(d2.text), "e e");
}

TEST(Decoder, TrackingOffKeepsTheThreshold) {
  uint64_t end = 0;
  Levels lv = keying("paris paris", 25, 100'000'000, &end);
  Decoded d = decode(lv, end + 1'000'000'000, [] { tracking = 0; });
  EXPECT_EQ(d.e2c, 407);
  Decoded tracked = decode(lv, end + 1'000'000'000);
  EXPECT_NE(tracked.e2c, 407);
}

TEST(Decoder, HalfDuplexIgnoresTheLineWhileSending) {
  uint64_t end = 0;
  Levels lv = keying("tttttt", 20, 100'000'000, &end);
  auto send_meanwhile = [] {
    for (int i = 0; i < 20; ++i) XmtChar('e');
  };
  Decoded half = decode(lv, end + 1'000'000'000, send_meanwhile);
  EXPECT_EQ(half.text.find('t'), std::string::npos) << half.text;
  Decoded full = decode(lv, end + 1'000'000'000, [&] {
    send_meanwhile();
    cwduplex = 1;
  });
  EXPECT_NE(full.text.find("tttttt"), std::string::npos) << full.text;
}

// Levels at exact tick times of the SLOW rate, from machine start.
uint64_t at_tick(int64_t t) { return uint64_t(double(t) * 2048 * 1e9 / 1193182.0); }

TEST(Decoder, WorkedValuesAt20WpmSlow) {
  // A dot of 35 ticks counts 280 and is a dot; a dash of 105 counts 840 and is a dash. Each
  // moves the threshold from 407 to 408; a 35-tick gap keeps the character open.
  pc::sim::Session s;
  const int64_t t0 = 1000;
  s.drive_input("LPT1.BUSY", {{at_tick(t0), true},
                              {at_tick(t0 + 35), false},
                              {at_tick(t0 + 70), true},
                              {at_tick(t0 + 175), false}});
  std::vector<int32_t> e;
  uint16_t code = 0;
  bool delivered_early = true;
  rig::run_on(s, [&] {
    rpolar = 1;
    initport();
    install_int8();
    e.push_back(e2c);
    pc::delay_ms(unsigned((t0 + 50) * 2048 * 1000 / 1193182));
    e.push_back(e2c);
    pc::delay_ms(unsigned(150 * 2048 * 1000 / 1193182));
    e.push_back(e2c);
    // The word's last character comes once the space has lasted four thresholds (204 ticks).
    delivered_early = rcvloadptr != 1;  // only the leading blank so far
    pc::delay_ms(unsigned(210 * 2048 * 1000 / 1193182));
    code = rcvbuff[1];
    remove_int8();
  });
  EXPECT_EQ(e, (std::vector<int32_t>{407, 408, 409}));
  EXPECT_FALSE(delivered_early);
  EXPECT_EQ(code, 0b101);  // . -
}

TEST(Decoder, DebounceFollowsTheThreshold) {
  struct Case {
    int32_t e2c;
    uint16_t bits;
  } cases[] = {{1151, 63}, {1150, 31}, {575, 31}, {574, 15}, {287, 15}, {286, 7}, {143, 7}, {142, 3}};
  for (const Case& c : cases) {
    pc::sim::Session s;
    uint16_t bits = 0;
    rig::run_on(s, [&] {
      e2c = c.e2c;
      RcvChar();
      bits = testbits;
    });
    EXPECT_EQ(bits, c.bits) << c.e2c;
  }
}

TEST(Decoder, FullRingDropsTheNewestAndCounts) {
  uint64_t end = 0;
  Levels lv = keying("e e", 20, 100'000'000, &end);
  pc::sim::Session s;
  s.drive_input("LPT1.BUSY", lv);
  uint32_t dropped = 0;
  uint16_t load = 0;
  rig::run_on(s, [&] {
    rpolar = 1;
    initport();
    rcvptr = 1;  // nothing read: the ring is full once rcvloadptr reaches 0
    rcvloadptr = 0;
    install_int8();
    pc::delay_ms(unsigned(end / 1'000'000 + 1000));
    dropped = rcv_dropped;
    load = rcvloadptr;
    remove_int8();
  });
  EXPECT_EQ(load, 0);
  EXPECT_GE(dropped, 3u);
}

TEST(Decoder, IdleCountSaturates) {
  pc::sim::Session s;
  uint16_t count = 0;
  rig::run_on(s, [&] {
    SetCPU(2);
    install_int8();
    pc::delay_ms(10000);  // 23300 ticks: 186400 eighths
    count = inpcount;
    remove_int8();
  });
  EXPECT_EQ(count, 65535);
}

TEST(Decoder, UpperCaseOption) {
  uint64_t end = 0;
  Levels lv = keying("cq", 20, 100'000'000, &end);
  Decoded d = decode(lv, end + 1'000'000'000, [] { UPPER = 1; });
  EXPECT_EQ(trim(d.text), "CQ");
}

}  // namespace
}  // namespace ditdah
