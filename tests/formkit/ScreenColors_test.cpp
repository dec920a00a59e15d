// The colour stack, boxes, cursor shapes, the video primitives and the time texts.
#include <gtest/gtest.h>

#include "pc/bios.h"
#include "pc/con.h"
#include "screen_rig.h"

using namespace formkit;

namespace {

// Covers all 25 rows with one character in attribute 0x07, so that any cell a later call touches,
// or wrongly touches, stands out.
void Fill(uint8_t ch) {
  for (int r = 1; r <= 25; ++r) FastWrite(std::string(80, char(ch)), uint8_t(r), 1, 0x07);
}

}  // namespace

TEST(ScreenColors, DoubleBoxClearsAndFramesWithoutTitle) {
  pc::sim::Session s;
  fks::Run(s, [] {
    Fill('.');
    SetColors(7, 1, 0, 7);
    DrawBox(15, 5, 75, 19, 2, "");
    return 0;
  });
  // The session's readers take the row first while DrawBox takes the column first: the box corner
  // at column 15, row 5 is chr(5, 15).
  EXPECT_EQ(s.chr(5, 15), 0xC9);
  EXPECT_EQ(s.chr(5, 75), 0xBB);
  EXPECT_EQ(s.chr(19, 15), 0xC8);
  EXPECT_EQ(s.chr(19, 75), 0xBC);
  EXPECT_EQ(s.chr(5, 40), 0xCD);
  EXPECT_EQ(s.chr(19, 40), 0xCD);
  EXPECT_EQ(s.chr(12, 15), 0xBA);
  EXPECT_EQ(s.chr(12, 75), 0xBA);
  // Inside the frame lie columns 16 to 74, which is 59 cells. Their attribute is the standard pair
  // of SetColors: 7 + 16 * 1 = 0x17.
  EXPECT_EQ(s.text(12, 16, 59), std::string(59, ' '));
  EXPECT_EQ(s.attr(12, 16), 0x17);
  EXPECT_EQ(s.chr(12, 14), '.');
  EXPECT_EQ(s.chr(12, 76), '.');
  EXPECT_EQ(s.chr(20, 40), '.');
  EXPECT_EQ(s.attr(20, 40), 0x07);  // no shadow
}

TEST(ScreenColors, ShadowBitAndTitles) {
  // The low bits of style choose the frame (0 blank, 1 single, 2 double, 3 solid block) and bit
  // 0x80 adds the shadow. A short title is centred: "AB" in a box from column 10 to 20 starts at
  // column 15.
  struct Case {
    uint8_t style;
    const char* title;
    uint8_t corner;        // top-left character
    int titleCol;
    const char* titleAt;   // expected text at titleCol of row 3
  } cases[] = {
      {0x82, "", 0xC9, 0, nullptr},
      {0x80, "", ' ', 0, nullptr},
      {0x01, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0xDA, 11, "ABCDEFGHIJ"},  // cut to X2 - X1, at X1 + 1
      {0x03, "AB", 0xDB, 15, "AB"},
  };
  for (const auto& c : cases) {
    pc::sim::Session s;
    fks::Run(s, [&] {
      Fill('.');
      DrawBox(10, 3, 20, 8, c.style, c.title);
      return 0;
    });
    EXPECT_EQ(s.chr(3, 10), c.corner) << int(c.style);
    bool shadow = c.style & 0x80;
    // For a box over columns 10 to 20 and rows 3 to 8, the shadow reaches two columns to the right
    // and one row down, so (9, 22) is its far corner.
    EXPECT_EQ(s.attr(4, 21), shadow ? 0x08 : 0x07) << int(c.style);
    EXPECT_EQ(s.attr(9, 22), shadow ? 0x08 : 0x07) << int(c.style);
    EXPECT_EQ(s.attr(9, 12), shadow ? 0x08 : 0x07) << int(c.style);
    EXPECT_EQ(s.chr(4, 21), '.');  // the shadow keeps the characters
    // The shadow starts one row below the top edge, so the cell beside the top right corner keeps
    // its attribute.
    EXPECT_EQ(s.attr(3, 21), 0x07);
    if (c.titleAt) {
      EXPECT_EQ(s.text(3, c.titleCol, int(strlen(c.titleAt))), c.titleAt);
    }
  }
}

TEST(ScreenColors, BoxShadowAtTheScreenEdgeIsClipped) {
  pc::sim::Session s;
  int code = fks::Run(s, [] {
    Fill('.');
    // The box already touches column 80 and row 25, so its whole shadow would lie at columns 81
    // and 82 and row 26.
    DrawBox(70, 20, 80, 25, 0x81, "T");
    return 0;
  });
  EXPECT_EQ(code, 0) << s.failure();
  EXPECT_EQ(s.chr(25, 80), 0xD9);
  EXPECT_EQ(s.chr(1, 1), '.');  // nothing wrapped round to the top
  EXPECT_EQ(s.attr(1, 1), 0x07);
}

TEST(ScreenColors, ColourStackRoundTripAndEmptyPop) {
  pc::sim::Session s;
  fks::Run(s, [] {
    // Lets the pop from the empty stack return with DbError set; otherwise it would end the run,
    // as the next test shows.
    HaltOnError = false;
    SetColors(1, 2, 3, 4);
    PushColors();
    SetColors(5, 6, 7, 0);
    PushColors();
    // These colours are not pushed, so the first pop simply replaces them with 5 on 6, the pair
    // saved last.
    SetColors(9, 9, 9, 9);
    PopColors();
    EXPECT_EQ(StdColor, 5 + 16 * 6);
    PopColors();
    EXPECT_EQ(StdColor, 1 + 16 * 2);
    EXPECT_EQ(EnhColor, 3 + 16 * 4);
    // A pop also sets the console's own attribute, not just the two colour variables.
    EXPECT_EQ(pc::con::attr(), 1 + 16 * 2);
    EXPECT_EQ(DbError, 0);
    PopColors();
    EXPECT_EQ(DbError, 217);
    EXPECT_EQ(DbErrorText, "Empty Colors Stack [PopColors]");
    // The failed pop leaves the current colours as they were.
    EXPECT_EQ(StdColor, 1 + 16 * 2);
    return 0;
  });
}

TEST(ScreenColors, EmptyPopHaltsWithHaltOnError) {
  pc::sim::Session s;
  int code = fks::Run(s, [] {
    PopColors();
    return 0;
  });
  EXPECT_EQ(code, 217);
}

// Also after a run on the other kind of screen: each run takes the shape as it finds it.
TEST(ScreenColors, CursorShapeOfTheStartComesBackAtExit) {
  // The order covers a change of screen kind in both directions and one repeat on the monochrome
  // screen.
  for (uint8_t mode : {uint8_t(3), uint8_t(7), uint8_t(7), uint8_t(3)}) {
    pc::sim::Config cfg;
    cfg.mode = mode;
    pc::sim::Session s(cfg);
    uint16_t start = 0;
    fks::Run(s, [&] {
      start = pc::bios::get_cursor().type;
      EXPECT_EQ(ScreenSegment, mode == 7 ? 0xB000 : 0xB800);
      CursorOff();
      // Bit 5 of the high byte, the cursor's start line, hides the cursor.
      EXPECT_EQ(pc::bios::get_cursor().type, 0x2020);
      CursorOn();
      EXPECT_EQ(pc::bios::get_cursor().type, mode == 7 ? 0x0C0D : 0x0607);
      // Insert mode raises the start line to make a taller cursor: from 6 to 4 on a colour screen,
      // from 12 to 7 on a monochrome one. The end line stays.
      ToggleInsert();
      EXPECT_EQ(pc::bios::get_cursor().type, mode == 7 ? 0x070D : 0x0407);
      uint16_t shape;
      // On the monochrome screen the colour shape 0607 is read back as 0C0D, its counterpart
      // there.
      pc::bios::set_cursor_type(0x0607);
      ReadCursorShape(shape);
      EXPECT_EQ(shape, mode == 7 ? 0x0C0D : 0x0607);
      // Leaves the cursor hidden, so the checks after the run pass only if the exit brings it
      // back.
      CursorOff();
      return 0;
    });
    EXPECT_EQ(s.cursor_type(), start) << int(mode);
    EXPECT_TRUE(s.cursor_visible());
  }
}

TEST(ScreenVideo, WritesWrapAndAreClippedToTheScreen) {
  pc::sim::Session s;
  fks::Run(s, [] {
    // Row 1 takes 80 of the 100 characters and the other 20 run on into row 2.
    FastWrite(std::string(100, 'A'), 1, 1, 0x1F);
    FastWrite("XYZ", 25, 79, 0x70);  // the Z would fall off the screen
    FastWrite("Q", 30, 1, 0x70);
    WriteChars("ww", 1, 2);
    // The count comes first, then row and column: three cells from column 20 of row 2.
    ChangeAttr(3, 2, 20, 0x4E);
    ChangeAttr(0, 2, 1, 0x4E);
    uint16_t words[80];
    // A screen word holds the attribute in its high byte and the character in its low byte.
    for (int i = 0; i < 80; ++i) words[i] = uint16_t(0x2000 | ('a' + i % 26));
    MoveToScreen(words, CellOf(10, 1), 80);
    uint16_t back[3];
    // The arguments are source then target in both calls, so the screen cell changes place.
    MoveFromScreen(CellOf(10, 1), back, 3);
    EXPECT_EQ(back[2], 0x2000 | 'c');
    return 0;
  });
  EXPECT_EQ(s.text(1, 1, 80), "A" "ww" + std::string(77, 'A'));
  EXPECT_EQ(s.attr(1, 2), 0x1F);  // WriteChars keeps the attribute
  EXPECT_EQ(s.text(2, 1, 21), std::string(20, 'A') + " ");
  EXPECT_EQ(s.attr(2, 19), 0x1F);
  EXPECT_EQ(s.attr(2, 20), 0x4E);
  EXPECT_EQ(s.attr(2, 21), 0x4E);
  EXPECT_EQ(s.attr(2, 22), 0x4E);
  EXPECT_EQ(s.text(2, 20, 1), "A");
  EXPECT_EQ(s.text(25, 79, 2), "XY");
  EXPECT_EQ(s.text(10, 1, 4), "abcd");
  EXPECT_EQ(s.attr(10, 80), 0x20);
}

TEST(ScreenVideo, SnowWaitOnlyOnAColourAdapterWithoutEga) {
  struct Case {
    uint8_t mode;
    bool ega;
    bool snow;
  } cases[] = {{3, true, false}, {3, false, true}, {7, false, false}};
  for (const auto& c : cases) {
    pc::sim::Config cfg;
    cfg.mode = c.mode;
    cfg.ega = c.ega;
    pc::sim::Session s(cfg);
    fks::Run(s, [&] {
      EXPECT_EQ(FormSnowWait, c.snow) << int(c.mode) << c.ega;
      EXPECT_EQ(HasEGA(), c.ega);
      FastWrite("SNOW", 3, 3, 0x07);  // the retrace wait ends on the modelled status port
      return 0;
    });
    EXPECT_EQ(s.text(3, 3, 4), "SNOW");
  }
}

TEST(ClockText, SecondsToTimeStr) {
  // kind names the unit of value: 0 hours, 1 minutes, 2 seconds, 3 clock ticks, at about 18.2 a
  // second. So 1.5 hours and 90 minutes both give 01:30:00, and 59.5 seconds round up and carry
  // into the minutes. A negative value sets error 242, an unknown kind 220, both with a blank
  // text. The row of 100 hours follows two failures and expects 0, so a good call clears the old
  // error.
  struct Case {
    double value;
    uint8_t kind;
    const char* text;
    int error;
  } cases[] = {{3661.0, 2, "01:01:01", 0}, {1.5, 0, "01:30:00", 0},   {90.0, 1, "01:30:00", 0},
               {59.5, 2, "00:01:00", 0},   {18.0, 3, "00:00:01", 0},   {0.0, 2, "00:00:00", 0},
               {-1.0, 2, "  :  :  ", 242}, {-0.1, 3, "  :  :  ", 242}, {double(0x1800AF), 3, "24:00:00", 0},
               {360000.0, 2, "10:00:00", 0},  // 100 hours keep their first two digits
               {5.0, 4, "  :  :  ", 220}};
  for (const auto& c : cases) {
    EXPECT_EQ(SecondsToTimeStr(c.value, c.kind), c.text) << c.value << " kind " << int(c.kind);
    EXPECT_EQ(ClockError, c.error) << c.value;
  }
  std::string s = " 1: 2";
  ZeroPadTime(s);
  EXPECT_EQ(s, "01:02");
}

TEST(ClockText, ClockTimeStrReadsTheTickCount) {
  pc::sim::Session s;  // the rig's clock starts at 14:03:09
  std::string t;
  int32_t secs = 0;
  fks::Run(s, [&] {
    t = ClockTimeStr();
    secs = ClockSeconds();
    return 0;
  });
  EXPECT_EQ(t, "14:03:09");
  // The seconds are derived from ticks of about 55 ms, so the result may be one off 50589.
  EXPECT_NEAR(secs, 14 * 3600 + 3 * 60 + 9, 1);
}
