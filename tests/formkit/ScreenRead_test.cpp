// GETs and READ: key scripts over the variable types and picture templates.
#include <gtest/gtest.h>

#include <cstdio>

#include "pc/bios.h"
#include "pc/con.h"
#include "pc/machine.h"
#include "screen_rig.h"

using namespace formkit;

namespace {

// One variable of every type, set from and shown as text.
struct Vars {
  bool b = false;
  uint8_t by = 0;
  char ch = ' ';
  std::string str;
  Real48 re;
  uint16_t w = 0;
  int16_t i = 0;
  int8_t si = 0;
  int32_t l = 0;

  // Picks the GetVar overload by the member's C++ type, which has to agree with the type code
  // given to SayGet, or the GET is refused with error 220. READ stores through the returned
  // GetVar, so this object has to outlive the READ. String, date and time GETs share str through
  // the default branch.
  GetVar Bind(uint8_t type) {
    switch (type) {
      case kBooleanGet: return GetVar(b);
      case kByteGet: return GetVar(by);
      case kCharGet: return GetVar(ch);
      case kRealGet: return GetVar(re);
      case kWordGet: return GetVar(w);
      case kIntegerGet: return GetVar(i);
      case kShortIntGet: return GetVar(si);
      case kLongIntGet: return GetVar(l);
      default: return GetVar(str);
    }
  }
  // Parses the text for the numeric types, so v has to be a number there; the case tables use "0"
  // for an empty start. For a Boolean, anything but "T" is false.
  void Set(uint8_t type, const std::string& v) {
    switch (type) {
      case kBooleanGet: b = v == "T"; break;
      case kByteGet: by = uint8_t(std::stoi(v)); break;
      case kCharGet: ch = v[0]; break;
      case kRealGet: re = FromDouble(std::stod(v)); break;
      case kWordGet: w = uint16_t(std::stol(v)); break;
      case kIntegerGet: i = int16_t(std::stoi(v)); break;
      case kShortIntGet: si = int8_t(std::stoi(v)); break;
      case kLongIntGet: l = std::stol(v); break;
      default: str = v;
    }
  }
  std::string Show(uint8_t type) const {
    char buf[64];
    switch (type) {
      case kBooleanGet: return b ? "T" : "F";
      case kByteGet: return std::to_string(by);
      case kCharGet: return std::string(1, ch);
      // %g drops trailing zeros, so a field showing 12.50 is compared as "12.5".
      case kRealGet: std::snprintf(buf, sizeof buf, "%g", ToDouble(re)); return buf;
      case kWordGet: return std::to_string(w);
      case kIntegerGet: return std::to_string(i);
      case kShortIntGet: return std::to_string(si);
      case kLongIntGet: return std::to_string(l);
      default: return str;
    }
  }
};

// One READ with a single GET: the variable starts as init, keys is the whole script, and stored
// and exit are the variable's text and ReadExit afterwards. A script must end the READ by itself,
// either by a leaving key or by filling the field.
struct Case {
  const char* what;
  uint8_t type;
  uint8_t width;
  // On a String GET this is no number of decimals but the trim flag: with 1 the blanks at both
  // ends are dropped before storing, so "  ab  " becomes "ab".
  int8_t decimals;
  const char* picture;  // nullptr: none
  const char* init;
  const char* keys;
  const char* stored;
  int exit;
  bool esc = false;
};

void RunCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    pc::sim::Session s;
    s.keys(c.keys);
    Vars v;
    // No READ ends with -1, so this value left over means that the run stopped before ReadExit was
    // copied.
    int exitCode = -1;
    int code = fks::Run(s, [&] {
      if (c.esc) EscapeOn();
      v.Set(c.type, c.init);
      // The variable is set before this call because SayGet already shows its value. PICTURE then
      // applies to the GET added last, so it belongs between SayGet and ReadGets.
      SayGet(5, 3, "F: ", v.Bind(c.type), c.type, c.width, c.decimals);
      if (c.picture) PICTURE(c.picture);
      ReadGets();
      exitCode = ReadExit;
      return 0;
    });
    EXPECT_EQ(code, 0) << c.what << "\n" << s.failure();
    EXPECT_EQ(v.Show(c.type), c.stored) << c.what;
    EXPECT_EQ(exitCode, c.exit) << c.what;
  }
}

}  // namespace

// The last number is ReadExit: 0 when READ ends past its last field or by Ctrl-W or Ctrl-End, 1
// for Ctrl-Q, 2 for Esc, 254 when it is left upwards (PgUp, or Up and Left at the very start) and
// 255 for PgDn.
TEST(ScreenRead, StringEditingKeys) {
  // A character typed in the last column leaves the field, so "abc" in a width of 3 needs no
  // Enter, and in a full field End stops on the last column, where Z replaces e and ends the READ.
  // Text shorter than the field is stored padded with blanks unless the trim flag is set.
  RunCases({
      {"overwrite, Enter leaves", kStringGet, 5, 0, nullptr, "abc", "xy<Enter>", "xyc  ", 0},
      {"filling the last column ends READ", kStringGet, 3, 0, nullptr, "", "abc", "abc", 0},
      {"insert loses the last character", kStringGet, 5, 0, nullptr, "abcde", "<Ins>X<Enter>", "Xabcd", 0},
      {"Del at the first position", kStringGet, 5, 0, nullptr, "abcde", "<Del><Enter>", "bcde ", 0},
      {"Backspace at the first position", kStringGet, 5, 0, nullptr, "abcde", "<BS><Enter>", "abcde", 0},
      {"Backspace deletes left", kStringGet, 5, 0, nullptr, "abcde", "<Right><Right><BS><Enter>", "acde ", 0},
      {"End in a blank field", kStringGet, 5, 0, nullptr, "", "<End>Q<Enter>", "Q    ", 0},
      {"End after the text", kStringGet, 5, 0, nullptr, "ab", "<End>Q<Enter>", "abQ  ", 0},
      {"End in a full field", kStringGet, 5, 0, nullptr, "abcde", "<End>Z", "abcdZ", 0},
      {"Ctrl-Y blanks to the end", kStringGet, 5, 0, nullptr, "abcde", "<Right><Ctrl-Y><Enter>", "a    ", 0},
      {"Ctrl-T deletes a word", kStringGet, 5, 0, nullptr, "ab cd", "<Ctrl-T><Enter>", " cd  ", 0},
      {"Ctrl-U undoes", kStringGet, 5, 0, nullptr, "abc", "xy<Ctrl-U><Enter>", "abc  ", 0},
      {"Home", kStringGet, 5, 0, nullptr, "abcde", "<Right><Right><Home>Z<Enter>", "Zbcde", 0},
      {"trim flag", kStringGet, 6, 1, nullptr, "", "<Right> ab<Enter>", "ab", 0},
      {"typed F0h is a character", kStringGet, 3, 0, nullptr, "", "\u2261\u00b1<Enter>", "\xF0\xF1 ", 0},
      {"Esc off does nothing", kStringGet, 3, 0, nullptr, "abc", "x<Esc>y<Enter>", "xyc", 0},
      {"Esc on stores and ends with 2", kStringGet, 3, 0, nullptr, "abc", "x<Esc>", "xbc", 2, true},
      {"Ctrl-Q stores and ends with 1", kStringGet, 3, 0, nullptr, "abc", "x<Ctrl-Q>", "xbc", 1},
      {"PgUp", kStringGet, 3, 0, nullptr, "abc", "<PgUp>", "abc", 254},
      {"PgDn", kStringGet, 3, 0, nullptr, "abc", "<PgDn>", "abc", 255},
      {"Up on the first GET", kStringGet, 3, 0, nullptr, "abc", "<Up>", "abc", 254},
      {"Left at the first position", kStringGet, 3, 0, nullptr, "abc", "<Left>", "abc", 254},
      {"Ctrl-R on one GET", kStringGet, 3, 0, nullptr, "abc", "<Ctrl-R>", "abc", 0},
      {"Ctrl-C on one GET", kStringGet, 3, 0, nullptr, "abc", "<Ctrl-C>", "abc", 0},
      {"Ctrl-W", kStringGet, 3, 0, nullptr, "abc", "z<Ctrl-W>", "zbc", 0},
      {"Ctrl-End", kStringGet, 3, 0, nullptr, "abc", "z<Ctrl-End>", "zbc", 0},
  });
}

TEST(ScreenRead, PicturesAndFunctions) {
  // A refused key is dropped and the cursor stays: "1a2b" under AA gives AB. Literals are skipped
  // while typing but stored, and they divide the field for editing: inserting 9 into 123-456
  // pushes out the 3 and leaves 456 alone. Under @K the first character typed clears the old text,
  // unless a cursor key came before it.
  RunCases({
      {"@! upper-cases", kStringGet, 10, 0, "@!", "", "abc<Enter>", "ABC       ", 0},
      {"AA admits letters only", kStringGet, 2, 0, "AA", "", "1a2b", "AB", 0},
      {"a keeps the case", kStringGet, 2, 0, "aa", "", "aB", "aB", 0},
      {"literals are stored", kStringGet, 13, 0, "999-999-9999", "", "5551234567",
       "555-123-4567 ", 0},
      {"9 refuses letters", kStringGet, 3, 0, "999", "", "1x23", "123", 0},
      {"Y upper-cases", kStringGet, 1, 0, "Y", "", "q y", "Y", 0},
      {"insert stops at a literal", kStringGet, 7, 0, "999-999", "123-456", "<Ins>9<Enter>",
       "912-456", 0},
      {"Del stops at a literal", kStringGet, 7, 0, "999-999", "123-456", "<Del><Enter>",
       "23 -456", 0},
      {"@K blanks on the first character", kStringGet, 5, 0, "@K", "abcde", "x<Enter>", "x    ", 0},
      {"@K keeps the text after a move", kStringGet, 5, 0, "@K", "abcde", "<Right>x<Enter>", "axcde", 0},
      {"@E starts at the end", kStringGet, 5, 0, "@E", "ab", "c<Enter>", "abc  ", 0},
      {"@9 admits digits", kStringGet, 3, 0, "@9", "", "a12b3", "123", 0},
      {"a picture longer than the field edits the field only", kStringGet, 3, 0, "99999", "",
       "12345", "123", 0},
  });
}

TEST(ScreenRead, NumbersBooleansAndChars) {
  // Numbers are shown right-aligned and typed from the left, so 12 typed over "  0" makes "120";
  // Enter drops what is right of the cursor and stores 12. Scripts such as "-999" in a width of 4
  // fill the field and need no Enter. Width 0 stands for the type's own width. In the first row x
  // and the blank are refused, then y is taken as true.
  RunCases({
      {"Boolean takes a logical letter", kBooleanGet, 0, 0, nullptr, "F", "x y", "T", 0},
      {"Boolean n is false", kBooleanGet, 0, 0, nullptr, "T", "n", "F", 0},
      {"Char", kCharGet, 0, 0, nullptr, "a", "%", "%", 0},
      {"Byte reformats on Enter", kByteGet, 3, 0, nullptr, "0", "12<Enter>", "12", 0},
      {"Byte refuses letters and minus", kByteGet, 3, 0, nullptr, "0", "a-7<Enter>", "7", 0},
      {"Integer negative", kIntegerGet, 6, 0, nullptr, "0", "-5<Enter>", "-5", 0},
      {"Integer of width 4 has no bounds", kIntegerGet, 4, 0, nullptr, "0", "-999", "-999", 0},
      {"Word", kWordGet, 5, 0, nullptr, "7", "65535", "65535", 0},
      {"ShortInt", kShortIntGet, 4, 0, nullptr, "0", "-128", "-128", 0},
      {"LongInt", kLongIntGet, 11, 0, nullptr, "0", "123456<Enter>", "123456", 0},
      {"Enter after a move keeps the text", kLongIntGet, 6, 0, nullptr, "0", "4<Right><Enter>",
       "4", 0},
      {"Real point re-formats", kRealGet, 8, 2, nullptr, "0", "12.5<Enter>", "12.5", 0},
      {"Real minus before the point", kRealGet, 8, 2, nullptr, "0", "-.5<Enter>", "-0.5", 0},
      {"Real refuses a second minus", kRealGet, 8, 2, nullptr, "0", "-3-.25<Enter>", "-3.25", 0},
      {"Real without decimals refuses the point", kRealGet, 5, 0, nullptr, "0", "1.5<Enter>", "15", 0},
  });
}

TEST(ScreenRead, DatesAndTimes) {
  // The slashes and colons are skipped while typing. A refused value keeps READ in the field, with
  // the cursor where new typing replaces it: 022901 fails because 01 is no leap year, and the next
  // six digits give 02/29/00. The other refusals are left by Ctrl-Q, which stores the text
  // unchecked and ends with 1; an exit of 0 there would mean that the value had been accepted.
  RunCases({
      {"02/29/01 refused, 02/29/00 taken", kDateGet, 0, 0, nullptr, "", "022901022900",
       "02/29/00", 0},
      {"04/31/99 refused", kDateGet, 0, 0, nullptr, "", "043199<Ctrl-Q>", "04/31/99", 1},
      {"a partly blank day is refused", kDateGet, 0, 0, nullptr, "", "121<Enter><Ctrl-Q>",
       "12/1 /  ", 1},
      {"blank date accepted", kDateGet, 0, 0, nullptr, "", "<Enter>", "  /  /  ", 0},
      {"12/31/99", kDateGet, 0, 0, nullptr, "", "123199", "12/31/99", 0},
      {"12:60 refused", kTimeGet, 5, 0, nullptr, "", "1260<Ctrl-Q>", "12:60", 1},
      {"blank minutes become zeros", kTimeGet, 5, 0, nullptr, "", "<Right><Right>15", "00:15", 0},
      {"hours flag admits 23:59", kTimeGet, 5, 0, "H", "", "2359", "23:59", 0},
      {"minutes above 59 without the flag", kTimeGet, 5, 0, nullptr, "", "7000<Ctrl-Q>", "70:00", 1},
      {"eight characters", kTimeGet, 8, 0, nullptr, "", "235960<Enter><Ctrl-Q>", "23:59:60", 1},
  });
}

TEST(ScreenRead, GetWidthsBoundsAndShownTexts) {
  pc::sim::Session s;
  fks::Run(s, [] {
    Vars v;
    // Needs five digits, so the GET of width 3 further down shows asterisks instead.
    v.w = 65535;
    v.si = -5;
    // 25 characters: a String GET of width 0 takes its width from the length of the text.
    v.str = "hello world, this is long";
    // Where a GET has bounds, they are the type's limits cut to what the width can show, a minus
    // sign counting as one column. An Integer of width 5 thus runs from -9999 to 32767, and a Byte
    // of width 2 from 0 to 99. Width 0 gives the full width: 3 for a Byte, 11 for a LongInt. The
    // narrow Byte and Integer rows and the String have none.
    struct Case {
      uint8_t type, width;
      int8_t dec;
      const char* picture;
      int fieldWidth;
      const char *low, *high;  // nullptr: no bounds
    } cases[] = {
        {kByteGet, 1, 0, nullptr, 1, nullptr, nullptr},
        {kByteGet, 2, 0, nullptr, 2, "0", "99"},
        {kByteGet, 0, 0, nullptr, 3, "0", "255"},
        {kWordGet, 3, 0, nullptr, 3, "0", "999"},
        {kIntegerGet, 4, 0, nullptr, 4, nullptr, nullptr},
        {kIntegerGet, 5, 0, nullptr, 5, "-9999", "32767"},
        {kShortIntGet, 3, 0, nullptr, 3, "-99", "127"},
        {kLongIntGet, 10, 0, nullptr, 10, "-999999999", "2147483647"},
        {kLongIntGet, 0, 0, nullptr, 11, "-2147483648", "2147483647"},
        {kStringGet, 0, 0, nullptr, 25, nullptr, nullptr},
    };
    int row = 1;
    for (const auto& c : cases) {
      SayGet(1, row++, "", v.Bind(c.type), c.type, c.width, c.dec);
      // SayGet appends to the table of the current level, which is 1 outside key procedures, so
      // back() is the GET just made.
      const GetRec& g = *GetTable[1].back();
      EXPECT_EQ(g.width, c.fieldWidth) << int(c.type) << "/" << int(c.width);
      EXPECT_EQ(g.range, c.low != nullptr) << int(c.type) << "/" << int(c.width);
      if (c.low) {
        EXPECT_EQ(g.low, c.low);
        EXPECT_EQ(g.high, c.high);
      }
    }
    SetRange("-5", "99999");
    EXPECT_FALSE(GetTable[1].back()->range);  // a String GET takes no bounds
    std::string blank;
    // A time GET is 5 or 8 wide; the 7 asked for becomes 8 and the decimals are cleared. The date
    // GET below is 8 wide whatever is asked.
    SayGet(1, 20, "", GetVar(blank), kTimeGet, 7, 3);
    EXPECT_EQ(GetTable[1].back()->width, 8);
    EXPECT_EQ(GetTable[1].back()->decimals, 0);
    SayGet(1, 21, "", GetVar(blank), kDateGet, 3, 0);
    EXPECT_EQ(GetTable[1].back()->width, 8);
    SayGet(40, 1, "W:", v.Bind(kWordGet), kWordGet, 3, 0);
    SayGet(40, 2, "S:", v.Bind(kShortIntGet), kShortIntGet, 4, 0);
    SayGet(40, 3, "Z:", v.Bind(kIntegerGet), kIntegerGet, 5, 0);
    // Redraws the GET just added: with @Z a zero shows as blanks. The next line of the form shows
    // the same variable without it, as "    0".
    PICTURE("@Z");
    SayGet(40, 4, "I:", v.Bind(kIntegerGet), kIntegerGet, 5, 0);
    // Both bounds lie outside an Integer and are pulled in to its limits, -32768 and 32767, even
    // though the low one is wider than the field.
    SetRange("-99999", "99999");
    EXPECT_EQ(GetTable[1].back()->low, "-32768");
    EXPECT_EQ(GetTable[1].back()->high, "32767");
    std::string small = "abc";
    SayGet(40, 5, "P:", GetVar(small, 3), kStringGet, 10, 0);  // clamped to what it holds
    EXPECT_EQ(GetTable[1].back()->width, 3);
    PString<4> member;
    member.assign("wxyz");
    // With width 0 a PString GET is as wide as the string's capacity, here 4.
    SayGet(40, 6, "", GetVar(member), kStringGet, 0, 0);
    EXPECT_EQ(GetTable[1].back()->width, 4);
    // Drops the GETs before the local variables they are bound to go out of scope. The texts stay
    // on the screen for the checks after the run.
    ClearGets();
    EXPECT_TRUE(GetTable[1].empty());
    return 0;
  });
  EXPECT_EQ(s.text(1, 40, 5), "W:***");
  EXPECT_EQ(s.text(2, 40, 6), "S:  -5");
  EXPECT_EQ(s.text(3, 40, 7), "Z:     ");
  EXPECT_EQ(s.text(4, 40, 7), "I:    0");
  EXPECT_EQ(s.text(21, 1, 8), "  /  /  ");
  EXPECT_EQ(s.text(20, 1, 8), "  :  :  ");
}

TEST(ScreenRead, AWrongVariableKindIsRefused) {
  pc::sim::Session s;
  fks::Run(s, [] {
    HaltOnError = false;
    int16_t n = 0;
    // The variable holds 16 bits and the type code asks for 32, so storing a result would write
    // past it. The GET is refused with error 220 and nothing enters the table.
    SayGet(1, 1, "", GetVar(n), kLongIntGet, 0, 0);
    EXPECT_EQ(DbError, 220);
    EXPECT_TRUE(GetTable[1].empty());
    return 0;
  });
}

TEST(ScreenRead, FormsOfSeveralGets) {
  // Two String GETs of width 3, both starting empty. A field that was entered is stored padded
  // even if nothing was typed, hence the three blanks; one that was never entered keeps its empty
  // string, as b does in the row where Ctrl-R stays on the first. Left at the start of the second
  // field goes back to the first, and once more from there ends READ with 254.
  struct Case {
    const char* what;
    const char* keys;
    const char* a;
    const char* b;
    int exit;
  } cases[] = {
      {"two fields filled in turn", "x<Enter>y<Enter>", "x  ", "y  ", 0},
      {"Up goes back", "<Down>y<Up>x<Ctrl-W>", "x  ", "y  ", 0},
      {"Tab and Shift-Tab", "<Tab>q<Shift-Tab>p<PgDn>", "p  ", "q  ", 255},
      {"PgUp from the second", "<Down><PgUp>", "   ", "   ", 254},
      {"Left past the first GET", "<Down><Left><Left>", "   ", "   ", 254},
      {"Ctrl-C to the last, Ctrl-R to the first", "<Ctrl-C>b<Ctrl-R>a<Ctrl-W>", "a  ", "b  ", 0},
      {"Ctrl-R on the first stays", "<Ctrl-R>z<Ctrl-W>", "z  ", "", 0},
      {"Right off the end of the last", "<Down><Right><Right><Right>", "   ", "   ", 0},
  };
  for (const auto& c : cases) {
    pc::sim::Session s;
    s.keys(c.keys);
    std::string a, b;
    int exitCode = -1;
    fks::Run(s, [&] {
      SayGet(1, 1, "A", GetVar(a), kStringGet, 3, 0);
      SayGet(1, 2, "B", GetVar(b), kStringGet, 3, 0);
      ReadGets();
      exitCode = ReadExit;
      return 0;
    });
    EXPECT_EQ(a, c.a) << c.what;
    EXPECT_EQ(b, c.b) << c.what;
    EXPECT_EQ(exitCode, c.exit) << c.what;
  }
}

// Enter in a number re-formats what the field holds; only when the key before was a cursor move
// is the text right of the cursor kept. A value out of range keeps the field, as re-formatted.
TEST(ScreenRead, EnterReformatsANumberAfterACursorMoveToo) {
  struct Case {
    const char* keys;
    const char* shown;
  };
  // In the third script 7 overwrites the 1 of 1234, and Enter directly after it drops the 234. In
  // the fourth the Left comes between, so the field keeps 7234. All four values exceed the upper
  // bound 5, which brings up the message.
  for (const Case& c :
       {Case{"12<Enter>", "    12"}, Case{"12<Home><Right><Enter>", "    12"},
        Case{"1234<Home>7<Enter>", "     7"}, Case{"1234<Home>7<Left><Enter>", "  7234"}}) {
    pc::sim::Session s;
    s.keys(c.keys);
    std::string row;  // while the range message shows
    // Runs when the script is used up, which is while the message waits for a key, so the field
    // can be inspected as Enter left it. The z answers the message, Ctrl-Y blanks the field, and 3
    // is within the bounds and ends the READ. The test on row makes sure the keys are supplied
    // just once.
    s.on_idle([&](pc::sim::Session& x) {
      if (!row.empty()) return false;
      row = fks::Row(x, 5);
      x.keys("z<Ctrl-Y>3<Enter>");
      return true;
    });
    int32_t n = 0;
    fks::Run(s, [&] {
      SayGet(1, 5, "N ", GetVar(n), kLongIntGet, 6, 0);
      SetRange("1", "5");
      ReadGets();
      return 0;
    });
    EXPECT_EQ(row, std::string("N ") + c.shown) << c.keys;
    EXPECT_EQ(n, 3) << c.keys;
  }
}

TEST(ScreenRead, RangeMessageShowsTheBoundsAndKeepsTheField) {
  pc::sim::Session s;
  s.keys("6<Enter>");
  std::string row1;
  bool shown = false;
  // The first script stops at the message, so this handler sees row 1 while it is covered, then
  // supplies the key that closes the message and a valid value.
  s.on_idle([&](pc::sim::Session& x) {
    if (shown) return false;
    shown = true;
    row1 = x.row(1);
    x.keys("z<Ctrl-Y>3<Enter>");
    return true;
  });
  int32_t n = 0;
  int exitCode = -1;
  fks::Run(s, [&] {
    Say(1, 1, "the first row");
    SayGet(5, 5, "N ", GetVar(n), kLongIntGet, 11, 0);
    SetRange("1", "5");
    ReadGets();
    exitCode = ReadExit;
    return 0;
  });
  // 18 blanks, 33 characters and 29 blanks make 80: the message takes the whole row and hides the
  // text written there.
  EXPECT_EQ(row1, std::string(18, ' ') + "Range = 1 to 5   Press any key..." + std::string(29, ' '));
  EXPECT_EQ(fks::Row(s, 1), "the first row");  // the row came back
  EXPECT_EQ(n, 3);
  EXPECT_EQ(exitCode, 0);
}

TEST(ScreenRead, ReadDrawsFieldsAndDimsThemAfterwards) {
  pc::sim::Session s;
  s.keys("ab");
  std::string a = "xy";
  uint8_t during = 0;
  s.on_idle([&](pc::sim::Session& x) {
    during = x.attr(3, 8);
    return false;
  });
  fks::Run(s, [&] {
    SetColors(7, 1, 0, 3);
    SayGet(3, 3, "Name:", GetVar(a), kStringGet, 2, 0);
    // "Name:" takes columns 3 to 7 and the field 8 and 9. Two past column 9 is 11, or 10 counted
    // from 0.
    EXPECT_EQ(pc::bios::get_cursor().col0, 10);  // last column + 2, 0-based
    CursorOff();
    ReadGets();
    EXPECT_EQ(pc::bios::get_cursor().type, 0x2020);  // the hidden cursor stays hidden
    return 0;
  });
  EXPECT_EQ(s.text(3, 3, 7), "Name:ab");
  EXPECT_EQ(s.attr(3, 3), 0x17);
  // After READ the field is back in the standard colours, 7 + 16 * 1, rather than the enhanced
  // pair 0 on 3.
  EXPECT_EQ(s.attr(3, 8), 0x17);
  EXPECT_EQ(a, "ab");
}

namespace {
// Key procedures are plain functions without captures, so they report through these globals.
// Values stay from one test to the next, so a test that relies on one sets it first.
std::string g_inner;
uint8_t g_innerExit = 0;
int g_procLevel = 0;
// Runs a READ of its own inside the one that called it. GetLevel is 2 here, so its GET goes into a
// separate table and the outer form stays intact. ReadExit is copied at once, because the outer
// READ sets it again when it ends.
void InnerRead() {
  g_procLevel = GetLevel;
  SayGet(1, 10, "", GetVar(g_inner), kStringGet, 2, 0);
  ReadGets();
  g_innerExit = ReadExit;
}
void DeepRead() {
  // Runs at level 3, past the GET table: refused, and its READ ends at once.
  SayGet(1, 12, "", GetVar(g_inner), kStringGet, 2, 0);
  ReadGets();
  g_innerExit = ReadExit;
}
// Level 2 of the nesting test: it gives F2 (scan code 60) to DeepRead, so that pressing F2 within
// this READ asks for a third level.
void OuterRead() {
  SetKey(60, DeepRead);
  SayGet(1, 11, "", GetVar(g_inner), kStringGet, 2, 0);
  ReadGets();
}
// Puts 23 characters into the text being edited, although the field is 3 wide; READ keeps "a v".
void LongBuffer() { *EditBuffer = "a very long text indeed"; }
// Asks the running READ to end; it still stores the field and sets ReadExit to 255.
void Terminate() { ReadTerminate = true; }
}  // namespace

TEST(ScreenRead, KeyProceduresNestAReadAndKeepTheOuterCodes) {
  pc::sim::Session s;
  // F1's READ ends with PgUp; the outer READ then ends by leaving its last field: 0, not 254.
  s.keys("a<F1>q<PgUp>b<Enter>");
  std::string outer;
  int exitCode = -1;
  uint8_t lastKey = 0;
  fks::Run(s, [&] {
    g_inner.clear();
    // 59 is the scan code of F1.
    SetKey(59, InnerRead);
    SayGet(1, 1, "", GetVar(outer), kStringGet, 3, 0);
    ReadGets();
    exitCode = ReadExit;
    lastKey = LastKey;
    return 0;
  });
  EXPECT_EQ(g_procLevel, 2);
  EXPECT_EQ(g_inner, "q ");
  EXPECT_EQ(g_innerExit, 254);
  EXPECT_EQ(outer, "ab ");
  // Neither the 254 nor the PgUp of the inner READ remains: the outer one reports its own 0 and
  // its own last key, Enter.
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(lastKey, 13);
}

TEST(ScreenRead, ProceduresThatBreakTheRules) {
  // In the first script F1 opens the second level, F2 tries the third and is refused, the first
  // Enter leaves the level 2 field, and x and the last Enter go to the outer field. The outer READ
  // therefore ends normally with "x  ".
  struct Case {
    const char* what;
    ProcFunc proc;
    const char* keys;
    const char* stored;
    int exit;
  } cases[] = {
      {"a third level is refused", OuterRead, "<F1><F2><Enter>x<Enter>", "x  ", 0},
      {"a long EditBuffer is cut to the width", LongBuffer, "<F1><Enter>", "a v", 0},
      {"ReadTerminate ends with 255", Terminate, "z<F1>", "z  ", 255},
  };
  for (const auto& c : cases) {
    pc::sim::Session s;
    s.keys(c.keys);
    std::string v;
    int exitCode = -1;
    int code = fks::Run(s, [&] {
      // A value no READ gives, so the 0 checked below shows that the refused READ in DeepRead
      // really returned and set its code.
      g_innerExit = 99;
      SetKey(59, c.proc);
      SayGet(1, 1, "", GetVar(v), kStringGet, 3, 0);
      ReadGets();
      exitCode = ReadExit;
      return 0;
    });
    EXPECT_EQ(code, 0) << c.what << s.failure();
    EXPECT_EQ(v, c.stored) << c.what;
    EXPECT_EQ(exitCode, c.exit) << c.what;
    if (c.proc == OuterRead) {
      EXPECT_EQ(g_innerExit, 0) << c.what;
    }
  }
}

namespace {
int g_entered = 0;
// Called as a field is entered. For the first field it sets ReadAccept, which leaves the field
// without a key; the second gets no such help and waits until the time-out. That makes two calls
// in all.
void CountEntry() {
  ++g_entered;
  if (CurrentGet == 1) ReadAccept = true;
}
}  // namespace

TEST(ScreenRead, EntryProcedureAndTimeOut) {
  pc::sim::Session s;
  std::string a, b;
  int exitCode = -1;
  // No keys: the second field's time-out ends READ with 3.
  fks::Run(s, [&] {
    g_entered = 0;
    ReadTimeout = 5;
    SayGet(1, 1, "", GetVar(a), kStringGet, 3, 0);
    // Applies to the GET added last, so each of the two GETs needs its own call.
    SetEntryProc(CountEntry);
    SayGet(1, 2, "", GetVar(b), kStringGet, 3, 0);
    SetEntryProc(CountEntry);
    ReadGets();
    exitCode = ReadExit;
    return 0;
  });
  EXPECT_EQ(g_entered, 2);
  EXPECT_EQ(exitCode, 3);
}

TEST(ScreenRead, EmptyReadAndNestingLimits) {
  pc::sim::Session s;
  fks::Run(s, [] {
    // A stale code: READ without any GET returns at once but still has to reset it to 0.
    ReadExit = 7;
    ReadGets();
    EXPECT_EQ(ReadExit, 0);
    std::string v;
    // Fills the level's table to its limit. The next SayGet is refused: the size stays at
    // kMaxGets, and a message appears at the place asked for, row 5, column 1.
    for (int i = 0; i < kMaxGets; ++i) SayGet(1, 1, "", GetVar(v), kStringGet, 1, 0);
    SayGet(1, 5, "", GetVar(v), kStringGet, 1, 0);
    EXPECT_EQ(GetTable[1].size(), size_t(kMaxGets));
    ClearGets();
    return 0;
  });
  EXPECT_EQ(s.text(5, 1, 13), "Too many GETs");
}

TEST(ScreenRead, TimeOutAcrossMidnight) {
  pc::sim::Config cfg;
  // Two seconds before midnight, so a time-out of five seconds runs across the point where the
  // day's tick count starts again from zero.
  cfg.start.hour = 23;
  cfg.start.minute = 59;
  cfg.start.second = 58;
  pc::sim::Session s(cfg);
  int exitCode = -1;
  uint64_t started = 0, ended = 0;
  int code = fks::Run(s, [&] {
    std::string a = "abc";
    ReadTimeout = 5;
    SayGet(1, 1, "", GetVar(a), kStringGet, 3, 0);
    // Read right before and after READ, so that the set-up of the form does not count towards the
    // waiting time.
    started = pc::now_ns();
    ReadGets();
    ended = pc::now_ns();
    exitCode = ReadExit;
    return 0;
  });
  ASSERT_EQ(code, 0) << s.failure();
  EXPECT_EQ(exitCode, 3);
  // Five seconds, not a day: the clock's wrap at midnight is corrected.
  EXPECT_GE(ended - started, 4'000'000'000ull);
  EXPECT_LE(ended - started, 7'000'000'000ull);
}
