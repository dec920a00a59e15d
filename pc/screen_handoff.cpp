// The handed-over screen's bytes (layout in pc/screen_handoff.h).
#include "pc/screen_handoff.h"

#include <cstring>

namespace pc::detail {
namespace {

// The tag bytes are compared as they stand, with no terminating NUL. Cells start at byte 10, so
// the last one, index 1999, fills bytes 4008 and 4009, the end of the block.
constexpr char kTag[4] = {'P', 'S', 'C', 'R'};
constexpr unsigned kRows = 25, kCols = 80, kCellsAt = 10;

}  // namespace

std::array<uint8_t, kScreenHandoffSize> encode_screen_handoff(const ScreenState& s) {
  std::array<uint8_t, kScreenHandoffSize> b{};
  std::memcpy(b.data(), kTag, 4);
  b[4] = s.mode;
  b[5] = s.row0;
  b[6] = s.col0;
  b[7] = 0;
  b[8] = uint8_t(s.cursor_type);
  b[9] = uint8_t(s.cursor_type >> 8);
  for (unsigned i = 0; i < kRows * kCols; ++i) {
    b[kCellsAt + 2 * i] = uint8_t(s.cells[i]);
    b[kCellsAt + 2 * i + 1] = uint8_t(s.cells[i] >> 8);
  }
  return b;
}

bool decode_screen_handoff(const uint8_t* data, size_t n, ScreenState& out) {
  // The length is tested before the tag, so memcmp never reads past a short buffer.
  if (data == nullptr || n != kScreenHandoffSize || std::memcmp(data, kTag, 4) != 0) return false;
  const uint8_t mode = data[4];
  if (mode != 2 && mode != 3 && mode != 7) return false;
  // Every check comes before the first write to `out`, so a refused block leaves it untouched.
  if (data[5] >= kRows || data[6] >= kCols || data[7] != 0) return false;
  out.mode = mode;
  out.row0 = data[5];
  out.col0 = data[6];
  out.cursor_type = uint16_t(data[8] | data[9] << 8);
  // Visibility has no byte of its own: shape 0x2607 decodes as hidden, 0x0607 as visible.
  out.cursor_visible = !(out.cursor_type & 0x2000);
  for (unsigned i = 0; i < kRows * kCols; ++i) {
    out.cells[i] = uint16_t(data[kCellsAt + 2 * i] | data[kCellsAt + 2 * i + 1] << 8);
  }
  return true;
}

}  // namespace pc::detail
