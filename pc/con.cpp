// The console layer: a text window over video memory, the BIOS cursor, the current attribute,
// and the byte-wise keyboard (an extended key reads as 0, then its scan code).
#include "pc/con.h"

#include "pc/backend.h"
#include "pc/bios.h"
#include "pc/core.h"
#include "pc/keys.h"
#include "pc/machine.h"

namespace pc {
namespace detail {
namespace {

int g_left = 1, g_top = 1, g_right = 80, g_bottom = 25;
uint8_t g_attr = 0x07;
int g_pending_scan = -1;  // second byte of an extended key not yet read

}  // namespace

void con_reset() {
  g_left = 1;
  g_top = 1;
  g_right = 80;
  g_bottom = 25;
  g_attr = 0x07;
  g_pending_scan = -1;
}

}  // namespace detail

namespace con {
using detail::g_attr;
using detail::g_bottom;
using detail::g_left;
using detail::g_right;
using detail::g_top;

namespace {

// The cursor as 0-based screen coordinates, kept inside the window.
void cursor(int& row0, int& col0) {
  bios::Cursor c = bios::get_cursor();
  row0 = c.row0;
  col0 = c.col0;
  if (row0 < g_top - 1) row0 = g_top - 1;
  if (row0 > g_bottom - 1) row0 = g_bottom - 1;
  if (col0 < g_left - 1) col0 = g_left - 1;
  if (col0 > g_right - 1) col0 = g_right - 1;
}

void scroll_window(uint8_t fn, int top0) {
  bios::scroll(fn, 1, g_attr, uint8_t(top0), uint8_t(g_left - 1), uint8_t(g_bottom - 1),
               uint8_t(g_right - 1));
}

bool on_screen(int left, int top, int right, int bottom) {
  return left >= 1 && top >= 1 && right <= 80 && bottom <= 25 && left <= right && top <= bottom;
}

}  // namespace

void window(int left, int top, int right, int bottom) {
  if (!on_screen(left, top, right, bottom)) return;
  g_left = left;
  g_top = top;
  g_right = right;
  g_bottom = bottom;
  gotoxy(1, 1);
}

void get_window(int& left, int& top, int& right, int& bottom) {
  left = g_left;
  top = g_top;
  right = g_right;
  bottom = g_bottom;
}

void set_attr(uint8_t a) { g_attr = a; }
uint8_t attr() { return g_attr; }

void gotoxy(int x, int y) {
  if (x < 1 || y < 1 || x > g_right - g_left + 1 || y > g_bottom - g_top + 1) return;
  bios::set_cursor(uint8_t(g_top + y - 2), uint8_t(g_left + x - 2));
}

int wherex() {
  int row0, col0;
  cursor(row0, col0);
  return col0 - g_left + 2;
}

int wherey() {
  int row0, col0;
  cursor(row0, col0);
  return row0 - g_top + 2;
}

void putch(uint8_t c) {
  int row0, col0;
  cursor(row0, col0);
  switch (c) {
    case 0x07:
      bell();
      return;
    case 0x08:
      if (col0 > g_left - 1) --col0;
      break;
    case 0x0D:
      col0 = g_left - 1;
      break;
    case 0x0A:
      ++row0;
      break;
    default:
      vram::put(unsigned(row0 * 80 + col0), uint16_t(g_attr << 8 | c));
      if (++col0 > g_right - 1) {
        col0 = g_left - 1;
        ++row0;
      }
  }
  if (row0 > g_bottom - 1) {
    row0 = g_bottom - 1;
    scroll_window(0x06, g_top - 1);
  }
  bios::set_cursor(uint8_t(row0), uint8_t(col0));
}

void puts(std::string_view s) {
  for (char c : s) putch(uint8_t(c));
}

void bell() { detail::backend().bell(); }

void clrscr() {
  bios::scroll(0x06, 0, g_attr, uint8_t(g_top - 1), uint8_t(g_left - 1), uint8_t(g_bottom - 1),
               uint8_t(g_right - 1));
  gotoxy(1, 1);
}

void clreol() {
  int row0, col0;
  cursor(row0, col0);
  for (int c = col0; c <= g_right - 1; ++c) vram::put(unsigned(row0 * 80 + c), uint16_t(g_attr << 8 | ' '));
}

void insline() {
  int row0, col0;
  cursor(row0, col0);
  scroll_window(0x07, row0);
}

void delline() {
  int row0, col0;
  cursor(row0, col0);
  scroll_window(0x06, row0);
}

bool gettext(int left, int top, int right, int bottom, uint16_t* buf) {
  if (!on_screen(left, top, right, bottom)) return false;
  for (int r = top; r <= bottom; ++r) {
    unsigned n = unsigned(right - left + 1);
    vram::copy_out(unsigned((r - 1) * 80 + left - 1), buf, n);
    buf += n;
  }
  return true;
}

bool puttext(int left, int top, int right, int bottom, const uint16_t* buf) {
  if (!on_screen(left, top, right, bottom)) return false;
  for (int r = top; r <= bottom; ++r) {
    unsigned n = unsigned(right - left + 1);
    vram::copy_in(unsigned((r - 1) * 80 + left - 1), buf, n);
    buf += n;
  }
  return true;
}

bool key_pressed() { return detail::g_pending_scan >= 0 || bios::key_ready(); }

uint8_t read_key() {
  if (detail::g_pending_scan >= 0) {
    uint8_t s = uint8_t(detail::g_pending_scan);
    detail::g_pending_scan = -1;
    return s;
  }
  uint16_t w = bios::get_key();
  if (key::chr(w) == 0) {
    detail::g_pending_scan = key::scan(w);
    return 0;
  }
  return key::chr(w);
}

std::string read_line(unsigned max) {
  std::string line;
  for (;;) {
    uint8_t c = read_key();
    if (c == 0) {
      read_key();  // extended keys do not edit the line
      continue;
    }
    if (c == 0x0D) {
      putch(0x0D);
      putch(0x0A);
      return line;
    }
    if (c == 0x08) {
      if (!line.empty()) {
        line.pop_back();
        puts("\b \b");
      }
      continue;
    }
    if (c < 0x20 || line.size() >= max) continue;
    line += char(c);
    putch(c);
  }
}

void sound(unsigned hz) {
  if (hz < 19) hz = 19;  // the divisor must fit 16 bits
  unsigned divisor = 1193180 / hz;
  outb(0x43, 0xB6);
  outb(0x42, uint8_t(divisor));
  outb(0x42, uint8_t(divisor >> 8));
  outb(0x61, uint8_t(inb(0x61) | 0x03));
}

void nosound() { outb(0x61, uint8_t(inb(0x61) & 0xFC)); }

}  // namespace con
}  // namespace pc
