// The parallel ports: LPT1 at 378h, LPT2 at 278h.
//
//   reg  read                                   write
//   0    data latch                             data
//   1    status: bit 3 ERROR, 4 SELECT, 5 PAPER OUT, 6 ACK, 7 BUSY (inverted by the port)
//   2    control (bits 6-7 read 1)              control: bit 0 STROBE, 1 AUTOFEED, 2 INIT,
//                                               3 SELECT IN (0, 1 and 3 inverted at the pins),
//                                               4 IRQ enable, 5 direction
//
// The line gets the register bytes as the PC has them; it maps them to its pins.
#include <memory>

#include "pc/devices.h"

namespace pc::detail {
namespace {

struct Lpt {
  uint8_t data = 0, control = 0;
  std::unique_ptr<ParallelLine> line;
  bool opened = false, absent = false;
  bool idle_known = false;
  uint8_t idle_control = 0;
};

Lpt g_lpt[2];
ParallelOpener g_opener = nullptr;

// `writing_control`: the access that opens the port writes the control register itself.
bool ensure_open(int n, bool writing_control = false) {
  Lpt& p = g_lpt[n - 1];
  if (!p.opened) {
    p.opened = true;
    if (g_opener) p.line = g_opener(n);
    p.absent = !p.line;
    if (p.line && p.idle_known) {
      // Declared before the device opened: the line's own record of it starts blank, and
      // claiming the port may have left the lines in any state.
      signal_line_lpt(n).idle.store(p.idle_control);
      if (!writing_control) {
        p.control = p.idle_control;
        p.line->write_control(p.control);
      }
    }
  }
  return !p.absent;
}

}  // namespace

void set_parallel_opener(ParallelOpener opener) { g_opener = opener; }

void lpt_reset() {
  for (auto& p : g_lpt) p = Lpt{};
}

bool lpt_port(uint16_t port, int& lpt, int& reg) {
  if (port >= 0x378 && port <= 0x37A) {
    lpt = 1;
  } else if (port >= 0x278 && port <= 0x27A) {
    lpt = 2;
  } else {
    return false;
  }
  reg = port & 3;
  return true;
}

uint8_t lpt_read(int n, int reg) {
  if (!ensure_open(n)) return 0xFF;
  Lpt& p = g_lpt[n - 1];
  switch (reg) {
    case 0: return p.data;
    case 1: return p.line->read_status();
    default: return static_cast<uint8_t>(p.control | 0xC0);
  }
}

void lpt_write(int n, int reg, uint8_t value) {
  if (!ensure_open(n, reg == 2)) return;
  Lpt& p = g_lpt[n - 1];
  if (reg == 0) {
    p.data = value;
    p.line->write_data(value);
  } else if (reg == 2) {
    if (!p.idle_known) {
      // The first control byte a program writes is its "all lines inactive".
      p.idle_known = true;
      p.idle_control = value & 0x3F;
      signal_line_lpt(n).idle.store(p.idle_control);
    }
    p.control = value & 0x3F;
    p.line->write_control(p.control);
  }
}

void lpt_set_idle(int n, uint8_t control) {
  Lpt& p = g_lpt[n - 1];
  p.idle_known = true;
  p.idle_control = control & 0x3F;
  signal_line_lpt(n).idle.store(p.idle_control);
}

uint8_t lpt_idle_control(int n, bool& known) {
  const Lpt& p = g_lpt[n - 1];
  known = p.idle_known && p.line;
  return p.idle_control;
}

void lpt_release_lines(int n) {
  Lpt& p = g_lpt[n - 1];
  if (!p.line || !p.idle_known || p.control == p.idle_control) return;
  p.control = p.idle_control;
  p.line->write_control(p.control);
}

std::unique_ptr<ParallelLine> lpt_detach(int n) { return std::move(g_lpt[n - 1].line); }

}  // namespace pc::detail
