// Find and replace as tables: each case starts from a text and a cursor, answers the prompts
// with stuffed keys, and checks where the cursor went or what the text became.
#include "quill/search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_rig.h"
#include "quill/keyboard.h"
#include "quill/marks.h"
#include "quill/state.h"
#include "quill/window.h"
#include "rig.h"

namespace quill {
namespace {

using test::InEditor;
using test::StartWindows;
using Lines = std::vector<std::string>;

struct Block {
  int bl = 0, bc = 0, el = 0, ec = 0;  // bl 0: none
};

// Marks the block as a user would, with a command at either end. This moves the cursor, so a
// caller has to set its starting position afterwards.
void SetBlock(const Block& b) {
  if (b.bl == 0) return;
  test::MoveTo(b.bl, b.bc);
  ExecuteCommand(52);
  test::MoveTo(b.el, b.ec);
  ExecuteCommand(53);
}

// Runs command `c` with `keys` stuffed; the keys that remain are dropped.
void Command(int c, const std::string& keys) {
  // The keys must be waiting before the command runs, because its prompts read them while it is
  // executing.
  StuffKeys(keys);
  ExecuteCommand(uint8_t(c));
  EmptyTypeAhead();
}

// A forward match leaves the cursor behind its last character, a backward one on its first. In
// "the end of it" the match fills columns 5 to 7 and the cursor goes to 8; with B from column 9 of
// "end end end" it goes to 5.
TEST(QuillSearch, FindWithEachOption) {
  struct Case {
    const char* what;
    Lines text;
    int line, col;
    Block block;
    // A \r closes the answer to one prompt, so "end\r\r" is a pattern with no options.
    std::string keys;    // pattern, options
    int to_line, to_col;  // 0: not found
    const char* message = "";
  };
  Lines ends{"the end of it", "and the end"};
  // The line end in a pattern is typed as \x10M\x10J and counts as two characters: "c" at column 3
  // of "abc" plus these two puts the cursor at 3 + 3 = 6, past the line's text. In the W case
  // "end" also occurs in "append" and "ending", so the first whole word starts at column 16 and
  // the cursor stops at 19.
  std::vector<Case> cases = {
      {"forward from the e of an end", ends, 1, 5, {}, "end\r\r", 1, 8},
      {"forward to the next line", ends, 1, 6, {}, "end\r\r", 2, 12},
      {"case matters", {"x END"}, 1, 1, {}, "end\r\r", 0, 0, "Not found"},
      {"U ignores case", {"x END"}, 1, 1, {}, "end\ru\r", 1, 6},
      {"U leaves codes of 80h and above", {"x \x8e"}, 1, 1, {}, "\x84\rU\r", 0, 0, "Not found"},
      {"W skips inside words", {"append ending, end,"}, 1, 1, {}, "end\rW\r", 1, 19},
      {"W between parentheses", {"append (end)"}, 1, 1, {}, "end\rW\r", 1, 12},
      {"W at the line's start and end", {"end"}, 1, 1, {}, "end\rW\r", 1, 4},
      {"B finds the one ending before the cursor", {"end end end"}, 1, 9, {}, "end\rB\r", 1, 5},
      {"B over lines", {"end", "x"}, 2, 1, {}, "end\rB\r", 1, 1},
      {"G starts at the top", {"end", "x end"}, 2, 5, {}, "end\rG\r", 1, 4},
      {"BG starts at the end", {"end", "x end", "y"}, 1, 1, {}, "end\rBG\r", 2, 3},
      {"L without a block", {"end"}, 1, 1, {}, "end\rL\r", 0, 0, "No block is defined"},
      {"L starts at the block", {"end", "end", "end"}, 1, 1, {2, 1, 2, 4}, "end\rL\r", 2, 4},
      {"L stays inside the block", {"end", "x", "end"}, 1, 1, {1, 2, 2, 2}, "end\rL\r", 0, 0,
       "Not found"},
      {"LG: L wins for the start", {"end", "end", "end"}, 1, 1, {2, 1, 3, 4}, "end\rLG\r", 2, 4},
      {"a pattern holding the line end", {"abc", "def"}, 1, 1, {}, "c\x10M\x10J\r\r", 1, 6},
      {"the last line has no line end", {"abc"}, 1, 1, {}, "c\x10M\x10J\r\r", 0, 0,
       "Not found"},
      {"other letters are ignored", {"x END"}, 1, 1, {}, "end\rZu?\r", 1, 6},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    test::AnswerMessages(s);
    test::Replies = {"<Esc>"};  // the key that ends the highlight of a match
    InEditor(s, [&] {
      // A line of 999 characters (a join makes one; typing and reading stop at 998): its
      // last character is put in by hand.
      Lines start = c.text;
      bool full = start[0].size() == 999;
      if (full) start[0].pop_back();
      StartWindows(start);
      if (full) CurrentWindow->CurrentLine->Text[999] = uint8_t(c.text[0].back());
      // The block comes first because marking it moves the cursor; the other way round the search
      // would start at the block's end.
      SetBlock(c.block);
      test::MoveTo(c.line, c.col);
      Command(34, c.keys);
      WindowRec* w = CurrentWindow;
      if (c.to_line > 0) {
        EXPECT_EQ(test::LineNo(w, w->CurrentLine), c.to_line) << c.what;
        EXPECT_EQ(w->CursorCol, c.to_col) << c.what;
        EXPECT_TRUE(test::Messages.empty()) << c.what;
      } else {
        EXPECT_TRUE(test::Shown(c.message)) << c.what;
      }
      if (*c.message) {
        EXPECT_TRUE(test::Shown(c.message)) << c.what;
      }
    });
    EXPECT_EQ(s.failure(), "") << c.what;
  }
}

TEST(QuillSearch, FindNextRepeatsWithoutPrompts) {
  pc::sim::Session s;
  test::AnswerMessages(s);
  test::Replies = {"<Esc>", "<Esc>", "<Esc>", "<Esc>"};  // each ends a match's highlight
  InEditor(s, [] {
    StartWindows({"the end of it", "and the end"});
    test::MoveTo(1, 5);
    Command(34, "end\r\r");
    EXPECT_EQ(CurrentWindow->CursorCol, 8);
    Command(37, "");
    EXPECT_EQ(test::LineNo(CurrentWindow, CurrentWindow->CurrentLine), 2);
    EXPECT_EQ(CurrentWindow->CursorCol, 12);
    // With G the text's first occurrence is found again.
    Command(34, "\rG\r");
    Command(37, "");
    EXPECT_EQ(test::LineNo(CurrentWindow, CurrentWindow->CurrentLine), 1);
    EXPECT_EQ(CurrentWindow->CursorCol, 8);
  });
  EXPECT_EQ(s.failure(), "");
}

// Without N each match asks a question, so the answers follow the options in the same key string.
// G carries on after the first replacement, and so does L in its case.
TEST(QuillSearch, ReplaceWithEachOptionAndAnswer) {
  struct Case {
    const char* what;
    Lines text;
    int line, col;
    Block block;
    std::string keys;  // pattern, replacement, options, answers
    Lines expected;
    const char* message = "";
    // Shows where the cursor ended: after the backward replacements the Z lands in front of the
    // first X, so the cursor was at column 1.
    const char* typed = "";  // typed after the command
  };
  std::string x997(997, 'x');
  // In the first case "aaa" becomes six letters because the search resumes behind the inserted
  // "aa"; resuming inside it would find new matches without end. In the case of the long line, 992
  // characters less 1 plus 12 make 1003, more than a line holds, so the text stays as it was.
  std::vector<Case> cases = {
      {"NG goes on behind each replacement", {"aaa"}, 1, 1, {}, "a\raa\rNG\r", {"aaaaaa"}},
      {"N to every question", {"aaaa"}, 1, 1, {}, "a\rbbb\rG\rNNNN", {"aaaa"}},
      {"Y, N, then A for the rest", {"a a a a a"}, 1, 1, {}, "a\rb\rG\rYNA", {"b a b b b"}},
      {"Q ends the loop", {"a a a a"}, 1, 1, {}, "a\rb\rG\rYQ", {"b a a a"}},
      {"Esc ends the loop", {"a a a a"}, 1, 1, {}, "a\rb\rG\rY\x1b", {"b a a a"}},
      {"control keys answer too", {"a a"}, 1, 1, {}, "a\rb\rG\r\x19\x19", {"b b"}},
      {"without G one replacement", {"a a"}, 1, 1, {}, "a\rb\r\rY", {"b a"}},
      {"over lines", {"ab", "xab", "ab"}, 1, 1, {}, "ab\rc\rGN\r", {"c", "xc", "c"}},
      {"UW", {"End end append endless"}, 1, 1, {}, "end\rX\rUWGN\r", {"X X append endless"}},
      {"BG from the end", {"ab ab", "ab"}, 1, 1, {}, "ab\rc\rBGN\r", {"c c", "c"}},
      {"L inside the block only", {"a a a a"}, 1, 1, {1, 3, 1, 6}, "a\rb\rLN\r", {"a b b a"}},
      {"an empty replacement deletes", {"a-b-c"}, 1, 1, {}, "-\r\rGN\r", {"abc"}},
      {"a line end replaced joins nothing", {"ab", "cd"}, 1, 1, {}, "b\x10M\x10J\rX\rGN\r",
       {"aX", "cd"}},
      {"a line too long stops the loop", {std::string(990, 'x') + "aa"}, 1, 1, {},
       "a\rbbbbbbbbbbbb\rGN\r", {std::string(990, 'x') + "aa"}, "Line too long"},
      {"nothing found", {"abc"}, 1, 1, {}, "z\ry\rGN\r", {"abc"}, "Not found"},
      {"BG leaves the cursor on the text", {"ab ab ab"}, 1, 1, {}, "ab\rX\rBGN\r", {"ZX X X"},
       "", "Z"},
      {"an equal replacement in a full line", {x997 + "ab"}, 1, 1, {}, "ab\rcd\rGN\r",
       {x997 + "cd"}},
      {"a shorter one in a full line", {x997 + "ab"}, 1, 1, {}, "ab\r\rGN\r", {x997}},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    test::AnswerMessages(s);
    InEditor(s, [&] {
      // A line of 999 characters (a join makes one; typing and reading stop at 998): its
      // last character is put in by hand.
      Lines start = c.text;
      bool full = start[0].size() == 999;
      if (full) start[0].pop_back();
      StartWindows(start);
      // Text counts from 1, so index 999 is the last character of the full line, the one taken off
      // the string before.
      if (full) CurrentWindow->CurrentLine->Text[999] = uint8_t(c.text[0].back());
      SetBlock(c.block);
      test::MoveTo(c.line, c.col);
      // The keys are stuffed here and not through Command, which empties the type-ahead and would
      // hide answers that were not asked for.
      StuffKeys(c.keys);
      ExecuteCommand(35);
      // Every answer was asked for, and no more.
      EXPECT_EQ(TypeAheadUsed(), 0) << c.what;
      // Drops leftovers after a failed check, so that they can't mix with the keys typed next.
      EmptyTypeAhead();
      test::Keys(c.typed);
      EXPECT_EQ(test::TextOf(CurrentWindow), c.expected) << c.what;
      // The flag has to follow the text: refusing every question, finding nothing or stopping at a
      // line that is too long must leave the window unmodified.
      EXPECT_EQ(CurrentWindow->Modified, c.expected != c.text) << c.what;
      if (*c.message) {
        // Exactly one message: the long line holds a second match, and going on after the first
        // refusal would report again.
        EXPECT_EQ(test::Messages.size(), 1u) << c.what;
        EXPECT_TRUE(test::Shown(c.message)) << c.what;
      } else {
        EXPECT_TRUE(test::Messages.empty()) << c.what;
      }
      test::ExpectWindowsValid(c.what);
    });
    EXPECT_EQ(s.failure(), "") << c.what;
  }
}

}  // namespace
}  // namespace quill
