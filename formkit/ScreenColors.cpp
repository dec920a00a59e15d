// ScreenForm: the colour stack, DrawBox, the BIOS cursor shape, and the unit's start-up with
// the exit step that gives the user back the cursor the program found.
#include <vector>

#include "formkit/ScreenForm.h"
#include "pc/bios.h"
#include "pc/con.h"
#include "pc/heap.h"
#include "pc/snow.h"

namespace formkit {
namespace {

// Holds the screen settings that belong to the whole program: a stack of saved colours, the box
// painter, the cursor shape and the values the unit starts with. ScreenInit sets the shared
// globals declared in ScreenForm.h and registers ScreenExit, which puts back the shape kept in
// g_startShape. PushColors and PopColors must be paired by the caller, last in, first out. DrawBox
// clears through the console, draws its frame with FastWrite and leaves cursor, window, attribute
// and RowColMode as they were.
struct ColorEntry {
  uint8_t std, enh, active;
};
std::vector<ColorEntry> g_colorStack;
constexpr size_t kColorEntryBytes = 7;  // two colours, the active colour and the link
uint16_t g_startShape = 0x0607;

void ScreenExit() { PutCursorShape(g_startShape); }

}  // namespace

const char kBorders[4][8] = {
    "       ",
    "\xDA\xC4\xC4\xBF\xB3\xC0\xD9",
    "\xC9\xCD\xCD\xBB\xBA\xC8\xBC",
    "\xDB\xDC\xDF\xDB\xDB\xDB\xDB",
};

void PushColors() {
  // The check comes before the push, so a refused push leaves the stack unchanged and a later pop
  // would then take an older entry.
  if (pc::heap::max_avail() <= kColorEntryBytes) {
    SetToolError(kInsufficientMemory, "[PushColors]");
    return;
  }
  g_colorStack.push_back({StdColor, EnhColor, ActiveColor});
}

void PopColors() {
  if (g_colorStack.empty()) {
    SetToolError(kInsufficientMemory, "Empty Colors Stack [PopColors]");
    return;
  }
  ColorEntry e = g_colorStack.back();
  g_colorStack.pop_back();
  StdColor = e.std;
  EnhColor = e.enh;
  ActiveColor = e.active;
  // The console keeps its own attribute, so it has to be told about the restored standard colour
  // as well.
  pc::con::set_attr(StdColor);
}

void DrawBox(int x1, int y1, int x2, int y2, uint8_t style, std::string_view title) {
  pc::bios::Cursor cur = pc::bios::get_cursor();
  // RowColMode is switched off after the conversion because PaintAttr converts by itself; left on,
  // it would swap the shadow's columns and rows a second time.
  bool mode = RowColMode;
  if (RowColMode) {
    int r1 = x1, c1 = y1, r2 = x2, c2 = y2;
    x1 = c1 + 1;
    y1 = r1 + 1;
    x2 = c2 + 1;
    y2 = r2 + 1;
  }
  RowColMode = false;

  // The rectangle, taken inside the current window, cleared through the console (clipped to
  // the window and the screen).
  int l, t, r, b;
  pc::con::get_window(l, t, r, b);
  int cl = l - 1 + x1, ct = t - 1 + y1, cr = l - 1 + x2, cb = t - 1 + y2;
  if (cl < l) cl = l;
  if (ct < t) ct = t;
  if (cr > r) cr = r;
  if (cb > b) cb = b;
  if (cl <= cr && ct <= cb) {
    uint8_t attr = pc::con::attr();
    // clrscr clears the current window, so the window is narrowed to the box and then put back.
    pc::con::window(cl, ct, cr, cb);
    pc::con::set_attr(StdColor);
    pc::con::clrscr();
    pc::con::set_attr(attr);
    pc::con::window(l, t, r, b);
  }

  bool shadow = style & 0x80;
  style &= 0x7F;
  if (style >= 1 && style <= 3 && x1 <= x2 && y1 <= y2) {
    // The frame stands at the same numbers taken as screen positions.
    const char* ch = kBorders[style];
    auto put = [&](int col, int row, char c) {
      if (row >= 1 && row <= 25 && col >= 1 && col <= 80) {
        FastWrite(std::string_view(&c, 1), uint8_t(row), uint16_t(col), StdColor);
      }
    };
    for (int x = x1; x <= x2; ++x) {
      put(x, y1, ch[2]);
      put(x, y2, ch[1]);
    }
    for (int y = y1; y <= y2; ++y) {
      put(x1, y, ch[4]);
      put(x2, y, ch[4]);
    }
    put(x1, y1, ch[0]);
    put(x2, y1, ch[3]);
    put(x1, y2, ch[5]);
    put(x2, y2, ch[6]);
  }
  if (shadow) {
    for (int y = y1 + 1; y <= y2 + 1; ++y) PaintAttr(x2 + 1, y, 2, 8, 0);
    // With columns 10 to 30 the strip runs from 12 to 32, meeting the two shadow columns 31 and
    // 32.
    PaintAttr(x1 + 2, y2 + 1, x2 - x1 + 1, 8, 0);
  }
  if (!title.empty() && x2 > x1) {
    std::string_view tt = title.substr(0, size_t(x2 - x1));
    // Centres the title on the top line: for columns 10 to 30 and four letters, 10 + (20 - 4) / 2
    // + 1 = 19.
    int col = x1 + (x2 - x1 - int(tt.size())) / 2 + 1;
    if (y1 >= 1 && y1 <= 25 && col >= 1) FastWrite(tt, uint8_t(y1), uint16_t(col), StdColor);
  }
  pc::bios::set_cursor(cur.row0, cur.col0);
  RowColMode = mode;
}

void ReadCursorShape(uint16_t& shape) {
  shape = pc::bios::peekw(0x40, 0x60);
  if (ScreenSegment == 0xB000 && shape == 0x0607) shape = 0x0C0D;
}

void PutCursorShape(uint16_t shape) { pc::bios::set_cursor_type(shape); }

void ScreenInit() {
  InstallExitProc(ScreenExit);
  // The screen segment is not known yet (below), so no monochrome correction: the shape as the
  // BIOS holds it.
  g_startShape = pc::bios::peekw(0x40, 0x60);
  g_colorStack.clear();
  KeyProcs.fill(nullptr);
  for (auto& level : GetTable) level.clear();
  GetLevel = 1;
  EditBuffer = nullptr;
  CurrentGet = 0;
  GetInsertMode = false;
  LeftDelimiter.clear();
  RightDelimiter.clear();
  StdColor = 0x07;
  EnhColor = 0x70;
  BellFrequency = 550;
  BellCount = 0;
  BellDuration = 100;
  RangeMessages = true;
  LineWidth = 80;
  DimGets = true;
  uint8_t country = CountryCode;
  SetCountry(0);  // the start letters, so that country code 1 finds them
  SetCountry(country);
  TerminateKeys.fill(false);
  ReadExit = 0;
  ActiveColor = 0;
  ReadTimeout = 0;
  LastKey = 0;
  ReadTerminate = ReadAccept = ReadRepaint = false;
  if (BiosVideoMode() == 7) {
    ScreenSegment = 0xB000;
    OverwriteShape = 0x0C0D;
    InsertShape = 0x070D;
  } else {
    ScreenSegment = 0xB800;
    OverwriteShape = 0x0607;
    InsertShape = 0x0407;
  }
  FormSnowWait = pc::snow::needed(ScreenSegment);
}

}  // namespace formkit
