// The clock on the status line: six digit cells "hh:mm:ss" advanced one second at a time from
// the 18.2 Hz tick and copied straight into video memory at row 17, columns 72-79. Both
// terminals' timer handlers drive it; only the way the time zone is folded in differs.
#pragma once

#include <atomic>
#include <cstdint>

namespace term {

// Cycle counter, 91 down to 1: 91 ticks of 18.2 Hz are five seconds, four seconds of 18 ticks
// and one of 19.
extern std::atomic<int16_t> ticks;
extern std::atomic<int16_t> clock_off;  // non-zero: the digits are not copied to the screen
extern std::atomic<char> timestr[9];    // "hh:mm:ss"

void status_clock_reset();                      // 00:00:00, cycle at 91, clock_off 1
void clock_set(int hour, int minute, int second);  // the six digits
void clock_tick();  // one 18.2 Hz tick: the cycle, the carries, the copy unless clock_off
void clock_draw();  // copies the digits into their video cells (character bytes only)

}  // namespace term
