// The status clock as the Morse terminal's handler keeps it, and its time-zone rule.
#include <gtest/gtest.h>

#include <string>

#include "pc/bios.h"
#include "tests/ditdah/engine_rig.h"

namespace ditdah {
namespace {

std::string digits() {
  std::string s;
  for (int i = 0; i < 8; ++i) s += term::timestr[i].load();
  return s;
}

TEST(StatusClock, FiveSecondsIn91TicksAndMidnight) {
  pc::sim::Session s;
  std::vector<int> second_ticks;
  std::string after_midnight;
  rig::run_on(s, [&] {
    term::clock_set(23, 59, 58);
    term::clock_off = 0;
    std::string last = digits();
    for (int t = 1; t <= 91; ++t) {
      term::clock_tick();
      if (digits() != last) second_ticks.push_back(t);
      last = digits();
    }
    after_midnight = digits();
  });
  // The cycle counter counts down from 91: seconds turn at 73, 55, 37, 19 and 91 again, the
  // fifth second taking 19 ticks.
  EXPECT_EQ(second_ticks, (std::vector<int>{18, 36, 54, 72, 91}));
  EXPECT_EQ(after_midnight, "00:00:03");
  // Only the digit cells are written; the colons belong to the status template.
  EXPECT_EQ(s.text(17, 72, 2) + s.text(17, 75, 2) + s.text(17, 78, 2), "000003");
}

TEST(StatusClock, ClockOffKeepsTheScreen) {
  pc::sim::Session s;
  rig::run_on(s, [&] {
    term::clock_set(12, 0, 0);
    term::clock_off = 1;
    for (int t = 0; t < 91; ++t) term::clock_tick();
  });
  EXPECT_EQ(s.text(17, 72, 8), std::string(8, ' '));
}

TEST(StatusClock, TimeZoneFoldsIntoTheDay) {
  struct Case {
    int hour, minute, zone;
    const char* shown;
  } cases[] = {{3, 0, -5, "22:00:00"}, {20, 0, 30, "02:00:00"}, {14, 3, 0, "14:03:00"}};
  for (const Case& c : cases) {
    pc::sim::Config cfg;
    cfg.start.hour = c.hour;
    cfg.start.minute = c.minute;
    cfg.start.second = 0;
    pc::sim::Session s(cfg);
    std::string shown;
    rig::run_on(s, [&] {
      tzone = c.zone;
      inittime();
      shown = digits();
    });
    EXPECT_EQ(shown, c.shown) << c.hour << ":" << c.minute << " zone " << c.zone;
  }
}

}  // namespace
}  // namespace ditdah
