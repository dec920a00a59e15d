// WINDOW: window stack, output and input in the top window, text helpers, message boxes.
//
// The library keeps its own console rather than pc/con's window (only the bell is taken from
// there): characters at a hardware cursor in a console attribute, rectangles of cells, a clear.
// It owns that attribute and its copy of the cursor; video memory and the BIOS cursor are the
// PC's, so the copy yields to the BIOS cursor when someone else moved it. It writes straight
// into video memory and clips every cell to the screen, because the library's arithmetic can
// reach past the edges (a cursor one column right of a window at column 80, a window clamped
// to the screen edge).
#include "window/window.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/bios.h"
#include "pc/con.h"
#include "pc/dos.h"
#include "pc/heap.h"
#include "pc/machine.h"
#include "window/internal.h"

namespace win {

win_info win[kMaxWindows];
int hFocus = -1;
int VideoNotTested = 1;

int ERROR_FG = 4, ERROR_BG = 15, MESSAGE_FG = 14, MESSAGE_BG = 0, NOTICE_FG = 14, NOTICE_BG = 0;

int wgets_returnkey = 0;

int w_resize_left, w_resize_top, w_resize_right, w_resize_bottom, w_resize_width,
    w_resize_height;

namespace {

// ---- Console ------------------------------------------------------------------------------

uint8_t con_attr = 0x07;
// The hardware cursor, 1-based. It may stand one past the last column after a write there;
// the BIOS cursor shows the nearest cell. When someone else moved the BIOS cursor, theirs wins.
int hx = 1, hy = 1;

bool on_screen(int x, int y) { return x >= 1 && x <= nCols && y >= 1 && y <= nLines; }

void sync_cursor() {
  pc::bios::Cursor c = pc::bios::get_cursor();
  int bx = c.col0 + 1, by = c.row0 + 1;
  if (bx != std::clamp(hx, 1, nCols) || by != std::clamp(hy, 1, nLines)) {
    hx = bx;
    hy = by;
  }
}

void set_cursor(int x, int y) {
  hx = x;
  hy = y;
  pc::bios::set_cursor(uint8_t(std::clamp(y, 1, nLines) - 1), uint8_t(std::clamp(x, 1, nCols) - 1));
}

unsigned cell_of(int x, int y) { return unsigned((y - 1) * nCols + (x - 1)); }

uint16_t get_cell(int x, int y) {
  return on_screen(x, y) ? pc::vram::get(cell_of(x, y)) : uint16_t(0x0720);
}

void put_cell(int x, int y, uint16_t cell) {
  if (on_screen(x, y)) pc::vram::put(cell_of(x, y), cell);
}

void put_char(int x, int y, uint8_t ch, uint8_t attr) { put_cell(x, y, uint16_t(ch | attr << 8)); }

// One glyph at the hardware cursor in the console attribute; the cursor moves on.
void con_glyph(uint8_t ch) {
  sync_cursor();
  put_char(hx, hy, ch, con_attr);
  set_cursor(hx + 1, hy);
}

// The part of columns left..right on the screen: its first column and width (0: none).
int visible(int left, int right, int& first) {
  first = std::max(left, 1);
  return std::max(std::min(right, nCols) - first + 1, 0);
}

// A row at a time, as one block copy of video memory; cells off the screen read as blanks.
void get_rect(int left, int top, int right, int bottom, uint16_t* buf) {
  int first;
  const int n = visible(left, right, first), width = right - left + 1;
  if (width <= 0) return;
  for (int y = top; y <= bottom; ++y, buf += width) {
    if (y < 1 || y > nLines || n == 0) {
      std::fill(buf, buf + width, uint16_t(0x0720));
      continue;
    }
    std::fill(buf, buf + (first - left), uint16_t(0x0720));
    pc::vram::copy_out(cell_of(first, y), buf + (first - left), unsigned(n));
    std::fill(buf + (first - left) + n, buf + width, uint16_t(0x0720));
  }
}

void put_rect(int left, int top, int right, int bottom, const uint16_t* buf) {
  int first;
  const int n = visible(left, right, first), width = right - left + 1;
  if (width <= 0) return;
  for (int y = top; y <= bottom; ++y, buf += width) {
    if (y >= 1 && y <= nLines && n > 0) pc::vram::copy_in(cell_of(first, y), buf + (first - left), unsigned(n));
  }
}

// Columns left..right of row `from` copied to row `to` in one move, clipped as get_rect and
// put_rect clip: a source row off the screen reads as blanks.
void move_row(int left, int right, int from, int to) {
  int first;
  const int n = visible(left, right, first);
  if (n == 0 || to < 1 || to > nLines) return;
  if (from < 1 || from > nLines)
    pc::vram::fill(cell_of(first, to), 0x0720, unsigned(n));
  else
    pc::vram::move(cell_of(first, to), cell_of(first, from), unsigned(n));
}

void fill_row(int left, int right, int y, uint16_t cell) {
  int first;
  const int n = visible(left, right, first);
  if (n > 0 && y >= 1 && y <= nLines) pc::vram::fill(cell_of(first, y), cell, unsigned(n));
}

// ---- Window stack bookkeeping -------------------------------------------------------------

// What each slot saved, exactly as saved: the screen rectangle and the block's size. Closing
// restores this rectangle even when the caller left the window resized (w_resize).
struct Saved {
  int left, top, right, bottom;
  size_t bytes;
};
Saved saved[kMaxWindows];

win_info& top() { return win[hFocus < 0 ? 0 : hFocus]; }

void ensure_video() {
  if (VideoNotTested) initvideo();
}

int clamp_bound(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void reset() {
  for (int k = 0; k <= hFocus && k < kMaxWindows; ++k) {
    if (win[k].wsave) pc::heap::free(win[k].wsave, saved[k].bytes);
  }
  for (auto& w : win) w = win_info{};
  for (auto& s : saved) s = Saved{};
  hFocus = -1;
  VideoNotTested = 1;
  ERROR_FG = 4, ERROR_BG = 15, MESSAGE_FG = 14, MESSAGE_BG = 0, NOTICE_FG = 14, NOTICE_BG = 0;
  wgets_returnkey = 0;
  w_resize_left = w_resize_top = w_resize_right = w_resize_bottom = 0;
  w_resize_width = w_resize_height = 0;
  con_attr = 0x07;
  hx = hy = 1;
  detail::reset_popmenu();
  detail::reset_msfiles();
}

// ---- Video set-up and window stack --------------------------------------------------------

void initvideo() {
  sync_cursor();
  win_info& w = win[0];
  w.winleft = 1;
  w.wintop = 1;
  w.winright = nCols;
  w.winbottom = nLines;
  w.attribute = 0;
  w.normattr = 0;
  w.currmode = 1;
  w.screenheight = nLines;
  w.screenwidth = nCols;
  w.curx = uint8_t(hx);
  w.cury = uint8_t(hy);
  w.frame = 0;
  w.shadow = 0;
  w.wsave = nullptr;
  VideoNotTested = 0;
}

int open_win(int left, int top_, int right, int bottom, int fg, int bg, int frame,
             const char* title, int shadow) {
  ensure_video();
  if (right == 0) right = nCols - (frame ? 1 : 0) - (shadow ? 1 : 0);
  if (bottom == 0) bottom = nLines - (frame ? 1 : 0) - (shadow ? 1 : 0);
  // The tests are unsigned, so negative bounds drop the shadow and the frame.
  auto u = [](int v) { return unsigned(uint16_t(v)); };
  if (!(u(right) < unsigned(nCols) && u(bottom) < unsigned(nLines))) shadow = 0;
  if (u(top_) <= 1 || u(left) <= 1 || u(bottom) >= u(nLines - shadow) ||
      u(right) >= u(nCols - shadow))
    frame = 0;
  const int F = frame ? 1 : 0, S = shadow ? 1 : 0;

  if (hFocus >= kMaxWindows - 1) return kMaxWindows - 1;

  // Each bound is clamped against the bounds already clamped, so the rectangle is never
  // inverted and the saved block always matches what is saved.
  const int r = clamp_bound(right, 1, nCols);
  const int b = clamp_bound(bottom, 1, nLines);
  const int l = clamp_bound(left, 1, r);
  const int t = clamp_bound(top_, 1, b);
  Saved sv{l - F, t - F, r + F + S, b + F + S, 0};
  sv.bytes = size_t(sv.bottom - sv.top + 1) * size_t(sv.right - sv.left + 1) * 2;
  auto* block = static_cast<uint16_t*>(pc::heap::alloc(sv.bytes));
  if (!block) winPanic("OPENWIN_1");

  sync_cursor();
  ++hFocus;
  win_info& w = win[hFocus];
  w.savex = uint8_t(hx);
  w.savey = uint8_t(hy);
  w.winleft = uint8_t(l);
  w.wintop = uint8_t(t);
  w.winright = uint8_t(r);
  w.winbottom = uint8_t(b);
  w.screenwidth = uint8_t(r - l + 1);
  w.screenheight = uint8_t(b - t + 1);
  w.normattr = win[0].normattr;
  w.currmode = win[0].currmode;
  w.frame = frame;
  w.shadow = shadow;
  w.curx = 1;
  w.cury = 1;
  w.wsave = block;
  w.imglen = w.screenwidth + 2 * F + S;
  saved[hFocus] = sv;
  get_rect(sv.left, sv.top, sv.right, sv.bottom, block);

  wincolor(fg);
  winbackground(bg);
  if (frame) {
    bool usable = title && *title && std::strlen(title) <= w.screenwidth;
    clear_win(usable ? title : nullptr);
  } else {
    // An unframed window's shadow is saved under it but never drawn.
    winclrscr();
  }
  return hFocus;
}

void close_win() {
  if (hFocus < 0) return;
  win_info& w = win[hFocus];
  const Saved& sv = saved[hFocus];
  if (w.wsave) {
    put_rect(sv.left, sv.top, sv.right, sv.bottom, w.wsave);
    pc::heap::free(w.wsave, sv.bytes);
  }
  w.wsave = nullptr;
  if (hFocus == 0) {
    w.winleft = 1;
    w.wintop = 1;
    w.winright = nCols;
    w.winbottom = nLines;
    w.screenwidth = nCols;
    w.screenheight = nLines;
  } else {
    const win_info& below = win[hFocus - 1];
    w.winleft = below.winleft;
    w.wintop = below.wintop;
    w.winright = below.winright;
    w.winbottom = below.winbottom;
    w.screenwidth = below.screenwidth;
    w.screenheight = below.screenheight;
  }
  // The saved position is taken in the rectangle below: it is the saved screen position when
  // that window starts at 1,1 (the full-screen windows the programs keep at the bottom).
  winxy(w.savex, w.savey);
  saved[hFocus] = Saved{};
  --hFocus;
}

void close_all_win() {
  while (hFocus >= 0) close_win();
}

void clear_win(const char* title) {
  winclrscr();
  win_info& w = top();
  const int frame = w.frame, shadow = w.shadow;
  if (frame > 0) {
    static constexpr uint8_t kSingle[6] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
    static constexpr uint8_t kDouble[6] = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC};
    const uint8_t* c = frame == 1 ? kSingle : kDouble;
    const int L = w.winleft - 1, T = w.wintop - 1;
    const int W = w.screenwidth + 2, H = w.screenheight + 2;
    const uint8_t a = w.attribute;
    put_char(L, T, c[0], a);
    for (int x = 2; x < W; ++x) put_char(L + x - 1, T, c[1], a);
    put_char(L + W - 1, T, c[2], a);
    if (title && *title) {
      const int len = int(std::strlen(title));
      if (len < W - 2) {
        const int start = (W - len) / 2 + 1;
        for (int k = 0; k < len; ++k) put_char(L + start - 1 + k, T, uint8_t(title[k]), a);
      }
    }
    for (int y = 2; y < H; ++y) {
      put_char(L, T + y - 1, c[3], a);
      put_char(L + W - 1, T + y - 1, c[3], a);
    }
    put_char(L, T + H - 1, c[4], a);
    for (int x = 2; x < W; ++x) put_char(L + x - 1, T + H - 1, c[1], a);
    put_char(L + W - 1, T + H - 1, c[5], a);
  }
  if (shadow > 0) wPutShadow(frame, shadow);
  winxy(1, 1);
}

void wPutShadow(int frame, int shadow) {
  if (shadow == 0) return;
  win_info& w = top();
  const int F = frame > 0 ? 1 : 0;
  const int L = w.winleft - F, T = w.wintop - F;
  const int R = w.winright + F + 1, B = w.winbottom + F + 1;
  auto shade = [&](int x, int y) {
    if (shadow == 1)
      put_char(x, y, ' ', 0x0F);
    else
      put_cell(x, y, uint16_t((get_cell(x, y) & 0x00FF) | 0x0700));
  };
  for (int y = T + 1; y <= B; ++y) shade(R, y);
  for (int x = L + 1; x < R; ++x) shade(x, B);
  con_attr = w.attribute;
}

void winPanic(const char* text) {
  close_all_win();
  pc::dos::write_stdout(text ? text : "");
  pc::dos::write_stdout("\n\nPress any key to exit");
  wgetch();
  pc::exit(0);
}

void critical_error(const char* text) {
  while (hFocus > 0) close_win();
  std::string line = "Critical Error - ";
  line += text ? text : "";
  pc::dos::write_stdout(line);
  pc::exit(0);
}

void getwininfo(win_info* record) {
  ensure_video();
  if (record) *record = top();
}

int wGetFocus() { return hFocus; }

int windw(int left, int top_, int right, int bottom) {
  if (VideoNotTested) {
    initvideo();
    return open_win(left, top_, right, bottom, 15, 0, 0, nullptr, 0);
  }
  win_info& w = top();
  w.winleft = uint8_t(left);
  w.wintop = uint8_t(top_);
  w.winright = uint8_t(right);
  w.winbottom = uint8_t(bottom);
  return bottom;
}

// ---- Colours and cursor -------------------------------------------------------------------

void wincolor(int fg) {
  ensure_video();
  win_info& w = top();
  w.attribute = uint8_t((w.attribute & 0xF0) | (fg & 0x0F));
  con_attr = w.attribute;
}

void winbackground(int bg) {
  win_info& w = top();
  w.attribute = uint8_t((w.attribute & 0x0F) | ((bg & 7) << 4));
  con_attr = w.attribute;
}

void winattr(int attr) {
  win_info& w = top();
  w.attribute = uint8_t(attr);
  con_attr = w.attribute;
}

void winxy(int x, int y) {
  ensure_video();
  win_info& w = top();
  w.curx = uint8_t(x > w.screenwidth ? w.screenwidth : x);
  w.cury = uint8_t(y > w.screenheight ? w.screenheight : y);
  set_cursor(w.winleft + w.curx - 1, w.wintop + w.cury - 1);
}

int win_x() { return top().curx; }
int win_y() { return top().cury; }

void cursoron() {
  uint16_t type = pc::bios::get_cursor().type;
  pc::bios::set_cursor_type(uint16_t(type & ~0x2000));
}

void cursoroff() {
  uint16_t type = pc::bios::get_cursor().type;
  pc::bios::set_cursor_type(uint16_t(type | 0x2000));
}

// ---- Output -------------------------------------------------------------------------------

void wputch(int ch) {
  const uint8_t c = uint8_t(ch);
  switch (c) {
    case 7:
      pc::con::bell();
      return;
    case 8: {
      win_info& w = top();
      if (w.curx >= 2) {
        --w.curx;
        sync_cursor();
        set_cursor(hx - 1, hy);
        put_char(hx, hy, ' ', con_attr);
      }
      return;
    }
    case 9:
    case 13:
      return;
    default:
      con_glyph(c);
  }
}

void wputchar(int ch) {
  ensure_video();
  win_info& w = top();
  const uint8_t c = uint8_t(ch);
  if (c == 7) {
    pc::con::bell();
    return;
  }
  if (w.curx > w.screenwidth) return;
  if (c == '\n') {
    w.curx = 1;
    w.cury = uint8_t(w.cury + 1);
    if (w.cury > w.screenheight) {
      winscroll(2, 1, w.screenheight, w.screenwidth, 1, w.attribute, 0);
      w.cury = w.screenheight;
    }
    winxy(w.curx, w.cury);
    return;
  }
  if (c == 8) {
    wputch(8);
    return;
  }
  wputch(c);
  w.curx = uint8_t(w.curx + 1);
}

void wputattr(int attr) {
  sync_cursor();
  if (on_screen(hx, hy)) put_cell(hx, hy, uint16_t((get_cell(hx, hy) & 0xFF) | (attr & 0xFF) << 8));
}

void wputs(const char* text) {
  ensure_video();
  if (!text || !*text) return;
  int room = top().screenwidth - top().curx + 1;
  for (; room > 0 && *text; --room, ++text) wputchar(uint8_t(*text));
}

void wprintf_(const char* format, ...) {
  if (!format || !*format) return;
  char buf[80];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  wputs(buf);
}

void wcenter(int row, const char* text) {
  const int len = text ? int(std::strlen(text)) : 0;
  // Unsigned on purpose: a text wider than the window starts in its last column.
  const unsigned col = unsigned(uint16_t(top().screenwidth - len)) / 2 + 1;
  winxy(int(col), row);
  wputs(text);
}

void winfill(int x, int y, int n, int ch) {
  winxy(x, y);
  for (int k = 0; k < n; ++k) wputch(ch);
}

// ---- Clearing and scrolling ---------------------------------------------------------------

void dos_scroll(int top_, int left, int bottom, int right, int lines, int function, int attr) {
  top_ = std::max(top_, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, nLines);
  right = std::min(right, nCols);
  if (top_ > bottom || left > right) return;
  pc::bios::scroll(uint8_t(function), uint8_t(lines), uint8_t(attr), uint8_t(top_ - 1),
                   uint8_t(left - 1), uint8_t(bottom - 1), uint8_t(right - 1));
}

void winclrscr() {
  ensure_video();
  const win_info& w = top();
  dos_scroll(w.wintop, w.winleft, w.winbottom, w.winright, 0, 6, w.attribute);
  winxy(1, 1);
}

void winclreol() {
  win_info& w = top();
  // Blanks from the hardware cursor on, as that many spaces written there would leave them.
  if (w.curx <= w.screenwidth) {
    const int n = w.screenwidth - w.curx + 1;
    sync_cursor();
    fill_row(hx, hx + n - 1, hy, uint16_t(' ' | con_attr << 8));
    set_cursor(hx + n, hy);
  }
  winxy(w.curx, w.cury);
}

void winscroll(int top_, int left, int bottom, int right, int n, int fg, int /*bg*/) {
  if (n == 0) return;
  ensure_video();
  win_info& w = top();
  right = clamp_bound(right, 1, w.screenwidth);
  left = clamp_bound(left, 1, right);
  bottom = clamp_bound(bottom, 1, w.screenheight);
  top_ = clamp_bound(top_, 1, bottom);
  const int cols = right - left + 1, rows = bottom - top_ + 1;
  const int shift = n < 0 ? -n : n;
  const int moved = shift < rows ? rows - shift : 0;  // a shift of the whole region clears it

  // The block for the moved rows is still taken from the heap, so that a program out of
  // memory ends here as it always did; the rows themselves move in place (see move_row).
  const size_t bytes = size_t(cols) * 2 * size_t(moved > 0 ? moved : 1);
  void* buf = pc::heap::alloc(bytes);
  if (!buf) winPanic("WINSCROLL");
  const uint8_t keep = w.attribute;
  wincolor(fg);

  const int sl = w.winleft + left - 1, sr = w.winleft + right - 1;
  const int st = w.wintop + top_ - 1;
  int blank_from, blank_to;
  // Row by row, each read before anything is written over it: upwards from the top,
  // downwards from the bottom.
  if (n > 0) {
    for (int i = 0; i < moved; ++i) move_row(sl, sr, st + shift + i, st + i);
    blank_from = top_ + moved;
    blank_to = bottom;
  } else {
    for (int i = moved - 1; i >= 0; --i) move_row(sl, sr, st + i, st + shift + i);
    blank_from = top_;
    blank_to = top_ + (rows - moved) - 1;
  }
  // The freed rows are blanked in place: the window cursor and the hardware cursor stay
  // where they were (a line feed on the last row relies on it).
  for (int y = blank_from; y <= blank_to; ++y) fill_row(sl, sr, w.wintop + y - 1, uint16_t(' ' | w.attribute << 8));
  wincolor(keep);
  pc::heap::free(buf, bytes);
}

int movetext(int left, int top_, int right, int bottom, int x, int y) {
  ensure_video();
  if (right < left || bottom < top_) return 1;
  const size_t bytes = size_t(bottom - top_ + 1) * size_t(right - left + 1) * 2;
  auto* buf = static_cast<uint16_t*>(pc::heap::alloc(bytes));
  if (!buf) winPanic("MOVETEXT");
  get_rect(left, top_, right, bottom, buf);
  put_rect(x, y, x + (right - left), y + (bottom - top_), buf);
  pc::heap::free(buf, bytes);
  return 1;
}

// ---- Temporary rectangle ------------------------------------------------------------------

void w_resize(int left, int top_, int right, int bottom) {
  win_info& w = top();
  w_resize_left = w.winleft;
  w_resize_top = w.wintop;
  w_resize_right = w.winright;
  w_resize_bottom = w.winbottom;
  w_resize_width = w.screenwidth;
  w_resize_height = w.screenheight;
  w.winleft = uint8_t(left);
  w.wintop = uint8_t(top_);
  w.winright = uint8_t(right);
  w.winbottom = uint8_t(bottom);
  w.screenwidth = uint8_t(right - left + 1);
  w.screenheight = uint8_t(bottom - top_ + 1);
}

void w_restore() {
  win_info& w = top();
  w.winleft = uint8_t(w_resize_left);
  w.wintop = uint8_t(w_resize_top);
  w.winright = uint8_t(w_resize_right);
  w.winbottom = uint8_t(w_resize_bottom);
  w.screenwidth = uint8_t(w_resize_width);
  w.screenheight = uint8_t(w_resize_height);
}

// ---- Input --------------------------------------------------------------------------------

int wgetch() {
  // The BIOS wait gives the processor back (the DOS idle call) while no key is there.
  const uint16_t word = pc::bios::get_key();
  return (word & 0xFF) ? (word & 0xFF) : word;
}

int winkeypress() { return pc::bios::key_ready() ? 1 : 0; }

int wgetche() {
  const int c = wgetch() & 0xFF;
  wputchar(c);
  return c;
}

char* wgets(char* buffer, int n) {
  int taken = 0;
  bool wiped = false;
  int key;
  for (;;) {
    key = wgetch();
    if (key == 13) break;
    if (!wiped) {
      // Wipes what the field showed before and brings the cursor back to its start.
      for (int k = 0; k < n; ++k) wputchar(' ');
      for (int k = 0; k < n; ++k) wputchar(8);
      wiped = true;
    }
    if (key == 27) break;
    if (key == 8) {
      if (taken > 0) {
        --taken;
        wputchar(8);
      }
    } else if (key >= 0x20 && key <= 0x7F) {
      if (taken < n) {
        wputchar(key);
        buffer[taken++] = char(key);
      } else {
        wputchar(7);
      }
    } else {
      wputchar(7);
    }
  }
  buffer[taken] = '\0';
  wgets_returnkey = key;
  return buffer;
}

int wscanf_(const char* format, ...) {
  // 200 characters, the line feed the format may match, and the terminating NUL.
  static char wscf[202];
  std::memset(wscf, 0, sizeof wscf);
  wgets(wscf, 200);
  if (!wscf[0]) return -1;
  std::strcat(wscf, "\n");
  va_list ap;
  va_start(ap, format);
  const int got = std::vsscanf(wscf, format, ap);
  va_end(ap);
  return got;
}

// ---- Text helpers -------------------------------------------------------------------------

namespace {
bool same_but_bit5(char a, char b) { return (uint8_t(a) & 0xDF) == (uint8_t(b) & 0xDF); }
int diff_but_bit5(char a, char b) { return int(uint8_t(a) & 0xDF) - int(uint8_t(b) & 0xDF); }
}  // namespace

char* strupr(char* text) {
  for (char* p = text; p && *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = char(*p & ~0x20);
  return text;
}

char* strlwr(char* text) {
  for (char* p = text; p && *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = char(*p | 0x20);
  return text;
}

char* winstristr(const char* text, const char* pattern) {
  const size_t tl = std::strlen(text), pl = std::strlen(pattern);
  if (tl < pl) return nullptr;
  for (size_t i = 0; i + pl <= tl; ++i) {
    size_t k = 0;
    while (k < pl && same_but_bit5(text[i + k], pattern[k])) ++k;
    if (k == pl) return const_cast<char*>(text + i);
  }
  return nullptr;
}

int winstricmp(const char* a, const char* b) {
  if (!*a && !*b) return 0;
  if (std::strlen(a) < std::strlen(b)) return -1;
  while (*b && same_but_bit5(*a, *b)) ++a, ++b;
  if (!*a && !*b) return 0;
  return diff_but_bit5(*a, *b);
}

int lexicmp(const char* a, const char* b) {
  if (!*a && !*b) return 0;
  while (*a && *b && same_but_bit5(*a, *b)) ++a, ++b;
  if (!*a && !*b) return 0;
  if (!*a) return -1;
  return diff_but_bit5(*a, *b);
}

int strccmp(const char* a, const char* b) {
  for (; *b; ++a, ++b)
    if (*a != *b) return int(uint8_t(*a)) - int(uint8_t(*b));
  return 0;
}

char* winstrstr(const char* text, const char* pattern) {
  const size_t pl = std::strlen(pattern);
  for (size_t rest = std::strlen(text); rest >= pl; --rest, ++text) {
    if (strccmp(text, pattern) == 0) return const_cast<char*>(text);
    if (rest == 0) break;
  }
  return nullptr;
}

char* winstrset(char* text, int ch) {
  for (char* p = text; *p; ++p) *p = char(ch);
  return text;
}

char* ltoa(int32_t value, char* buffer, int radix) {
  static constexpr char ascval[] = "0123456789ABCDEF";
  if (radix < 2 || radix > 16) {
    buffer[0] = '\0';
    return buffer;
  }
  if (value == 0) {
    std::strcpy(buffer, "0");
    return buffer;
  }
  uint32_t v = value < 0 ? uint32_t(0) - uint32_t(value) : uint32_t(value);
  char digits[33];
  int n = 0;
  while (v) {
    digits[n++] = ascval[v % unsigned(radix)];
    v /= unsigned(radix);
  }
  char* out = buffer;
  if (value < 0) *out++ = '-';
  while (n) *out++ = digits[--n];
  *out = '\0';
  return buffer;
}

// ---- Message boxes ------------------------------------------------------------------------

int post_message(const char* text, int fg, int bg, int type) {
  if (!text) text = "";
  const int len = int(std::strlen(text));
  // Unsigned as the box geometry always was: a text wider than the screen lands at the right
  // edge, where open_win clamps it.
  const int left = int(unsigned(uint16_t(nCols - len)) / 2);
  const int right = std::min(left + len, nCols - 2);
  open_win(left, 12, right, type == 2 ? 13 : 12, fg, bg, 1, "", 2);
  wputs(text);
  if (bg == 4) wputchar(7);
  int key = 0;
  if (type == 2) {
    wcenter(2, "(Y/N) ...");
    do key = wgetch();
    while (key != 'y' && key != 'Y' && key != 'n' && key != 'N');
  } else if (type == 1) {
    key = wgetch();
  }
  close_win();
  return (key == 'y' || key == 'Y') ? 1 : 0;
}

int notice(const char* text) { return post_message(text, NOTICE_FG, NOTICE_BG, 1); }
int error_message(const char* text) { return post_message(text, ERROR_FG, ERROR_BG, 1); }
int yesno(const char* text) { return post_message(text, MESSAGE_FG, MESSAGE_BG, 2); }

void timed_message(const char* text, int interval) {
  if (!text) text = "";
  const int len = int(std::strlen(text));
  const int left = int(unsigned(uint16_t(nCols - len)) / 2);
  const int right = std::min(left + len, nCols - 2);
  open_win(left, 12, right, 12, ERROR_FG, ERROR_BG, 1, "", 2);
  wputs(text);
  win_delay(interval);
  close_win();
}

void win_delay(int interval) {
  // Calendar seconds, as the wait always counted them, but idling between looks.
  const int64_t start = pc::dos::unix_time();
  while (int(uint16_t(pc::dos::unix_time() - start)) < interval) pc::relax();
}

// ---- Shared with the other modules --------------------------------------------------------

namespace detail {

void ask_search(char* text) {
  open_win(14, 10, 67, 10, 15, 4, 1, nullptr, 2);
  wputs("Enter Search String ");
  winxy(22, 1);
  wgets(text, 30);
  close_win();
}

int open_width(int wanted) { return std::min(wanted, int(top().screenwidth)); }
int open_height(int wanted) { return std::min(wanted, int(top().screenheight)); }

}  // namespace detail

}  // namespace win
