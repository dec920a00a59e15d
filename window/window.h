// WINDOW: the text-window library's core. A stack of up to 16 windows on the 80 x 25 text
// screen, output and input in the top window, text helpers and one-line message boxes.
//
// Conventions every caller relies on:
// - Only the top window (`win[hFocus]`) is ever written to. Every output, input and colour
//   routine below works on it.
// - Coordinates are 1-based window coordinates (column 1, row 1 = top-left inner cell of the
//   top window), except for open_win, movetext and w_resize, which take screen coordinates.
// - Attributes are one byte: background * 16 + foreground. Colours are 0..15, BLACK..WHITE.
// - Key codes are 16-bit: the character code of an ordinary key, or the BIOS scan code << 8
//   for an extended key (Up 4800h, F1 3B00h, Ctrl-End 7500h ...).
// - Failures of the library itself (no memory for a saved screen, a menu too long) end the
//   program through winPanic, which shows a short code text and exits with code 0.
// - A program calls win::reset() when it starts, so no state survives from an earlier run.
#pragma once

#include <cstdint>

namespace win {

// The screen size is fixed; the hardware is never asked.
inline constexpr int nLines = 25;
inline constexpr int nCols = 80;

// The sixteen text-mode colours in attribute order.
enum Colour : int {
  BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHTGRAY,
  DARKGRAY, LIGHTBLUE, LIGHTGREEN, LIGHTCYAN, LIGHTRED, LIGHTMAGENTA, YELLOW, WHITE
};

// One open window. The fields are those the library keeps; callers read them (getwininfo)
// but change them only through the routines below.
struct win_info {
  uint8_t winleft, wintop, winright, winbottom;  // inner rectangle, screen coordinates
  uint8_t attribute;                             // current text attribute
  uint8_t normattr;                              // copied from win[0] at opening; unused
  uint8_t currmode;                              // copied from win[0] at opening; unused
  uint8_t screenheight, screenwidth;             // inner size in rows and columns
  uint8_t curx, cury;        // window cursor; curx may be screenwidth + 1 after the last column
  uint8_t savex, savey;      // screen cursor (column, row) when the window was opened
  int frame;                 // 0 none, 1 single line, any other positive value double line
  int shadow;                // 0 none, 1 solid, any other positive value see-through
  uint16_t* wsave;           // saved screen cells under the window, frame and shadow, by rows
  int imglen;                // width in cells of the saved rectangle
};

// ---- Module state ---------------------------------------------------------------------------
inline constexpr int kMaxWindows = 16;
extern win_info win[kMaxWindows];
extern int hFocus;          // index of the top window, -1 when none is open
extern int VideoNotTested;  // 1 until initvideo has run

// Colours of the message boxes, set by the programs from their colour settings.
extern int ERROR_FG, ERROR_BG, MESSAGE_FG, MESSAGE_BG, NOTICE_FG, NOTICE_BG;

// The key that ended the last wgets: 13 (Enter) or 27 (Esc).
extern int wgets_returnkey;

// Bounds saved by w_resize (one level, shared by all windows).
extern int w_resize_left, w_resize_top, w_resize_right, w_resize_bottom, w_resize_width,
    w_resize_height;

// Puts the whole library (this module, POPUP, POPMENU, MSFILES, VIEWWIN) back to its start
// state: no window open, initial colours, no file lists. Saved-screen blocks still held from an
// earlier run are released. Every program calls it first.
void reset();

// ---- Video set-up and window stack -----------------------------------------------------------

// Makes win[0] describe the whole screen (cursor fields from the screen cursor).
void initvideo();

// Opens a window over the inner rectangle left..right x top..bottom (screen coordinates) in
// `fg` on `bg`, with a frame (0 none, 1 single, other double), a title centred in the top frame
// line (drawn only when it fits), and a shadow (0 none, 1 solid, other see-through). A right or
// bottom of 0 means the screen edge less the frame and shadow. The frame is dropped when it
// would not fit with its shadow, the shadow when it would leave the screen; bounds are clamped
// to the screen. Saves what it covers, clears it and returns the new top index; when 16
// windows are open nothing happens and 15 is returned.
int open_win(int left, int top, int right, int bottom, int fg, int bg, int frame,
             const char* title, int shadow);
// Puts back what the top window covered and pops it; the cursor returns to where it was when
// the window opened. The attribute is not set back. Nothing happens when no window is open.
void close_win();
void close_all_win();
// Clears the top window and draws its frame, title and shadow.
void clear_win(const char* title);
// Draws the top window's shadow (`frame` tells whether the window is framed).
void wPutShadow(int frame, int shadow);
// Fatal end of the library: closes every window, writes `text` and "\n\nPress any key to exit"
// to standard output, waits for a key, exits with code 0.
[[noreturn]] void winPanic(const char* text);
// Closes all windows but the bottom one, writes "Critical Error - <text>", exits with code 0.
[[noreturn]] void critical_error(const char* text);
void getwininfo(win_info* record);
int wGetFocus();
int windw(int left, int top, int right, int bottom);

// ---- Colours and cursor ---------------------------------------------------------------------
void wincolor(int fg);        // foreground of the top window; the console attribute follows
void winbackground(int bg);   // background (0..7; also clears the blink bit)
void winattr(int attr);       // the whole attribute byte
// Window cursor to x, y, clamped to the window's size (no lower bound).
void winxy(int x, int y);
int win_x();
int win_y();
void cursoron();
void cursoroff();

// ---- Output ---------------------------------------------------------------------------------
// One character at the window cursor. Output past the right edge is dropped (line feeds and
// backspaces too) until the cursor is moved. '\n' goes to column 1 of the next row; on the
// last row rows 3..last move up one and the last row is cleared (row 1 stays). BEL rings; a
// backspace wipes the cell to the left; tab and CR write nothing but advance the cursor.
void wputchar(int ch);
// The console half of wputchar: writes at the hardware cursor, window cursor untouched
// (backspace excepted).
void wputch(int ch);
// Gives the cell under the hardware cursor the attribute `attr`, keeping its character.
void wputattr(int attr);
// `text` at the cursor, clipped at the right edge. Null or empty writes nothing.
void wputs(const char* text);
// Formatted output (at most 79 characters) through wputs. Named with a trailing underscore
// because the standard library has a wprintf.
void wprintf_(const char* format, ...) __attribute__((format(printf, 1, 2)));
// `text` centred on `row` of the top window.
void wcenter(int row, const char* text);
// `n` times `ch` from x, y, unclipped; the window cursor does not move.
void winfill(int x, int y, int n, int ch);

// ---- Clearing and scrolling -----------------------------------------------------------------
// BIOS scroll (function 6 up, 7 down; lines 0 clears) of a 1-based screen rectangle.
void dos_scroll(int top, int left, int bottom, int right, int lines, int function, int attr);
void winclrscr();   // the whole window in its attribute, cursor to 1,1
void winclreol();   // from the cursor to the right edge, cursor unchanged
// Scrolls rows top..bottom, columns left..right of the window by n rows (up when n > 0,
// down when n < 0); the freed rows are blanked in `fg` on the window's background. A scroll by
// as many rows as the region has (or more) clears it. `bg` has no effect.
void winscroll(int top, int left, int bottom, int right, int n, int fg, int bg);
// Copies a screen rectangle so that its top-left corner lands at column x, row y. Returns 1.
int movetext(int left, int top, int right, int bottom, int x, int y);

// ---- Temporary rectangle --------------------------------------------------------------------
// Sets the top window's bounds to a screen rectangle (not clamped), saving the old ones; the
// cursor fields are untouched, so callers place the cursor before writing. One level only.
void w_resize(int left, int top, int right, int bottom);
void w_restore();

// ---- Input ----------------------------------------------------------------------------------
// Waits (idling) for a key; returns its character code, or the key word of an extended key.
int wgetch();
int winkeypress();   // non-zero when a key is waiting (it is not taken)
int wgetche();       // wgetch, echoing the low byte
// Line input of at most `n` characters at the cursor (buffer holds n + 1). The first key other
// than Enter wipes n cells of the field. Backspace edits; 20h..7Fh are taken; other keys and
// a full field beep. Enter or Esc ends it (wgets_returnkey); what was typed stays in either
// case. Enter as the very first key gives the empty text and leaves the field as shown.
char* wgets(char* buffer, int n);
// Reads a line of at most 200 characters and converts it with `format`: -1 for an empty line,
// else the number of fields stored. Trailing underscore: the standard library has a wscanf.
int wscanf_(const char* format, ...) __attribute__((format(scanf, 1, 2)));

// ---- Text helpers (NUL-terminated texts) ---------------------------------------------------
char* strupr(char* text);   // ASCII letters only, in place
char* strlwr(char* text);
// First place in `text` where `pattern` occurs, ignoring bit 5 of every character (so letters
// match in either case). Both empty: text. Null when not found.
char* winstristr(const char* text, const char* pattern);
int winstricmp(const char* a, const char* b);
int lexicmp(const char* a, const char* b);
int strccmp(const char* a, const char* b);   // 0 when b is a prefix of a
char* winstrstr(const char* text, const char* pattern);
char* winstrset(char* text, int ch);
// `value` (32 bits) in `radix` (2..16) into `buffer` (34 bytes are enough); a negative
// value gets a leading '-'. Another radix gives the empty text.
char* ltoa(int32_t value, char* buffer, int radix);

// ---- Message boxes --------------------------------------------------------------------------
// A one-line box centred on row 12 in `fg` on `bg`, single frame and see-through shadow (for
// texts of up to 75 characters). type 1 waits for any key, type 2 asks "(Y/N) ..." and waits
// for y, Y, n or N, any other type shows the box and closes it at once. A red background
// beeps. Returns 1 when a key was read and it was y or Y, else 0.
int post_message(const char* text, int fg, int bg, int type);
int notice(const char* text);          // NOTICE colours, any key
int error_message(const char* text);   // ERROR colours, any key
int yesno(const char* text);           // MESSAGE colours; 1 yes, 0 no
// The text in a box in the ERROR colours for `interval` seconds (on the calendar clock).
void timed_message(const char* text, int interval);
void win_delay(int interval);

}  // namespace win
