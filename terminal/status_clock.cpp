/*
 * Keeps the time of day as text and advances it from timer ticks. Each clock_tick steps a
 * repeating countdown, adds a second at five of its values, and then has clock_draw copy the
 * digits to the screen unless clock_off is set. The time therefore stays right while the display
 * is off.
 */
#include "terminal/status_clock.h"

#include "pc/bios.h"

namespace term {

std::atomic<int16_t> ticks{91};
std::atomic<int16_t> clock_off{1};
std::atomic<char> timestr[9];

namespace {

constexpr char kRollover = ':';  // one past '9'

// Offsets of the digit cells in timestr: hours tens/units, minutes, seconds.
enum { kHr1 = 0, kHr0 = 1, kMn1 = 3, kMn0 = 4, kSc1 = 6, kSc0 = 7 };

char digit(int i) { return timestr[i].load(std::memory_order_relaxed); }
void set(int i, char c) { timestr[i].store(c, std::memory_order_relaxed); }
void bump(int i) { set(i, char(digit(i) + 1)); }

// Each return ends the carry at the first digit that does not overflow; 12:59:59 runs through to
// 13:00:00.
void advance_second() {
  bump(kSc0);
  if (digit(kSc0) != kRollover) return;
  set(kSc0, '0');
  bump(kSc1);
  if (digit(kSc1) != '6') return;
  set(kSc1, '0');
  bump(kMn0);
  if (digit(kMn0) != kRollover) return;
  set(kMn0, '0');
  bump(kMn1);
  if (digit(kMn1) != '6') return;
  set(kMn1, '0');
  // After a leading 2 the units wrap at 4, so 23 becomes 00; otherwise they wrap past 9, so 19
  // becomes 20.
  if (digit(kHr1) == '2') {
    bump(kHr0);
    if (digit(kHr0) == '4') {
      set(kHr0, '0');
      set(kHr1, '0');
    }
  } else {
    bump(kHr0);
    if (digit(kHr0) == kRollover) {
      set(kHr0, '0');
      bump(kHr1);
    }
  }
}

}  // namespace

void status_clock_reset() {
  ticks = 91;
  clock_off = 1;
  clock_set(0, 0, 0);
}

void clock_set(int hour, int minute, int second) {
  const char text[9] = {char('0' + hour / 10), char('0' + hour % 10), ':',
                        char('0' + minute / 10), char('0' + minute % 10), ':',
                        char('0' + second / 10), char('0' + second % 10), '\0'};
  for (int i = 0; i < 9; ++i) set(i, text[i]);
}

void clock_tick() {
  int16_t t = int16_t(ticks.load(std::memory_order_relaxed) - 1);
  if (t <= 0) t = 91;
  ticks.store(t, std::memory_order_relaxed);
  // From 19 the count runs down to 1 and then back to 91, which makes the one long second.
  if (t == 91 || t == 73 || t == 55 || t == 37 || t == 19) advance_second();
  if (clock_off.load(std::memory_order_relaxed) == 0) clock_draw();
}

void clock_draw() {
  // Row 17, columns 72-79 of the 80-column screen, in the buffer of the real video mode.
  constexpr unsigned kFirstCell = 16 * 80 + 71;
  for (int i = 0; i < 8; ++i) {
    if (i == 2 || i == 5) continue;  // the colons belong to the status template
    unsigned cell = kFirstCell + unsigned(i);
    uint16_t old = pc::vram::get(cell);
    // The old high byte is kept, so the digits take the colours already on the status line.
    pc::vram::put(cell, uint16_t((old & 0xFF00) | uint8_t(digit(i))));
  }
}

}  // namespace term
