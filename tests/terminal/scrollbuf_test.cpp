// The scroll-back buffer: 800 lines and the wrap, the save file, the viewer and the printout.
#include <gtest/gtest.h>

#include <string>

#include "pc/heap.h"
#include "tests/terminal/termrig.h"

namespace {

using pc::sim::Session;
using termtest::Kind;
using termtest::run_body;
using termtest::trimmed;

void receive(const std::string& text) {
  term::RcvColors();
  for (char ch : text) term::DisplayInput(uint8_t(ch));
}

// Lines L0 .. L799 ended by carriage returns, then L800 still being received.
void receive_801_lines() {
  for (int k = 0; k < 800; ++k) receive("L" + std::to_string(k) + "\r");
  receive("L800");
}

TEST(TerminalScrollBack, EightHundredAndOneLinesWrapAndTheSaveKeepsEveryLineOldestFirst) {
  Session s;
  s.keys("TERM.BUF<Enter>");
  run_body(s, Kind::kTnc, [&] {
    receive_801_lines();
    EXPECT_EQ(term::sbnbr, 0);
    EXPECT_EQ(term::bufferfull, 1);
    EXPECT_STREQ(term::ScrollBuffer[0], "L800");
    EXPECT_STREQ(term::ScrollBuffer[799], "L799");
    term::SaveScrollBuffer();
  });
  std::string expected;
  for (int k = 1; k <= 800; ++k) expected += "L" + std::to_string(k) + "\r\n";
  EXPECT_EQ(termtest::read_file(s.drive() / "TERM.BUF"), expected);
}

TEST(TerminalScrollBack, SaveBeforeAWrapAndAfterAnErase) {
  Session s;
  // Names and answers in the order of the calls: save, erase with y, save, erase with n, save.
  s.keys("A.BUF<Enter>" "y" "B.BUF<Enter>" "n" "C.BUF<Enter>");
  run_body(s, Kind::kMorse, [&] {
    receive("first\rsecond");
    term::SaveScrollBuffer();
    term::ClearScrollBuffer();
    term::SaveScrollBuffer();
    receive("third");
    term::ClearScrollBuffer();  // declined
    term::SaveScrollBuffer();
  });
  // The Morse terminal's screen start ends an empty first line.
  EXPECT_EQ(termtest::read_file(s.drive() / "A.BUF"), "\r\nfirst\r\nsecond\r\n");
  // An erased buffer still has one empty line, which the save writes as a bare line end.
  EXPECT_EQ(termtest::read_file(s.drive() / "B.BUF"), "\r\n");
  // The declined erase keeps "third", while the two lines erased before it do not come back.
  EXPECT_EQ(termtest::read_file(s.drive() / "C.BUF"), "third\r\n");
  EXPECT_STREQ(term::BuffFile, "C.BUF");
}

TEST(TerminalScrollBack, ViewerPagesInStorageOrderAndEndAfterAWrapGoesOnFromThere) {
  Session s;
  std::vector<std::string> seen;
  // Takes the top row and the two bottom rows of the 16-row view, enough to tell which lines it
  // shows and which way it moved.
  auto look = [&](Session& ss) {
    seen.push_back(trimmed(ss, 1) + "|" + trimmed(ss, 15) + "|" + trimmed(ss, 16));
  };
  termtest::stages(s, {[&](Session& ss) {
                         look(ss);
                         EXPECT_EQ(trimmed(ss, 17), "<ESC> done - HOME top - END bottom - UP/DWN arrow");
                         EXPECT_EQ(ss.attr(1, 1), 0x0E);  // YELLOW on BLACK
                         ss.keys("<Up>");
                         return true;
                       },
                       [&](Session& ss) {
                         look(ss);
                         ss.keys("<End>");
                         return true;
                       },
                       [&](Session& ss) {
                         look(ss);
                         ss.keys("<Down>");
                         return true;
                       },
                       [&](Session& ss) {
                         look(ss);
                         ss.keys("<Up><Up>");
                         return true;
                       },
                       [&](Session& ss) {
                         look(ss);
                         ss.keys("<Home>");
                         return true;
                       },
                       [&](Session& ss) {
                         look(ss);
                         ss.keys("<Esc>");
                         return true;
                       }});
  std::string before, after;
  run_body(s, Kind::kTnc, [&] {
    receive_801_lines();
    before = s.dump(true);
    term::ViewScrollBuffer();
    after = s.dump(true);
  });
  EXPECT_EQ(after, before);
  const std::vector<std::string> expected = {
      "||L800",              // line 0 (the newest, after the wrap) alone on the bottom row
      "|L800|L1",            // Up: line 1 enters at the bottom
      "L784|L798|L799",      // End: lines 784-799
      "L783|L797|L798",      // Down from 799: line 783 enters at the top
      "L784|L798|L799",      // Up twice: back at 799, no further
      "||L800",              // Home
  };
  EXPECT_EQ(seen, expected);
}

TEST(TerminalScrollBack, EndWithOneLineDoesNothing) {
  Session s;
  std::string at_home, at_end;
  termtest::stages(s, {[&](Session& ss) {
                         at_home = ss.dump();
                         ss.keys("<End>");
                         return true;
                       },
                       [&](Session& ss) {
                         at_end = ss.dump();
                         ss.keys("<Esc>");
                         return true;
                       }});
  run_body(s, Kind::kTnc, [&] {
    receive("only");
    term::ViewScrollBuffer();
  });
  // A single line is both the top and the bottom, so End must not move or redraw it elsewhere.
  EXPECT_EQ(at_end, at_home);
  EXPECT_NE(at_home.find("16|only"), std::string::npos) << at_home;
}

TEST(TerminalScrollBack, PrintingSixtyFourLinesAsksForANewPageOnce) {
  Session s;
  int prompts = 0;
  s.on_idle([&](Session& ss) {
    if (ss.text(8, 24, 32) != "Insert New Page .. Press Any Key") return false;
    ++prompts;
    ss.keys("x");
    return true;
  });
  run_body(s, Kind::kTnc, [&] {
    // 63 ended lines and a last one without a return make exactly 64, the fullest first page.
    for (int k = 0; k < 63; ++k) receive("P" + std::to_string(k) + "\r");
    receive("P63");
    term::PrintBuffer();
  });
  std::string expected;
  for (int k = 0; k < 64; ++k) expected += "P" + std::to_string(k) + "\r\n";
  // The 64th line completes the page, which brings the prompt and one form feed; the second form
  // feed ends the printout. A file's first page breaks after 63 lines, this one after 64.
  expected += "\f\f";
  EXPECT_EQ(s.printed(), expected);
  EXPECT_EQ(prompts, 1);
}

TEST(TerminalScrollBack, OutOfMemoryWrapsEarlyOrGoesOnWithoutABuffer) {
  Session s;  // the rig's heap budget is the default 64 MiB
  const size_t budget = size_t(64) << 20;
  // Leaves exactly the given number of bytes free. The full budget is set first so that max_avail
  // tells what is unused; budget minus that is what is in use. With 1 MiB in use, the new limit is
  // 1 MiB plus the room asked for.
  auto leave_room = [&](size_t bytes) {
    pc::heap::set_budget(budget);
    pc::heap::set_budget(budget - pc::heap::max_avail() + bytes);
  };
  run_body(s, Kind::kTnc, [&] {
    // Frees the lines from the terminal's start before measuring; otherwise they would count as
    // used and leave_room would come out wrong once they were freed.
    term::FreeScrollBuffers();
    leave_room(3 * term::kLineLen);
    term::InitScrollBuffer();
    for (char ch : std::string("one\rtwo\rthree\rfour")) term::AddBuffr(ch);
    // Three lines fit; the fourth start finds no memory and wraps to line 0, not full.
    EXPECT_EQ(term::sbnbr, 0);
    EXPECT_EQ(term::bufferfull, 0);
    EXPECT_STREQ(term::ScrollBuffer[0], "four");
    EXPECT_STREQ(term::ScrollBuffer[2], "three");

    term::FreeScrollBuffers();
    leave_room(0);
    term::InitScrollBuffer();  // not even a first line
    receive("still shown");
    // With no line to write to, adding a return must do nothing, and the receive area has to go on
    // showing text as before.
    term::AddBuffr(13);
    EXPECT_EQ(trimmed(s, 16), "still shown");
    EXPECT_EQ(term::sb, nullptr);
    // Puts the full budget back before the body ends, so that later allocations do not meet the
    // limit set here.
    pc::heap::set_budget(budget);
  });
}

}  // namespace
