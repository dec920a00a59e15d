// The BIOS data area image, the tick count from the local clock, and peek/poke by
// segment:offset over the data area and video memory.
#include <atomic>

#include "pc/backend.h"
#include "pc/bios.h"
#include "pc/core.h"

namespace pc {
namespace detail {
namespace {

std::atomic<uint8_t> g_bda[256];

}  // namespace

uint8_t bda_get8(unsigned off) { return g_bda[off & 0xFF].load(std::memory_order_relaxed); }
void bda_set8(unsigned off, uint8_t v) { g_bda[off & 0xFF].store(v, std::memory_order_relaxed); }
uint16_t bda_get16(unsigned off) { return uint16_t(bda_get8(off) | bda_get8(off + 1) << 8); }
void bda_set16(unsigned off, uint16_t v) {
  bda_set8(off, uint8_t(v));
  bda_set8(off + 1, uint8_t(v >> 8));
}

}  // namespace detail

namespace bios {

uint8_t kbd_flags() { return detail::bda_get8(detail::kBdaKbdFlags); }
void set_kbd_flags(uint8_t flags) { detail::bda_set8(detail::kBdaKbdFlags, flags); }

uint32_t ticks() {
  int64_t local_s = 0;
  uint32_t ns = 0;
  detail::backend().local_clock(local_s, ns);
  int64_t day_s = local_s % 86400;
  if (day_s < 0) day_s += 86400;
  // The BIOS counts 1193180/65536 ticks a second from midnight.
  unsigned __int128 day_ns = (unsigned __int128)(uint64_t(day_s)) * 1000000000u + ns;
  uint32_t t = uint32_t(day_ns * 1193180u / ((unsigned __int128)65536u * 1000000000u));
  return t < kTicksPerDay ? t : kTicksPerDay - 1;
}

namespace {

uint8_t read_phys(uint32_t phys) {
  if (phys >= 0x400 && phys < 0x500) {
    unsigned off = phys - 0x400;
    if (off >= detail::kBdaTicks && off < detail::kBdaTicks + 4) {
      return uint8_t(ticks() >> (8 * (off - detail::kBdaTicks)));
    }
    return detail::bda_get8(off);
  }
  uint8_t v = 0;
  detail::vram_read_byte(phys, v);
  return v;
}

void write_phys(uint32_t phys, uint8_t v) {
  if (phys >= 0x400 && phys < 0x500) {
    unsigned off = phys - 0x400;
    // The tick count follows the clock; a write to it would not stick.
    if (off >= detail::kBdaTicks && off < detail::kBdaTicks + 4) return;
    detail::bda_set8(off, v);
    if (off >= detail::kBdaCursorPos && off < detail::kBdaPage) detail::bump_screen_generation();
    return;
  }
  detail::vram_write_byte(phys, v);
}

uint32_t phys_of(uint16_t seg, uint16_t off) { return (uint32_t(seg) << 4) + off; }

}  // namespace

uint8_t peekb(uint16_t seg, uint16_t off) { return read_phys(phys_of(seg, off)); }

uint16_t peekw(uint16_t seg, uint16_t off) {
  uint32_t p = phys_of(seg, off);
  uint16_t w = 0;
  if (detail::vram_read_word(p, w)) return w;
  return uint16_t(read_phys(p) | read_phys(p + 1) << 8);
}

void pokeb(uint16_t seg, uint16_t off, uint8_t value) { write_phys(phys_of(seg, off), value); }

void pokew(uint16_t seg, uint16_t off, uint16_t value) {
  uint32_t p = phys_of(seg, off);
  // A whole cell in one store, so a display never shows half of it.
  if (detail::vram_write_word(p, value)) return;
  write_phys(p, uint8_t(value));
  write_phys(p + 1, uint8_t(value >> 8));
}

}  // namespace bios
}  // namespace pc
