// The terminal screen both terminals share: the menu row (1), the receive area (2-16), the
// status line (17) and the transmit area (18-25); the display of received characters, the echo
// of transmitted ones in a ring of transmit-area rows with the character being sent highlighted,
// the deferred clearing of areas, and the clock switch.
#pragma once

#include "terminal/echo_ring.h"
#include "window/popmenu.h"

namespace term {

constexpr int kMenuRow = 1;
constexpr int kRcvTop = 2, kRcvBottom = 16;
constexpr int kStatusRow = 17;
constexpr int kXmtTop = 18;
constexpr char kEndMark = 31;  // kept as the last character of a ring row ended with Enter
constexpr unsigned char kRule = 0xC4;

// Where the next received character is drawn, and where the next echoed character is drawn.
extern int in_col, in_row;
extern int kbd_col, kbd_row;
// The highlighted ring cell (is_cleared 1: none), and the snapshot ShowXmtChar works on.
extern int shwrow, shwcol, is_cleared;
extern int inrow, incol, outrow, outcol;

int InitScreen();
int ClearScreen();
int ClrRcvWindow();
int ClrStatusLine();
int ClrXmtWindow();
// Menu actions: they only set the deferred flags; return 1.
int ClearRcv();
int ClearXmt();
int ClearBoth();
int DispMenu(const win::MENU* menu);
int StatusColors();
int RcvColors();
int XmtColors();
int DisplayInput(int ch);
int DisplayKbdChar(int ch);
int ShowChar(int highlight, int row, int col);
int ShowXmtChar();
int initxbuff();
int clrxbuff();
int clockoff();
int clockon();

// The attribute of a colour pair: background * 16 + foreground, 7 bits.
inline int pair_attr(int fg, int bg) { return (bg * 16 + fg) & 0x7F; }
// Writes `text` straight into row 17 from `col` in the status colours (the status marks).
void status_text(int col, const char* text);
// Length of the text in ring row `row`.
int ring_row_len(int row);

void screen_reset();

}  // namespace term
