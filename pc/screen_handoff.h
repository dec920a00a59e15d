// Inside pc/: the screen a live suite program hands to the child it spawns, so the child opens
// over it as on DOS (the parent repaints everything when the child ends). The parent writes it
// into a sealed memory file whose descriptor only that child inherits; the descriptor's number
// travels in the child's environment as PC_PARENT_SCREEN. Nothing outside pc/ and tests/pc/
// includes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/backend.h"

namespace pc::detail {

// The handed-over screen, little-endian:
//   offset  size  meaning
//   0       4     "PSCR"
//   4       1     video mode: 2, 3 or 7
//   5       1     cursor row, 0-24
//   6       1     cursor column, 0-79
//   7       1     0
//   8       2     cursor shape: start line << 8 | end line (start bit 5 hides it)
//   10      4000  page 0, 80x25 cells row by row, each character then attribute
constexpr size_t kScreenHandoffSize = 10 + 80 * 25 * 2;
constexpr const char* kParentScreenVar = "PC_PARENT_SCREEN";

std::array<uint8_t, kScreenHandoffSize> encode_screen_handoff(const ScreenState& s);
// False (and `out` unspecified) unless `n` is the exact size, the tag is there, the mode is 2,
// 3 or 7 and the cursor is on the screen: the bytes come from outside the program.
bool decode_screen_handoff(const uint8_t* data, size_t n, ScreenState& out);

// ---- The descriptor (pc/live/screen_handoff_fd.cpp) ----
// A sealed, close-on-exec memory file holding the machine's screen now; -1 when the host
// cannot make one (the child then starts on a blank screen).
int make_screen_handoff_fd();
// The child's side, once at machine start with PC_PARENT_SCREEN's value (nullptr: unset).
// Takes the screen into video memory and closes the descriptor when it names a sealed memory
// file; a descriptor that is anything else is not ours and is left alone. True when the
// screen was taken.
bool take_parent_screen(const char* fd_text);

// Video memory, mode and cursor set from a snapshot (pc/video.cpp).
void screen_restore(const ScreenState& s);

}  // namespace pc::detail
