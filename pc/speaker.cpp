// The speaker gate at port 61h: bit 0 gates timer channel 2, bit 1 lets its output reach the
// speaker. The tone sounds while both are set, at 1193182 / (channel 2 count) Hz.
#include <atomic>

#include "pc/devices.h"

namespace pc::detail {
namespace {

uint8_t g_port61 = 0;
uint8_t g_refresh = 0;  // bit 4 toggles on reads, as the refresh flip-flop does
uint32_t g_sounding_hz = 0;
std::atomic<ToneSink> g_sink{nullptr};

void update_tone() {
  uint32_t hz = (g_port61 & 3) == 3 ? static_cast<uint32_t>(kPitHz / pit_divisor(2)) : 0;
  if (hz == g_sounding_hz) return;
  g_sounding_hz = hz;
  if (auto sink = g_sink.load()) sink(hz);
}

}  // namespace

void set_tone_sink(ToneSink sink) { g_sink.store(sink); }

void speaker_reset() {
  g_port61 = 0;
  g_refresh = 0;
  g_sounding_hz = 0;
}

uint8_t speaker_read() {
  g_refresh ^= 0x10;
  return static_cast<uint8_t>((g_port61 & 0x0F) | g_refresh);
}

void speaker_write(uint8_t value) {
  g_port61 = value;
  update_tone();
}

void speaker_channel2_changed() { update_tone(); }

}  // namespace pc::detail
