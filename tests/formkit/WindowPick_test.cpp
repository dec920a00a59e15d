// The window stack, screen saves and the pick list.
#include <gtest/gtest.h>

#include <cstring>

#include "pc/bios.h"
#include "pc/con.h"
#include "pc/heap.h"
#include "screen_rig.h"

using namespace formkit;

namespace {

// Covers all 25 rows of 80 cells whatever window is set, so a cell that a later restore does or
// doesn't touch can be told by its letter.
void Fill(char ch, uint8_t attr = 0x07) {
  for (int r = 1; r <= 25; ++r) FastWrite(std::string(80, ch), uint8_t(r), 1, attr);
}

}  // namespace

TEST(WindowStack, StartUpByAdapter) {
  struct Case {
    uint8_t mode;
    bool ega;
    uint32_t screen, rect;
    // Snow waiting is expected just for mode 3 without an EGA. In the colour cases the two
    // addresses differ in form but name the same memory: B000:8000 is 0xB0000 + 0x8000 = 0xB8000,
    // as is B800:0000.
    bool snow;
  } cases[] = {{7, false, 0xB0000000, 0xB0000000, false},
               {3, false, 0xB8000000, 0xB0008000, true},
               {3, true, 0xB8000000, 0xB0008000, false}};
  for (const auto& c : cases) {
    pc::sim::Config cfg;
    cfg.mode = c.mode;
    cfg.ega = c.ega;
    pc::sim::Session s(cfg);
    fks::Run(s, [&] {
      EXPECT_EQ(ScreenBuffer, c.screen);
      EXPECT_EQ(RectVideo, c.rect);
      EXPECT_EQ(SnowWait, c.snow);
      return 0;
    });
  }
}

TEST(WindowStack, SaveRectTakesTheWindowForFFAndRestoresOnce) {
  pc::sim::Session s;
  fks::Run(s, [] {
    Fill('a');
    pc::con::window(5, 3, 30, 12);
    SavedRect r;
    // With 0xFF first, the other three numbers are ignored and the current window is saved.
    SaveRect(0xFF, 5, 10, 10, r);
    EXPECT_EQ(r.X1, 5);
    EXPECT_EQ(r.Y1, 3);
    EXPECT_EQ(r.X2, 30);
    EXPECT_EQ(r.Y2, 12);
    // Columns 5 to 30 are 26, rows 3 to 12 are 10, and each cell takes a character and an
    // attribute byte: 520 bytes.
    EXPECT_EQ(r.Size, 26 * 2 * 10);
    Fill('b');
    RestoreRect(r);
    // Size 0 marks the save as used up, which is what turns a second restore into a no-op.
    EXPECT_EQ(r.Size, 0);
    EXPECT_TRUE(r.Buffer.empty());
    SavedRect one;
    SaveRect(1, 1, 1, 1, one);
    EXPECT_EQ(one.Size, 2);
    RestoreRect(one);
    Fill('c');
    RestoreRect(one);  // holds nothing now
    RestoreRect(r);
    return 0;
  });
  EXPECT_EQ(s.text(3, 4, 3), "ccc");
  // Row 5 lies inside the window r once held, so an 'a' here would mean that r was restored twice.
  EXPECT_EQ(s.text(5, 5, 26), std::string(26, 'c'));
}

TEST(WindowStack, PushAndPopRestoreInReverseOrder) {
  pc::sim::Session s;
  std::string first, after;
  fks::Run(s, [&] {
    Fill('A');
    PushWindow(10, 5, 20, 8);
    Fill('B');
    PushWindow(15, 6, 40, 10);
    Fill('C');
    PopWindow();
    // Video memory counts cells from 0, row by row, with the character in the low byte. Column 21
    // is just outside the first rectangle and inside the second, so the first pop must bring back
    // 'B'.
    EXPECT_EQ(char(pc::vram::get(6 * 80 + 20) & 0xFF), 'B');  // row 7, column 21
    EXPECT_EQ(char(pc::vram::get(0) & 0xFF), 'C');
    PopWindow();
    EXPECT_EQ(char(pc::vram::get(4 * 80 + 9) & 0xFF), 'A');   // row 5, column 10
    EXPECT_EQ(char(pc::vram::get(6 * 80 + 15) & 0xFF), 'A');  // inside both: the oldest wins
    EXPECT_EQ(char(pc::vram::get(8 * 80 + 30) & 0xFF), 'B');  // only the second covered it
    return 0;
  });
}

TEST(WindowStack, AnUnsavedRectangleKeepsPushAndPopPaired) {
  pc::sim::Session s;
  fks::Run(s, [] {
    Fill('A');
    PushWindow(1, 1, 10, 1);
    Fill('B');
    pc::heap::set_budget(40);  // room for a node, not for 80 cells
    // 80 cells need 160 bytes, more than the budget. The push still adds a node, without cells;
    // otherwise the caller's matching pop would take the node of the push before it.
    PushWindow(1, 1, 80, 1);
    pc::heap::set_budget(64u << 20);
    EXPECT_EQ(WindowStackNodes.size(), 2u);
    Fill('C');
    PopWindow();  // the empty one: nothing comes back
    EXPECT_EQ(char(pc::vram::get(0) & 0xFF), 'C');
    PopWindow();
    EXPECT_EQ(char(pc::vram::get(0) & 0xFF), 'A');
    EXPECT_TRUE(WindowStackNodes.empty());
    return 0;
  });
}

TEST(WindowStack, PopOnAnEmptyStackShowsTheErrorLineAndWaits) {
  pc::sim::Session s;
  // F3 is an extended key that reads as two codes. If the wait took just the first, the read_key
  // below would return the second instead of 'x'.
  s.keys("<F3>x");
  int next = 0;
  fks::Run(s, [&] {
    Fill('.');
    PopWindow();
    next = pc::con::read_key();
    return 0;
  });
  EXPECT_EQ(fks::Row(s, 1), "Error # 218 Empty Window Stack (PopWindow) Press any key...");
  EXPECT_EQ(s.bells(), 1);
  EXPECT_EQ(next, 'x');  // F3 went whole
  EXPECT_EQ(s.row(3), std::string(80, '.'));
}

TEST(WindowStack, SaveAndRestoreTheWholeScreen) {
  pc::sim::Session s;
  std::string before;
  fks::Run(s, [&] {
    // Each row gets its own letter and attribute, so a shifted row or a lost attribute shows: row
    // 25 must hold 'z' and row 12 attribute 12.
    for (int r = 1; r <= 25; ++r) FastWrite(std::string(80, char('a' + r)), uint8_t(r), 1, uint8_t(r));
    ScreenImage img;
    SaveScreen(img);
    Fill(' ');
    RestoreScreen(img);
    return 0;
  });
  EXPECT_EQ(s.text(25, 80, 1), std::string(1, char('a' + 25)));
  EXPECT_EQ(s.attr(12, 40), 12);
}

TEST(PickMenu, PickWindowNormalises) {
  pc::sim::Session s;
  fks::Run(s, [] {
    // Corners come in as column, row from 1, or as row, column from 0 with RowColMode, and are
    // kept from 0 in sorted order. A column of 90 becomes 0 in the first corner but 79 in the
    // second, before the sort, so the fourth box spans 0 to 10. Style 9 becomes 1. The title
    // widens a narrow box: left 9 + 19 letters + 1 = right 29, but never past column 79. The inner
    // width is right - left - 1.
    struct Case {
      bool rowCol;
      uint8_t a, b, c, d, style;
      const char* title;
      uint8_t top, left, bottom, right, styleOut;
      int inner;
    } cases[] = {
        {false, 60, 4, 79, 22, 2, "Select State", 3, 59, 21, 78, 2, 18},
        {false, 79, 22, 60, 4, 9, "", 3, 59, 21, 78, 1, 18},
        {false, 0, 1, 90, 3, 0x82, "", 0, 0, 2, 79, 0x82, 78},
        {true, 5, 90, 2, 10, 1, "", 2, 0, 5, 10, 1, 9},
        {false, 10, 1, 15, 5, 1, "A much longer title", 0, 9, 4, 29, 1, 19},
        {false, 70, 1, 75, 5, 1, "A much longer title", 0, 69, 4, 79, 1, 9},
    };
    for (const auto& c : cases) {
      RowColMode = c.rowCol;
      PickWindow(c.a, c.b, c.c, c.d, c.style, c.title);
      RowColMode = false;
      EXPECT_EQ(PickSettings.top, c.top) << int(c.a);
      EXPECT_EQ(PickSettings.left, c.left) << int(c.a);
      EXPECT_EQ(PickSettings.bottom, c.bottom) << int(c.a);
      EXPECT_EQ(PickSettings.right, c.right) << int(c.a);
      EXPECT_EQ(PickSettings.style, c.styleOut) << int(c.a);
      EXPECT_EQ(PickSettings.innerWidth, c.inner) << int(c.a);
    }
    return 0;
  });
}

namespace {
// A..Z for items 1..26 and again for 27..52.
std::string Letters(int16_t& n) {
  // Item 29 gives (29 - 1) % 26 = 2, a C like item 3, which is what the repeated letter searches
  // rely on.
  return std::string(1, char('A' + (n - 1) % 26)) + "-item " + std::to_string(n);
}
// Item 3 is empty, to show that an empty text is an item and not the end of the list.
std::string WithBlank(int16_t& n) { return n == 3 ? std::string() : "line " + std::to_string(n); }
}  // namespace

TEST(PickMenu, KeysAndResults) {
  // The box on rows 4 to 22 has 17 rows inside, so PgDn goes from item 1 to 18. A positive result
  // is the chosen item, 0 is Esc, and -1 and -2 are Left and Right when they may end the list.
  struct Case {
    const char* what;
    const char* keys;
    int32_t start;
    bool arrows;
    int32_t result;
  } cases[] = {
      {"Enter on the start item", "<Enter>", 12, false, 12},
      {"Esc", "<Down><Esc>", 12, false, 0},
      {"Left without arrows does nothing", "<Left><Right><Enter>", 12, false, 12},
      {"Left with arrows", "<Left>", 12, true, -1},
      {"Right with arrows", "<Right>", 12, true, -2},
      {"Down and Up", "<Down><Down><Up><Enter>", 1, false, 2},
      {"Up at the first stays", "<Up><Enter>", 1, false, 1},
      {"PgDn moves a page", "<PgDn><Enter>", 1, false, 18},
      {"End and Home", "<End><Enter>", 1, false, 52},
      {"Home", "<End><Home><Enter>", 1, false, 1},
      {"a letter finds the next item", "c<Enter>", 1, false, 3},
      {"the same letter again", "cc<Enter>", 1, false, 29},
      {"the search wraps", "ccc<Enter>", 1, false, 3},
      {"lower or upper case", "Z<Enter>", 1, false, 26},
      {"a start beyond High is limited", "<Enter>", 99, false, 52},
  };
  for (const auto& c : cases) {
    pc::sim::Session s;
    s.keys(c.keys);
    int32_t result = -99;
    fks::Run(s, [&] {
      PickArrowsExit = c.arrows;
      PickWindow(60, 4, 79, 22, 2, "Select State");
      result = PickList(Letters, 1, 52, c.start);
      return 0;
    });
    EXPECT_EQ(result, c.result) << c.what << "\n" << s.failure();
  }
}

TEST(PickMenu, ScreenOfAListAndWhatItLeaves) {
  pc::sim::Session s;
  // Two looks at the box: rows 5 and 13 are its first and middle inner rows, 18 wide from column
  // 61, and the marks sit on its bottom border.
  struct Look {
    std::string row5, row13;
    uint8_t hi, plain, mark1, mark2;
    bool cursorVisible;
  } start, end;
  auto look = [](pc::sim::Session& x, Look& l) {
    l.row5 = x.text(5, 61, 18);
    l.row13 = x.text(13, 61, 18);
    l.hi = x.attr(13, 61);
    l.plain = x.attr(12, 61);
    l.mark1 = x.chr(22, 76);
    l.mark2 = x.chr(22, 77);
    l.cursorVisible = x.cursor_visible();
  };
  int step = 0;
  // Called when the program waits with no key queued, so each look sees a finished screen. The
  // keys sent then move it on, and the third call returns false.
  s.on_idle([&](pc::sim::Session& x) {
    if (step == 0) {
      look(x, start);
      x.keys("<End>");
    } else if (step == 1) {
      look(x, end);
      x.keys("<Esc>");
    }
    return step++ < 2;
  });
  std::string before;
  int32_t result = 99;
  fks::Run(s, [&] {
    // This attribute differs from the list's 0x07 and 0x70, so the check after the run can tell a
    // restored cell from a leftover one.
    Fill('.', 0x1E);
    Say(1, 1, "caller");
    PickWindow(60, 4, 79, 22, 2, "Select State");
    result = PickList(Letters, 1, 52, 30);
    return 0;
  });
  EXPECT_EQ(result, 0);
  // The start item 30 is placed on the middle row, 13, so row 5 shows item 30 - 8 = 22.
  EXPECT_EQ(start.row5, "V-item 22         ");
  EXPECT_EQ(start.row13, "D-item 30         ");
  EXPECT_EQ(start.hi, 0x70);
  EXPECT_EQ(start.plain, 0x07);
  EXPECT_EQ(start.mark1, 0x18);
  EXPECT_EQ(start.mark2, 0x19);
  EXPECT_FALSE(start.cursorVisible);
  EXPECT_EQ(end.mark1, 0x18);
  // At item 52 nothing lies below, so the second mark gives way to 0xCD, while the first stays
  // because there are items above.
  EXPECT_EQ(end.mark2, 0xCD);
  // With item 52 on the last inner row, 21, row 5 shows 52 - 16 = 36.
  EXPECT_EQ(end.row5, "J-item 36         ");
  // Everything under the box and its shadow is back.
  EXPECT_EQ(s.text(4, 59, 22), std::string(22, '.'));
  EXPECT_EQ(s.attr(13, 61), 0x1E);
  EXPECT_EQ(s.text(1, 1, 6), "caller");
  EXPECT_TRUE(s.cursor_visible());
}

TEST(PickMenu, ABlankItemScrollsLikeAnyOther) {
  pc::sim::Session s;
  s.keys("<Down><Down><Down><Down>");
  std::string top, bottom;
  s.on_idle([&](pc::sim::Session& x) {
    // A filled top means the screen was already read and Enter sent.
    if (!top.empty()) return false;
    top = x.text(2, 2, 6);
    bottom = x.text(3, 2, 6);
    x.keys("<Enter>");
    return true;
  });
  int32_t result = 0;
  fks::Run(s, [&] {
    PickWindow(1, 1, 20, 4, 1, "");  // two rows
    result = PickList(WithBlank, 1, 8, 1);
    return 0;
  });
  EXPECT_EQ(result, 5);
  EXPECT_EQ(top, "line 4");
  EXPECT_EQ(bottom, "line 5");
}

TEST(PickMenu, NoMemoryForTheScreenUnderTheBox) {
  pc::sim::Session s;
  int32_t result = 0;
  fks::Run(s, [&] {
    Say(1, 1, "untouched");
    // Too little for the cells under the box. PickList must then return -3 before it draws, since
    // it couldn't put the screen back.
    pc::heap::set_budget(100);
    result = PickList(Letters, 1, 52, 1);
    pc::heap::set_budget(64u << 20);
    return 0;
  });
  EXPECT_EQ(result, -3);
  EXPECT_EQ(s.text(11, 11, 5), "     ");  // nothing drawn
  EXPECT_EQ(s.text(1, 1, 9), "untouched");
}
