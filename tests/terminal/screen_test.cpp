// The terminal screen: the four areas in their colours (through the skeleton, both profiles),
// the receive display with the scroll-back and the files, the echo ring and its highlight.
#include <gtest/gtest.h>

#include <string>

#include "tests/terminal/skeleton.h"
#include "tests/terminal/termrig.h"

namespace {

using pc::sim::Session;
using termtest::Kind;
using termtest::run_body;
using termtest::trimmed;

// One configuration and the attribute bytes it must give, in the order menu, receive, status,
// transmit. The high hex digit is the background and the low one the text colour, so 0x4E is
// yellow on red.
struct AreaCase {
  const char* config;  // SKELETON.CFG, or null for none
  int menu, rcv, status, xmt;
};

TEST(TerminalScreen, FourAreasInTheConfiguredColoursAndTextInBoth) {
  // The second row changes one half of each attribute and leaves the other at its default:
  // RCV_BG=GREEN turns 0x1F into 0x2F, and STATUS_FG=YELLOW turns 0x4F into 0x4E. The unknown name
  // in RCV_FG=bogus must leave the receive text colour at F.
  const AreaCase cases[] = {
      {nullptr, 0x0F, 0x1F, 0x4F, 0x71},
      {"RCV_BG=GREEN\nSTATUS_FG=YELLOW\nXMT_FG=BLACK\nMENU_BG=CYAN\nRCV_FG=bogus\n", 0x3F, 0x2F, 0x4E,
       0x70},
  };
  for (Kind kind : {Kind::kTnc, Kind::kMorse}) {
    for (const AreaCase& c : cases) {
      SCOPED_TRACE(std::string(termtest::kind_name(kind)) + (c.config ? " configured" : " default"));
      Session s;
      if (c.config) termtest::write_file(s.drive() / "SKELETON.CFG", c.config);
      std::string first, later;
      // The first stage checks the untouched screen and queues the keys last, so none of the typed
      // text can be in what it compares.
      termtest::stages(s, {[&](Session& ss) {
                             first = ss.dump(true);
                             EXPECT_EQ(trimmed(ss, 1), "Files  Buffers  Accessory  Setup  DosApp");
                             // Rows 1, 2 to 16, 17 and 18 to 25 together cover the whole 25-row
                             // screen.
                             EXPECT_EQ(termtest::area_attr(ss, 1, 1), c.menu);
                             EXPECT_EQ(termtest::area_attr(ss, 2, 16), c.rcv);
                             EXPECT_EQ(termtest::area_attr(ss, 17, 17), c.status);
                             EXPECT_EQ(termtest::area_attr(ss, 18, 25), c.xmt);
                             if (kind == Kind::kTnc) {
                               EXPECT_EQ(ss.text(17, 50, 10), "<F10>menus");
                             } else {
                               EXPECT_EQ(ss.text(17, 55, 10), "<F10>menus");
                               EXPECT_EQ(ss.text(17, 2, 8), "R020T020");  // the terminal's DispStatus
                             }
                             EXPECT_EQ(ss.text(17, 72, 8), "hh:mm:ss");
                             EXPECT_EQ(ss.text(17, 1, 1), "─");
                             ss.keys("CQ DE W1AW<Enter>");
                             return true;
                           },
                           [&](Session& ss) {
                             // The Morse line sends one character every 60 ms, so the text comes
                             // back well after the keys are read. Returning false holds the checks
                             // back until the line is quiet.
                             if (!skeleton::line_quiet()) return false;
                             later = ss.dump(true);
                             // Enter shows as the end mark ▼ and scrolls the line up to row 24,
                             // leaving row 25 empty for the next one. The received copy does the
                             // same in its own area, ending on row 15 above an empty row 16.
                             EXPECT_EQ(trimmed(ss, 24), "CQ DE W1AW▼");
                             EXPECT_EQ(trimmed(ss, 25), "");
                             EXPECT_EQ(trimmed(ss, 15), "CQ DE W1AW");
                             EXPECT_EQ(trimmed(ss, 16), "");
                             EXPECT_EQ(termtest::area_attr(ss, 2, 16), c.rcv);
                             EXPECT_EQ(termtest::area_attr(ss, 18, 25), c.xmt);
                             // The Morse start adds an empty first line to the scroll-back.
                             const char* line = term::ScrollBuffer[kind == Kind::kTnc ? 0 : 1];
                             // A std::string must not be built from a null pointer, so a missing
                             // scroll-back line becomes "(none)" and fails the comparison instead
                             // of crashing the test.
                             EXPECT_EQ(std::string(line ? line : "(none)"), "CQ DE W1AW");
                             ss.keys("<Alt-X>y");
                             return true;
                           }});
      std::vector<std::string> args{"TERM_SKELETON"};
      if (kind == Kind::kMorse) args.push_back("morse");
      EXPECT_EQ(s.run(skeleton::run, args), 1) << s.failure();
      // Enter goes out as a single carriage return, with no line feed.
      EXPECT_EQ(skeleton::sent, "CQ DE W1AW\r") << later;
    }
  }
}

// The received-text display: what the screen, the scroll-back and the capture file get.
struct RcvCase {
  const char* name;
  std::string input;
  std::string row15, row16;                 // receive area, bottom two rows
  std::vector<std::string> lines;           // scroll-back lines 0..sbnbr
  std::string capture;                      // bytes of PAKLINK.LOG (text mode: CR LF)
};

// While the file is open it holds every line that has ended.
std::string ended_lines(const std::string& capture) {
  // For "ab\r\n\rcd\r\n\rx" this gives "ab\r\n\rcd\r\n": the last CR LF is kept and the unfinished
  // "\rx" after it is cut. With no CR LF at all the result is empty.
  const size_t end = capture.rfind("\r\n");
  return end == std::string::npos ? "" : capture.substr(0, end + 2);
}

TEST(TerminalScreen, ReceivedCharactersOnScreenInScrollBackAndInTheCaptureFile) {
  const std::string c80(80, 'x');
  // The file tells the two line ends apart: a wrap at column 80 writes CR LF, a received return
  // writes CR LF and one more CR. Eighty characters and a return give both, "\r\n" and then
  // "\r\n\r", because the 80th character already ends its row. The return then ends an empty line,
  // which is why the scroll-back holds the full line and two empty ones.
  const RcvCase cases[] = {
      {"line feed and bell dropped", "ab\ncd\a", "", "abcd", {"abcd"}, "abcd"},
      {"tab and high character kept only in the file", "a\tb\xE9", "", "ab", {"ab"}, "a\tb\xE9"},
      {"carriage return ends the line", "ab\rc", "ab", "c", {"ab", "c"}, "ab\r\n\rc"},
      {"the 81st character wraps", c80 + "y", c80, "y", {c80, "y"}, c80 + "\r\ny"},
      {"exactly 80 then a return", c80 + "\r", "", "", {c80, "", ""}, c80 + "\r\n\r\n\r"},
      {"two lines", "ab\rcd\rx", "cd", "x", {"ab", "cd", "x"}, "ab\r\n\rcd\r\n\rx"},
  };
  for (const RcvCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    std::string row15, row16, while_open;
    std::vector<std::string> lines;
    run_body(s, Kind::kTnc, [&] {
      term::CaptureToggle();
      term::RcvColors();
      // Where char is signed, '\xE9' is negative; the cast passes it on as 233.
      for (char ch : c.input) term::DisplayInput(uint8_t(ch));
      // Read before the second toggle, while the file is still open. For "ab\ncd\a" it is empty
      // here, and "abcd" is there only after the close.
      while_open = termtest::read_file(s.drive() / "PAKLINK.LOG");
      row15 = s.text(15, 1, 80);
      row16 = s.text(16, 1, 80);
      EXPECT_EQ(s.attr(16, 1), 0x1F);
      term::CaptureToggle();
      // The bound is inclusive because sbnbr is the index of the line still being filled. Input
      // without a line end leaves it at 0 and still gives one line.
      for (int n = 0; n <= term::sbnbr; ++n) lines.push_back(term::ScrollBuffer[n]);
    });
    auto trim = [](std::string t) {
      while (!t.empty() && t.back() == ' ') t.pop_back();
      return t;
    };
    EXPECT_EQ(trim(row15), c.row15);
    EXPECT_EQ(trim(row16), c.row16);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(termtest::read_file(s.drive() / "PAKLINK.LOG"), c.capture);
    EXPECT_EQ(while_open, ended_lines(c.capture));
  }
}

// The file exists beforehand, so this also checks that opening it appends. Clearing must end
// "hello" as a received return would, with CR LF and CR, and put the input column back to 1.
TEST(TerminalScreen, ClearingTheReceiveAreaEndsTheLineInTheOpenFiles) {
  Session s;
  termtest::write_file(s.drive() / "PAKLINK.LOG", "old\r\n");
  std::string cleared;
  run_body(s, Kind::kTnc, [&] {
    term::CaptureToggle();
    EXPECT_EQ(s.text(17, 20, 15), " LOG FILE OPEN ");
    term::RcvColors();
    for (char ch : std::string("hello")) term::DisplayInput(ch);
    term::ClrRcvWindow();
    cleared = trimmed(s, 16);
    term::CaptureToggle();
    EXPECT_EQ(s.text(17, 20, 15), termtest::rules(15));
  });
  EXPECT_EQ(cleared, "");
  EXPECT_EQ(term::in_col, 1);
  EXPECT_EQ(termtest::read_file(s.drive() / "PAKLINK.LOG"), "old\r\nhello\r\n\r");
}

TEST(TerminalScreen, EchoRingReusesItsFirstRowAfterAllRowsAreTyped) {
  for (Kind kind : {Kind::kTnc, Kind::kMorse}) {
    SCOPED_TRACE(termtest::kind_name(kind));
    const int rows = kind == Kind::kTnc ? 20 : 100;
    Session s;
    run_body(s, kind, [&] {
      term::XmtColors();
      // The bound is inclusive, so one line more than the ring holds is typed. On the TNC profile
      // L0 to L19 fill rows 0 to 19, and L20 replaces L0 in row 0, leaving the input position at
      // row 1, column 0.
      for (int k = 0; k <= rows; ++k) {
        for (char ch : "L" + std::to_string(k)) term::DisplayKbdChar(ch);
        term::DisplayKbdChar(13);
      }
      EXPECT_EQ(term::xbuff_rows, rows);
      EXPECT_EQ(term::xinrow.load(), 1);
      EXPECT_EQ(term::xincol.load(), 0);
      EXPECT_EQ(termtest::ring_row(0), "L" + std::to_string(rows) + "\x1F");
      EXPECT_EQ(termtest::ring_row(rows - 1), "L" + std::to_string(rows - 1) + "\x1F");
      EXPECT_EQ(trimmed(s, 24), "L" + std::to_string(rows) + "▼");
      // Rows 18 to 24 show the seven latest ended lines, so row 18 is six before the last: L14
      // when the last is L20.
      EXPECT_EQ(trimmed(s, 18), "L" + std::to_string(rows - 6) + "▼");
      EXPECT_EQ(s.attr(24, 1), 0x71);
    });
  }
}

TEST(TerminalScreen, EchoWrapsAtColumn80WithoutAnEndMark) {
  Session s;
  run_body(s, Kind::kMorse, [&] {
    term::XmtColors();
    // The letters show where the break falls: the 80th is 'b' (79 % 26 = 1) and the 81st is 'c'
    // (80 % 26 = 2). The full ring row stays at 80 characters, with no end mark added.
    for (int k = 0; k < 81; ++k) term::DisplayKbdChar('a' + k % 26);
    EXPECT_EQ(termtest::ring_row(0).size(), 80u);
    EXPECT_EQ(termtest::ring_row(1), "c");
    EXPECT_EQ(trimmed(s, 25), "c");
    EXPECT_EQ(s.text(24, 80, 1), "b");
    EXPECT_EQ(term::kbd_col, 2);
  });
}

TEST(TerminalScreen, BackspaceAtColumnOneBringsThePreviousLineBack) {
  Session s;
  run_body(s, Kind::kTnc, [&] {
    term::XmtColors();
    // Eight lines are one more than rows 18 to 24 can show, so L1 has scrolled off and must be
    // fetched from the ring.
    for (int k = 1; k <= 8; ++k) {
      for (char ch : "L" + std::to_string(k)) term::DisplayKbdChar(ch);
      term::DisplayKbdChar(13);
    }
    EXPECT_EQ(trimmed(s, 18), "L2▼");
    term::DisplayKbdChar(8);
    EXPECT_EQ(trimmed(s, 25), "L8");  // its end mark erased
    EXPECT_EQ(trimmed(s, 24), "L7▼");
    EXPECT_EQ(trimmed(s, 18), "L1▼");  // the line that had scrolled off comes back
    EXPECT_EQ(term::kbd_col, 3);
    EXPECT_EQ(termtest::ring_row(7), "L8");
    // The line brought back must be open for editing: this Backspace removes the '8', and the '9'
    // takes its place on screen and in the ring.
    term::DisplayKbdChar(8);
    term::DisplayKbdChar('9');
    EXPECT_EQ(trimmed(s, 25), "L9");
    EXPECT_EQ(termtest::ring_row(7), "L9");
  });
}

// Backspace at column 1 across the ring's wrap: row 18 gets the line that had scrolled off
// above it, not a second copy of the one now on row 19.
TEST(TerminalScreen, BackspaceAtColumnOneRestoresTheRightLineWhenTheRingHasWrapped) {
  struct Case {
    Kind kind;
    // After the Backspace line n is on row 25, so row 18 holds line n - 7: L18 for 25 lines, and
    // nothing for 3.
    int lines;           // lines "L1".."Ln" typed, each ended with Enter
    const char* row18;   // row 18 after the Backspace
  };
  const Case cases[] = {
      {Kind::kTnc, 3, ""},       {Kind::kTnc, 8, "L1▼"},     {Kind::kTnc, 20, "L13▼"},
      {Kind::kTnc, 21, "L14▼"},  {Kind::kTnc, 25, "L18▼"},   {Kind::kMorse, 103, "L96▼"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(termtest::kind_name(c.kind)) + " " + std::to_string(c.lines));
    Session s;
    run_body(s, c.kind, [&] {
      term::XmtColors();
      for (int k = 1; k <= c.lines; ++k) {
        for (char ch : "L" + std::to_string(k)) term::DisplayKbdChar(ch);
        term::DisplayKbdChar(13);
      }
      // Ring row of the last ended line. With 25 lines in 20 rows it is 24 % 20 = 4, while L18,
      // due on row 18, is in ring row 17, across the wrap.
      const int prev = (c.lines - 1) % term::xbuff_rows;
      term::DisplayKbdChar(8);
      const std::string last = "L" + std::to_string(c.lines);
      EXPECT_EQ(trimmed(s, 25), last);
      EXPECT_EQ(trimmed(s, 18), c.row18);
      if (c.lines >= 2) {
        EXPECT_EQ(trimmed(s, 24), "L" + std::to_string(c.lines - 1) + "▼");
      }
      EXPECT_EQ(term::xinrow.load(), prev);
      EXPECT_EQ(termtest::ring_row(prev), last);
      // kbd_col counts from 1 and names the next free column, so "L25" gives 4.
      EXPECT_EQ(term::kbd_col, int(last.size()) + 1);
    });
  }
}

// At the start there is no earlier line. Backspace must not step from ring row 0 round to the last
// row, nor change the screen or any ring row.
TEST(TerminalScreen, BackspaceWithNothingBeforeTheCursorDoesNothing) {
  for (Kind kind : {Kind::kTnc, Kind::kMorse}) {
    SCOPED_TRACE(termtest::kind_name(kind));
    Session s;
    run_body(s, kind, [&] {
      term::XmtColors();
      const std::string before = s.dump(true);
      term::DisplayKbdChar(8);
      EXPECT_EQ(s.dump(true), before);
      EXPECT_EQ(term::xinrow.load(), 0);
      EXPECT_EQ(term::xincol.load(), 0);
      EXPECT_EQ(term::kbd_col, 1);
      for (int r = 0; r < term::xbuff_rows; ++r) EXPECT_EQ(termtest::ring_row(r), "");
    });
  }
}

TEST(TerminalScreen, HighlightFollowsTheSentPosition) {
  Session s;
  run_body(s, Kind::kMorse, [&] {
    term::XmtColors();
    for (char ch : std::string("ab\rcd")) term::DisplayKbdChar(ch);
    // Row 24 holds "ab" and its end mark, row 25 "cd".
    auto highlighted = [&] {
      std::string at;
      for (int r = 24; r <= 25; ++r)
        for (int c = 1; c <= 3; ++c)
          if (s.attr(r, c) == 0x17) at += std::to_string(r) + ":" + std::to_string(c) + " ";
      return at;
    };
    struct Step {
      int row, col;
      const char* expected;
    };
    // The highlight sits on the character just before the sent position: (0, 1) marks the 'a' in
    // column 1. At (1, 2) the position has caught up with the input and nothing is marked. The
    // last step moves back to show that the highlight can return.
    const Step steps[] = {
        {0, 1, "24:1 "},
        {0, 2, "24:2 "},
        {1, 0, "24:3 "},  // the end of the previous row is its end mark, not the NUL after it
        {1, 1, "25:1 "},
        {1, 2, ""},  // everything sent: no highlight
        {0, 1, "24:1 "},
    };
    for (const Step& st : steps) {
      term::xoutrow = int16_t(st.row);
      term::xoutcol = int16_t(st.col);
      term::ShowXmtChar();
      EXPECT_EQ(highlighted(), st.expected) << st.row << "," << st.col;
    }
    // The last step left 'a' highlighted with text still to send. Clearing moves the sent position
    // up to the input position and removes the highlight, but the typed text stays on the screen.
    term::clrxbuff();
    EXPECT_EQ(highlighted(), "");
    EXPECT_EQ(term::xoutrow.load(), term::xinrow.load());
    EXPECT_EQ(term::xoutcol.load(), term::xincol.load());
    EXPECT_EQ(s.text(24, 1, 3), "ab▼");
  });
}

// The test never sets the sent position itself. After each echoed byte it must have caught up with
// the input, so no cell keeps the highlight.
TEST(TerminalScreen, TncSentPositionFollowsEachEchoedByte) {
  Session s;
  run_body(s, Kind::kTnc, [&] {
    term::XmtColors();
    for (char ch : std::string("abc")) {
      term::DisplayKbdChar(ch);
      term::ShowXmtChar();
    }
    EXPECT_EQ(term::xoutcol.load(), 3);
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(s.attr(25, c), 0x71);
  });
}

}  // namespace
