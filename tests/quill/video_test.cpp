// Direct video: the set-up by display mode and adapter, the clipped writes and the control
// characters of text rows.
#include "quill/video.h"

#include <gtest/gtest.h>

#include <cstring>

#include "quill/install.h"
#include "rig.h"

namespace quill {
namespace {

using test::InEditor;

TEST(QuillVideo, SetUpByModeAndAdapter) {
  struct Case {
    const char* what;
    uint8_t mode;
    bool ega;
    uint16_t segment;
    uint8_t attrs[4];
    uint16_t normal, insert;
    bool retrace;
  } cases[] = {
      {"colour EGA", 3, true, 0xB800, {0x1F, 0x1B, 0x70, 0x71}, 0x0607, 0x0507, false},
      {"colour CGA snows", 3, false, 0xB800, {0x1F, 0x1B, 0x70, 0x71}, 0x0607, 0x0507, true},
      {"monochrome", 7, false, 0xB000, {0x07, 0x0F, 0x70, 0x07}, 0x0B0C, 0x090C, false},
  };
  for (const Case& c : cases) {
    pc::sim::Config config;
    config.mode = c.mode;
    config.ega = c.ega;
    pc::sim::Session s(config);
    InEditor(s, [&] {
      EXPECT_EQ(ScreenSegment, c.segment) << c.what;
      for (int i = 0; i < 4; ++i) EXPECT_EQ(AttributeTable[i], c.attrs[i]) << c.what << i;
      EXPECT_EQ(ControlAttribute, c.attrs[1]);
      EXPECT_EQ(NormalCursor, c.normal) << c.what;
      EXPECT_EQ(InsertCursor, c.insert) << c.what;
      EXPECT_EQ(RetraceWait, c.retrace) << c.what;
      EXPECT_EQ(OriginalMode, c.mode);
      // Writes reach the screen whether or not they wait for the retrace.
      WriteDirect("Hello", 5, 10, 0x1E);
    });
    EXPECT_EQ(s.text(5, 10, 5), "Hello") << c.what << s.failure();
    EXPECT_EQ(s.attr(5, 10), 0x1E);
  }
  // An EGA does not snow: the memory copy of the area says so from then on.
  pc::sim::Session s;
  InEditor(s, [] { EXPECT_EQ(ScreenDefaultsArea.SnowFlag, 1); });
  pc::sim::Config cga;
  cga.ega = false;
  pc::sim::Session s2(cga);
  InEditor(s2, [] {
    EXPECT_EQ(ScreenDefaultsArea.SnowFlag, 0);
    // A CGA configured as not snowing never waits.
    ScreenDefaultsArea.SnowFlag = 1;
    InitEditorVideo();
    EXPECT_FALSE(RetraceWait);
  });
  EXPECT_EQ(s2.failure(), "");
}

TEST(QuillVideo, WritesStopAtTheRightEdge) {
  pc::sim::Session s;
  InEditor(s, [] {
    WriteDirect("abcdef", 3, 78, 0x1F);
    SetAttrDirect(10, 4, 79, 0x4E);
    WriteDirect("x", 3, 81, 0x1F);
    WriteDirect("y", 26, 1, 0x1F);
  });
  EXPECT_EQ(s.text(3, 78, 3), "abc") << s.failure();
  EXPECT_EQ(s.chr(4, 1), ' ');
  EXPECT_EQ(s.attr(4, 80), 0x4E);
  EXPECT_NE(s.attr(5, 1), 0x4E);
}

TEST(QuillVideo, TextRowsShowControlCharacters) {
  pc::sim::Session s;
  uint16_t back[80];
  InEditor(s, [&] {
    std::memset(RowChars, ' ', 80);
    std::memset(RowAttrs, AttributeTable[0], 80);
    RowChars[0] = 0x00;
    RowChars[1] = 0x1B;
    RowChars[2] = 'a';
    PaintTextRow(7);
    std::memcpy(RowChars, "plain\x01", 6);
    PaintRow(8);
    CopyFromScreen(ScreenCellAddress(7, 1), back, 80);
  });
  EXPECT_EQ(s.text(7, 1, 3), "@[a") << s.failure();
  EXPECT_EQ(s.attr(7, 1), 0x1B);
  EXPECT_EQ(s.attr(7, 2), 0x1B);
  EXPECT_EQ(s.attr(7, 3), 0x1F);
  EXPECT_EQ(s.chr(8, 6), 0x01);  // PaintRow shows the byte itself
  EXPECT_EQ(back[0], 0x1B40);
  EXPECT_EQ(back[2], 0x1F61);
}

}  // namespace
}  // namespace quill
