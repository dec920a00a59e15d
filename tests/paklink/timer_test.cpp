// The clock tick handler on the rig's timer interrupt: the clock's cadence and midnight, the
// time-zone fold, the time-out counter and the callback, the vector given back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"
#include "terminal/status_clock.h"
#include "tests/paklink/rig.h"

namespace {

using pc::sim::Session;
using pktest::run_body;

// Until the handler has run once more (it steps the clock's cycle counter on every tick).
void wait_tick() {
  const int16_t t = term::ticks;
  while (term::ticks == t) pc::relax();
}

TEST(PaklinkTimer, ClockRunsFromTheTimerInterruptFiveSecondsIn91TicksAcrossMidnight) {
  pc::sim::Config cfg;
  cfg.start = {1994, 8, 25, 23, 59, 58};
  Session s(cfg);
  std::vector<int> turns;
  std::string start;
  run_body(
      s,
      [&] {
        wait_tick();  // the first tick draws the digits over the template
        start = s.text(17, 72, 8);
        std::string last = start;
        for (int t = 1; t <= 91; ++t) {
          wait_tick();
          if (s.text(17, 72, 8) != last) turns.push_back(t);
          last = s.text(17, 72, 8);
        }
      },
      true);
  EXPECT_EQ(start, "23:59:58");
  // Counted from the first tick (the cycle's first): seconds 18, 18, 18, 18 and 19 ticks long.
  EXPECT_EQ(turns, (std::vector<int>{17, 35, 53, 71, 90}));
  EXPECT_EQ(s.text(17, 72, 8), "00:00:03");
}

TEST(PaklinkTimer, TimeZoneFoldsIntoOneDay) {
  struct Case {
    int hour, zone;
    const char* shown;
  } cases[] = {{3, -5, "22:00:00"}, {20, 30, "02:00:00"}, {3, -30, "21:00:00"}, {14, 0, "14:00:00"},
               {0, 48, "00:00:00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    pc::sim::Config cfg;
    cfg.start = {1994, 8, 25, c.hour, 0, 0};
    Session s(cfg);
    pktest::write_file(s.drive() / "PAKLINK.CFG", "TIMEZONE=" + std::to_string(c.zone) + "\n");
    std::string shown;
    run_body(s, [&] {
      paklink::LoadTNCconfig();
      paklink::inittime();
      for (int i = 0; i < 8; ++i) shown += term::timestr[i].load();
    });
    EXPECT_EQ(shown, c.shown);
  }
}

int g_calls = 0;
void count_call() { ++g_calls; }

TEST(PaklinkTimer, CounterStopsAtZeroCallbackRunsWhileZeroVectorGivenBack) {
  Session s;
  std::vector<int> counts;
  bool hooked = false, restored = false;
  g_calls = 0;
  run_body(s, [&] {
    const pc::Isr bios = pc::get_vector(8);
    paklink::intercept_timer(count_call);
    paklink::intercept_timer(count_call);  // a second call does not chain to itself
    hooked = pc::get_vector(8) == paklink::newtimer;
    paklink::ticker = 3;
    for (int t = 0; t < 5; ++t) {
      wait_tick();
      counts.push_back(paklink::ticker);
    }
    paklink::restore_timer();
    restored = pc::get_vector(8) == bios && paklink::timeout_function.load() == nullptr;
  });
  EXPECT_TRUE(hooked);
  EXPECT_EQ(counts, (std::vector<int>{2, 1, 0, 0, 0}));
  EXPECT_EQ(g_calls, 3);
  EXPECT_TRUE(restored);
}

}  // namespace
