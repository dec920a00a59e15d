/*
 * Checks how speed, weight, compensation and delay settings become durations counted in timer
 * ticks. The setters and setparams() work on shared globals, and the tests read the derived values
 * back from there, so the fixture resets them before each test. At the SLOW rate a second is
 * 1193180 / 2048, about 582.6 ticks.
 */
#include <gtest/gtest.h>

#include "ditdah/cw_io.h"

namespace ditdah {
namespace {

struct Timing {
  int32_t dot, dash, ie, ic, iw;
};

Timing now() { return {dot_tpi, dash_tpi, ie_tpi, ic_tpi, iw_tpi}; }

class CwParams : public ::testing::Test {
 protected:
  void SetUp() override { cw_io_reset(); }
};

TEST_F(CwParams, RatesAndConversions) {
  struct Case {
    int index;
    int32_t divisor;
    int16_t multiple;
    int32_t wpmconv, rcvconv;
  } cases[] = {{0, 2048, 32, 699, 8148}, {1, 1024, 64, 1398, 16310}, {2, 512, 128, 2796, 32620}};
  // In each row divisor times multiple is 65536, and the divisor is a multiple of 256, which
  // leaves its low byte zero.
  for (const Case& c : cases) {
    SetCPU(c.index);
    EXPECT_EQ(divisor, c.divisor) << c.index;
    EXPECT_EQ(multiple, c.multiple) << c.index;
    EXPECT_EQ(wpmconv, c.wpmconv) << c.index;
    EXPECT_EQ(rcvconv, c.rcvconv) << c.index;
    EXPECT_EQ(divHI, uint8_t(c.divisor >> 8));
    EXPECT_EQ(divLO, 0);
  }
  SetCPU(7);  // an unknown index keeps the rate
  EXPECT_EQ(divisor, 512);
}

TEST_F(CwParams, WorkedValuesAtTheSlowRate) {
  // The reset already computed the SLOW rate: 20 WPM.
  Timing t = now();
  // A unit at 20 WPM is 699 / 20, rounded to 35. The gaps add up: ie + ic = 105 is three units
  // between letters, and iw brings it to 245, seven units between words.
  EXPECT_EQ(t.dot, 35);
  EXPECT_EQ(t.dash, 105);
  EXPECT_EQ(t.ie, 35);
  EXPECT_EQ(t.ic, 70);
  EXPECT_EQ(t.iw, 140);
  EXPECT_EQ(e2c, 407);
  EXPECT_EQ(ptt_1, 6991);
  EXPECT_EQ(ptt_2, 1165 + 6991);

  ASSERT_TRUE(SetFWPM(10));
  EXPECT_EQ(ic_tpi, 346);
  EXPECT_EQ(iw_tpi, 508);
  EXPECT_EQ(dot_tpi, 35);

  ASSERT_TRUE(SetFWPM(0));
  // Weight is the dash-to-dot ratio in tenths: 40 splits the same 140 ticks as 28 + 112 instead of
  // 35 + 105.
  ASSERT_TRUE(SetWeight(40));
  EXPECT_EQ(dot_tpi, 28);
  EXPECT_EQ(dash_tpi, 112);
}

TEST_F(CwParams, FarnsworthEqualOrAboveCharacterSpeed) {
  Timing plain = now();
  ASSERT_TRUE(SetFWPM(20));
  Timing same = now();
  EXPECT_EQ(same.ic, plain.ic);
  EXPECT_EQ(same.iw, plain.iw);
  // Above the character speed everything runs at the Farnsworth speed.
  ASSERT_TRUE(SetFWPM(40));
  Timing fast = now();
  SetFWPM(0);
  SetWPM(40);
  Timing forty = now();
  EXPECT_EQ(fast.dot, forty.dot);
  EXPECT_EQ(fast.dash, forty.dash);
  EXPECT_EQ(fast.ic, forty.ic);
  EXPECT_EQ(fast.iw, forty.iw);
}

TEST_F(CwParams, CompensationAndDelays) {
  // 10 ms is 5.8 ticks, cut to 5. Dot and dash gain them and the gap loses them, so dot plus gap
  // stays 70.
  SetXMTcomp(10);
  EXPECT_EQ(xmtcomp, 5);
  EXPECT_EQ(dot_tpi, 40);
  EXPECT_EQ(dash_tpi, 110);
  EXPECT_EQ(ie_tpi, 30);
  SetXMTcomp(-10);
  EXPECT_EQ(xmtcomp, -5);
  SetPttOnDelay(2.0f);
  EXPECT_EQ(ptt_on_delay, 1165);
  SetPttOffDelay(12.0f);
  EXPECT_EQ(ptt_off_delay, 6991);
}

TEST_F(CwParams, ReceiveThresholdFollowsWpmWhenLocked) {
  SetWPM(30);
  EXPECT_EQ(e2c, 8148 / 20);
  // A direct store recomputes nothing, so setparams() must follow; after that SetWPM() moves the
  // threshold too.
  XRLOCKED = 1;
  setparams();
  EXPECT_EQ(e2c, 8148 / 30);
  SetWPM(25);
  EXPECT_EQ(e2c, 8148 / 25);
}

TEST_F(CwParams, RefusedSettingsKeepTheOldValues) {
  EXPECT_FALSE(SetWPM(0));
  EXPECT_FALSE(SetWPM(500));
  EXPECT_FALSE(SetFWPM(-1));
  EXPECT_FALSE(SetWeight(19));
  EXPECT_FALSE(SetWeight(41));
  EXPECT_EQ(wpm, 20);
  EXPECT_EQ(fwpm, 0);
  EXPECT_EQ(weight, 30);
}

TEST_F(CwParams, EveryDurationAtLeastOneTick) {
  // 499 WPM with a heavy weight at the SLOW rate, and a compensation far above the dot.
  SetWeight(40);
  SetWPM(499);
  EXPECT_GE(dot_tpi, 1);
  SetWPM(40);
  // This is -28 ticks against a unit of about 17, so without the floor of one tick the dot would
  // turn negative.
  SetXMTcomp(-49);
  EXPECT_GE(dot_tpi, 1);
  SetXMTcomp(49);
  EXPECT_GE(ie_tpi, 1);
  for (auto* d : {&dot_tpi, &dash_tpi, &ie_tpi, &ic_tpi, &iw_tpi}) EXPECT_GE(d->load(), 1);
}

TEST_F(CwParams, ValuesWrittenStraightFromAFileNeverDivideByZero) {
  // Direct stores bypass the range checks of the setters; setparams() has to clamp them before it
  // divides.
  wpm = 0;
  fwpm = -3;
  weight = -10;
  setparams();
  EXPECT_EQ(wpm, 1);
  EXPECT_EQ(fwpm, 0);
  EXPECT_EQ(weight, 20);
  EXPECT_GE(dot_tpi, 1);
}

TEST_F(CwParams, HugePttDelaysStayInRange) {
  SetCPU(2);
  SetPttOnDelay(1e9f);
  SetPttOffDelay(1e9f);
  // The cap is one hour, 8389546 ticks at this rate, which keeps the sum in ptt_2 within 32 bits.
  EXPECT_EQ(ptt_on_delay, int32_t(3600.0 * 1193180 / 512));
  EXPECT_GT(ptt_2, ptt_1);
  SetPttOnDelay(-2.0f);
  EXPECT_EQ(ptt_on_delay, 0);
}

TEST_F(CwParams, HangTimeCoversTheLongestGap) {
  SetPttOffDelay(0.0f);
  EXPECT_GE(ptt_1, dash_tpi + ie_tpi + iw_tpi + ic_tpi);
  EXPECT_EQ(ptt_2, ptt_on_delay + ptt_1);
}

}  // namespace
}  // namespace ditdah
