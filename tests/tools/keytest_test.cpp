// KEYTEST on the rig: each key's word and name in the log, and Esc twice ends it.
#include "tools/keytest.h"

#include <gtest/gtest.h>

#include "pc/keys.h"
#include "pc/sim.h"

namespace keytest {
namespace {

TEST(KeytestNames, Table) {
  using namespace pc::key;
  // The high byte is the scan code and the low byte the character. Ctrl-H and Backspace share
  // character 08h, so only scan code 23h tells 2308h apart; with scan code 0, as in 0082h, the
  // name falls back to the character's number.
  const struct {
    uint16_t word;
    const char* name;
  } cases[] = {
      {F(1), "F1"},
      {ShiftF(3), "Shift-F3"},
      {CtrlF(9), "Ctrl-F9"},
      {AltF(10), "Alt-F10"},
      {alt('M'), "Alt-M"},
      {alt('0'), "Alt-0"},
      {kCtrlLeft, "Ctrl-Left"},
      {kCtrlPgUp, "Ctrl-PgUp"},
      {kHome, "Home"},
      {kDel, "Del"},
      {kBackspace, "Backspace"},
      {kCtrlBackspace, "Ctrl-Backspace"},
      {ctrl('C'), "Ctrl-C"},
      {0x2308, "Ctrl-H"},
      {kEsc, "Esc"},
      {kEnter, "Enter"},
      {kShiftTab, "Shift-Tab"},
      {of_char('a'), "'a'"},
      {0x4E2B, "keypad '+'"},
      {0x0082, "character 82h"},
      {0x8500, "extended key 85h"},
  };
  for (const auto& c : cases) EXPECT_EQ(key_name(c.word), c.name) << std::hex << c.word;
}

TEST(Keytest, LogsEachKeyAndQuitsOnEscTwice) {
  pc::sim::Session s;
  // The x parts the first Esc from the later pair, so five keys are logged. Key n stands on row 5
  // + n, which puts the last Esc on row 10.
  s.keys("<F1><Esc>x<Esc><Esc>");
  ASSERT_EQ(s.run(run, {"KEYTEST"}), 0) << s.failure();
  // A single Esc does not quit; the second of two in a row does.
  EXPECT_EQ(s.text(6, 2, 16), "    1  3B00  F1 ");
  EXPECT_EQ(s.text(7, 2, 17), "    2  011B  Esc ");
  EXPECT_EQ(s.text(8, 2, 17), "    3  2D78  'x' ");
  EXPECT_EQ(s.text(10, 2, 17), "    5  011B  Esc ");
  EXPECT_EQ(s.failure(), "") << s.dump();
}

TEST(Keytest, ShowsScrollLockState) {
  pc::sim::Session s;
  s.set_scroll_lock(true);
  std::string seen;
  s.on_idle([&seen](pc::sim::Session& rig) {
    // The first idle call reads row 25 while the program is still waiting, then queues the two
    // Escs that end it. Later calls find seen filled and add no keys.
    if (!seen.empty()) return false;
    seen = rig.row(25);
    rig.keys("<Esc><Esc>");
    return true;
  });
  ASSERT_EQ(s.run(run, {"KEYTEST"}), 0) << s.failure();
  EXPECT_NE(seen.find("Scroll Lock: on"), std::string::npos) << seen;
}

}  // namespace
}  // namespace keytest
