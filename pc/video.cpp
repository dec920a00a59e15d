// Text video memory (colour B800h, four pages; mono B000h) and the BIOS video services.
#include <atomic>

#include "pc/backend.h"
#include "pc/bios.h"
#include "pc/core.h"
#include "pc/screen_handoff.h"

namespace pc {
namespace detail {
namespace {

constexpr uint32_t kMonoBase = 0xB0000, kMonoCells = 0x1000 / 2;
constexpr uint32_t kColourBase = 0xB8000, kColourCells = 0x8000 / 2;
constexpr unsigned kCols = 80, kRows = 25;
// A space (20h) in the low byte, attribute 07h in the high byte.
constexpr uint16_t kBlank = 0x0720;

std::atomic<uint16_t> g_mono[kMonoCells];
std::atomic<uint16_t> g_colour[kColourCells];
// Bumped at every change of the screen and read by the interrupt thread: off the lines of
// the device models, which that thread writes at every byte.
alignas(64) std::atomic<uint32_t> g_generation{0};
std::atomic<uint32_t> g_cga_reads{0};
bool g_ega = true;

bool mono_mode() { return bda_get8(kBdaMode) == 7; }

// Goes by address alone, so both buffers answer in every mode, unlike cell_of. B8003h gives colour
// cell 1; the odd address means its attribute byte, which the byte accessors pick out.
std::atomic<uint16_t>* cell_at_phys(uint32_t phys) {
  if (phys >= kMonoBase && phys < kMonoBase + kMonoCells * 2) return &g_mono[(phys - kMonoBase) / 2];
  if (phys >= kColourBase && phys < kColourBase + kColourCells * 2) {
    return &g_colour[(phys - kColourBase) / 2];
  }
  return nullptr;
}

std::atomic<uint16_t>* cell_of(unsigned cell) {
  if (mono_mode()) return cell < kMonoCells ? &g_mono[cell] : nullptr;
  return cell < kColourCells ? &g_colour[cell] : nullptr;
}

// The exchange yields the old value in the same step, so only a real change counts as a new
// screen.
void store(std::atomic<uint16_t>& c, uint16_t v) {
  if (c.exchange(v, std::memory_order_relaxed) != v) bump_screen_generation();
}

}  // namespace

// Release here pairs with acquire in screen_generation: a reader that sees the new count also sees
// the relaxed cell stores made before it. Bump after storing, not before.
void bump_screen_generation() { g_generation.fetch_add(1, std::memory_order_release); }
uint32_t screen_generation() { return g_generation.load(std::memory_order_acquire); }

bool vram_read_byte(uint32_t phys, uint8_t& v) {
  auto* c = cell_at_phys(phys);
  if (!c) return false;
  v = uint8_t(c->load(std::memory_order_relaxed) >> (phys & 1 ? 8 : 0));
  return true;
}

bool vram_write_byte(uint32_t phys, uint8_t v) {
  auto* c = cell_at_phys(phys);
  if (!c) return false;
  // A cell is one atomic word, so a byte write must merge with the other half. If another thread
  // changes the cell first, the exchange fails, reloads old and the merge is redone, so neither
  // half is lost. Writing 41h at an even address turns 0720h into 0741h; 1Fh at the odd one gives
  // 1F20h.
  uint16_t old = c->load(std::memory_order_relaxed), next;
  do {
    next = phys & 1 ? uint16_t((old & 0x00FF) | v << 8) : uint16_t((old & 0xFF00) | v);
  } while (!c->compare_exchange_weak(old, next, std::memory_order_relaxed));
  // After the loop old is the value that was replaced.
  if (old != next) bump_screen_generation();
  return true;
}

bool vram_read_word(uint32_t phys, uint16_t& v) {
  // A word at an odd address would straddle two cells, so it is refused even inside video memory.
  auto* c = phys & 1 ? nullptr : cell_at_phys(phys);
  if (!c) return false;
  v = c->load(std::memory_order_relaxed);
  return true;
}

bool vram_write_word(uint32_t phys, uint16_t v) {
  auto* c = phys & 1 ? nullptr : cell_at_phys(phys);
  if (!c) return false;
  store(*c, v);
  return true;
}

void screen_snapshot(ScreenState& out) {
  out.mode = bda_get8(kBdaMode);
  for (unsigned i = 0; i < kCols * kRows; ++i) {
    // The buffer follows the mode saved above, not a fresh look at the data area, so all cells
    // come from the same buffer as out.mode says.
    out.cells[i] = (out.mode == 7 ? g_mono[i] : g_colour[i]).load(std::memory_order_relaxed);
  }
  out.col0 = bda_get8(kBdaCursorPos);
  out.row0 = bda_get8(kBdaCursorPos + 1);
  out.cursor_type = bda_get16(kBdaCursorType);
  // Bit 13 of the cursor type (bit 5 of the start line) switches the cursor off.
  out.cursor_visible = !(out.cursor_type & 0x2000);
}

void screen_restore(const ScreenState& s) {
  if (s.mode != 2 && s.mode != 3 && s.mode != 7) return;
  // Must come first: it blanks the buffer and resets the cursor position and shape, which would
  // wipe out what is restored below.
  bios::set_mode(s.mode);
  std::atomic<uint16_t>* buffer = s.mode == 7 ? g_mono : g_colour;
  for (unsigned i = 0; i < kCols * kRows; ++i) buffer[i].store(s.cells[i], std::memory_order_relaxed);
  bios::set_cursor(s.row0 < kRows ? s.row0 : kRows - 1, s.col0 < kCols ? s.col0 : kCols - 1);
  bios::set_cursor_type(s.cursor_type);
}

uint8_t cga_status_read() {
  // Status follows the number of reads, not time: bit 0 flips at each read and bit 3 is set on one
  // read in 16, so a loop polling for either level or edge ends. Read 15 gives 09h, read 16 gives
  // 00h.
  uint32_t n = g_cga_reads.fetch_add(1, std::memory_order_relaxed);
  return uint8_t((n & 1) | (n % 16 == 15 ? 0x08 : 0));
}

void video_reset(uint8_t mode, bool ega) {
  g_ega = ega;
  for (auto& c : g_mono) c.store(kBlank, std::memory_order_relaxed);
  for (auto& c : g_colour) c.store(kBlank, std::memory_order_relaxed);
  g_cga_reads.store(0, std::memory_order_relaxed);
  // Cleared before set_mode, which then fills in its own fields. Both buffers are blanked above
  // because set_mode blanks only the one its mode uses.
  for (unsigned off = 0; off < 256; ++off) bda_set8(off, 0);
  bios::set_mode(mode == 7 ? 7 : mode == 2 || mode == 0 ? 2 : 3);
}

}  // namespace detail

namespace vram {

uint16_t segment() { return detail::mono_mode() ? kMonoSeg : kColourSeg; }

uint16_t get(unsigned cell) {
  auto* c = detail::cell_of(cell);
  // Past the end of the buffer a read gives 0, not a blank cell; copy_out pads the same way.
  return c ? c->load(std::memory_order_relaxed) : 0;
}

void put(unsigned cell, uint16_t value) {
  if (auto* c = detail::cell_of(cell)) detail::store(*c, value);
}

namespace {

// The buffer of the current mode and its size in cells.
std::atomic<uint16_t>* buffer(unsigned& cells) {
  // The mode is looked up once per block, so a mode change halfway cannot split a block between
  // the buffers.
  if (detail::mono_mode()) {
    cells = detail::kMonoCells;
    return detail::g_mono;
  }
  cells = detail::kColourCells;
  return detail::g_colour;
}

// One cell of a block: a cell that already holds the value is left alone (its line stays
// clean). A handler writing the same cell at once either wins or is written over, as with a
// word store; its own store announces its change.
bool set(std::atomic<uint16_t>& c, uint16_t v) {
  if (c.load(std::memory_order_relaxed) == v) return false;
  c.store(v, std::memory_order_relaxed);
  return true;
}

// The part of [cell, cell + n) inside a buffer of `cells`.
unsigned inside(unsigned cell, unsigned n, unsigned cells) {
  // Compares n with the space left instead of adding cell + n, which could wrap. With 16384 cells,
  // cell 16380 and n = 10 give 4; a start past the end gives 0.
  return cell >= cells ? 0 : n < cells - cell ? n : cells - cell;
}

}  // namespace

void copy_out(unsigned cell, uint16_t* dst, unsigned n) {
  unsigned cells;
  std::atomic<uint16_t>* b = buffer(cells);
  const unsigned k = inside(cell, n, cells);
  for (unsigned i = 0; i < k; ++i) dst[i] = b[cell + i].load(std::memory_order_relaxed);
  for (unsigned i = k; i < n; ++i) dst[i] = 0;
}

void copy_in(unsigned cell, const uint16_t* src, unsigned n) {
  unsigned cells;
  std::atomic<uint16_t>* b = buffer(cells);
  bool changed = false;
  for (unsigned i = 0, k = inside(cell, n, cells); i < k; ++i) changed |= set(b[cell + i], src[i]);
  // One bump for the whole block, after its last store, and none if every cell already held its
  // value.
  if (changed) detail::bump_screen_generation();
}

void move(unsigned to, unsigned from, unsigned n) {
  unsigned cells;
  std::atomic<uint16_t>* b = buffer(cells);
  // Clipped at both ends, so neither the source nor the target run leaves the buffer.
  n = inside(to, inside(from, n, cells), cells);
  if (n == 0 || to == from) return;
  bool changed = false;
  auto one = [&](unsigned i) { changed |= set(b[to + i], b[from + i].load(std::memory_order_relaxed)); };
  // Overlapping runs copy away from the overlap, as a block move does.
  if (to < from) {
    for (unsigned i = 0; i < n; ++i) one(i);
  } else {
    // Moving 3 cells from 0 to 1 must store cell 3 first; going upwards, cell 0 would be smeared
    // over the whole run. The test decrements after comparing, so the unsigned index ends at 0.
    for (unsigned i = n; i-- > 0;) one(i);
  }
  if (changed) detail::bump_screen_generation();
}

void fill(unsigned cell, uint16_t value, unsigned n) {
  unsigned cells;
  std::atomic<uint16_t>* b = buffer(cells);
  bool changed = false;
  for (unsigned i = 0, k = inside(cell, n, cells); i < k; ++i) changed |= set(b[cell + i], value);
  if (changed) detail::bump_screen_generation();
}

}  // namespace vram

namespace bios {
using namespace detail;

uint8_t get_mode() { return bda_get8(kBdaMode); }

void set_mode(uint8_t mode) {
  // The 40-column modes 0 and 1 become their 80-column counterparts. Any other unsupported mode
  // returns with nothing changed.
  if (mode == 0) mode = 2;
  if (mode == 1) mode = 3;
  if (mode != 2 && mode != 3 && mode != 7) return;
  bool mono = mode == 7;
  bda_set8(kBdaMode, mode);
  bda_set16(kBdaColumns, kCols);
  bda_set16(kBdaPageSize, 4096);
  bda_set16(kBdaPageStart, 0);
  // Two bytes, column then row, for each of eight pages.
  for (unsigned i = 0; i < 16; ++i) bda_set8(kBdaCursorPos + i, 0);
  bda_set16(kBdaCursorType, mono ? 0x0B0C : 0x0607);
  bda_set8(kBdaPage, 0);
  bda_set16(kBdaCrtcPort, mono ? 0x3B4 : 0x3D4);
  // Holds the number of the last row, 24, not the count.
  bda_set8(kBdaRows, kRows - 1);
  bda_set8(kBdaCharHeight, mono ? 14 : 16);
  if (mono) {
    for (auto& c : g_mono) c.store(kBlank, std::memory_order_relaxed);
  } else {
    for (auto& c : g_colour) c.store(kBlank, std::memory_order_relaxed);
  }
  bump_screen_generation();
}

uint8_t columns() { return kCols; }

// A shape or position set again as it stands changes nothing on the screen: no new frame.
void set_cursor_type(uint16_t cx) {
  if (bda_get16(kBdaCursorType) == cx) return;
  bda_set16(kBdaCursorType, cx);
  bump_screen_generation();
}

// Stores the position as given; teletype and screen_restore clamp it before calling.
void set_cursor(uint8_t row0, uint8_t col0) {
  if (bda_get8(kBdaCursorPos) == col0 && bda_get8(kBdaCursorPos + 1) == row0) return;
  bda_set8(kBdaCursorPos, col0);
  bda_set8(kBdaCursorPos + 1, row0);
  bump_screen_generation();
}

Cursor get_cursor() {
  return Cursor{bda_get8(kBdaCursorPos + 1), bda_get8(kBdaCursorPos), bda_get16(kBdaCursorType)};
}

void scroll(uint8_t fn, uint8_t lines, uint8_t attr, uint8_t top0, uint8_t left0, uint8_t bot0,
            uint8_t right0) {
  if (fn != 0x06 && fn != 0x07) return;
  if (right0 >= kCols) right0 = kCols - 1;
  if (bot0 >= kRows) bot0 = kRows - 1;
  if (top0 > bot0 || left0 > right0) return;
  unsigned height = bot0 - top0 + 1;
  // Zero lines, or more than the window holds, blanks the whole window: with lines equal to height
  // the row moves below do not run at all.
  if (lines == 0 || lines > height) lines = uint8_t(height);
  uint16_t fill = uint16_t(attr << 8 | ' ');
  const unsigned width = right0 - left0 + 1;
  auto move_row = [&](unsigned from, unsigned to) {
    vram::move(to * kCols + left0, from * kCols + left0, width);
  };
  auto blank_row = [&](unsigned r) { vram::fill(r * kCols + left0, fill, width); };
  if (fn == 0x06) {
    // Rows go top first, so each is read before it is overwritten. For rows 0 to 24 and one line,
    // rows 1 to 24 move to 0 to 23 and row 24 is blanked.
    for (unsigned r = top0; r + lines <= bot0; ++r) move_row(r + lines, r);
    for (unsigned r = bot0 + 1 - lines; r <= bot0; ++r) blank_row(r);
  } else {
    // Scrolling down works from the bottom for the same reason. lines is at least 1 here, so r
    // stops at 0 at the latest and never wraps.
    for (unsigned r = bot0; r >= top0 + lines; --r) move_row(r - lines, r);
    for (unsigned r = top0; r < top0 + lines; ++r) blank_row(r);
  }
}

void teletype(uint8_t c) {
  Cursor cur = get_cursor();
  unsigned row = cur.row0, col = cur.col0;
  if (row >= kRows) row = kRows - 1;
  if (col >= kCols) col = kCols - 1;
  switch (c) {
    case 0x07:
      backend().bell();
      return;
    case 0x08:
      // Only moves the cursor; the character there stays, and column 0 does not wrap back to the
      // row above.
      if (col > 0) --col;
      break;
    case 0x0D:
      col = 0;
      break;
    case 0x0A:
      ++row;
      break;
    default:
      // Replaces the character and keeps the attribute already in the cell.
      vram::put(row * kCols + col, uint16_t((vram::get(row * kCols + col) & 0xFF00) | c));
      if (++col == kCols) {
        col = 0;
        ++row;
      }
  }
  if (row == kRows) {
    // The new bottom row takes the attribute of the cell under the cursor, as the BIOS does.
    row = kRows - 1;
    // A character at row 24, column 79 fills cell 1999 and wraps to column 0, so the attribute is
    // taken from cell 1920. It is read before the scroll moves the rows.
    scroll(0x06, 1, uint8_t(vram::get(row * kCols + col) >> 8), 0, 0, kRows - 1, kCols - 1);
  }
  set_cursor(uint8_t(row), uint8_t(col));
}

uint16_t ega_info(uint16_t cx_in) {
  // CH feature bits 0, CL switch setting 9: a colour EGA/VGA with 256 KiB.
  return g_ega ? 0x0009 : cx_in;
}

// Leaves both arguments as they are, so the caller's values stand.
void video_buffer(uint16_t&, uint16_t&) {}

}  // namespace bios
}  // namespace pc
