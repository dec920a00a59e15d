/*
 * Reads and writes single text cells of page 0, timed by the status port so that an access lands
 * in a retrace. The block copies go word by word through get and put, which check the cell bound
 * and hand the access to synced, so each word of a copy pays its own wait.
 */
#include "pc/snow.h"

#include "pc/bios.h"
#include "pc/machine.h"

namespace pc::snow {
namespace {

constexpr uint16_t kStatusPort = 0x3DA;
constexpr uint8_t kHorizontal = 0x01, kVertical = 0x08;
constexpr uint16_t kBlank = 0x0720;

// Retrace test and access under one interrupt mask when asked.
template <class F>
void synced(bool wait, bool mask, F access) {
  // Without the wait, mask is ignored: there is no status test that a handler could separate from
  // the access.
  if (!wait) {
    access();
    return;
  }
  if (mask) pc::disable();
  wait_retrace();
  access();
  if (mask) pc::enable();
}

}  // namespace

bool has_ega() { return bios::ega_info(0xFFFF) != 0xFFFF; }

bool needed(uint16_t segment) { return segment == vram::kColourSeg && !has_ega(); }

void wait_retrace() {
  if (inb(kStatusPort) & kVertical) return;
  while (inb(kStatusPort) & kHorizontal) {
  }
  while (!(inb(kStatusPort) & kHorizontal)) {
  }
}

uint16_t get(unsigned cell, bool wait, bool mask) {
  if (cell >= kCells) return kBlank;
  uint16_t v = 0;
  synced(wait, mask, [&] { v = vram::get(cell); });
  return v;
}

void put(unsigned cell, uint16_t value, bool wait, bool mask) {
  if (cell >= kCells) return;
  synced(wait, mask, [&] { vram::put(cell, value); });
}

void copy_out(unsigned cell, uint16_t* dst, unsigned n, bool wait, bool mask) {
  // The bound is checked per word: 3 words from cell 1998 give cells 1998 and 1999, then a blank.
  for (unsigned i = 0; i < n; ++i) dst[i] = get(cell + i, wait, mask);
}

void copy_in(unsigned cell, const uint16_t* src, unsigned n, bool wait, bool mask) {
  for (unsigned i = 0; i < n; ++i) {
    uint16_t w = src[i];
    put(cell + i, w, wait, mask);
  }
}

}  // namespace pc::snow
