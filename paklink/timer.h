// The clock tick handler: hooks the 18.2 Hz timer interrupt (the timer is not reprogrammed) to
// count down the serial transmit time-out and to run the status-line clock.
#pragma once

#include <atomic>
#include <cstdint>

#include "pc/machine.h"

namespace paklink {

// Time-out counter: loaded by XmtChar, counted down to 0 by the tick.
extern std::atomic<uint16_t> ticker;
// Called on each tick while ticker is 0; null in PAKLINK.
extern std::atomic<pc::Isr> timeout_function;

// The clock from the time of day with tzone hours added, folded into one day.
void inittime();
// Starts the clock, hooks the timer interrupt on the first call, keeps `routine`.
void intercept_timer(pc::Isr routine);
// The previous timer vector back (when it was taken), no callback.
void restore_timer();
void newtimer();

void timer_reset();

}  // namespace paklink
