// The cursor and editing commands as tables: each case starts from a text and a cursor, runs
// commands (numbers) and typed characters through the dispatch, and checks text and cursor.
#include "quill/editing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_rig.h"
#include "quill/display.h"
#include "quill/state.h"
#include "quill/window.h"
#include "rig.h"

namespace quill {
namespace {

using test::InEditor;
using test::StartWindows;
using Lines = std::vector<std::string>;

// One action of a case. A command of 0 or more goes to ExecuteCommand as a uint8_t, so it must lie
// in 0 to 255; a negative one sends `typed` character by character to TypeChar instead.
struct Step {
  int command;       // -1: type `typed`
  const char* typed = "";
};

// Lines and columns count from 1, before and after the steps. Since an empty `expected` stands for
// the starting text, a text emptied by a command is written as {""}, one line without characters,
// and not as {}.
struct Case {
  const char* what;
  Lines text;
  int line, col;
  bool insert;
  std::vector<Step> steps;
  Lines expected;  // empty: the text is unchanged
  int line_after, col_after;
};

std::string Long(int n, char c = 'x') { return std::string(size_t(n), c); }

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    pc::sim::Session s;
    // Queued before the editor starts, because the steps run in one go and leave no later point at
    // which to type an answer.
    s.keys("<Esc>");  // answers a refusal's message
    InEditor(s, [&] {
      StartWindows(c.text);
      CurrentWindow->InsertOn = c.insert;
      CurrentWindow->AutoIndentOn = true;
      test::MoveTo(c.line, c.col);
      for (const Step& step : c.steps) {
        if (step.command < 0)
          for (const char* p = step.typed; *p; ++p) TypeChar(uint8_t(*p));
        else ExecuteCommand(uint8_t(step.command));
      }
      EXPECT_EQ(test::TextOf(CurrentWindow), c.expected.empty() ? c.text : c.expected) << c.what;
      // LineNo walks the text from its first line and returns 0 for a line it does not meet, so a
      // cursor left on an unlinked line fails here too.
      EXPECT_EQ(test::LineNo(CurrentWindow, CurrentWindow->CurrentLine), c.line_after) << c.what;
      EXPECT_EQ(CurrentWindow->CursorCol, c.col_after) << c.what;
      test::ExpectWindowsValid(c.what);
    });
    EXPECT_EQ(s.failure(), "") << c.what;
  }
}

TEST(QuillEditing, TypingAndLines) {
  // The longest line has 998 characters: typing in column 998 of an empty line pads it with 997
  // blanks and leaves the cursor in 999, where typing has no effect. Enter at column 4 of "  abc"
  // splits before the "b"; the new line takes over the two blanks, so the cursor lands in column
  // 3.
  RunCases({
      {"type in column 998", {""}, 1, 998, true, {{-1, "a"}}, {Long(997, ' ') + "a"}, 1, 999},
      {"type in column 999 does nothing", {""}, 1, 999, true, {{-1, "a"}}, {}, 1, 999},
      {"insert moves the rest right", {"abc"}, 1, 2, true, {{-1, "XY"}}, {"aXYbc"}, 1, 4},
      {"overwrite replaces", {"abc"}, 1, 2, false, {{-1, "XY"}}, {"aXY"}, 1, 4},
      {"a full line refuses an insert", {Long(998)}, 1, 5, true, {{-1, "a"}}, {}, 1, 5},
      {"enter breaks with the indent", {"  abc"}, 1, 4, true, {{26}}, {"  a", "  bc"}, 2, 3},
      {"enter in overwrite moves down", {"abc", "def"}, 1, 2, false, {{26}}, {}, 2, 1},
      {"enter in overwrite on the last line breaks", {"abc"}, 1, 2, false, {{26}},
       {"a", "bc"}, 2, 1},
      {"insert line keeps the cursor", {"abc"}, 1, 2, true, {{27}}, {"a", "bc"}, 1, 2},
      {"backspace on the first line's column 1", {"abc"}, 1, 1, true, {{29}}, {}, 1, 1},
      {"backspace at column 1 joins", {"abc", "def"}, 2, 1, true, {{29}}, {"abcdef"}, 1, 4},
      {"backspace deletes left", {"abc"}, 1, 3, true, {{29}}, {"ac"}, 1, 2},
      {"delete char", {"abc"}, 1, 1, true, {{28}}, {"bc"}, 1, 1},
      {"delete to line end", {"abcdef"}, 1, 3, true, {{31}}, {"ab"}, 1, 3},
  });
}

TEST(QuillEditing, Deletions) {
  RunCases({
      {"delete word: a word", {"abc,def  ghi"}, 1, 1, true, {{30}}, {",def  ghi"}, 1, 1},
      {"delete word: punctuation alone", {"abc,def  ghi"}, 1, 4, true, {{30}},
       {"abcdef  ghi"}, 1, 4},
      {"delete word: both blanks", {"abc,def  ghi"}, 1, 8, true, {{30}}, {"abc,defghi"}, 1, 8},
      {"delete word behind the end joins", {"abc", "def"}, 1, 6, true, {{30}},
       {"abc  def"}, 1, 6},
      {"delete the only line", {"abc"}, 1, 2, true, {{32}}, {""}, 1, 1},
      {"delete a middle line", {"a", "b", "c"}, 2, 1, true, {{32}}, {"a", "c"}, 2, 1},
      {"delete the last line", {"a", "b"}, 2, 1, true, {{32}}, {"a", ""}, 2, 1},
      {"undo brings a line back above", {"a", "b", "c"}, 2, 1, true, {{32}, {22}},
       {"a", "b", "c"}, 2, 1},
      {"undo into the single empty line", {"a"}, 1, 1, true, {{32}, {22}}, {"a"}, 1, 1},
      {"restore line after typing", {"abc", "def"}, 2, 1, true,
       {{5}, {4}, {-1, "XY"}, {23}}, {"abc", "def"}, 1, 1},
  });
  // An empty last line goes without entering the undo stack; other deleted lines enter it.
  pc::sim::Session s;
  InEditor(s, [] {
    StartWindows({"a", ""});
    // A limit well above the one expected entry, so that the count shows what DeleteLine pushes
    // and not how much room the stack has.
    UndoStack.Limit = 20;
    test::MoveTo(2, 1);
    DeleteLine();
    EXPECT_EQ(UndoStack.Count, 0);
    test::MoveTo(1, 1);
    DeleteLine();
    EXPECT_EQ(UndoStack.Count, 1);
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillEditing, CursorMoves) {
  Lines text{"alpha beta", "", "  gamma;delta", "end"};
  RunCases({
      {"word right", text, 1, 1, true, {{3}}, {}, 1, 7},
      {"word right stops at the line's end, then goes on", text, 1, 8, true, {{3}, {3}}, {}, 2, 1},
      {"word right on the last line behind its end", text, 4, 5, true, {{3}}, {}, 4, 5},
      {"word right on the last line over punctuation", {"ab", "x ,."}, 2, 2, true, {{3}}, {},
       2, 1},
      {"word left to a word's start", text, 1, 9, true, {{2}}, {}, 1, 7},
      {"word left from a word's start", text, 1, 7, true, {{2}}, {}, 1, 1},
      {"word left at column 1 goes up", text, 3, 1, true, {{2}}, {}, 2, 1},
      {"left stops at 1", text, 1, 1, true, {{0}}, {}, 1, 1},
      {"right stops at 999", text, 1, 999, true, {{1}}, {}, 1, 999},
      {"line end", text, 3, 1, true, {{13}}, {}, 3, 14},
      {"text end", text, 1, 1, true, {{11}}, {}, 4, 4},
      {"text top", text, 4, 3, true, {{10}}, {}, 1, 1},
      {"up and down", text, 2, 5, true, {{5}, {5}, {4}}, {}, 3, 5},
      {"previous position toggles", text, 1, 3, true, {{11}, {21}}, {}, 1, 3},
      {"previous position twice", text, 1, 3, true, {{11}, {21}, {21}}, {}, 4, 4},
  });
}

TEST(QuillEditing, TabAlignsWithTheLineAbove) {
  // "begin" starts in column 5 and "x" in column 12, which are the two stops the cases expect from
  // the line above.
  Lines above{"    begin  x"};
  RunCases({
      {"from column 1 within text inserts", {above[0], "abc"}, 2, 1, true, {{24}},
       {above[0], "    abc"}, 2, 5},
      {"from column 1 on an empty line moves", {above[0], ""}, 2, 1, true, {{24}}, {}, 2, 5},
      {"from column 5 to the next word", {above[0], ""}, 2, 5, true, {{24}}, {}, 2, 12},
      {"overwrite only moves", {above[0], "abc"}, 2, 1, false, {{24}}, {}, 2, 5},
      {"behind the line above: the indent below", {"ab", "", "      next"}, 2, 4, true, {{24}},
       {}, 2, 7},
  });
}

TEST(QuillEditing, GoToLineAndColumn) {
  // A sign makes the answer relative to `current`, as in 10 - 5 = 5; a leading $ makes it
  // hexadecimal, so $10 is 16.
  struct Parse {
    const char* answer;
    int32_t current, expected;
  } parses[] = {
      {"40000", 1, 40000}, {"+5", 10, 15}, {"-5", 10, 5}, {"$10", 1, 16}, {"0", 7, 0},
      {"  12", 1, 12},
  };
  pc::sim::Session s;
  InEditor(s, [&] {
    for (const Parse& p : parses)
      EXPECT_EQ(ParseLineNumber(p.answer, p.current), p.expected) << p.answer;
    // Line numbers past 32767 are reached and shown.
    std::vector<std::string> lines(40000, "x");
    StartWindows(lines);
    GotoLine(40000);
    ComputeAllPositionsNow();
    EXPECT_EQ(CurrentWindow->LineNumber, 40000);
    GotoLine(99999);  // beyond the text: its last line
    EXPECT_EQ(CurrentWindow->LineNumber, 40000);
    EXPECT_EQ(CurrentWindow->CursorRow, 1);
    RunUntilIdle();
  });
  EXPECT_EQ(s.failure(), "");
  // The number starts in column 28 of the status row, and five digits end in column 32, still
  // short of the "Col" label in 34.
  EXPECT_EQ(s.text(2, 28, 5), "40000");
  // Through the prompts (Ctrl-J Ctrl-L, Ctrl-J Ctrl-C): line 0 stays, column 1000 is refused.
  struct Prompted {
    // The first two bytes are the command's keys and the rest is the answer with its Enter. The
    // literals are split because a hex escape would take in a digit that follows it directly.
    const char* keys;
    int line, col;
  } prompted[] = {
      {"\x0a\x0c" "0\r", 3, 2},
      {"\x0a\x03" "1000\r", 3, 2},
      {"\x0a\x0c" "-1\r", 2, 2},
      {"\x0a\x03" "50\r", 3, 50},
  };
  for (const Prompted& c : prompted) {
    pc::sim::Session p;
    InEditor(p, [&] {
      StartWindows({"a", "b", "c"});
      test::MoveTo(3, 2);
      test::Keys(c.keys);
      // `c.keys + 2` skips the two control characters, so a failure prints just the answer.
      EXPECT_EQ(test::LineNo(CurrentWindow, CurrentWindow->CurrentLine), c.line) << c.keys + 2;
      EXPECT_EQ(CurrentWindow->CursorCol, c.col) << c.keys + 2;
    });
    EXPECT_EQ(p.failure(), "");
  }
}

}  // namespace
}  // namespace quill
