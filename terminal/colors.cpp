// Colour settings. A configuration line holds one colour as KEY=NAME; the editor steps each
// colour with a function key while samples of every area follow at once.
#include "terminal/colors.h"

#include <cstring>

#include "pc/bios.h"
#include "terminal/common_flags.h"
#include "terminal/screen.h"
#include "window/popmenu.h"
#include "window/window.h"

namespace term {

// Keeps the screen colours in shared integers, converts them to and from KEY=NAME lines, and lets
// the user change them against live samples. One table ties each key to the address of its
// variable, so loading and saving cover the same settings. The editor changes those variables
// directly and repaints the sample concerned, then raises colorsflag. The terminal screen itself
// changes only when update_colors rewrites the attributes of its cells and clears that flag.
int STATUS_FG, STATUS_BG, RCV_FG, RCV_BG, XMT_FG, XMT_BG, VIEW_FG, VIEW_BG;

// The index is the colour number, so the order is fixed. It also serves findcolor's substring
// search: each plain name stands before its LIGHT form, so BLUE gives 1 and not 9, and a name
// written by SaveColors loads back as the same number.
const char* const colorstr[16] = {
    "BLACK", "BLUE",     "GREEN",     "CYAN",      "RED",      "MAGENTA",      "BROWN",  "LIGHTGREY",
    "DARKGREY", "LIGHTBLUE", "LIGHTGREEN", "LIGHTCYAN", "LIGHTRED", "LIGHTMAGENTA", "YELLOW", "WHITE"};

namespace {

struct ColorKey {
  const char* key;
  int* value;
};

// The order in which the keys are tested and written.
const ColorKey kKeys[] = {
    {"STATUS_FG", &STATUS_FG},   {"STATUS_BG", &STATUS_BG},     {"RCV_FG", &RCV_FG},
    {"RCV_BG", &RCV_BG},         {"XMT_FG", &XMT_FG},           {"XMT_BG", &XMT_BG},
    {"VIEW_FG", &VIEW_FG},       {"VIEW_BG", &VIEW_BG},         {"MENU_FG", &win::MENU_FG},
    {"MENU_BG", &win::MENU_BG},  {"POP_FG", &win::POP_FG},      {"POP_BG", &win::POP_BG},
    {"POP_HI", &win::POP_HI},    {"ERROR_FG", &win::ERROR_FG},  {"ERROR_BG", &win::ERROR_BG},
    {"NOTICE_FG", &win::NOTICE_FG}, {"NOTICE_BG", &win::NOTICE_BG}, {"MESSAGE_FG", &win::MESSAGE_FG},
    {"MESSAGE_BG", &win::MESSAGE_BG}};

// A colour read from a file may be anything; its name is written back only when it has one.
const char* name_of(int colour) { return colour >= 0 && colour < 16 ? colorstr[colour] : colorstr[0]; }

// Wraps to 0 past `last`, and also brings an out-of-range value from elsewhere back into range:
// with last 7, 6 becomes 7, while 7, 12 and -1 all become 0.
void step(int& colour, int last) { colour = (colour + 1 > last || colour < 0) ? 0 : colour + 1; }

// Part of the editor window, cleared in `fg` on `bg`, with `text` at column 2 of its first row.
void sample(int left, int top, int right, int bottom, int fg, int bg, const char* text) {
  win::w_resize(left, top, right, bottom);
  win::winattr(pair_attr(fg, bg));
  win::winclrscr();
  win::winxy(2, 1);
  win::wputs(text);
  win::w_restore();
}

// A box sample with its name reversed at column 5, row 2.
void box_sample(int left, int right, int fg, int bg, const char* name) {
  win::w_resize(left, 13, right, 15);
  win::winattr(pair_attr(fg, bg));
  win::winclrscr();
  win::winxy(5, 2);
  // Swapping the pair after the clear reverses only the name; the rest of the box keeps the normal
  // colours.
  win::winattr(pair_attr(bg, fg));
  win::wputs(name);
  win::w_restore();
}

}  // namespace

void colors_reset() {
  STATUS_FG = win::WHITE, STATUS_BG = win::RED;
  RCV_FG = win::WHITE, RCV_BG = win::BLUE;
  XMT_FG = win::BLUE, XMT_BG = win::LIGHTGRAY;
  VIEW_FG = win::YELLOW, VIEW_BG = win::BLACK;
  win::MENU_FG = win::WHITE, win::MENU_BG = win::BLACK;
  win::POP_FG = win::YELLOW, win::POP_BG = win::BLACK, win::POP_HI = win::GREEN;
  win::ERROR_FG = win::RED, win::ERROR_BG = win::WHITE;
  win::NOTICE_FG = win::YELLOW, win::NOTICE_BG = win::BLACK;
  win::MESSAGE_FG = win::YELLOW, win::MESSAGE_BG = win::BLACK;
}

// The name must contain the whole of `text`, in upper case, so a trailing blank or newline
// prevents a match. A fragment takes the lowest index: GREY gives 7 (LIGHTGREY), not 8.
int findcolor(const char* text) {
  for (int k = 0; k < 16; ++k)
    if (std::strstr(colorstr[k], text)) return k;
  return 16;
}

int LoadColor(const char* line) {
  const size_t len = std::strlen(line);
  for (const ColorKey& k : kKeys) {
    // Only at the start of its line, as the settings are: the name is read from just after the
    // key and its '='.
    const size_t at = std::strlen(k.key) + 1;
    // No key is the beginning of another, so the first match is the only one and the table's order
    // cannot change the result.
    if (std::strncmp(line, k.key, at - 1) != 0) continue;
    // For RCV_FG=RED, at is 7 and the name starts at line + 7. A line that ends right after its
    // key has len 6, and the test keeps the pointer from passing the terminating NUL.
    const int colour = findcolor(at <= len ? line + at : "");
    if (colour < 16) *k.value = colour;
    return 0;
  }
  return 0;
}

int SaveColors(std::FILE* f) {
  for (const ColorKey& k : kKeys) std::fprintf(f, "%s=%s\n", k.key, name_of(*k.value));
  return 0;
}

void rcolors() { sample(5, 2, 40, 7, RCV_FG, RCV_BG, "receive colors"); }
void scolors() { sample(5, 8, 40, 8, STATUS_FG, STATUS_BG, "status colors"); }
void xcolors() { sample(5, 9, 40, 11, XMT_FG, XMT_BG, "transmit colors"); }
void vcolors() { sample(50, 9, 75, 12, VIEW_FG, VIEW_BG, "View Receive Buffer"); }
void notecolors() { box_sample(20, 35, win::NOTICE_FG, win::NOTICE_BG, "NOTICE"); }
void messcolors() { box_sample(45, 60, win::MESSAGE_FG, win::MESSAGE_BG, "MESSAGE"); }

void mcolors() {
  using win::MENU_BG;
  using win::MENU_FG;
  using win::POP_BG;
  using win::POP_FG;
  win::w_resize(50, 2, 70, 2);
  win::winattr(pair_attr(MENU_FG, MENU_BG));
  win::winclrscr();
  win::winxy(2, 1);
  win::winattr(pair_attr(MENU_BG, MENU_FG));
  win::wputs("Menu");
  win::winattr(pair_attr(MENU_FG, MENU_BG));
  win::wputs("   Menu2");
  win::w_restore();

  win::w_resize(50, 3, 58, 8);
  win::winattr(pair_attr(POP_FG, POP_BG));
  win::winclrscr();
  win::winxy(2, 1);
  win::wputs("Popup");
  // Goes back over the first letter of Popup to repaint it in the highlight colour, which is why
  // the word is written first.
  win::winxy(2, 1);
  win::winattr(pair_attr(win::POP_HI, POP_BG));
  win::wputs("P");
  win::winxy(2, 2);
  win::winattr(pair_attr(POP_BG, POP_FG));
  win::wputs("Selected");
  win::w_restore();
}

// This legend is plain text, separate from the key table in ModifyColors; a key changed there must
// be changed here too.
void queryscreen() {
  win::winattr(pair_attr(win::LIGHTGRAY, win::BLACK));
  win::winxy(4, 19);
  win::wputs("     RCV    XMT   STATUS  VIEW   MENU     POPUP   HILIT  MESSAGE   NOTICE");
  win::winxy(4, 21);
  win::wputs("fore  F1     F3     F5     F7     F9     shf_F9    cF9    shf_F1   shf_F3");
  win::winxy(4, 22);
  win::wputs("back  F2     F4     F6     F8     F10    shf_F10          shf_F2   shf_F4");
  win::winxy(33, 24);
  win::wputs("<ESC> to exit");
}

int ModifyColors() {
  clockoff();
  win::open_win(1, 1, 80, 25, win::LIGHTGRAY, win::BLACK, 0, "", 0);
  rcolors();
  scolors();
  xcolors();
  mcolors();
  vcolors();
  notecolors();
  messcolors();
  queryscreen();

  struct Step {
    int key;
    int* colour;
    int last;
    void (*redraw)();
  };
  // Foregrounds step through 0-15 and backgrounds through 0-7. Each entry names the painter whose
  // sample uses its colour, so only that sample is redrawn.
  const Step steps[] = {
      {0x3B00, &RCV_FG, 15, rcolors},          {0x3C00, &RCV_BG, 7, rcolors},
      {0x3D00, &XMT_FG, 15, xcolors},          {0x3E00, &XMT_BG, 7, xcolors},
      {0x3F00, &STATUS_FG, 15, scolors},       {0x4000, &STATUS_BG, 7, scolors},
      {0x4100, &VIEW_FG, 15, vcolors},         {0x4200, &VIEW_BG, 7, vcolors},
      {0x4300, &win::MENU_FG, 15, mcolors},    {0x4400, &win::MENU_BG, 7, mcolors},
      {0x5400, &win::MESSAGE_FG, 15, messcolors}, {0x5500, &win::MESSAGE_BG, 7, messcolors},
      {0x5600, &win::NOTICE_FG, 15, notecolors},  {0x5700, &win::NOTICE_BG, 7, notecolors},
      {0x5C00, &win::POP_FG, 15, mcolors},     {0x5D00, &win::POP_BG, 7, mcolors},
      {0x6600, &win::POP_HI, 15, mcolors}};
  for (;;) {
    const int key = win::wgetch();
    // Function keys arrive with a zero low byte and their code in the high byte, so this test
    // matches only Esc, while the table compares the whole value.
    if ((key & 0xFF) == 27) break;
    for (const Step& s : steps) {
      if (s.key != key) continue;
      // The live variable changes at once, so leaving with Esc keeps every step made; there is no
      // copy to go back to.
      step(*s.colour, s.last);
      s.redraw();
    }
  }
  win::close_win();
  // Only requests the recolouring, which has to wait until the menu has closed and the whole
  // screen is visible.
  colorsflag = 1;
  clockon();
  return 0;
}

int update_colors() {
  // In place, cell by cell: no screen-sized work area is needed, so there is nothing to run out of.
  struct Area {
    int top, bottom, attr;
  };
  const Area areas[] = {{kMenuRow, kMenuRow, pair_attr(win::MENU_FG, win::MENU_BG)},
                        {kRcvTop, kRcvBottom, pair_attr(RCV_FG, RCV_BG)},
                        {kStatusRow, kStatusRow, pair_attr(STATUS_FG, STATUS_BG)},
                        {kXmtTop, win::nLines, pair_attr(XMT_FG, XMT_BG)}};
  for (const Area& a : areas) {
    for (int r = a.top; r <= a.bottom; ++r) {
      for (int c = 0; c < win::nCols; ++c) {
        // Rows count from 1 and columns here from 0: row 2, column 0 is cell 80.
        const unsigned at = unsigned((r - 1) * win::nCols + c);
        // The low byte of a cell is its character and is kept; the high byte is replaced by the
        // area's attribute. The shift binds tighter than the OR.
        pc::vram::put(at, uint16_t((pc::vram::get(at) & 0x00FF) | a.attr << 8));
      }
    }
  }
  colorsflag = 0;
  return 1;
}

}  // namespace term
