// Box drawing: every key of every set, the AUTO corners, the mode keys, and the line's edge.
#include "quill/graphics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_rig.h"
#include "quill/display.h"
#include "quill/editor.h"
#include "quill/keyboard.h"
#include "quill/state.h"
#include "quill/window.h"
#include "rig.h"

namespace quill {
namespace {

using test::InEditor;
using test::Keys;
using test::StartWindows;

std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += char(c);
  return s;
}

TEST(QuillGraphics, EveryKeyOfEverySet) {
  // Drawn left to right in MANUAL mode: 7 8 9 4 5 6 1 2 3, then - = [ ] . 0 and a blank.
  const std::string keys = "789456123-=[].0 ";
  const std::vector<std::string> sets = {
      Bytes({0xDA, 0xC2, 0xBF, 0xC3, 0xC5, 0xB4, 0xC0, 0xC1, 0xD9, 0xC4, 0xCD, 0xB3, 0xBA, 0xB3, 0xC4}),
      Bytes({0xC9, 0xCB, 0xBB, 0xCC, 0xCE, 0xB9, 0xC8, 0xCA, 0xBC, 0xC4, 0xCD, 0xB3, 0xBA, 0xBA, 0xCD}),
      Bytes({0xD5, 0xD1, 0xB8, 0xC6, 0xD8, 0xB5, 0xD4, 0xCF, 0xBE, 0xC4, 0xCD, 0xB3, 0xBA, 0xB3, 0xCD}),
      Bytes({0xD6, 0xD2, 0xB7, 0xC7, 0xD7, 0xB6, 0xD3, 0xD0, 0xBD, 0xC4, 0xCD, 0xB3, 0xBA, 0xBA, 0xC4}),
      Bytes({0xB0, 0xB1, 0xB2, 0xDD, 0xDB, 0xDE, 0xDC, 0xDB, 0xDF, 0xC4, 0xCD, 0xB3, 0xBA}),  // blanks at the end are no text
  };
  pc::sim::Session s;
  InEditor(s, [&] {
    StartWindows({"", "", "", "", ""});
    ExecuteCommand(108);
    EXPECT_TRUE(GraphicsMode);
    Keys("a");  // MANUAL
    for (int set = 1; set <= 5; ++set) {
      test::MoveTo(set, 1);
      Keys(keys);
      EXPECT_EQ(test::TextOf(CurrentWindow)[size_t(set - 1)], sets[size_t(set - 1)]) << set;
      EXPECT_EQ(CurrentWindow->CursorCol, 17) << set;
      Keys("g");
    }
    EXPECT_EQ(BoxSet, 1);  // five G keys go round to the first set
    EXPECT_TRUE(CurrentWindow->Modified);
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillGraphics, AutoCornersTurnAndOtherKeys) {
  pc::sim::Session s;
  InEditor(s, [&] {
    StartWindows({"", "", ""});
    CurrentWindow->InsertOn = true;  // drawing overwrites whatever the mode
    ExecuteCommand(108);
    Keys("7--9");
    EXPECT_EQ(DrawDirection, 1);  // down after the 9
    Keys(".");
    std::vector<std::string> text = test::TextOf(CurrentWindow);
    EXPECT_EQ(text[0], Bytes({0xDA, 0xC4, 0xC4, 0xBF}));
    EXPECT_EQ(text[1], Bytes({' ', ' ', ' ', 0xB3}));
    EXPECT_EQ(test::LineNo(CurrentWindow, CurrentWindow->CurrentLine), 3);
    // Letters other than A, D and G do nothing; a control key still runs its command.
    Keys("xyz\x04");  // Ctrl-D: cursor right
    EXPECT_EQ(test::TextOf(CurrentWindow), text);
    EXPECT_EQ(CurrentWindow->CursorCol, 5);
    // D steps the direction; in MANUAL mode the corners keep it.
    Keys("d");
    EXPECT_EQ(DrawDirection, 2);
    Keys("a3");
    EXPECT_EQ(DrawDirection, 2);
    EXPECT_FALSE(AutoDirection);
    // The status line while the mode is on.
    ShowGraphicsStatus();
    EXPECT_EQ(std::string(PromptText, 29), "GRAPHICS Mode MANUAL Left  : ");
    EXPECT_EQ(std::string(PromptText + 29, 27), BoxSetPicture(1));
    ExecuteCommand(108);
    EXPECT_FALSE(GraphicsMode);
    EXPECT_EQ(std::string(PromptText, 29), std::string(29, ' '));
    Keys("q");  // types again, in front of the corner the 3 drew
    EXPECT_EQ(test::TextOf(CurrentWindow)[2], "   q " + Bytes({0xD9}));
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillGraphics, ColumnNineNinetyEightIsTheLast) {
  pc::sim::Session s;
  InEditor(s, [&] {
    StartWindows({""});
    ExecuteCommand(108);
    test::MoveTo(1, 998);
    Keys("-");
    EXPECT_EQ(CurrentWindow->CursorCol, 999);
    Keys("-");
    std::string line = test::TextOf(CurrentWindow)[0];
    EXPECT_EQ(line.size(), 998u);
    EXPECT_EQ(uint8_t(line.back()), 0xC4);
  });
  EXPECT_EQ(s.failure(), "");
}

// Typed by hand (not stuffed), each character shows at once on its own window's row, and that
// window's status line follows the cursor, before any idle redraw.
TEST(QuillGraphics, DrawingShowsAtOnceInTheCursorsWindow) {
  pc::sim::Session s;
  InEditor(s, [&] {
    StartWindows({"top"});
    ASSERT_TRUE(SplitWindow(1));
    SelectWindow(2);
    WindowRec* lower = CurrentWindow;
    ASSERT_GT(lower->FirstTextRow, 3);
    RunUntilIdle();
    ExecuteCommand(108);
    const std::string before_top = s.row(3);
    GraphicsKey('7');
    GraphicsKey('-');
    int row = lower->FirstTextRow + lower->CursorRow - 1;
    EXPECT_EQ(s.chr(row, 1), 0xDA);
    EXPECT_EQ(s.chr(row, 2), 0xC4);
    EXPECT_EQ(s.row(3), before_top);  // the upper window's first row is untouched
    EXPECT_NE(s.row(lower->StatusRow).find("Col 3 "), std::string::npos)
        << s.row(lower->StatusRow);
    EXPECT_EQ(s.row(1).substr(0, 14), "GRAPHICS Mode ");
  });
  EXPECT_EQ(s.failure(), "");
}

}  // namespace
}  // namespace quill
