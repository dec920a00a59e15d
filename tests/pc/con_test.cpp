// The console layer at the edges of its window: wrap, scroll, BEL, BS, and the line editor.
#include <gtest/gtest.h>

#include "pc/bios.h"
#include "pc/con.h"
#include "pc/sim.h"

namespace {

using namespace pc;

TEST(Console, WrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  sim::Session s;
  con::puts("outside");
  con::window(11, 3, 15, 4);  // 5 columns, 2 rows
  con::set_attr(0x17);
  con::puts("abcdefgh");       // wraps after "abcde"
  EXPECT_EQ(s.text(3, 10, 7), " abcde ");
  EXPECT_EQ(s.text(4, 11, 5), "fgh  ");
  EXPECT_EQ(con::wherex(), 4);
  EXPECT_EQ(con::wherey(), 2);
  con::puts("ij");  // fills the last row; the cursor wraps and the window scrolls up
  EXPECT_EQ(s.text(3, 11, 5), "fghij");
  EXPECT_EQ(s.text(4, 11, 5), "     ");
  EXPECT_EQ(s.attr(4, 11), 0x17);  // the new row in the current attribute
  EXPECT_EQ(con::wherex(), 1);
  EXPECT_EQ(con::wherey(), 2);
  EXPECT_EQ(s.text(1, 1, 7), "outside");  // outside the window: untouched
  EXPECT_EQ(s.attr(3, 10), 0x07);
}

TEST(Console, ControlCharacters) {
  sim::Session s;
  con::window(21, 5, 30, 7);
  con::puts("ab\x07");
  EXPECT_EQ(s.bells(), 1);
  EXPECT_EQ(s.text(5, 21, 3), "ab ");  // BEL writes nothing
  con::puts("\b\b\b\bX");                // BS stops at the window's left edge
  EXPECT_EQ(s.text(5, 21, 2), "Xb");
  con::puts("\rY\nZ");                   // CR to column 1, LF down only
  EXPECT_EQ(s.text(5, 21, 2), "Yb");
  EXPECT_EQ(s.text(6, 21, 3), " Z ");
  con::puts("\n\n");                     // LF at the bottom scrolls
  EXPECT_EQ(s.text(5, 21, 3), " Z ");
  EXPECT_EQ(con::wherey(), 3);
  con::putch(0x01);                      // other codes are glyphs
  EXPECT_EQ(s.text(7, 23, 1), "☺");
}

TEST(Console, GotoxyClearAndLineEditing) {
  sim::Session s;
  for (unsigned r = 0; r < 25; ++r) {
    for (unsigned c = 0; c < 80; ++c) vram::put(r * 80 + c, uint16_t(0x0700 | ('A' + r)));
  }
  con::window(5, 2, 10, 6);
  con::gotoxy(7, 1);  // outside the window: ignored
  EXPECT_EQ(con::wherex(), 1);
  con::gotoxy(3, 2);
  EXPECT_EQ(s.cursor_row(), 3);
  EXPECT_EQ(s.cursor_col(), 7);
  con::clreol();
  EXPECT_EQ(s.text(3, 4, 8), "CCC    C");
  con::delline();  // row 3 goes, rows 4-6 move up, a blank row at 6
  EXPECT_EQ(s.text(3, 5, 6), "DDDDDD");
  EXPECT_EQ(s.text(6, 5, 6), "      ");
  EXPECT_EQ(s.text(6, 11, 1), "F");
  con::insline();  // a blank row at 3
  EXPECT_EQ(s.text(3, 5, 6), "      ");
  EXPECT_EQ(s.text(4, 5, 6), "DDDDDD");
  con::clrscr();
  EXPECT_EQ(s.text(2, 4, 8), "B      B");
  EXPECT_EQ(con::wherex(), 1);
  EXPECT_EQ(con::wherey(), 1);
  con::window(0, 1, 80, 25);  // off the screen: ignored
  int l, t, r, b;
  con::get_window(l, t, r, b);
  EXPECT_EQ(l, 5);
  EXPECT_EQ(b, 6);
}

TEST(Console, GetTextAndPutText) {
  sim::Session s;
  con::puts("hello");
  uint16_t buf[10];
  ASSERT_TRUE(con::gettext(1, 1, 5, 2, buf));
  EXPECT_EQ(buf[0], 0x0768);
  EXPECT_EQ(buf[5], 0x0720);
  ASSERT_TRUE(con::puttext(76, 24, 80, 25, buf));
  EXPECT_EQ(s.text(24, 76, 5), "hello");
  EXPECT_FALSE(con::gettext(76, 24, 81, 25, buf));
  EXPECT_FALSE(con::puttext(3, 1, 2, 1, buf));
}

int g_first, g_second;
int byte_reader(int, char**) {
  g_first = con::read_key();
  bool pressed = con::key_pressed();  // the scan code is waiting
  g_second = con::read_key();
  return pressed ? 0 : 1;
}

TEST(Console, ExtendedKeyReadsAsZeroThenScanCode) {
  sim::Session s;
  s.keys("<F3>");
  EXPECT_EQ(s.run(byte_reader, {"T"}), 0) << s.failure();
  EXPECT_EQ(g_first, 0);
  EXPECT_EQ(g_second, 0x3D);
}

std::string g_line;
int line_reader(int, char**) {
  con::puts("> ");
  g_line = con::read_line(5);
  con::puts("done");
  return 0;
}

TEST(Console, ReadLineEchoesAndEdits) {
  sim::Session s;
  s.keys("ab<BS>c<Left>defgh<Enter>");
  EXPECT_EQ(s.run(line_reader, {"T"}), 0) << s.failure();
  EXPECT_EQ(g_line, "acdef");  // at most 5, extended keys ignored
  EXPECT_EQ(s.row(1).substr(0, 8), "> acdef ");
  EXPECT_EQ(s.text(2, 1, 4), "done");
}

}  // namespace
