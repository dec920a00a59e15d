// The window ring: splitting, closing, resizing, switching, two windows on one text, and the
// bookkeeping that moves windows off a deleted line.
#include "quill/window.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "edit_rig.h"
#include "quill/display.h"
#include "quill/editing.h"
#include "quill/marks.h"
#include "quill/state.h"
#include "rig.h"

namespace quill {
namespace {

using test::ExpectWindowsValid;
using test::InEditor;
using test::StartWindows;

std::vector<std::pair<int, int>> Layout() {
  std::vector<std::pair<int, int>> rows;
  WindowRec* w = FirstWindow;
  do {
    rows.emplace_back(w->StatusRow, w->LastRow);
    w = w->Next;
  } while (w != FirstWindow);
  return rows;
}

using Rows = std::vector<std::pair<int, int>>;

TEST(QuillWindows, SplitsHalveAndSmallWindowsRefuse) {
  pc::sim::Session s;
  s.keys("<Esc>");  // answers the one "too small" message
  InEditor(s, [] {
    StartWindows();
    EXPECT_EQ(Layout(), (Rows{{2, 25}}));
    ASSERT_TRUE(SplitWindow(1));
    EXPECT_EQ(Layout(), (Rows{{2, 13}, {14, 25}}));
    SelectWindow(2);
    ASSERT_TRUE(SplitWindow(ChooseSplitWindow()));
    EXPECT_EQ(Layout(), (Rows{{2, 13}, {14, 19}, {20, 25}}));
    ExpectWindowsValid("after two splits");
    // 13 rows give 7 above and 6 below.
    SelectWindow(1);
    CurrentWindow->LastRow = 14;
    WindowByNumber(2)->StatusRow = 15;
    SetTextTop(WindowByNumber(2));
    ASSERT_TRUE(SplitWindow(1));
    EXPECT_EQ(Layout(), (Rows{{2, 8}, {9, 14}, {15, 19}, {20, 25}}));
    // A window of 5 rows cannot be split; the layout stays.
    SelectWindow(3);
    EXPECT_FALSE(SplitWindow(3));
    EXPECT_TRUE(ErrorFlag);
    EXPECT_EQ(Layout(), (Rows{{2, 8}, {9, 14}, {15, 19}, {20, 25}}));
    // With the current window too small, the first one from the top that is big enough splits.
    EXPECT_EQ(ChooseSplitWindow(), 1);
    ExpectWindowsValid("after the refused split");
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillWindows, ClosingGivesRowsToTheRightNeighbour) {
  pc::sim::Session s;
  InEditor(s, [] {
    StartWindows({"a", "b"});
    SplitWindow(1);
    SelectWindow(2);
    SplitWindow(2);  // 2-13, 14-19, 20-25
    // The top window's rows go to the window below.
    SelectWindow(1);
    CloseWindow(1);
    EXPECT_EQ(Layout(), (Rows{{2, 19}, {20, 25}}));
    EXPECT_EQ(CurrentWindowNumber(), 1);
    ExpectWindowsValid("after closing the top");
    // Any other window's rows go to the window above.
    SelectWindow(2);
    CloseWindow(2);
    EXPECT_EQ(Layout(), (Rows{{2, 25}}));
    ExpectWindowsValid("after closing the last");
    // The ring is never left empty.
    CloseWindow(1);
    EXPECT_EQ(RingSize(), 1);
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillWindows, ResizeMovesTheRightBorder) {
  struct Case {
    const char* what;
    int window;
    const char* keys;
    Rows expected;
  } cases[] = {
      {"Up shrinks an upper window", 1, "<Up><Up><Enter>", {{2, 11}, {12, 25}}},
      {"Down grows it", 1, "<Down><Esc>", {{2, 14}, {15, 25}}},
      {"Up grows the last window", 2, "<Up><Enter>", {{2, 12}, {13, 25}}},
      {"Down shrinks the last window", 2, "<Down><Down><Enter>", {{2, 15}, {16, 25}}},
      {"other keys are ignored", 1, "x<Left><Enter>", {{2, 13}, {14, 25}}},
      {"every window keeps 2 text rows", 2, "D", {}},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    std::string keys = c.keys;
    if (keys[0] == 'D') {
      keys.clear();
      for (int i = 0; i < 12; ++i) keys += "<Down>";
      keys += "<Enter>";
    }
    s.keys(keys);
    InEditor(s, [&] {
      StartWindows();
      SplitWindow(1);
      WindowCount = 2;
      SelectWindow(c.window);
      CmdResizeWindow();
      if (c.expected.empty()) EXPECT_EQ(Layout(), (Rows{{2, 22}, {23, 25}})) << c.what;
      else EXPECT_EQ(Layout(), c.expected) << c.what;
      ExpectWindowsValid(c.what);
    });
    EXPECT_EQ(s.failure(), "") << c.what;
  }
  // One window: the message, nothing changes.
  pc::sim::Session s;
  s.keys("<Esc>");
  InEditor(s, [] {
    StartWindows();
    CmdResizeWindow();
    EXPECT_TRUE(ErrorFlag);
    EXPECT_EQ(Layout(), (Rows{{2, 25}}));
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillWindows, ShrinkingKeepsTheCursorLineVisible) {
  pc::sim::Session s;
  InEditor(s, [] {
    std::vector<std::string> lines;
    for (int i = 1; i <= 40; ++i) lines.push_back("line " + std::to_string(i));
    StartWindows(lines);
    test::MoveTo(1, 1);
    for (int i = 1; i < 20; ++i) CursorDown();  // line 20 on row 20 of 23
    ASSERT_EQ(CurrentWindow->CursorRow, 20);
    SplitWindow(1);  // 11 text rows left
    EXPECT_EQ(CurrentWindow->CursorRow, 11);
    EXPECT_EQ(test::LineNo(CurrentWindow, CurrentWindow->TopLine), 10);
    ExpectWindowsValid("after the split");
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillWindows, TwoWindowsOnOneText) {
  pc::sim::Session s;
  InEditor(s, [] {
    StartWindows({"one", "two", "three", "four", "five"});
    WindowRec* a = CurrentWindow;
    a->FileName = "C:\\A.TXT";
    SplitWindow(1);
    WindowRec* b = WindowByNumber(2);
    ShareWindowText(a, b);
    EXPECT_EQ(b->TextId, a->TextId);
    EXPECT_EQ(b->FileName, "C:\\A.TXT");
    EXPECT_TRUE(TextShared(a));
    // b looks at line 3; a deletes it: b's top goes to the previous line.
    SelectWindow(2);
    test::MoveTo(3, 1);
    SelectWindow(1);
    test::MoveTo(3, 1);
    DeleteLine();
    EXPECT_EQ(test::TextOf(a), (std::vector<std::string>{"one", "two", "four", "five"}));
    EXPECT_EQ(test::LineNo(b, b->TopLine), 2);
    EXPECT_EQ(test::LineNo(b, b->CurrentLine), 2);
    ExpectWindowsValid("after deleting the other window's top");
    // Joining the line under the other window's cursor moves that cursor to the joined line.
    SelectWindow(2);
    test::MoveTo(3, 1);  // "four"
    SelectWindow(1);
    test::MoveTo(2, 4);  // behind "two"
    JoinAtCursor();
    EXPECT_EQ(test::TextOf(a), (std::vector<std::string>{"one", "twofour", "five"}));
    EXPECT_EQ(b->CurrentLine, a->CurrentLine);
    ExpectWindowsValid("after the join");
    // A modified window passes the flag on to the other window of its text.
    a->Modified = true;
    PropagateModified();
    EXPECT_TRUE(b->Modified);
    // Closing one keeps the text; closing its last window frees it (ASan sees the rest).
    CloseWindow(2);
    EXPECT_EQ(test::TextOf(a).size(), 3u);
    RenameText("C:\\B.TXT");
    EXPECT_EQ(a->FileName, "C:\\B.TXT");
    // Next and previous wrap round the ring.
    SplitWindow(1);
    NextWindow();
    EXPECT_EQ(CurrentWindowNumber(), 2);
    NextWindow();
    EXPECT_EQ(CurrentWindowNumber(), 1);
    PrevWindow();
    EXPECT_EQ(CurrentWindowNumber(), 2);
    EXPECT_EQ(WindowOfLine(a->CurrentLine), a);
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillWindows, AFreedTextLeavesNoMarkBehind) {
  pc::sim::Session s;
  InEditor(s, [] {
    StartWindows({"keep"});
    SplitWindow(1);
    WindowRec* other = WindowByNumber(2);
    SelectWindow(2);
    test::SetText({"one", "two"});
    BlockMarks = {FirstLine(other), 1, FirstLine(other)->Next, 2, false};
    MarkerTable[7] = {FirstLine(other)->Next, 1};
    PreviousPosition = {FirstLine(other), 2};
    SelectWindow(1);
    CloseWindow(2);
    EXPECT_EQ(BlockMarks.BeginLine, nullptr);
    EXPECT_EQ(BlockMarks.EndLine, nullptr);
    EXPECT_TRUE(BlockMarks.Hidden);
    EXPECT_EQ(MarkerTable[7].Line, nullptr);
    EXPECT_EQ(PreviousPosition.Line, nullptr);
    ExpectWindowsValid("after the close");
  });
  EXPECT_EQ(s.failure(), "");
}

}  // namespace
}  // namespace quill
