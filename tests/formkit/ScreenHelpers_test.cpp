/*
 * Checks the small routines that forms are built on: turning text into numbers and back, changing
 * case by country, country and date settings, function key procedures, and writing and clearing
 * inside a window. The pure conversions are called directly from tables of cases. What needs a
 * screen, keyboard, environment or disk runs inside fks::Run on a simulated session, and the
 * screen is mostly examined after Run has returned. Many routines obey globals such as DecimalChar
 * and CountryCode, so tests that call them without a session set these first and put them back.
 */
#include <gtest/gtest.h>

#include "pc/bios.h"
#include "pc/con.h"
#include "screen_rig.h"

using namespace formkit;

namespace {

// Sets the global DecimalChar for one block and puts the old character back in the destructor, so
// one test cannot change how the next one reads numbers.
struct DecimalScope {
  explicit DecimalScope(char c) : old(DecimalChar) { DecimalChar = c; }
  ~DecimalScope() { DecimalChar = old; }
  char old;
};

}  // namespace

TEST(ScreenHelpers, StrToIntReadsAndSaturates) {
  DecimalScope dot('.');
  // Commas between digits and a leading '$' are skipped, and a blank after the digits ends the
  // number. Values outside 16 bits stop at the nearest limit with their sign kept, even when they
  // have eleven digits and would not fit 32 bits either.
  struct Case {
    const char* text;
    int16_t value;
  } cases[] = {{" +1,234", 1234}, {"99999", 32767},    {"-40000", -32768}, {"", 0},
               {"12 34", 12},     {"$5", 5},           {"1-2", 0},         {"-", 0},
               {"12345678901", 32767}, {"-99999999999", -32768}, {"  42abc", 42}};
  for (const auto& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(ScreenHelpers, StrToRealFollowsTheDecimalCharacter) {
  // The other separator counts as grouping: with ',' as decimal character "1.234,5" is 1234.5. A
  // second decimal character makes the whole text 0, while a minus after digits just ends the
  // number, so "7-3" gives 7.
  struct Case {
    char decimal;
    const char* text;
    double value;
  } cases[] = {{',', "-,5", -0.5},      {',', "1.234,5", 1234.5}, {'.', "1,234.5", 1234.5},
               {'.', "3.", 3.0},        {'.', "1.2.3", 0.0},      {'.', " + .25", 0.25},
               {'.', "- .5", -0.5},     {'.', "$12.5 x", 12.5},   {'.', "7-3", 7.0},
               {'.', "", 0.0}};
  for (const auto& c : cases) {
    DecimalScope d(c.decimal);
    EXPECT_DOUBLE_EQ(StrToReal(c.text), c.value) << c.decimal << " \"" << c.text << '"';
  }
  DecimalScope dot('.');
  EXPECT_EQ(StrToLong("99999999999"), INT32_MAX);
  EXPECT_EQ(StrToLong("-99999999999"), INT32_MIN);
  // The fraction is cut off, not rounded: -12.9 gives -12.
  EXPECT_EQ(StrToLong("-12.9"), -12);
}

TEST(ScreenHelpers, RealToStrRoundsHalvesAwayFromZero) {
  // 0.125, 2.5 and 3.25 are exact in binary, so these are true halves and not values slightly
  // below. A result that rounds to zero loses its minus, and width is only a minimum: 12345 in
  // width 3 stays whole.
  struct Case {
    char decimal;
    double v;
    int width, decimals;
    const char* text;
  } cases[] = {{'.', 0.125, 0, 2, "0.13"},  {'.', 2.5, 0, 0, "3"},      {'.', -2.5, 5, 0, "   -3"},
               {'.', 1234.5, 8, 2, " 1234.50"}, {',', 3.25, 6, 1, "   3,3"}, {'.', -0.001, 0, 2, "0.00"},
               {'.', 12345.0, 3, 0, "12345"}};
  for (const auto& c : cases) {
    DecimalScope d(c.decimal);
    EXPECT_EQ(RealToStr(c.v, c.width, c.decimals), c.text) << c.v;
  }
  EXPECT_EQ(LongToStr(-42, 6), "   -42");
  EXPECT_EQ(LongToStr(123456, 2), "123456");
}

TEST(ScreenHelpers, ReplicateTrimAndUpperStr) {
  // 255 is the longest string a one-byte length can describe; a longer request is cut to it and a
  // negative one gives an empty string.
  EXPECT_EQ(Replicate('*', 300).size(), 255u);
  EXPECT_EQ(Replicate('*', -1), "");
  EXPECT_EQ(Space(0), "");
  EXPECT_EQ(LTrim("  a b "), "a b ");
  uint8_t saved = CountryCode;
  // The literal is split because a hex escape takes in all hex digits that follow, and the 'e' is
  // one.
  std::string word = "stra\xE1" "e";
  CountryCode = 5;
  // Under country 5 the sharp s (0xE1) becomes two letters, so six characters grow to seven.
  // UpCaseChar returns a single byte and therefore leaves 0xE1 alone.
  EXPECT_EQ(UpperStr(word), "STRASSE");
  CountryCode = 0;
  EXPECT_EQ(UpperStr(word), "STRA\xE1" "E");
  EXPECT_EQ(UpperStr("\x84\x87z"), "\x8E\x80Z");
  CountryCode = saved;
  struct Case {
    uint8_t in, out;
  } cases[] = {{0x84, 0x8E}, {0x87, 0x80}, {'z', 'Z'}, {0xE1, 0xE1}, {0xA4, 0xA5}, {'1', '1'}};
  for (const auto& c : cases) EXPECT_EQ(UpCaseChar(c.in), c.out) << int(c.in);
  std::string lower = "AB\x8E\x9A";
  LowerInPlace(lower);
  EXPECT_EQ(lower, "ab\x84\x81");
}

TEST(ScreenHelpers, CountrySettings) {
  pc::sim::Session s;
  fks::Run(s, [] {
    SetCountry(3);
    EXPECT_EQ(DecimalChar, ',');
    EXPECT_EQ(DisplayTrue, 'S');
    EXPECT_EQ(DateFormat, 3);
    SetCountry(1);  // keeps the letters, takes the date format
    EXPECT_EQ(DisplayTrue, 'S');
    EXPECT_EQ(DateFormat, 1);
    // 9 is no known country and falls back to country 0 with all its settings, including the
    // letters that country 1 had left in place.
    SetCountry(9);
    EXPECT_EQ(CountryCode, 0);
    EXPECT_EQ(DecimalChar, '.');
    EXPECT_EQ(TrueLetters, "TY");
    EXPECT_EQ(DateFormat, 0);
    SetDateFormat(7);
    EXPECT_EQ(DateFormat, 0);
    return 0;
  });
}

TEST(ScreenHelpers, StartUpTakesTheCountryOfTheEnvironment) {
  pc::sim::Session s;
  // Must be set before Run, because the start-up code reads it there. The telephone-style code 49
  // is turned into the library's own country 5.
  s.set_env("COUNTRY", "49");
  fks::Run(s, [] {
    EXPECT_EQ(CountryCode, 5);
    EXPECT_EQ(DateFormat, 5);
    EXPECT_EQ(DecimalChar, ',');
    EXPECT_EQ(DisplayTrue, 'J');
    return 0;
  });
}

TEST(ScreenHelpers, SetKeyTakesOnlyFunctionKeyScanCodes) {
  pc::sim::Session s;
  fks::Run(s, [] {
    // Scan codes 59 to 113 map to slots 0 to 54 by subtracting 59. The neighbours 58 and 114 are
    // tried first, while the table is still empty, so that a stray write to a slot would show. A
    // null procedure frees the slot again.
    ProcFunc p = [] {};
    SetKey(58, p);
    SetKey(114, p);
    for (auto k : KeyProcs) EXPECT_EQ(k, nullptr);
    SetKey(59, p);
    SetKey(113, p);
    EXPECT_EQ(KeyProcs[0], p);
    EXPECT_EQ(KeyProcs[54], p);
    SetKey(59, nullptr);
    EXPECT_EQ(KeyProcs[0], nullptr);
    return 0;
  });
}

TEST(ScreenHelpers, SayWritesInTheWindowAndLeavesTheCursorAfterAGap) {
  pc::sim::Session s;
  fks::Run(s, [] {
    SetColors(14, 1, 0, 7);
    Say(10, 0, "HELLO");  // row 0 is taken as row 1
    // Coordinates now count from the window's corner: column 1, row 2 lands on screen column 11,
    // row 7. With RowColMode the row comes first and both count from 0, so 3, 4 lands on row 6 + 3
    // = 9, column 11 + 4 = 15.
    pc::con::window(11, 6, 70, 20);
    Say(1, 2, "IN WINDOW");
    RowColMode = true;
    Say(3, 4, "RC");  // 0-based row 3, column 4 of the window
    RowColMode = false;
    pc::con::window(1, 1, 80, 25);
    Say(75, 10, "ABCDEFGHIJ");  // past column 80 it runs on into the next row
    // END fills columns 1 to 3; the cursor skips column 4 and stands at 5.
    Say(1, 12, "END");
    return 0;
  });
  EXPECT_EQ(s.text(1, 10, 5), "HELLO");
  EXPECT_EQ(s.attr(1, 10), 0x1E);
  EXPECT_EQ(s.text(7, 11, 9), "IN WINDOW");
  EXPECT_EQ(s.text(9, 15, 2), "RC");
  EXPECT_EQ(s.text(10, 75, 6), "ABCDEF");
  EXPECT_EQ(s.text(11, 1, 4), "GHIJ");
  EXPECT_EQ(s.cursor_row(), 12);
  EXPECT_EQ(s.cursor_col(), 5);
}

TEST(ScreenHelpers, ClearToEolStopsAtTheWindowEdge) {
  pc::sim::Session s;
  fks::Run(s, [] {
    for (int r = 1; r <= 3; ++r) Say(1, r, std::string(80, 'x'));
    pc::con::window(1, 1, 40, 25);
    SetColors(7, 1, 0, 7);
    // Blanks columns 5 to 40, 36 cells, in the standard colour. The x's from column 41 lie outside
    // the window and must stay.
    ClearToEol(5, 2);
    return 0;
  });
  EXPECT_EQ(s.text(2, 1, 4), "xxxx");
  EXPECT_EQ(s.text(2, 5, 36), std::string(36, ' '));
  EXPECT_EQ(s.attr(2, 5), 0x17);
  EXPECT_EQ(s.text(2, 41, 40), std::string(40, 'x'));
  EXPECT_EQ(s.cursor_row(), 2);
  EXPECT_EQ(s.cursor_col(), 5);
}

TEST(ScreenHelpers, WaitKeyDiscardsTypeAheadAndBeepSoundsBellCount) {
  pc::sim::Session s;
  // These keys are already waiting when the program starts, whereas those given to keys come
  // later. F1 counts as two codes, so a wait that took one code too few would leave its second
  // half for read_key.
  s.type_ahead("<F1>bc");
  s.keys("z");
  int typedAfter = 0;
  fks::Run(s, [&] {
    WaitKey("Press a key");
    typedAfter = pc::con::read_key();
    BellCount = 2;
    Beep();
    return 0;
  });
  EXPECT_EQ(s.text(1, 1, 11), "Press a key");
  // The type-ahead and F1's second code went with the first key; 'z' comes from the script.
  EXPECT_EQ(typedAfter, 'z');
  int tones = 0;
  for (const auto& e : s.line_log()) {
    // A TONE entry with value 0 is not counted, so that only sounding tones make up the expected
    // two.
    if (e.what == "TONE" && e.value != 0) ++tones;
  }
  EXPECT_EQ(tones, 2);
}

TEST(ScreenHelpers, FileExistsIgnoresTrailingBlanks) {
  pc::sim::Session s;
  fks::Run(s, [] {
    // Created inside Run, so that the file lands on the simulated drive, and closed before it is
    // looked for.
    std::FILE* f = pc::dos::fopen("HERE.TXT", "w");
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_TRUE(FileExists("HERE.TXT   "));
    EXPECT_FALSE(FileExists("   "));
    EXPECT_FALSE(FileExists("GONE.TXT"));
    return 0;
  });
}
