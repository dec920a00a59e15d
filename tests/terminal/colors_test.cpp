// Colour settings: names, configuration lines, the file round trip, the editor's keys and the
// recolouring of the screen.
#include <gtest/gtest.h>

#include <string>

#include "pc/dos.h"
#include "tests/terminal/termrig.h"

namespace {

using pc::sim::Session;
using termtest::Kind;
using termtest::run_body;

// The lookup goes through the names in index order and takes the first that contains the text.
// "BLUE" therefore gives 1 although LIGHTBLUE (9) contains it too, and the empty text, contained
// in any name, gives 0. Case and blanks count: "blue" and "BLUE " match nothing and give 16, one
// past the last colour.
TEST(TerminalColors, FindColorTakesTheFirstNameContainingTheText) {
  struct Case {
    const char* text;
    int index;
  };
  for (const Case& c : {Case{"BLUE", 1}, Case{"LIGHTBLUE", 9}, Case{"GREY", 7}, Case{"", 0},
                        Case{"blue", 16}, Case{"WHITE", 15}, Case{"GREEN", 2}, Case{"DARK", 8},
                        Case{"BLUE ", 16}}) {
    EXPECT_EQ(term::findcolor(c.text), c.index) << '"' << c.text << '"';
  }
}

TEST(TerminalColors, ConfigurationLinesSetOneColourEach) {
  struct Case {
    const char* line;
    int* colour;
    int expected;
  };
  // The rows run in order on one set of colours, without a reset between them. Those that expect
  // no change rely on the defaults set here, such as 1 for RCV_BG and 14 for VIEW_FG.
  term::colors_reset();
  const Case cases[] = {
      {"RCV_FG=LIGHTBLUE", &term::RCV_FG, 9},
      {"RCV_FG=BLUE", &term::RCV_FG, 1},
      {"RCV_BG=blue", &term::RCV_BG, 1},       // no such name: the colour stays (BLUE)
      {"RCV_BG=MAUVE", &term::RCV_BG, 1},
      {"XMT_BG=", &term::XMT_BG, 0},           // the empty name is the first, BLACK
      {"POP_HI=YELLOW", &win::POP_HI, 14},
      {"MESSAGE_BG=GREY", &win::MESSAGE_BG, 7},
      {"ERROR_FG=CYAN", &win::ERROR_FG, 3},
      {"; STATUS_BG=GREEN", &term::STATUS_BG, 4},  // a key counts only at the line's start
      {"#STATUS_FG", &term::STATUS_FG, 15},  // inside, it would read the empty name: BLACK
      {"VIEW_FG=WHITE ; comment", &term::VIEW_FG, 14},
  };
  for (const Case& c : cases) {
    // All that follows the equals sign is looked up, a comment included. "WHITE ; comment" is part
    // of no name, so VIEW_FG keeps its yellow.
    term::LoadColor(c.line);
    EXPECT_EQ(*c.colour, c.expected) << c.line;
  }
}

TEST(TerminalColors, SavedColoursReadBackGiveEveryColour) {
  Session s;
  std::string saved;
  run_body(s, Kind::kMorse, [&] {
    // The order is that of the lines in the saved file, so the setting number in a failure counts
    // the lines from 0.
    int* all[] = {&term::STATUS_FG, &term::STATUS_BG, &term::RCV_FG,      &term::RCV_BG,
                  &term::XMT_FG,    &term::XMT_BG,    &term::VIEW_FG,     &term::VIEW_BG,
                  &win::MENU_FG,    &win::MENU_BG,    &win::POP_FG,       &win::POP_BG,
                  &win::POP_HI,     &win::ERROR_FG,   &win::ERROR_BG,     &win::NOTICE_FG,
                  &win::NOTICE_BG,  &win::MESSAGE_FG, &win::MESSAGE_BG};
    std::FILE* f = pc::dos::fopen("COLORS.CFG", "w");
    term::SaveColors(f);
    std::fclose(f);
    saved = termtest::read_file(s.drive() / "COLORS.CFG");
    // Gives neighbouring settings different values, so that two swapped lines would show: the
    // first four become 3, 0, 13 and 2.
    for (int k = 0; k < 19; ++k) *all[k] = (k * 5 + 3) % (k % 2 ? 8 : 16);
    // A copy is needed because the pointers lead to the live settings, which the reset below
    // overwrites.
    int expected[19];
    for (int k = 0; k < 19; ++k) expected[k] = *all[k];
    f = pc::dos::fopen("MINE.CFG", "w");
    term::SaveColors(f);
    std::fclose(f);
    // Back to the defaults, so that the values compared at the end can come from the file and not
    // from what was still set.
    term::colors_reset();
    f = pc::dos::fopen("MINE.CFG", "r");
    std::string line;
    while (pc::dos::scan_line(f, line, 80)) term::LoadColor(line.c_str());
    std::fclose(f);
    for (int k = 0; k < 19; ++k) EXPECT_EQ(*all[k], expected[k]) << "setting " << k;
  });
  EXPECT_EQ(saved,
            "STATUS_FG=WHITE\r\nSTATUS_BG=RED\r\nRCV_FG=WHITE\r\nRCV_BG=BLUE\r\nXMT_FG=BLUE\r\n"
            "XMT_BG=LIGHTGREY\r\nVIEW_FG=YELLOW\r\nVIEW_BG=BLACK\r\nMENU_FG=WHITE\r\nMENU_BG=BLACK\r\n"
            "POP_FG=YELLOW\r\nPOP_BG=BLACK\r\nPOP_HI=GREEN\r\nERROR_FG=RED\r\nERROR_BG=WHITE\r\n"
            "NOTICE_FG=YELLOW\r\nNOTICE_BG=BLACK\r\nMESSAGE_FG=YELLOW\r\nMESSAGE_BG=BLACK\r\n");
}

// A press adds one to the colour and goes from the last value back to 0. Foregrounds run through
// 16 values and backgrounds through 8.
TEST(TerminalColors, EachEditorKeyStepsItsColour) {
  struct Case {
    const char* key;
    int* colour;
    int last;  // 15 for a foreground, 7 for a background
  };
  const Case cases[] = {
      {"<F1>", &term::RCV_FG, 15},          {"<F2>", &term::RCV_BG, 7},
      {"<F3>", &term::XMT_FG, 15},          {"<F4>", &term::XMT_BG, 7},
      {"<F5>", &term::STATUS_FG, 15},       {"<F6>", &term::STATUS_BG, 7},
      {"<F7>", &term::VIEW_FG, 15},         {"<F8>", &term::VIEW_BG, 7},
      {"<F9>", &win::MENU_FG, 15},          {"<F10>", &win::MENU_BG, 7},
      {"<Shift-F1>", &win::MESSAGE_FG, 15}, {"<Shift-F2>", &win::MESSAGE_BG, 7},
      {"<Shift-F3>", &win::NOTICE_FG, 15},  {"<Shift-F4>", &win::NOTICE_BG, 7},
      {"<Shift-F9>", &win::POP_FG, 15},     {"<Shift-F10>", &win::POP_BG, 7},
      {"<Ctrl-F9>", &win::POP_HI, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Session s;
    int start = 0, after_one = 0, after_cycle = 0;
    s.keys(std::string(c.key) + "<Esc>");
    run_body(s, Kind::kTnc, [&] {
      start = *c.colour;
      term::ModifyColors();
      after_one = *c.colour;
      std::string cycle;
      // One press was made in the first visit, so c.last more complete the circle: for a
      // background 1 + 7 = 8 presses. The x before Esc must change nothing.
      for (int k = 0; k < c.last; ++k) cycle += c.key;
      s.keys(cycle + "x<Esc>");
      term::ModifyColors();
      after_cycle = *c.colour;
    });
    EXPECT_EQ(after_one, start == c.last ? 0 : start + 1);
    EXPECT_EQ(after_cycle, start) << "a full cycle of presses comes back";
  }
}

TEST(TerminalColors, EditorSamplesFollowAtOnceAndTheScreenTakesTheNewColours) {
  Session s;
  std::string sample_before, sample_after, legend;
  // Plays the user while the editor waits for a key, with the empty strings telling which step is
  // next. The first call records the sample and presses F2, the second records it again and
  // leaves; a third would supply nothing.
  s.on_idle([&](Session& ss) {
    if (sample_before.empty()) {
      sample_before = termtest::attrs_at(ss, 2, 5);
      legend = termtest::trimmed(ss, 24);
      ss.keys("<F2>");
      return true;
    }
    if (sample_after.empty()) {
      sample_after = termtest::attrs_at(ss, 2, 5);
      ss.keys("<Esc>");
      return true;
    }
    return false;
  });
  std::string before, after;
  run_body(s, Kind::kTnc, [&] {
    // Puts text into the received and the typed area first, so that the recolouring has characters
    // it could damage.
    term::RcvColors();
    for (char ch : std::string("keep me")) term::DisplayInput(ch);
    term::XmtColors();
    for (char ch : std::string("and me")) term::DisplayKbdChar(ch);
    before = s.dump();
    term::ModifyColors();
    EXPECT_EQ(s.dump(), before);  // the editor's window gives the screen back as it was
    // Leaving the editor only records that colours changed. The screen takes them in
    // update_colors, which also clears the flag.
    EXPECT_EQ(term::colorsflag, 1);
    EXPECT_EQ(term::clock_off.load(), 0);
    term::update_colors();
    after = s.dump();
    EXPECT_EQ(term::colorsflag, 0);
    EXPECT_EQ(termtest::area_attr(s, 2, 16), 0x2F);  // WHITE on GREEN
    // The transmit area was not edited and keeps its default, BLUE on LIGHTGREY.
    EXPECT_EQ(termtest::area_attr(s, 18, 25), 0x71);
  });
  EXPECT_EQ(sample_before, "1F");
  // F2 steps the receive background from 1 to 2 and leaves the foreground at 15, so the attribute
  // goes from 1F to 2F.
  EXPECT_EQ(sample_after, "2F");
  EXPECT_EQ(legend, "                                <ESC> to exit");
  EXPECT_EQ(after, before);  // characters kept (the dump without attributes)
  EXPECT_EQ(term::RCV_BG, 2);
}

}  // namespace
