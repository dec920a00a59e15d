// The 8254 timer at 40h-43h, clocked at 1193182 Hz. Channel 0 is the system tick (IRQ 0):
// a new count sets the rate the backend delivers IRQ 0 at. Channel 2 is the speaker's tone.
// Channel 1 (memory refresh) is accepted and does nothing.
#include <atomic>

#include "pc/backend.h"
#include "pc/core.h"
#include "pc/devices.h"
#include "pc/machine.h"

namespace pc::detail {
namespace {

struct Channel {
  uint8_t access = 3;      // 1 low byte, 2 high byte, 3 low then high
  uint8_t mode = 3;
  uint16_t reload = 0;     // 0 counts 65536
  bool high_next = false;  // the next byte written or read is the high byte
  uint8_t low = 0;
  bool latched = false;
  uint16_t latch = 0;
  bool latch_high_next = false;
  uint64_t loaded_ns = 0;
};

Channel g_ch[3];
constexpr uint16_t kPowerOnTone = 1491;  // 1193180 / 800
std::atomic<bool> g_clock{false};

uint64_t clock_ns() {
  Backend* b = g_clock.load() ? backend_or_null() : nullptr;
  return b ? b->now_ns() : 0;
}

uint16_t current_count(const Channel& c) {
  uint64_t period = c.reload ? c.reload : 65536;
  uint64_t elapsed = (clock_ns() - c.loaded_ns) * kPitHz / 1000000000u;
  return static_cast<uint16_t>(period - elapsed % period);
}

void loaded(int n) {
  Channel& c = g_ch[n];
  c.loaded_ns = clock_ns();
  if (n == 0)
    timer_divisor_changed(c.reload);
  else if (n == 2)
    speaker_channel2_changed();
}

}  // namespace

void pit_use_clock(bool on) { g_clock.store(on); }

void pit_reset() {
  for (auto& c : g_ch) c = Channel{};
  // Channel 2 starts at a pitch in the audible range, as the BIOS beep leaves it: a program
  // that opens the speaker gate without setting one hears 800 Hz, not an 18 Hz rattle.
  g_ch[2].reload = kPowerOnTone;
}

uint32_t pit_divisor(int channel) {
  uint16_t r = g_ch[channel].reload;
  return r ? r : 65536u;
}

uint8_t pit_read(uint16_t port) {
  int n = port - 0x40;
  if (n < 0 || n > 2) return 0xFF;
  Channel& c = g_ch[n];
  note_status_moving();  // a count runs down by itself: a loop timing by it keeps looking
  uint16_t value = c.latched ? c.latch : current_count(c);
  uint8_t out;
  if (c.access == 1) {
    out = static_cast<uint8_t>(value);
    c.latched = false;
  } else if (c.access == 2) {
    out = static_cast<uint8_t>(value >> 8);
    c.latched = false;
  } else {
    out = c.latch_high_next ? static_cast<uint8_t>(value >> 8) : static_cast<uint8_t>(value);
    if (c.latch_high_next) c.latched = false;
    c.latch_high_next = !c.latch_high_next;
  }
  return out;
}

void pit_write(uint16_t port, uint8_t value) {
  if (port == 0x43) {
    int n = value >> 6;
    if (n == 3) return;  // read-back: not needed by anything here
    Channel& c = g_ch[n];
    uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // counter latch
      if (!c.latched) {
        c.latch = current_count(c);
        c.latched = true;
        c.latch_high_next = false;
      }
      return;
    }
    c.access = access;
    c.mode = (value >> 1) & 7;
    c.high_next = false;
    c.latched = false;
    c.latch_high_next = false;
    return;
  }
  int n = port - 0x40;
  if (n < 0 || n > 2) return;
  Channel& c = g_ch[n];
  if (c.access == 1) {
    c.reload = value;
  } else if (c.access == 2) {
    c.reload = static_cast<uint16_t>(value << 8);
  } else if (!c.high_next) {
    c.low = value;
    c.high_next = true;
    return;
  } else {
    c.reload = static_cast<uint16_t>(c.low | (value << 8));
    c.high_next = false;
  }
  loaded(n);
}

}  // namespace pc::detail

namespace pc::detail {

// Back to the BIOS rate (divisor 65536, 18.2 Hz), as every exit path leaves the machine.
void pit_restore_rate() {
  Channel& c = g_ch[0];
  c = Channel{};
  loaded(0);
}

}  // namespace pc::detail
