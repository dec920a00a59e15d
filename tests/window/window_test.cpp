// The window stack, output and input in the top window, and the text helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/window/winrig.h"
#include "pc/machine.h"
#include "window/msfiles.h"
#include "window/window.h"

namespace {

using pc::sim::Session;
using wintest::classes;
using wintest::picture;
using wintest::run_body;

// ---- open_win pictures: frame, title, both shadows, dropped frames -------------------------

struct OpenCase {
  // Reported through SCOPED_TRACE, so a failing row of the table can be told apart from the others
  // in the same test.
  const char* name;
  // Screen coordinates counted from 1, for the inside of the window: a frame lies one cell further
  // out on each side. frame is 0 for none, 1 for single lines, 2 for double lines.
  int left, top, right, bottom, frame;
  const char* title;
  // 0 draws no shadow, 1 a solid one that blanks the cells, 2 one that changes the attribute but
  // keeps the character.
  int shadow;
  int ptop, pleft, pbottom, pright;  // the rectangle the pictures show
  const char* text;
  const char* cls;                   // attribute classes (wintest::classes)
};

// In the first row the inside is columns 10..14, rows 5..6, so the frame takes columns 9..15, rows
// 4..7. The shadow is shifted by one: column 16 on rows 5..8 and row 8 on columns 10..16. The
// picture starts at column 8, row 3, which leaves a rim of pattern to catch stray writes. The
// two-letter title is centred in the five inner columns and lands on columns 11 and 12.
const OpenCase kOpenCases[] = {
    {"single frame, title, solid shadow", 10, 5, 14, 6, 1, "Hi", 1, 3, 8, 9, 17,
     "..........\n"
     ".┌─Hi──┐..\n"
     ".│     │ .\n"
     ".│     │ .\n"
     ".└─────┘ .\n"
     "..       .\n"
     "..........\n",
     "pppppppppp\n"
     "pwwwwwwwpp\n"
     "pwwwwwwwsp\n"
     "pwwwwwwwsp\n"
     "pwwwwwwwsp\n"
     "ppsssssssp\n"
     "pppppppppp\n"},
    {"see-through shadow keeps the characters", 10, 5, 14, 6, 1, nullptr, 2, 3, 8, 9, 17,
     "..........\n"
     ".┌─────┐..\n"
     ".│     │..\n"
     ".│     │..\n"
     ".└─────┘..\n"
     "..........\n"
     "..........\n",
     "pppppppppp\n"
     "pwwwwwwwpp\n"
     "pwwwwwwwtp\n"
     "pwwwwwwwtp\n"
     "pwwwwwwwtp\n"
     "pptttttttp\n"
     "pppppppppp\n"},
    {"title as wide as the window is not drawn", 10, 5, 14, 5, 1, "ABCDE", 0, 4, 8, 6, 15,
     ".┌─────┐\n"
     ".│     │\n"
     ".└─────┘\n",
     "pwwwwwww\n"
     "pwwwwwww\n"
     "pwwwwwww\n"},
    {"title one narrower is drawn", 10, 5, 14, 5, 1, "ABCD", 0, 4, 8, 4, 15,
     ".┌ABCD─┐\n",
     "pwwwwwww\n"},
    {"top below bottom gives one row, double frame", 10, 7, 14, 5, 2, nullptr, 0, 3, 8, 7, 16,
     ".........\n"
     ".╔═════╗.\n"
     ".║     ║.\n"
     ".╚═════╝.\n"
     ".........\n",
     "ppppppppp\n"
     "pwwwwwwwp\n"
     "pwwwwwwwp\n"
     "pwwwwwwwp\n"
     "ppppppppp\n"},
    {"frame at the left edge is dropped, shadow saved but not drawn", 1, 5, 5, 6, 1, "X", 1, 4,
     1, 7, 7,
     ".......\n"
     "     ..\n"
     "     ..\n"
     ".......\n",
     "ppppppp\n"
     "wwwwwpp\n"
     "wwwwwpp\n"
     "ppppppp\n"},
    {"left beyond right is clamped to a one-column window", 30, 5, 20, 5, 0, nullptr, 0, 5, 19,
     5, 21, ". .\n", "pwp\n"},
};

// The pictures are stored in locals while the window is open, because close_win puts the old cells
// back before the expectations run. Every case gets a new Session, so index 0, the first stack
// slot, is the right answer each time.
TEST(OpenWin, PicturesAndByteExactClose) {
  for (const OpenCase& c : kOpenCases) {
    SCOPED_TRACE(c.name);
    Session s;
    std::string shown_text, shown_cls;
    bool restored = false;
    int index = -2;
    run_body(s, [&] {
      wintest::fill_pattern();
      // set_cursor takes row and column from 0, while the session's cursor_row and cursor_col
      // count from 1; (19, 29) therefore reads back as row 20, column 30 once the close has
      // restored it.
      pc::bios::set_cursor(19, 29);
      const auto before = wintest::snapshot();
      index = win::open_win(c.left, c.top, c.right, c.bottom, 15, 1, c.frame, c.title, c.shadow);
      shown_text = picture(s, c.ptop, c.pleft, c.pbottom, c.pright);
      shown_cls = classes(s, c.ptop, c.pleft, c.pbottom, c.pright, 0x1F);
      win::close_win();
      // The snapshot holds character and attribute together, so a cell that came back with the
      // right letter in the wrong colour also fails.
      restored = wintest::snapshot() == before;
    });
    EXPECT_EQ(index, 0);
    EXPECT_EQ(shown_text, c.text) << s.dump(true);
    EXPECT_EQ(shown_cls, c.cls) << s.dump(true);
    EXPECT_TRUE(restored) << s.dump(true);
    EXPECT_EQ(s.cursor_row(), 20);
    EXPECT_EQ(s.cursor_col(), 30);
  }
}

// Three windows are opened one after another, each closed before the next, so none is clipped or
// recoloured by another. getwininfo has to be called before the close, as it reports the current
// window.
TEST(OpenWin, FullScreenDefaultsAndTheLargeExample) {
  Session s;
  win::win_info a{}, b{}, c{};
  std::string title, corners, shadow_col, shadow_row;
  run_body(s, [&] {
    wintest::fill_pattern();
    // Zero right and bottom shrink for frame and shadow; left and top 0 then drop the frame.
    win::open_win(0, 0, 0, 0, 15, 1, 1, nullptr, 1);
    win::getwininfo(&a);
    win::close_win();
    win::open_win(2, 2, 0, 0, 15, 1, 1, "T", 2);
    win::getwininfo(&b);
    shadow_row = s.text(24, 2, 78);  // the see-through shadow of an unframed window: not drawn
    win::close_win();
    win::open_win(10, 5, 40, 10, 15, 1, 2, "Title", 1);
    win::getwininfo(&c);
    // The inside is 31 columns wide and the title has 5 letters, so it starts (31 - 5) / 2 = 13
    // columns in, at column 23. Reading from column 22 takes one frame cell on either side.
    title = s.text(4, 22, 7);
    corners = s.text(4, 9, 1) + s.text(4, 41, 1) + s.text(11, 9, 1) + s.text(11, 41, 1);
    shadow_col = wintest::classes(s, 4, 42, 13, 42, 0x1F);
    // Joins two results: the row under the second window, then the shadow row of this one. With
    // the frame's bottom on row 11, that shadow is row 12, columns 10..42, which makes 33 cells
    // between two of pattern.
    shadow_row = shadow_row + "|" + wintest::classes(s, 12, 9, 12, 43, 0x1F);
    win::close_win();
  });
  // The right edge is 80 less one column each for frame and shadow, 78; the bottom is 25 less two,
  // 23. imglen is 79, the 78 columns plus the shadow's, since the dropped frame no longer counts.
  EXPECT_EQ(std::vector<int>({a.winleft, a.wintop, a.winright, a.winbottom, a.frame, a.shadow,
                              a.imglen}),
            std::vector<int>({1, 1, 78, 23, 0, 1, 79}));
  EXPECT_EQ(std::vector<int>({b.winleft, b.wintop, b.winright, b.winbottom, b.frame, b.shadow}),
            std::vector<int>({2, 2, 78, 23, 0, 2}));
  // Here the frame stays, so imglen is 31 inner columns + 2 for the frame + 1 for the shadow = 34.
  EXPECT_EQ(std::vector<int>({c.winleft, c.wintop, c.winright, c.winbottom, c.screenwidth,
                              c.screenheight, c.imglen}),
            std::vector<int>({10, 5, 40, 10, 31, 6, 34}));
  EXPECT_EQ(title, "═Title═");
  EXPECT_EQ(corners, "╔╗╚╝");
  EXPECT_EQ(shadow_col, "p\ns\ns\ns\ns\ns\ns\ns\ns\np\n");  // rows 5..12
  EXPECT_EQ(shadow_row, std::string(78, '.') + "|p" + std::string(33, 's') + "p\n");
}

// Fills the stack to its limit, tries one window more, then unwinds it, comparing the screen after
// each close with the one seen before the matching open.
TEST(OpenWin, StackOfSixteenNestedAndOffScreenBounds) {
  Session s;
  int seventeenth = -2;
  bool unchanged = false, each_restored = true, whole = false;
  int focus_after = 0;
  win::win_info base{};
  run_body(s, [&] {
    // Distinct cells are needed here: over a uniform background, a restore shifted by a cell or a
    // row would look correct.
    wintest::fill_distinct();
    std::vector<std::vector<uint16_t>> states;
    for (int k = 0; k < 16; ++k) {
      // Taken before the open, so states[k] is the screen that closing window k must bring back.
      // The arguments vary with k to mix colours, both frames and all three shadow settings.
      states.push_back(wintest::snapshot());
      win::open_win(2 + k, 2 + k, 30 + k, 8 + k, k % 16, k % 8, 1 + k % 2, "W", k % 3);
    }
    const auto full = wintest::snapshot();
    // With 16 windows open this must draw nothing and return 15, the index of the window still on
    // top.
    seventeenth = win::open_win(40, 3, 60, 6, 15, 4, 1, nullptr, 1);
    unchanged = wintest::snapshot() == full;
    for (int k = 15; k >= 0; --k) {
      win::close_win();
      if (wintest::snapshot() != states[size_t(k)]) each_restored = false;
    }
    win::close_win();  // nothing open: nothing happens
    focus_after = win::wGetFocus();
    // With no window open, the information describes the whole screen, columns 1..80 and rows
    // 1..25.
    win::getwininfo(&base);
    // Bounds off the screen: the frame lies outside it and is clipped, the close is exact.
    const auto before = wintest::snapshot();
    win::open_win(-5, -5, 10, 3, 15, 1, 1, nullptr, 1);
    win::close_win();
    whole = wintest::snapshot() == before;
  });
  EXPECT_EQ(seventeenth, 15);
  EXPECT_TRUE(unchanged);
  EXPECT_TRUE(each_restored) << s.dump(true);
  EXPECT_EQ(focus_after, -1);
  EXPECT_EQ(std::vector<int>({base.winleft, base.wintop, base.winright, base.winbottom,
                              base.screenwidth, base.screenheight}),
            std::vector<int>({1, 1, 80, 25, 80, 25}));
  EXPECT_TRUE(whole);
}

TEST(OpenWin, NoMemoryForTheSavedScreenPanics) {
  pc::sim::Config cfg;
  cfg.heap = 1000;  // less than a full-screen save
  Session s(cfg);
  // Answers the panic's "Press any key to exit"; the run then ends normally with code 0.
  s.keys("x");
  const int code = run_body(s, [&] {
    win::open_win(1, 1, 80, 25, 15, 1, 0, nullptr, 0);
    ADD_FAILURE() << "open_win returned";
  });
  EXPECT_EQ(code, 0);
  EXPECT_NE(s.dump().find("OPENWIN_1"), std::string::npos) << s.dump();
  EXPECT_NE(s.dump().find("Press any key to exit"), std::string::npos) << s.dump();
}

// ---- Output ---------------------------------------------------------------------------------

TEST(Output, ClippingDropsUntilTheCursorMoves) {
  // The window is 10 columns wide, so A..J are drawn and the cursor stops at column 11, one past
  // the edge. K..O, the line feed, "xyz" and the backspace have no effect, which is why win_y is
  // still 1. Only winxy brings the cursor back inside.
  Session s;
  int curx = 0, cury = 0;
  run_body(s, [&] {
    wintest::fill_pattern();
    win::open_win(5, 5, 14, 9, 15, 1, 0, nullptr, 0);
    win::wputs("ABCDEFGHIJKLMNO");
    curx = win::win_x();
    win::wputchar('\n');  // dropped: the cursor stands past the edge
    win::wputs("xyz");
    win::wputchar(8);
    cury = win::win_y();
    win::winxy(1, 2);
    win::wputs("ok");
  });
  EXPECT_EQ(curx, 11);
  EXPECT_EQ(cury, 1);
  EXPECT_EQ(picture(s, 5, 4, 6, 15), ".ABCDEFGHIJ.\n.ok        .\n");
}

// Closing a window over another one: the saved screen cursor is taken in the rectangle of the
// window below, and output goes on in the colours last set until the caller sets its own.
TEST(OpenWin, CloseOverAnotherWindowKeepsColoursAndMapsTheCursor) {
  Session s;
  int col = 0, row = 0;
  uint8_t written = 0, recoloured = 0;
  run_body(s, [&] {
    win::open_win(10, 5, 40, 15, 15, 1, 0, nullptr, 0);  // 1Fh
    // This position is saved by the next open_win. On the close, column 20 and row 8 are taken as
    // window coordinates of the lower window, giving screen column 10 + 20 - 1 = 29 and row 5 + 8
    // - 1 = 12.
    pc::bios::set_cursor(7, 19);                         // screen column 20, row 8
    win::open_win(50, 3, 60, 6, 14, 4, 1, nullptr, 0);   // 4Eh
    win::close_win();
    col = s.cursor_col(), row = s.cursor_row();
    win::wputs("x");
    // Still 4Eh, the closed window's colours. wincolor(14) then takes the background from the
    // lower window's own 1Fh, so the next letter is 1Eh.
    written = s.attr(row, col);
    win::wincolor(14);  // the window below's own attribute, with a new foreground
    win::wputs("y");
    recoloured = s.attr(row, col + 1);
  });
  EXPECT_EQ(col, 10 + 20 - 1);
  EXPECT_EQ(row, 5 + 8 - 1);
  EXPECT_EQ(written, 0x4E);
  EXPECT_EQ(recoloured, 0x1E);
}

// A line feed on the last row scrolls from row 2 down, so the first row stays and the second is
// lost: 1 2 3 4 5 becomes 1 3 4 5 and a blank row. The cursor stays on the last row, at the left
// edge.
TEST(Output, LineFeedOnTheLastRowKeepsRowOne) {
  Session s;
  std::string one_row;
  int col = 0, row = 0;
  run_body(s, [&] {
    wintest::fill_pattern();
    win::open_win(5, 5, 14, 9, 15, 1, 0, nullptr, 0);
    win::wputs("1\n2\n3\n4\n5");
    win::wputchar('\n');
    col = s.cursor_col(), row = s.cursor_row();
    // A one-row window: the line feed clears its row.
    win::open_win(30, 15, 39, 15, 15, 1, 0, nullptr, 0);
    win::wputs("abc");
    win::wputchar('\n');
    one_row = s.text(15, 30, 10);
    // Closes just the one-row window; the first one stays open, so its rows can still be read
    // after the run.
    win::close_win();
  });
  EXPECT_EQ(picture(s, 5, 5, 9, 6), "1 \n3 \n4 \n5 \n  \n");
  EXPECT_EQ(row, 9);
  EXPECT_EQ(col, 5);
  EXPECT_EQ(one_row, "          ");
}

TEST(Output, ScrollDownCursorClampCentreAndControls) {
  Session s;
  int x = 0, y = 0;
  std::string centred;
  run_body(s, [&] {
    wintest::fill_pattern();
    win::open_win(5, 5, 24, 9, 15, 1, 0, nullptr, 0);
    for (int r = 1; r <= 5; ++r) {
      win::winxy(1, r);
      win::wputchar('0' + r);
    }
    // A count of -1 moves the rows down by one: row 1 becomes blank and the 5 is pushed out. The
    // blank row gets 1Eh, foreground 14 on the window's own background 1.
    win::winscroll(1, 1, 5, 20, -1, 14, 7);
    // Beyond both edges of a window of 20 by 5, so the cursor is clamped to (20, 5).
    win::winxy(90, 30);
    x = win::win_x(), y = win::win_y();
    win::open_win(40, 5, 59, 5, 15, 1, 0, nullptr, 0);
    // Seven characters in 20 columns leave 13 blanks, 6 before the text and 7 after it. The "12"
    // at the end of the later eight-cell reading is what remains of this text in columns 7 and 8.
    win::wcenter(1, "1234567");
    centred = s.text(5, 40, 20);
    win::winxy(1, 1);
    // Tab and CR advance the window cursor but not the hardware cursor, so "c" and "d" land
    // one and two cells early; the backspace then wipes "d".
    win::wputs("ab\tc\rd");
    win::wputchar(8);
    centred += "|" + s.text(5, 40, 8);
  });
  EXPECT_EQ(picture(s, 5, 5, 9, 5), " \n1\n2\n3\n4\n");
  EXPECT_EQ(s.attr(5, 5), 0x1E);  // the new row in the scroll's foreground
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 5);
  EXPECT_EQ(centred, "      1234567       |abc   12");
}

TEST(Output, MovetextResizeBoundedPrintfAndCursorShape) {
  Session s;
  std::string moved, resized, printed;
  bool hidden = false, shown = false;
  run_body(s, [&] {
    wintest::fill_distinct();
    const auto before = wintest::snapshot();
    // Copies columns 1..10 of rows 1..3 to column 20, row 5. In the zero-based cell index that is
    // (4 + r) * 80 + 19 + c. The distinct fill makes a copy from the wrong place visible.
    win::movetext(1, 1, 10, 3, 20, 5);
    bool same = true;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 10; ++c)
        same = same && pc::vram::get(unsigned((4 + r) * 80 + 19 + c)) == before[size_t(r * 80 + c)];
    // Cell 4 * 80 + 29 is column 30 of row 5, just right of the copied block, and must keep its
    // old value.
    moved = same && pc::vram::get(4 * 80 + 29) == before[4 * 80 + 29] ? "copied" : "wrong";

    // A full-screen base window written in one area through w_resize, as the terminals do.
    win::open_win(1, 1, 80, 25, 15, 1, 0, nullptr, 0);
    // Narrows the current window to screen row 25, so winxy(1, 1) means that row until w_restore
    // brings the full height back.
    win::w_resize(1, 25, 80, 25);
    win::winxy(1, 1);
    win::wputs("status");
    win::w_restore();
    win::winxy(1, 1);
    win::wputs("top");
    resized = s.text(25, 1, 6) + "|" + s.text(1, 1, 3) + "|" +
              std::to_string(win::win[0].screenheight);

    // Formatted output is cut to 79 characters whatever it expands to.
    win::winxy(1, 3);
    // The full text would be 152 characters and would reach column 80; the blank expected there
    // proves the cut at 79.
    win::wprintf_("%s%d", std::string(150, 'p').c_str(), 42);
    printed = s.text(3, 1, 80);

    win::cursoroff();
    hidden = !s.cursor_visible();
    win::cursoron();
    shown = s.cursor_visible();
    win::close_win();
  });
  EXPECT_EQ(moved, "copied");
  EXPECT_EQ(resized, "status|top|25");
  EXPECT_EQ(printed, std::string(79, 'p') + " ");
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(shown);
}

// ---- Input ----------------------------------------------------------------------------------

struct GetsCase {
  const char* keys;
  // The most characters wgets accepts, and the number of cells wiped by a first key other than
  // Enter.
  int n;
  const char* text;
  // Code of the key that ended the input, 13 for Enter or 27 for Esc, as left in wgets_returnkey.
  int ended;
  const char* field;  // the field's cells after the call (window columns 3..)
  // One bell for each refused key: a control or function key, or a character typed when the field
  // is full. A backspace in an empty field is silent.
  int bells;
};

// In "abcdef" with n = 3, the first key wipes three cells, abc fills them, and d, e and f each
// ring the bell. The field reads "abcTE" because TE lies beyond the wiped part of OLDTEXT.
const GetsCase kGetsCases[] = {
    {"ab<BS>c<Enter>", 5, "ac", 13, "ac   ", 0},
    {"ab<Esc>", 5, "ab", 27, "ab   ", 0},
    {"<Enter>", 5, "", 13, "OLDTE", 0},   // Enter first: the field stays as shown
    {"<Esc>", 5, "", 27, "     ", 0},     // any other first key wipes it
    {"abcdef<Enter>", 3, "abc", 13, "abcTE", 3},
    {"<F1><Ctrl-A>a<Tab><Enter>", 5, "a", 13, "a    ", 3},
    {"<BS>x~<Enter>", 5, "x~", 13, "x~   ", 0},
};

TEST(Input, WgetsScripts) {
  for (const GetsCase& c : kGetsCases) {
    SCOPED_TRACE(c.keys);
    Session s;
    s.keys(c.keys);
    std::string got;
    int ended = 0;
    run_body(s, [&] {
      win::open_win(10, 5, 30, 5, 15, 1, 0, nullptr, 0);
      win::wputs("> OLDTEXT");
      // Puts the cursor on the O of OLDTEXT. The window starts at screen column 10, so window
      // column 3 is screen column 12, where the field is read back later.
      win::winxy(3, 1);
      char buf[16];
      got = win::wgets(buf, c.n);
      ended = win::wgets_returnkey;
    });
    EXPECT_EQ(got, c.text);
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(s.text(5, 12, 5), c.field);
    EXPECT_EQ(s.bells(), c.bells);
  }
}

// Keys without a character come back with the scan code in the high byte and zero in the low one,
// such as 3B00h for F1; the others return their plain character code.
TEST(Input, WgetchCodes) {
  Session s;
  s.keys("<F1><Ctrl-A>a<Up><Enter>");
  std::vector<int> got;
  run_body(s, [&] {
    for (int k = 0; k < 5; ++k) got.push_back(win::wgetch());
  });
  EXPECT_EQ(got, std::vector<int>({0x3B00, 1, 'a', 0x4800, 13}));
}

// ---- Text helpers ---------------------------------------------------------------------------

TEST(TextHelpers, SearchesAndComparisons) {
  struct Case {
    const char* text;
    const char* pattern;
    int at;  // -1 not found
  };
  const Case finds[] = {
      {"Hello World", "WORLD", 6}, {"abc", "", 0},     {"", "", 0},       {"ab", "abc", -1},
      {"x@y", "`", 1},  // bit 5 is ignored for every code, not only letters
      {"Item 20", "em 2", 2},      {"abc", "d", -1},
  };
  for (const Case& c : finds) {
    const char* got = win::winstristr(c.text, c.pattern);
    // Turns the returned pointer into an offset within the text, with -1 for null. "x@y" matches
    // "`" at 1 because 40h and 60h differ only in bit 5.
    EXPECT_EQ(got ? int(got - c.text) : -1, c.at) << c.text << " / " << c.pattern;
  }
  const char* abc = "abcabc";
  EXPECT_EQ(win::winstrstr(abc, "ca"), abc + 2);
  EXPECT_EQ(win::winstrstr(abc, "CA"), nullptr);
  // Equal although the first string is longer: the comparison ends with the second string, which
  // acts as a prefix.
  EXPECT_EQ(win::strccmp("abcdef", "abc"), 0);
  EXPECT_LT(win::strccmp("abc", "abd"), 0);
  EXPECT_EQ(win::winstricmp("", ""), 0);
  // A string that is a prefix of the other gives exactly -1; for differing letters just the sign
  // is checked.
  EXPECT_EQ(win::winstricmp("ab", "abc"), -1);
  EXPECT_EQ(win::winstricmp("ABC", "abc"), 0);
  EXPECT_GT(win::winstricmp("abd", "ABC"), 0);
  EXPECT_EQ(win::lexicmp("abc", "ABC"), 0);
  EXPECT_EQ(win::lexicmp("ab", "abc"), -1);
  EXPECT_LT(win::lexicmp("abc", "abd"), 0);
  // Arrays rather than literals, because the conversions write into the string they are given.
  char up[] = "Call w1aw/3!", low[] = "MiXeD 9";
  EXPECT_STREQ(win::strupr(up), "CALL W1AW/3!");
  EXPECT_STREQ(win::strlwr(low), "mixed 9");
  char set[] = "abc";
  EXPECT_STREQ(win::winstrset(set, '*'), "***");
}

// The minus sign is used in every radix, not just 10. INT32_MIN is the hard case, as its magnitude
// does not fit in an int32_t. Radix 1 gives an empty string.
TEST(TextHelpers, Ltoa) {
  struct Case {
    int32_t value;
    int radix;
    const char* text;
  };
  const Case cases[] = {{255, 16, "FF"},       {0, 10, "0"},          {100000, 10, "100000"},
                        {5, 2, "101"},         {-42, 10, "-42"},      {INT32_MIN, 16, "-80000000"},
                        {2147483647, 10, "2147483647"},               {7, 1, ""}};
  for (const Case& c : cases) {
    // Binary is the longest form: a sign, 32 digits and the terminator, 34 characters.
    char buf[40];
    EXPECT_STREQ(win::ltoa(c.value, buf, c.radix), c.text) << c.value << " radix " << c.radix;
  }
}

}  // namespace

namespace {

// A program that ends with windows open (as the terminals do on exit) leaves nothing behind
// for the next program: the saved screens are released and the colours start over.
TEST(Reset, NextProgramStartsFresh) {
  // Both runs share this session and the library's globals. The second run_body calls win::reset
  // before its body, and the values are read before that body opens anything.
  Session s;
  run_body(s, [] {
    win::open_win(5, 5, 20, 10, 15, 1, 1, "A", 1);
    win::open_win(8, 8, 30, 12, 15, 2, 2, "B", 2);
    win::ERROR_BG = 3;
    win::CreateFilesArray();
    // Ends the program from inside the body, with two windows and the file array still held.
    pc::exit(0);
  });
  int focus = 0, error_bg = 0;
  win::win_info base{};
  run_body(s, [&] {
    focus = win::hFocus;
    error_bg = win::ERROR_BG;
    win::getwininfo(&base);
  });
  EXPECT_EQ(focus, -1);
  EXPECT_EQ(error_bg, 15);
  EXPECT_EQ(base.screenwidth, 80);
}

TEST(Reset, NoMemoryForTheFileListPanics) {
  pc::sim::Config cfg;
  // Too small for the file list getfile allocates, so it panics; the queued key answers the prompt
  // and the exit code is 0.
  cfg.heap = 4000;
  Session s(cfg);
  s.keys("x");
  EXPECT_EQ(run_body(s, [] { win::getfile("*.*", "", 'a', nullptr); }), 0);
  EXPECT_NE(s.dump().find("Cannot Allocate _filelist"), std::string::npos) << s.dump();
}

}  // namespace
