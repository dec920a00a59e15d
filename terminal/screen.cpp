// COMMON's screen: four fixed areas, the receive display, the transmit echo and its ring.
#include "terminal/screen.h"

#include <cstring>

#include "pc/bios.h"
#include "pc/machine.h"
#include "terminal/colors.h"
#include "terminal/common_flags.h"
#include "terminal/files.h"
#include "terminal/profile.h"
#include "terminal/scrollbuf.h"
#include "terminal/status_clock.h"
#include "window/window.h"

namespace term {

using win::nCols;
using win::nLines;

int in_col = 1, in_row = kRcvBottom;
int kbd_col = 1, kbd_row = nLines;
int shwrow = 0, shwcol = 0, is_cleared = 1;
int inrow = 0, incol = 0, outrow = 0, outcol = 0;

namespace {

int current_attr() { return win::win[win::hFocus < 0 ? 0 : win::hFocus].attribute; }

// Straight into video memory: the echo and the receive display draw the character itself,
// control characters as their glyphs, as the screen memory holds them.
void put_glyph(int col, int row, int ch, int attr) {
  // Positions are 1-based and anything off the screen is dropped. With 80 columns, 'A' in
  // attribute 7 at column 3 of row 2 becomes word 0x0741 at cell 82.
  if (col < 1 || col > nCols || row < 1 || row > nLines) return;
  pc::vram::put(unsigned((row - 1) * nCols + (col - 1)), uint16_t(uint8_t(ch) | (attr & 0xFF) << 8));
}

// Outside the ring this reads as NUL, which callers take as the end of a row.
char cell(int row, int col) {
  if (row < 0 || row >= kMaxEchoRows || col < 0 || col >= kEchoCols) return 0;
  return xbuff[row][col].load(std::memory_order_relaxed);
}

void set_cell(int row, int col, char c) {
  if (row < 0 || row >= kMaxEchoRows || col < 0 || col >= kEchoCols) return;
  xbuff[row][col].store(c, std::memory_order_relaxed);
}

// At least 1, so that wrap_row never divides by zero.
int rows() { return xbuff_rows > 0 ? xbuff_rows : 1; }
// The second modulo is for negative rows: with 20 rows, -1 % 20 is -1, and adding 20 gives 19.
int wrap_row(int r) { return ((r % rows()) + rows()) % rows(); }

// The ring moves to the start of its next row.
void next_ring_row() {
  int16_t r = int16_t(wrap_row(xinrow + 1));
  xinrow = r;
  xincol = 0;
  set_cell(r, 0, 0);
}

// The NUL after the new character ends the row for ring_row_len, even where an earlier lap of the
// ring left text behind.
void store_typed(char c) {
  int16_t col = xincol;
  set_cell(xinrow, col, c);
  set_cell(xinrow, col + 1, 0);
  xincol = int16_t(col + 1);
}

// Bit 0x2000 of the BIOS cursor shape is its "invisible" bit.
bool cursor_hidden() { return (pc::bios::get_cursor().type & 0x2000) != 0; }

}  // namespace

void screen_reset() {
  in_col = 1;
  in_row = kRcvBottom;
  kbd_col = 1;
  kbd_row = nLines;
  shwrow = shwcol = 0;
  is_cleared = 1;
  inrow = incol = outrow = outcol = 0;
}

int ring_row_len(int row) {
  int n = 0;
  while (n < kEchoCols - 1 && cell(row, n) != 0) ++n;
  return n;
}

void status_text(int col, const char* text) {
  const int attr = pair_attr(STATUS_FG, STATUS_BG);
  for (int k = 0; text[k]; ++k) put_glyph(col + k, kStatusRow, uint8_t(text[k]), attr);
}

int InitScreen() {
  win::open_win(1, 1, 0, 0, win::LIGHTGRAY, win::BLACK, 0, "", 0);
  ClearScreen();
  DispMenu(profile.mn);
  call_DispStatus();
  initxbuff();
  // Last, so that the clock digits are copied onto the status line only after its template is
  // drawn.
  clockon();
  return 1;
}

int ClearScreen() {
  ClrRcvWindow();
  ClrStatusLine();
  ClrXmtWindow();
  return 1;
}

int ClrRcvWindow() {
  // The line on screen ends here, also in the scroll-back buffer and the open files.
  RcvColors();
  // Needs the receive colours set just above, and must come before the area is blanked and the
  // position reset, since it moves both.
  DisplayInput(13);
  win::dos_scroll(kRcvTop, 1, kRcvBottom, nCols, 0, 6, pair_attr(RCV_FG, RCV_BG));
  in_col = 1;
  in_row = kRcvBottom;
  clrrcvflag = 0;
  return 1;
}

int ClrStatusLine() {
  if (profile.divider) status_text(1, profile.divider);
  return 1;
}

int ClrXmtWindow() {
  // Drops the unsent characters before the ring that echoes them is started afresh.
  call_ClearXmtBuffer();
  XmtColors();
  win::dos_scroll(kXmtTop, 1, nLines, nCols, 0, 6, pair_attr(XMT_FG, XMT_BG));
  kbd_col = 1;
  kbd_row = nLines;
  win::winxy(kbd_col, kbd_row);
  clrxmtflag = 0;
  initxbuff();
  return 1;
}

int ClearRcv() {
  clrrcvflag = 1;
  return 1;
}

int ClearXmt() {
  clrxmtflag = 1;
  return 1;
}

int ClearBoth() {
  clrrcvflag = 1;
  clrxmtflag = 1;
  return 1;
}

int DispMenu(const win::MENU* menu) {
  const int keep = current_attr();
  // The window shrinks to the menu row for a moment, so the clear below touches that row alone. A
  // null menu leaves it blank.
  win::w_resize(1, kMenuRow, nCols, kMenuRow);
  win::winattr(pair_attr(win::MENU_FG, win::MENU_BG));
  win::winclrscr();
  for (int k = 0; menu && menu[k].mname; ++k) {
    win::wputs(menu[k].mname);
    win::wputs("  ");
  }
  win::w_restore();
  win::winattr(keep);
  return 1;
}

int StatusColors() {
  win::winattr(pair_attr(STATUS_FG, STATUS_BG));
  return 1;
}

// DisplayInput draws in the window's current attribute, so these colours have to be set before it
// is called.
int RcvColors() {
  win::winattr(pair_attr(RCV_FG, RCV_BG));
  return 1;
}

int XmtColors() {
  win::winattr(pair_attr(XMT_FG, XMT_BG));
  return 1;
}

int DisplayInput(int ch) {
  ch &= 0xFF;
  if (ch == 10 || ch == 7) return 1;
  win::cursoroff();
  const bool printable = ch >= 32 && ch <= 126;
  if (printable) {
    put_glyph(in_col, in_row, ch, current_attr());
    AddBuffr(ch);
    ++in_col;
    // The files break a long line where the screen does, after its 80th character.
    received_to_files(ch);
  }
  // A line ends at Enter or once the last column is filled. On row 16 the row becomes 17, the
  // status line, so it is set back to 16 and the area scrolls up instead.
  if (in_col > nCols || ch == 13) {
    ++in_row;
    in_col = 1;
    AddBuffr(13);
    line_end_to_files();
  }
  if (in_row >= kStatusRow) {
    in_row = kRcvBottom;
    win::winscroll(kRcvTop, 1, kRcvBottom, nCols, 1, current_attr() & 0x0F, 0);
    win::winxy(in_col, in_row);
    win::winclreol();
  }
  if (!printable) received_to_files(ch);
  win::cursoron();
  return 1;
}

// Echoes one typed character on screen and in the ring together: each screen row scrolled matches
// one ring row, which is what lets ShowChar find a cell again.
int DisplayKbdChar(int ch) {
  ch &= 0xFF;
  const int fg = current_attr() & 0x0F;
  if (ch == 13) {
    put_glyph(kbd_col, kbd_row, kEndMark, current_attr());
    win::winscroll(kXmtTop, 1, kbd_row, nCols, 1, fg, 0);
    kbd_col = 1;
    store_typed(kEndMark);
    next_ring_row();
  } else if (ch == 8) {
    if (kbd_col <= 1) {
      // Backspace in column 1 reopens the previous ring row, and its last character, perhaps the
      // end mark, is then erased below. With 20 rows, xinrow 3 and kbd_row 25, prev is 2 and row
      // 18 is refilled from ring row wrap_row(-5) = 15.
      const int prev = wrap_row(xinrow - 1);
      const int len = ring_row_len(prev);
      // Nothing before the cursor (just after a start or a clear): nothing to take back.
      if (len == 0) return 1;
      win::winscroll(kXmtTop, 1, kbd_row, nCols, -1, fg, 0);
      // The row that belongs on row 18 once the previous row is the cursor row again.
      const int top_row = wrap_row(prev - kbd_row + kXmtTop);
      for (int c = 0; c < kEchoCols - 1 && cell(top_row, c); ++c)
        put_glyph(c + 1, kXmtTop, uint8_t(cell(top_row, c)), current_attr());
      xinrow = int16_t(prev);
      kbd_col = len;
      xincol = int16_t(len);
    } else {
      --kbd_col;
    }
    xincol = int16_t(xincol - 1);
    put_glyph(kbd_col, kbd_row, ' ', current_attr());
    set_cell(xinrow, xincol, 0);
  } else {
    put_glyph(kbd_col, kbd_row, ch, current_attr());
    store_typed(char(ch));
    ++kbd_col;
    if (kbd_col > nCols) {
      kbd_col = 1;
      win::winscroll(kXmtTop, 1, nLines, nCols, 1, fg, 0);
      next_ring_row();
    }
  }
  if (profile.sent_follows_echo) {
    // Row and column are copied as one step, so that an interrupt handler cannot meet a new row
    // with an old column.
    pc::InterruptsOff off;
    xoutrow = xinrow.load();
    xoutcol = xincol.load();
  }
  win::winxy(kbd_col, kbd_row);
  return 1;
}

// Finds the screen row by counting back from the typed row, so inrow must be current. With 20
// rows, kbd_row 25, inrow 2 and row 19, it gives 25 + 17 - 20 = 22. Cells that have scrolled up to
// the status line or beyond are skipped.
int ShowChar(int highlight, int row, int col) {
  int disp = kbd_row + row - inrow;
  if (row > inrow) disp -= rows();
  const char c = cell(row, col);
  if (disp <= kStatusRow || c == 0 || col < 0 || col >= nCols) return 1;
  const int attr = highlight ? pair_attr(XMT_BG, XMT_FG) : pair_attr(XMT_FG, XMT_BG);
  // The cursor is turned back on only if it was visible before.
  const bool hidden = cursor_hidden();
  win::cursoroff();
  put_glyph(col + 1, disp, uint8_t(c), attr);
  if (!hidden) win::cursoron();
  return 1;
}

// Moves the highlight to the character just before the sent position, or removes it when the sent
// position has caught up with the typed one.
int ShowXmtChar() {
  {
    pc::InterruptsOff off;
    inrow = xinrow;
    incol = xincol;
    outrow = xoutrow;
    outcol = xoutcol;
  }
  if (outrow == inrow && outcol == incol) {
    if (!is_cleared) {
      ShowChar(0, shwrow, shwcol);
      is_cleared = 1;
    }
    return 1;
  }
  int trow = outrow, tcol = outcol - 1;
  if (outcol == 0) {
    // The last character of the previous row, not the NUL after it.
    trow = wrap_row(outrow - 1);
    tcol = ring_row_len(trow) - 1;
  }
  // The highlight is already there, so nothing is redrawn.
  if (!is_cleared && trow == shwrow && tcol == shwcol) return 1;
  if (!is_cleared) ShowChar(0, shwrow, shwcol);
  if (tcol < 0) {
    is_cleared = 1;
    return 1;
  }
  ShowChar(1, trow, tcol);
  shwrow = trow;
  shwcol = tcol;
  is_cleared = 0;
  return 1;
}

int initxbuff() {
  // A profile without a row count keeps the present ring size.
  echo_ring_reset(profile.echo_rows > 0 ? profile.echo_rows : xbuff_rows);
  shwrow = shwcol = 0;
  is_cleared = 1;
  return 1;
}

// Gives up what is echoed but unsent by moving the sent position up to the typed one. The text
// stays on screen, without its highlight.
int clrxbuff() {
  if (!is_cleared) {
    {
      pc::InterruptsOff off;
      // ShowChar counts from inrow, which may be older than the last typed row.
      inrow = xinrow;
    }
    ShowChar(0, shwrow, shwcol);
    is_cleared = 1;
  }
  pc::InterruptsOff off;
  xoutrow = xinrow.load();
  xoutcol = xincol.load();
  set_cell(xinrow, xincol, 0);
  return 1;
}

// Time goes on being counted while the digits are not drawn. This is a plain flag, not a counter,
// so one clockon ends any number of clockoff calls.
int clockoff() {
  clock_off = 1;
  return 1;
}

int clockon() {
  clock_off = 0;
  return 1;
}

}  // namespace term
