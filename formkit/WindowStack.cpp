/*
 * Copies text cells between video memory and ordinary buffers, and keeps saved rectangles on a
 * stack. InitWindows comes first: it empties the stack and sets SnowWait, which the copy routines
 * pass on to the video layer. PushWindow saves through SaveRect, and PopWindow restores the newest
 * node through RestoreRect before dropping it, so overlapping boxes must be popped in reverse
 * order.
 */
#include "formkit/WindowStack.h"

#include <cstdio>
#include <string>

#include "formkit/DbfTable.h"
#include "pc/bios.h"
#include "pc/con.h"
#include "pc/heap.h"
#include "pc/snow.h"

namespace formkit {
namespace {

constexpr size_t kNodeBytes = 14;  // four corners, buffer pointer, size, link

}  // namespace

bool HasEgaBios() { return pc::snow::has_ega(); }

void InitWindows() {
  uint16_t seg = GetVideoMode() == 7 ? 0xB000 : 0xB800;
  ScreenBuffer = uint32_t(seg) << 16;
  SnowWait = pc::snow::needed(seg);
  WindowStackNodes.clear();
  // B000:8000 addresses the same memory as B800:0000 (linear B8000), so both display types share
  // segment B000. If video_buffer changes the address, RectVideo takes the new one and snow
  // waiting is turned off.
  RectVideo = seg == 0xB000 ? 0xB0000000 : 0xB0008000;
  uint16_t es = uint16_t(RectVideo >> 16), di = uint16_t(RectVideo);
  pc::bios::video_buffer(es, di);
  if (es != 0xB000 || di != uint16_t(RectVideo)) {
    RectVideo = uint32_t(es) << 16 | di;
    SnowWait = false;
  }
}

void CopyFromVideo(unsigned sourceCell, uint16_t* dest, uint16_t count) {
  pc::snow::copy_out(sourceCell, dest, count, SnowWait, false);
}

void CopyToVideo(const uint16_t* source, unsigned destCell, uint16_t count) {
  pc::snow::copy_in(destCell, source, count, SnowWait, false);
}

// Changes colours only: the low byte of each word, the character, is kept. The run is linear, so
// row 2, column 79, count 4 covers cells 158 to 161 and wraps into row 3. Cells off the screen are
// skipped.
void FillAttrDirect(uint16_t count, uint8_t row, uint16_t col, uint8_t attr) {
  long cell = long(row - 1) * 80 + (col - 1);
  for (long i = 0; i < count; ++i) {
    long c = cell + i;
    if (c < 0 || c >= long(pc::snow::kCells)) continue;
    uint16_t w = pc::snow::get(unsigned(c), false, false);
    pc::snow::put(unsigned(c), uint16_t((w & 0x00FF) | attr << 8), SnowWait, true);
  }
}

// A coordinate of 0xFF in any position selects the whole current window.
void SaveRect(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, SavedRect& r) {
  if (x1 == 0xFF || y1 == 0xFF || x2 == 0xFF || y2 == 0xFF) {
    int l, t, rr, b;
    pc::con::get_window(l, t, rr, b);
    x1 = uint8_t(l);
    y1 = uint8_t(t);
    x2 = uint8_t(rr);
    y2 = uint8_t(b);
  }
  // Callers pass boxes with shadows at the screen's edge: keep to the screen.
  if (x1 < 1) x1 = 1;
  if (y1 < 1) y1 = 1;
  if (x2 > 80) x2 = 80;
  if (y2 > 25) y2 = 25;
  r.X1 = x1;
  r.Y1 = y1;
  r.X2 = x2;
  r.Y2 = y2;
  r.Buffer.clear();
  r.Size = 0;
  if (x1 > x2 || y1 > y2) return;
  unsigned w = unsigned(x2 - x1 + 1), h = unsigned(y2 - y1 + 1);
  size_t size = size_t(w) * 2 * h;
  // Leaving here keeps Buffer empty and Size 0, which RestoreRect takes as nothing to restore. A
  // full screen needs 80 * 2 * 25 = 4000 bytes.
  if (size >= pc::heap::max_avail()) return;
  r.Buffer.resize(w * h);
  for (unsigned y = 0; y < h; ++y) {
    CopyFromVideo((y1 - 1 + y) * 80 + (x1 - 1), r.Buffer.data() + y * w, uint16_t(w));
  }
  r.Size = uint16_t(size);
}

// Works once per save: the buffer is released afterwards, so a second call does nothing.
void RestoreRect(SavedRect& r) {
  if (r.Buffer.empty() || r.Size == 0) return;
  unsigned w = unsigned(r.X2 - r.X1 + 1), h = unsigned(r.Y2 - r.Y1 + 1);
  for (unsigned y = 0; y < h; ++y) {
    CopyToVideo(r.Buffer.data() + y * w, (r.Y1 - 1 + y) * 80 + (r.X1 - 1), uint16_t(w));
  }
  r.Buffer.clear();
  r.Buffer.shrink_to_fit();
  r.Size = 0;
}

void SaveScreen(ScreenImage& buffer) { CopyFromVideo(0, buffer.data(), ScreenBytes / 2); }
void RestoreScreen(const ScreenImage& buffer) { CopyToVideo(buffer.data(), 0, ScreenBytes / 2); }

void PushWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  if (pc::heap::max_avail() <= kNodeBytes) {
    ShowErrorLine(kInsufficientMemory, "Insufficient Memory (PushWindow)");
    return;
  }
  // The node is pushed even when the rectangle could not be saved, so that every PopWindow
  // still answers its own PushWindow.
  WindowStackNodes.emplace_back();
  SaveRect(x1, y1, x2, y2, WindowStackNodes.back());
}

void PopWindow() {
  if (WindowStackNodes.empty()) {
    ShowErrorLine(kInvalidPointer, "Empty Window Stack (PopWindow)");
    return;
  }
  RestoreRect(WindowStackNodes.back());
  WindowStackNodes.pop_back();
}

void ShowErrorLine(int code, std::string_view text) {
  pc::con::gotoxy(1, 1);
  pc::con::clreol();
  pc::con::putch(7);
  char num[8];
  std::snprintf(num, sizeof num, "%3d", code);
  pc::con::puts(std::string("Error # ") + num + " " + std::string(text) + " Press any key...");
  pc::con::puts("\r\n");
  // An extended key arrives as 0 followed by its scan code; the second read keeps that code from
  // reaching the next reader.
  if (pc::con::read_key() == 0) pc::con::read_key();
}

}  // namespace formkit
