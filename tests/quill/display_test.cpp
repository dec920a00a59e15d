// The window display: the status line's columns, the text rows with block, marker, control
// character and found-text highlights, horizontal scrolling, the byte offset, and the lazy
// redraw that gives way to a key and walks the text only after a change.
#include "quill/display.h"

#include <gtest/gtest.h>

#include "edit_rig.h"
#include "quill/editing.h"
#include "quill/keyboard.h"
#include "quill/marks.h"
#include "quill/state.h"
#include "quill/video.h"
#include "rig.h"

namespace quill {
namespace {

using test::InEditor;
using test::StartWindows;

constexpr uint8_t kText = 0x1F, kBlock = 0x1B, kStatus = 0x70;

// A status row from its fields at their 1-based columns.
std::string StatusRow(std::vector<std::pair<int, std::string>> fields) {
  std::string row(80, ' ');
  for (auto& [column, text] : fields) row.replace(size_t(column - 1), text.size(), text);
  return row;
}

TEST(QuillDisplay, StatusLineColumns) {
  pc::sim::Session s;
  InEditor(s, [] {
    StartWindows({"abc", "defgh"});
    CurrentWindow->FileName = "C:\\DOCS\\LETTER.TXT";
    CurrentWindow->CurrentLine = CurrentWindow->TopLine->Next;
    CurrentWindow->CursorRow = 2;
    CurrentWindow->CursorCol = 4;
    CurrentWindow->Modified = true;
    RedrawPending = true;
    RunUntilIdle();
  });
  EXPECT_EQ(s.failure(), "");
  EXPECT_EQ(s.row(2), StatusRow({{5, "LETTER.TXT"}, {23, "Line"}, {28, "2"}, {34, "Col"},
                                 {38, "4"}, {42, "Byte"}, {47, "9"}, {56, "Insert"},
                                 {65, "Indent"}, {76, "Save"}}));
  EXPECT_EQ(s.attr(2, 1), kStatus);
  EXPECT_EQ(s.attr(2, 80), kStatus);
  EXPECT_EQ(s.text(3, 1, 4), "abc ");
  EXPECT_EQ(s.attr(3, 1), kText);
  EXPECT_EQ(s.cursor_row(), 4);
  EXPECT_EQ(s.cursor_col(), 4);
  // A line number of seven digits is shown whole; the fields behind it move right.
  pc::sim::Session big;
  InEditor(big, [] {
    StartWindows({"abc"});
    RunUntilIdle();
    CurrentWindow->LineNumber = 2017599;
    DrawStatusLine(CurrentWindow);
  });
  EXPECT_EQ(big.row(2), StatusRow({{5, "NONAME"}, {23, "Line"}, {28, "2017599"}, {36, "Col"},
                                   {40, "1"}, {42, "Byte"}, {47, "1"}, {56, "Insert"},
                                   {65, "Indent"}}));
  // Overwrite, no indent, not modified: the fields go, the others keep their columns.
  pc::sim::Session o;
  InEditor(o, [] {
    StartWindows({"abc"});
    CurrentWindow->InsertOn = CurrentWindow->AutoIndentOn = false;
    RunUntilIdle();
  });
  EXPECT_EQ(o.row(2), StatusRow({{5, "NONAME"}, {23, "Line"}, {28, "1"}, {34, "Col"},
                                 {38, "1"}, {42, "Byte"}, {47, "1"}, {56, "Over"}}));
}

TEST(QuillDisplay, ByteOffsets) {
  struct Case {
    std::vector<std::string> text;
    int line, col;
    int32_t offset;
  } cases[] = {
      {{"abc", "xy"}, 2, 1, 6},
      {{"abc", ""}, 2, 1, 5},
      {{"abc", "xy"}, 2, 9, 7},
      {{"abc"}, 1, 1, 1},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    InEditor(s, [&] {
      StartWindows(c.text);
      test::MoveTo(c.line, c.col);
      ComputeAllPositionsNow();
      EXPECT_EQ(CurrentWindow->ByteOffset, c.offset) << c.line << "," << c.col;
      EXPECT_EQ(CurrentWindow->LineNumber, c.line);
    });
    EXPECT_EQ(s.failure(), "");
  }
}

TEST(QuillDisplay, HighlightsAndControlCharacters) {
  pc::sim::Session s;
  InEditor(s, [] {
    StartWindows({"abcdefgh", "ijklmnop", "a\x1b" "b"});
    // A block from line 1 column 3 to line 2 column 1: nothing on line 2 is highlighted.
    BlockMarks = {FirstLine(CurrentWindow), 3, FirstLine(CurrentWindow)->Next, 1, false};
    MarkerTable[4] = {FirstLine(CurrentWindow)->Next, 6};
    FirstLine(CurrentWindow)->Next->Flags |= kMarkerShown;
    RedrawPending = true;
    RunUntilIdle();
  });
  EXPECT_EQ(s.failure(), "");
  EXPECT_EQ(s.attr(3, 2), kText);
  EXPECT_EQ(s.attr(3, 3), kBlock);
  EXPECT_EQ(s.attr(3, 80), kBlock);  // the rest of a line inside the block
  EXPECT_EQ(s.attr(4, 1), kText);
  EXPECT_EQ(s.text(4, 1, 8), "ijklm4op");
  EXPECT_EQ(s.attr(4, 6), kStatus);
  // 1Bh is shown as "[" in the control attribute.
  EXPECT_EQ(s.text(5, 1, 3), "a[b");
  EXPECT_EQ(s.attr(5, 2), kBlock);

  // A single-line block uses both limits; a marker left of the first shown column is hidden;
  // the found text is marked on the screen.
  pc::sim::Session f;
  int first = 0;  // screen column of text column c is c - first + 1
  InEditor(f, [&] {
    StartWindows({std::string(120, 'x') + "found"});
    BlockMarks = {FirstLine(CurrentWindow), 110, FirstLine(CurrentWindow), 115, false};
    MarkerTable[1] = {FirstLine(CurrentWindow), 5};
    FirstLine(CurrentWindow)->Flags |= kMarkerShown;
    CurrentWindow->CursorCol = 121;
    RunUntilIdle();
    EXPECT_EQ(CurrentWindow->FirstShownCol, 121 - 79);
    HighlightMatch(121, 125, 0x4E, false);
    first = CurrentWindow->FirstShownCol;
  });
  EXPECT_EQ(f.failure(), "");
  EXPECT_EQ(first, 125 - 78);  // the whole match is shown
  EXPECT_EQ(f.row(3).find('1'), std::string::npos);
  EXPECT_EQ(f.attr(3, 110 - first), kText);
  EXPECT_EQ(f.attr(3, 110 - first + 1), kBlock);
  EXPECT_EQ(f.attr(3, 115 - first + 1), kText);
  EXPECT_EQ(f.text(3, 121 - first + 1, 5), "found");
  EXPECT_EQ(f.attr(3, 121 - first + 1), 0x4E);
  EXPECT_EQ(f.attr(3, 125 - first + 1), 0x4E);
}

TEST(QuillDisplay, HorizontalScrollFollowsTheCursor) {
  pc::sim::Session s;
  InEditor(s, [] {
    StartWindows({std::string(150, 'a')});
    CurrentWindow->CursorCol = 100;
    AdjustHScroll(CurrentWindow);
    EXPECT_EQ(CurrentWindow->FirstShownCol, 21);  // column 100 in screen column 80
    RunUntilIdle();
    EXPECT_EQ(CurrentWindow->CursorCol - CurrentWindow->FirstShownCol + 1, 80);
    CurrentWindow->CursorCol = 1;
    AdjustHScroll(CurrentWindow);
    EXPECT_EQ(CurrentWindow->FirstShownCol, 1);
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillDisplay, AKeyStopsTheRedrawAndIdleWorkFollowsChanges) {
  pc::sim::Session s;
  InEditor(s, [] {
    std::vector<std::string> lines;
    for (int i = 1; i <= 60; ++i) lines.push_back("row " + std::to_string(i));
    StartWindows(lines);
    for (int i = 0; i < 5; ++i) {
      SplitWindow(ChooseSplitWindow());
      ShareWindowText(FirstWindow, CurrentWindow->Next);
    }
    RunUntilIdle();
    // A key typed in the middle of a redraw of six windows: it stops within four rows.
    RedrawPending = true;
    RowsDrawn = 0;
    PushKey('x');
    RedrawAll();
    EXPECT_LE(RowsDrawn, 4u);
    EXPECT_TRUE(RedrawPending);
    // A window's rows look for a key after every fourth row.
    WindowRec* tallest = FirstWindow;
    for (WindowRec* w = FirstWindow->Next; w != FirstWindow; w = w->Next)
      if (TextRows(w) > TextRows(tallest)) tallest = w;
    ASSERT_GT(TextRows(tallest), 4);
    RowsDrawn = 0;
    DrawWindowText(tallest);
    EXPECT_EQ(RowsDrawn, 4u);
    NextKey();
    RunUntilIdle();
    EXPECT_FALSE(RedrawPending);
    EXPECT_GE(RowsDrawn, 20u);
    // Idle with nothing changed: no redraw, and the positions are not recounted.
    uint32_t drawn = RowsDrawn;
    CurrentWindow->CurrentLine = CurrentWindow->CurrentLine->Next;  // behind the editor's back
    RunUntilIdle();
    EXPECT_EQ(RowsDrawn, drawn);
    EXPECT_EQ(CurrentWindow->LineNumber, 1);
    // After a key the count runs again.
    CurrentWindow->CurrentLine = CurrentWindow->TopLine;
    test::Keys("\x18");  // Ctrl-X: line down
    RunUntilIdle();
    EXPECT_EQ(CurrentWindow->LineNumber, 2);
    test::ExpectWindowsValid("after the redraws");
  });
  EXPECT_EQ(s.failure(), "");
}

}  // namespace
}  // namespace quill
