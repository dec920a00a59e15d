#include "paklink/timer.h"

#include "paklink/config.h"
#include "pc/dos.h"
#include "terminal/status_clock.h"

namespace paklink {

std::atomic<uint16_t> ticker{0};
std::atomic<pc::Isr> timeout_function{nullptr};

namespace {
pc::Isr oldtimer = nullptr;
}

void newtimer() {
  // XmtChar may reload the counter between the read and the write: the exchange fails then and
  // the reload stands, where a plain decrement could overwrite it with the old value less one.
  uint16_t t = ticker.load();
  while (t > 0 && !ticker.compare_exchange_weak(t, uint16_t(t - 1))) {
  }
  if (t <= 1) {  // the counter is 0 now
    if (pc::Isr f = timeout_function.load()) f();
  }
  term::clock_tick();
  if (oldtimer) pc::call_chained(oldtimer);
}

void inittime() {
  const pc::dos::Time t = pc::dos::get_time();
  // Folded modulo a day: a zone of 30 hours, or -30, would otherwise still leave the hour
  // outside 0..23 and the digits would run on past '9'.
  const int hour = ((int(t.hour) + tzone) % 24 + 24) % 24;
  term::clock_set(hour, t.minute, t.second);
}

void intercept_timer(pc::Isr routine) {
  inittime();
  if (!oldtimer) {
    pc::InterruptsOff off;
    oldtimer = pc::get_vector(8);
    pc::set_vector(8, newtimer);
  }
  timeout_function = routine;
}

void restore_timer() {
  if (oldtimer) {
    pc::InterruptsOff off;
    pc::set_vector(8, oldtimer);
    oldtimer = nullptr;
  }
  timeout_function = nullptr;
}

void timer_reset() {
  ticker = 0;
  timeout_function = nullptr;
  oldtimer = nullptr;
}

}  // namespace paklink
