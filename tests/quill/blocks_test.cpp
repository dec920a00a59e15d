// Block and marker commands as tables: each case sets marks and the cursor, runs commands
// through the dispatch, and checks the text, the marks and the cursor afterwards.
#include "quill/blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_rig.h"
#include "quill/editing.h"
#include "quill/marks.h"
#include "quill/state.h"
#include "quill/window.h"
#include "rig.h"

namespace quill {
namespace {

using test::InEditor;
using test::StartWindows;
using Lines = std::vector<std::string>;

// Drives the block, marker and undo commands on small texts and compares the outcome with tables.
// A case is a list of Steps, put together with Block and Then and carried out in order by
// RunSteps. Where turns the line pointers held in BlockMarks, MarkerTable and the window into line
// numbers that a table can state. The marks and the current window are shared state on which each
// step builds, so a table row gets a session and windows of its own.
constexpr int kGo = -1;    // cursor to line, col
constexpr int kType = -2;  // type `typed`
constexpr int kMark = -3;  // marker `line` (0..9) set at the cursor

// Editor commands have positive numbers, so the three negative values above cannot be mistaken for
// one. The default members let a plain command be written as {56}.
struct Step {
  int command;
  int line = 0, col = 0;
  const char* typed = "";
};

struct Pos {
  int line, col;  // line 0: unset
  bool operator==(const Pos&) const = default;
};

// GoogleTest uses this operator to print positions in failure messages; without it they would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& o, const Pos& p) {
  return o << "(" << p.line << "," << p.col << ")";
}

// The line is counted in CurrentWindow's text, so the window that owns it has to be selected. A
// null line gives {0, 0} whatever column is left over, so that unset marks compare equal.
Pos Where(const LineNode* line, int col) {
  int n = line ? test::LineNo(CurrentWindow, line) : 0;
  return {n, n ? col : 0};
}

// Commands act at the place where the earlier steps left the cursor, so their order is part of the
// case. Markers 0 to 9 are set by commands 62 to 71: marker 3 is 62 + 3 = 65.
void RunSteps(const std::vector<Step>& steps) {
  for (const Step& st : steps) {
    if (st.command == kGo) test::MoveTo(st.line, st.col);
    else if (st.command == kType)
      for (const char* p = st.typed; *p; ++p) TypeChar(uint8_t(*p));
    else if (st.command == kMark) ExecuteCommand(uint8_t(62 + st.line));
    else ExecuteCommand(uint8_t(st.command));
  }
}

// Begin (b) and end (e) marks set through the commands, then the cursor to (l, c).
std::vector<Step> Block(int bl, int bc, int el, int ec, int l, int c) {
  // The begin is set first because a begin set behind an existing end unsets that end. The end
  // column is exclusive: on abcdef, columns 3 to 5 cover cd.
  return {{kGo, bl, bc}, {52}, {kGo, el, ec}, {53}, {kGo, l, c}};
}

std::vector<Step> Then(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Wherever a case expects one of the two marks to be unset, it expects `hidden` to be true as
// well.
struct BlockCase {
  const char* what;
  Lines text;
  std::vector<Step> steps;
  Lines expected;   // empty: unchanged
  Pos begin, end;   // the marks afterwards
  bool hidden;
  Pos cursor;
};

// The edges of a block are the delicate places. A copy to its own begin is carried out, one
// strictly inside is not, and a move to its own begin is refused. An end set on the begin unsets
// the begin, so commands 52 and 53 leave no empty block there.
TEST(QuillBlocks, CopyMoveDeleteWithinAText) {
  Lines three{"abcdef", "ghijkl", "mnop"};
  // After a copy or move the marks enclose the block at its new place, in columns of the finished
  // text. Moving bc of abcdef in front of f, column 6, first takes away two characters to the left
  // of it, so the block stands at 4 to 6 in adebcf. Over lines, cdef and gh put at column 2 of
  // mnop give mcdef and ghnop.
  std::vector<BlockCase> cases = {
      {"copy over lines", three, Then(Block(1, 3, 2, 3, 3, 2), {{56}}),
       {"abcdef", "ghijkl", "mcdef", "ghnop"}, {3, 2}, {4, 3}, false, {3, 2}},
      {"copy on its own line in front", {"abcdef"}, Then(Block(1, 3, 1, 5, 1, 1), {{56}}),
       {"cdabcdef"}, {1, 1}, {1, 3}, false, {1, 1}},
      {"copy to its own begin goes in front", {"abcdef"}, Then(Block(1, 3, 1, 5, 1, 3), {{56}}),
       {"abcdcdef"}, {1, 3}, {1, 5}, false, {1, 3}},
      {"copy with the cursor inside does nothing", {"abcdef"},
       Then(Block(1, 3, 1, 5, 1, 4), {{56}}), {}, {1, 3}, {1, 5}, false, {1, 4}},
      {"copy a one-line block to another line", {"abcdef", "xy"},
       Then(Block(1, 2, 1, 4, 2, 2), {{56}}), {"abcdef", "xbcy"}, {2, 2}, {2, 4}, false, {2, 2}},
      {"copy a block that begins behind the cursor on its line", {"abcdef", "ghij"},
       Then(Block(1, 4, 2, 3, 1, 2), {{56}}), {"adef", "ghbcdef", "ghij"}, {1, 2}, {2, 3}, false,
       {1, 2}},
      {"move down over lines", three, Then(Block(1, 3, 2, 3, 3, 2), {{57}}),
       {"abijkl", "mcdef", "ghnop"}, {2, 2}, {3, 3}, false, {2, 2}},
      {"move up over lines", {"abc", "defgh", "ijklm"}, Then(Block(2, 2, 3, 3, 1, 2), {{57}}),
       {"aefgh", "ijbc", "dklm"}, {1, 2}, {2, 3}, false, {1, 2}},
      {"move to behind the end on the end line", {"abcdef", "ghijkl"},
       Then(Block(1, 3, 2, 3, 2, 5), {{57}}), {"abijcdef", "ghkl"}, {1, 5}, {2, 3}, false,
       {1, 5}},
      {"move to in front of the begin on the begin line", {"abcdef", "ghij"},
       Then(Block(1, 4, 2, 3, 1, 2), {{57}}), {"adef", "ghbcij"}, {1, 2}, {2, 3}, false, {1, 2}},
      {"move left on one line", {"abcdef"}, Then(Block(1, 4, 1, 6, 1, 2), {{57}}), {"adebcf"},
       {1, 2}, {1, 4}, false, {1, 2}},
      {"move right on one line", {"abcdef"}, Then(Block(1, 2, 1, 4, 1, 6), {{57}}), {"adebcf"},
       {1, 4}, {1, 6}, false, {1, 4}},
      {"move to its own begin is refused", {"abcdef"}, Then(Block(1, 2, 1, 4, 1, 2), {{57}}), {},
       {1, 2}, {1, 4}, false, {1, 2}},
      {"move a one-line block to another line", {"abcdef", "xy"},
       Then(Block(1, 2, 1, 4, 2, 2), {{57}}), {"adef", "xbcy"}, {2, 2}, {2, 4}, false, {2, 2}},
      {"delete on one line", {"abcdef"}, Then(Block(1, 2, 1, 4, 1, 6), {{58}}), {"adef"}, {1, 2},
       {0, 0}, true, {1, 2}},
      {"delete over lines keeps the begin", {"abc", "def", "ghi", "jkl"},
       Then(Block(1, 2, 3, 3, 4, 2), {{58}}), {"ai", "jkl"}, {1, 2}, {0, 0}, true, {2, 2}},
      {"delete with the cursor inside puts it at the begin", {"abc", "def", "ghi"},
       Then(Block(1, 2, 3, 2, 2, 2), {{58}}), {"ahi"}, {1, 2}, {0, 0}, true, {1, 2}},
      {"an empty block is no block", {"abcdef"},
       Then(Block(1, 5, 1, 5, 1, 1), {{56}, {57}, {58}}), {}, {0, 0}, {1, 5}, true, {1, 1}},
      {"a begin behind the end unsets the end", {"abcdef"},
       {{kGo, 1, 4}, {53}, {kGo, 1, 5}, {52}}, {}, {1, 5}, {0, 0}, true, {1, 5}},
      {"a begin on a later line unsets the end", {"ab", "cd"},
       {{kGo, 1, 2}, {53}, {kGo, 2, 1}, {52}}, {}, {2, 1}, {0, 0}, true, {2, 1}},
      {"a mark column is limited to the line's end + 1", {"ab", "cd"},
       Block(1, 9, 2, 9, 1, 1), {}, {1, 3}, {2, 3}, false, {1, 1}},
      {"toggle hides and shows", {"ab", "cd"}, Then(Block(1, 1, 2, 2, 1, 1), {{59}}), {}, {1, 1},
       {2, 2}, true, {1, 1}},
      {"a hidden block is not copied", {"ab", "cd"}, Then(Block(1, 1, 2, 2, 2, 3), {{59}, {56}}),
       {}, {1, 1}, {2, 2}, true, {2, 3}},
      {"jump to the begin and end", three, Then(Block(1, 3, 2, 3, 3, 1), {{54}}), {}, {1, 3},
       {2, 3}, false, {1, 3}},
      {"jump to the end", three, Then(Block(1, 3, 2, 3, 3, 1), {{55}}), {}, {1, 3}, {2, 3}, false,
       {2, 3}},
      {"mark word on the word", {"one two, three"}, {{kGo, 1, 6}, {60}}, {}, {1, 5}, {1, 8}, false,
       {1, 6}},
      {"mark word from the blank before it", {"one two, three"}, {{kGo, 1, 9}, {60}}, {},
       {1, 10}, {1, 15}, false, {1, 9}},
      {"mark word on the last blank marks nothing", {"one ,."}, {{kGo, 1, 4}, {60}, {56}}, {},
       {1, 7}, {1, 7}, false, {1, 4}},
  };
  for (const BlockCase& c : cases) {
    pc::sim::Session s;
    InEditor(s, [&] {
      StartWindows(c.text);
      RunSteps(c.steps);
      WindowRec* w = CurrentWindow;
      EXPECT_EQ(test::TextOf(w), c.expected.empty() ? c.text : c.expected) << c.what;
      EXPECT_EQ(Where(BlockMarks.BeginLine, BlockMarks.BeginCol), c.begin) << c.what;
      EXPECT_EQ(Where(BlockMarks.EndLine, BlockMarks.EndCol), c.end) << c.what;
      EXPECT_EQ(BlockMarks.Hidden, c.hidden) << c.what;
      EXPECT_EQ(Where(w->CurrentLine, w->CursorCol), c.cursor) << c.what;
      EXPECT_EQ(CheckText(FirstLine(w)), nullptr) << c.what;
      test::ExpectWindowsValid(c.what);
    });
    // The empty failure text is needed too: a body cut short by the session would make fewer
    // assertions, not failing ones.
    EXPECT_EQ(s.failure(), "") << c.what;
  }
}

// The block from (1, 2) to (3, 3) goes to the undo stack as three pieces: bc, def and gh. Command
// 22 brings back one at a time as a whole line. They end up in their old order above jkl and are
// not joined to ai again.
TEST(QuillBlocks, DeletedLinesComeBackOneByOne) {
  pc::sim::Session s;
  InEditor(s, [] {
    StartWindows({"abc", "def", "ghi", "jkl"});
    UndoStack.Limit = 20;
    RunSteps(Then(Block(1, 2, 3, 3, 4, 1), {{58}}));
    EXPECT_EQ(UndoStack.Count, 3);
    RunSteps({{22}, {22}, {22}});
    EXPECT_EQ(test::TextOf(CurrentWindow), (Lines{"ai", "bc", "def", "gh", "jkl"}));
    EXPECT_TRUE(CurrentWindow->Modified);
  });
  EXPECT_EQ(s.failure(), "");
}

// Two windows on two texts: the block lies in the first, the cursor in the second.
TEST(QuillBlocks, BetweenTexts) {
  // Both commands take the same block to the same place, so the second text must come out alike
  // and only the first may differ.
  struct Case {
    const char* what;
    int command;
    Lines first, second;
  };
  std::vector<Case> cases = {
      {"copy", 56, {"abcdef", "ghij"}, {"x", "ycdef", "ghz"}},
      {"move", 57, {"abij"}, {"x", "ycdef", "ghz"}},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    InEditor(s, [&] {
      StartWindows({"abcdef", "ghij"});
      RunSteps(Block(1, 3, 2, 3, 1, 1));
      WindowRec* first = CurrentWindow;
      ASSERT_TRUE(SplitWindow(1));
      SelectWindow(2);
      // Gives the second window its own text. With the cursor between y and z, the pieces cdef and
      // gh become ycdef and ghz.
      test::SetText({"x", "yz"});
      WindowRec* second = CurrentWindow;
      test::MoveTo(2, 2);
      ExecuteCommand(uint8_t(c.command));
      EXPECT_EQ(test::TextOf(first), c.first) << c.what;
      EXPECT_EQ(test::TextOf(second), c.second) << c.what;
      EXPECT_EQ(CurrentWindow, second) << c.what;
      EXPECT_EQ(Where(second->CurrentLine, second->CursorCol), (Pos{2, 2})) << c.what;
      // The marks have followed the block into the second text; Where can number them because that
      // window is the current one.
      EXPECT_EQ(Where(BlockMarks.BeginLine, BlockMarks.BeginCol), (Pos{2, 2})) << c.what;
      EXPECT_EQ(Where(BlockMarks.EndLine, BlockMarks.EndCol), (Pos{3, 3})) << c.what;
      EXPECT_TRUE(second->Modified) << c.what;
      // A copy leaves its source unmodified, while a move takes text out of it and leaves abij.
      EXPECT_EQ(first->Modified, c.command == 57) << c.what;
      test::ExpectWindowsValid(c.what);
    });
    EXPECT_EQ(s.failure(), "") << c.what;
  }
}

// How a marker follows its text through each kind of edit. Autoindent is off.
TEST(QuillBlocks, MarkersFollowEdits) {
  // A marker goes with the character it stands on. When that character is removed, the command
  // decides: deleting the line or a block around it unsets the marker, command 28 leaves it at its
  // column, and blanking to the line end pulls it back to the cursor.
  struct Case {
    const char* what;
    Lines text;
    std::vector<Step> steps;  // marker 0 is set by the steps
    Pos marker;
  };
  Lines two{"abcdef", "ghijkl"};
  // In the join, column 2 of the lower line lands behind the six characters of abcdef, at 6 + 2 =
  // 8. With a block from (1, 2) to (2, 3) deleted, a marker at (2, 5) is two columns past the end
  // and ends up two past the begin, at (1, 4).
  std::vector<Case> cases = {
      {"typing in front moves it right", two, {{kGo, 1, 4}, {kMark, 0}, {kGo, 1, 2},
                                               {kType, 0, 0, "X"}}, {1, 5}},
      {"typing at its column moves it right", two, {{kGo, 1, 4}, {kMark, 0}, {kType, 0, 0, "X"}},
       {1, 5}},
      {"typing behind it leaves it", two, {{kGo, 1, 4}, {kMark, 0}, {kGo, 1, 5},
                                           {kType, 0, 0, "X"}}, {1, 4}},
      {"deleting in front moves it left", two, {{kGo, 1, 4}, {kMark, 0}, {kGo, 1, 2}, {28}},
       {1, 3}},
      {"deleting at column 1 keeps it at 1", two, {{kGo, 1, 1}, {kMark, 0}, {28}}, {1, 1}},
      {"a split in front takes it to the new line", two, {{kGo, 1, 5}, {kMark, 0}, {kGo, 1, 3},
                                                          {26}}, {2, 3}},
      {"a split behind it leaves it", two, {{kGo, 1, 2}, {kMark, 0}, {kGo, 1, 3}, {26}}, {1, 2}},
      {"a join takes it behind the other line's text", two, {{kGo, 2, 2}, {kMark, 0},
                                                             {kGo, 2, 1}, {29}}, {1, 8}},
      {"deleting its line unsets it", two, {{kGo, 2, 2}, {kMark, 0}, {32}}, {0, 0}},
      {"blanking to the line end pulls it to the cursor", two, {{kGo, 1, 5}, {kMark, 0},
                                                                {kGo, 1, 3}, {31}}, {1, 3}},
      {"inside a deleted one-line block it is unset", two,
       Then({{kGo, 1, 3}, {kMark, 0}}, {{kGo, 1, 2}, {52}, {kGo, 1, 4}, {53}, {58}}), {0, 0}},
      {"behind a deleted one-line block it moves left", two,
       Then({{kGo, 1, 5}, {kMark, 0}}, {{kGo, 1, 2}, {52}, {kGo, 1, 4}, {53}, {58}}), {1, 3}},
      {"behind a deleted block over lines it joins the begin line", two,
       Then({{kGo, 2, 5}, {kMark, 0}}, {{kGo, 1, 2}, {52}, {kGo, 2, 3}, {53}, {58}}), {1, 4}},
      {"inside a moved block it goes with its character", {"abcdef", "ghijkl", "mnop"},
       Then({{kGo, 2, 2}, {kMark, 0}}, Then(Block(1, 3, 2, 3, 3, 2), {{57}})), {3, 2}},
      {"at the cursor of a move it stays with its character", {"abcdef", "ghijkl", "mnop"},
       Then({{kGo, 3, 2}, {kMark, 0}}, Then(Block(1, 3, 2, 3, 3, 2), {{57}})), {3, 3}},
      {"a move on one line takes it along", {"abcdef"},
       Then({{kGo, 1, 5}, {kMark, 0}}, Then(Block(1, 4, 1, 6, 1, 2), {{57}})), {1, 3}},
      {"a copy on its line pushes it right", {"abcdef"},
       Then({{kGo, 1, 5}, {kMark, 0}}, Then(Block(1, 2, 1, 3, 1, 4), {{56}})), {1, 6}},
      {"hidden markers follow too", two, {{kGo, 1, 4}, {kMark, 0}, {61}, {kGo, 1, 1},
                                          {kType, 0, 0, "XY"}, {61}}, {1, 6}},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    InEditor(s, [&] {
      StartWindows(c.text);
      CurrentWindow->AutoIndentOn = false;
      RunSteps(c.steps);
      EXPECT_EQ(Where(MarkerTable[0].Line, MarkerTable[0].Column), c.marker) << c.what;
      // Bit 15 is on exactly the lines that carry a shown marker.
      for (const LineNode* l = FirstLine(CurrentWindow); l; l = l->Next) {
        // Checks both directions: a line that loses the marker must lose the bit too. Hidden
        // markers set no bit, although their positions are still updated.
        bool carries = MarkerTable[0].Line == l && !MarkersHidden;
        EXPECT_EQ((l->Flags & kMarkerShown) != 0, carries) << c.what;
      }
    });
    EXPECT_EQ(s.failure(), "") << c.what;
  }
}

TEST(QuillBlocks, MarkerCommands) {
  pc::sim::Session s;
  s.keys("<Esc><Esc>");
  InEditor(s, [] {
    StartWindows({"abc", "def"});
    test::MoveTo(2, 3);
    ExecuteCommand(65);  // set marker 3
    EXPECT_EQ(Where(MarkerTable[3].Line, MarkerTable[3].Column), (Pos{2, 3}));
    EXPECT_FALSE(MarkersHidden);
    EXPECT_TRUE(CurrentWindow->CurrentLine->Flags & kMarkerShown);
    test::MoveTo(1, 1);
    // Jumps are numbered from 72 for marker 0, so 75 goes to marker 3.
    ExecuteCommand(75);  // jump to marker 3
    EXPECT_EQ(Where(CurrentWindow->CurrentLine, CurrentWindow->CursorCol), (Pos{2, 3}));
    // Setting a marker where it already stands unsets it; on another line the same command moves
    // it.
    ExecuteCommand(65);  // again at the same place: unset
    EXPECT_EQ(MarkerTable[3].Line, nullptr);
    EXPECT_FALSE(CurrentWindow->CurrentLine->Flags & kMarkerShown);
    // Moving a marker to another line takes the flag off the old one.
    ExecuteCommand(62);
    test::MoveTo(1, 2);
    ExecuteCommand(62);
    EXPECT_FALSE(FirstLine(CurrentWindow)->Next->Flags & kMarkerShown);
    EXPECT_TRUE(FirstLine(CurrentWindow)->Flags & kMarkerShown);
    // Command 61 switches the markers to hidden here, which takes the bit off the line.
    ExecuteCommand(61);
    EXPECT_FALSE(FirstLine(CurrentWindow)->Flags & kMarkerShown);
    // An unset marker is no place to go.
    test::MoveTo(2, 1);
    // This is the jump to marker 8, which no step here has set, so the cursor has to stay where it
    // was.
    ExecuteCommand(80);
    EXPECT_EQ(Where(CurrentWindow->CurrentLine, CurrentWindow->CursorCol), (Pos{2, 1}));
  });
  EXPECT_EQ(s.failure(), "");
}

}  // namespace
}  // namespace quill
