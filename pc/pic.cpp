// The 8259 interrupt controller at 20h/21h, as the BIOS leaves it: edge-triggered, IRQ0 the
// highest priority, fully nested. A request is latched in IRR even while masked; an IRQ is
// delivered when it is unmasked and no IRQ of equal or higher priority is in service, so a
// line stays held until its handler sends the EOI.
#include <atomic>

#include "pc/devices.h"

namespace pc::detail {
namespace {

// Written at every IRQ: on a cache line of its own, so that what other threads read often
// does not move with it.
struct alignas(64) Pic {
  std::atomic<uint8_t> irr{0};  // raised from backend threads without the bus lock
  uint8_t imr = 0;
  uint8_t isr = 0;
  bool read_isr = false;  // OCW3 chose ISR for reads of 20h
  int init_step = 0;      // ICW2.. still expected at 21h
  bool icw4 = false, single = false;
};
Pic g_pic;

void clear_highest_in_service() {
  for (int n = 0; n < 8; ++n) {
    if (g_pic.isr & (1u << n)) {
      g_pic.isr = static_cast<uint8_t>(g_pic.isr & ~(1u << n));
      return;
    }
  }
}

}  // namespace

void pic_reset() {
  g_pic.irr.store(0);
  // The BIOS enables the timer, the keyboard, the cascade and the floppy; the serial and
  // parallel lines stay masked until a program takes them.
  g_pic.imr = 0xB8;
  g_pic.isr = 0;
  g_pic.read_isr = false;
  g_pic.init_step = 0;
}

uint8_t pic_mask() { return g_pic.imr; }

void pic_request(int irq) { g_pic.irr.fetch_or(static_cast<uint8_t>(1u << irq)); }

int pic_acknowledge() {
  uint8_t ready = static_cast<uint8_t>(g_pic.irr.load() & ~g_pic.imr);
  for (int n = 0; n < 8; ++n) {
    uint8_t bit = static_cast<uint8_t>(1u << n);
    if (g_pic.isr & bit) return -1;
    if (ready & bit) {
      g_pic.irr.fetch_and(static_cast<uint8_t>(~bit));
      g_pic.isr |= bit;
      return n;
    }
  }
  return -1;
}

void pic_eoi() {
  BusLock bus;
  clear_highest_in_service();
  deliver_pending();
}

uint8_t pic_read(uint16_t port) {
  if (port == 0x21) return g_pic.imr;
  return g_pic.read_isr ? g_pic.isr : g_pic.irr.load();
}

void pic_write(uint16_t port, uint8_t value) {
  if (port == 0x21) {
    if (g_pic.init_step > 0) {
      // ICW2 (vector base) and ICW3/ICW4: accepted, the vectors stay at 08h.
      ++g_pic.init_step;
      int last = 1 + (g_pic.single ? 0 : 1) + (g_pic.icw4 ? 1 : 0);
      if (g_pic.init_step > last) g_pic.init_step = 0;
      return;
    }
    g_pic.imr = value;
    deliver_pending();
    return;
  }
  if (value & 0x10) {  // ICW1 starts a new initialisation
    g_pic.imr = 0;
    g_pic.isr = 0;
    g_pic.irr.store(0);
    g_pic.read_isr = false;
    g_pic.icw4 = value & 0x01;
    g_pic.single = value & 0x02;
    g_pic.init_step = 1;
    return;
  }
  if (value & 0x08) {  // OCW3
    if (value & 0x02) g_pic.read_isr = value & 0x01;
    return;
  }
  // OCW2: non-specific EOI (20h, and A0h with rotation), specific EOI (60h+n, E0h+n).
  switch (value >> 5) {
    case 1:
    case 5:
      clear_highest_in_service();
      break;
    case 3:
    case 7:
      g_pic.isr = static_cast<uint8_t>(g_pic.isr & ~(1u << (value & 7)));
      break;
    default:
      return;
  }
  deliver_pending();
}

}  // namespace pc::detail
