// The main defaults prompts, the snow test, the attribute list and grid, and the key reading
// the configurator's screens share.
#include <gtest/gtest.h>

#include "rig.h"

namespace qinstall {
namespace {

using test::ReadFile;
using test::WriteFile;

const std::vector<uint8_t> kGood = test::SyntheticExe(5000, 100, 1000, 2000);
constexpr size_t kMainAt = 110, kScreenAt = 1010;

// A whole run on the synthetic editor: `main` answers the defaults prompts, `screen` the screen
// step; the key step is left with Q. Returns the file afterwards.
std::vector<uint8_t> WholeRun(pc::sim::Session& s, const std::string& main, const std::string& screen,
                              const std::vector<uint8_t>& file = kGood) {
  WriteFile(s.drive() / "QUILL.EXE", file);
  s.keys(main + screen + "<Enter><Esc>Q");
  int code = s.run(qinstall::run, {"QINSTALL"});
  EXPECT_EQ(code, 0) << s.failure();
  return ReadFile(s.drive() / "QUILL.EXE");
}

quill::MainDefaults MainOf(const std::vector<uint8_t>& f) {
  return quill::DecodeMainDefaults(std::span<const uint8_t, quill::kMainSize>(f.data() + kMainAt, quill::kMainSize));
}
quill::ScreenDefaults ScreenOf(const std::vector<uint8_t>& f) {
  return quill::DecodeScreenDefaults(
      std::span<const uint8_t, quill::kScreenSize>(f.data() + kScreenAt, quill::kScreenSize));
}

TEST(QinstallDefaults, PromptsStoreTheAnswers) {
  struct Case {
    const char* what;
    std::string keys;
    int16_t undo;
    std::string ext;
    uint8_t insert, indent;
    bool illegal, wildcard;
  } cases[] = {
      {"all defaults, Enter for yes", "<Enter><Enter><Enter><Enter>", 20, "", 1, 1, false, false},
      {"35, no, no, txtx", "35<Enter>nNtxtx<Enter>", 35, "TXT", 0, 0, false, false},
      {"-5 then 40000 then abc refused", "-5<Enter>40000<Enter>abc<Enter>7<Enter>yx<Enter>doc<Enter>",
       7, "DOC", 1, 1, true, false},
      {"32767 and 0 are the bounds", "32767<Enter><Enter><Enter><Enter>", 32767, "", 1, 1, false, false},
      {"wildcards refused, asked again", "0<Enter><Enter><Enter>*.b<Enter>a?<Enter>pas<Enter>", 0, "PAS", 1, 1,
       false, true},
  };
  for (const Case& c : cases) {
    pc::sim::Session s(test::Cga());
    std::vector<uint8_t> f = WholeRun(s, c.keys, "x<Enter><Esc>");
    quill::MainDefaults m = MainOf(f);
    EXPECT_EQ(m.UndoLines, c.undo) << c.what;
    EXPECT_EQ(quill::DefaultExtensionText(m), c.ext) << c.what;
    EXPECT_EQ(m.InsertMode, c.insert) << c.what;
    EXPECT_EQ(m.AutoIndentMode, c.indent) << c.what;
    s.keys(c.keys);  // the prompts again, to see their messages before the screen step clears them
    s.on_idle([](pc::sim::Session&) { return false; });
    WriteFile(s.drive() / "QUILL.EXE", kGood);
    s.run(qinstall::run, {"QINSTALL"});
    EXPECT_EQ(test::OnScreen(s, "Illegal number. Try again...."), c.illegal) << c.what << "\n" << s.dump();
    EXPECT_EQ(test::OnScreen(s, "Default extension may not contain wildcards"), c.wildcard) << c.what;
  }
}

TEST(QinstallDefaults, SnowTestPerAdapter) {
  const std::string main = "<Enter><Enter><Enter><Enter>";
  struct Case {
    const char* what;
    pc::sim::Config config;
    std::string screen;
    uint8_t snow;
  } cases[] = {
      {"CGA, snow seen (default Y)", test::Cga(), "x<Enter><Esc>", 0},
      {"CGA, no snow", test::Cga(), "xn<Esc>", 1},
      {"VGA, default N", pc::sim::Config{}, "x<Enter><Esc>", 1},
      {"VGA, snow seen", pc::sim::Config{}, "xy<Esc>", 0},
  };
  for (const Case& c : cases) {
    pc::sim::Session s(c.config);
    EXPECT_EQ(ScreenOf(WholeRun(s, main, c.screen)).SnowFlag, c.snow) << c.what;
  }
  // Monochrome: no snow test; the flag stays as the file has it, the mono table is edited.
  std::vector<uint8_t> file = kGood;
  file[kScreenAt + 32] = 7;
  pc::sim::Config mono;
  mono.mode = 7;
  pc::sim::Session s(mono);
  std::vector<uint8_t> f = WholeRun(s, main, "<Enter><Right><Enter><Esc>", file);
  quill::ScreenDefaults got = ScreenOf(f);
  EXPECT_EQ(got.SnowFlag, 7);
  EXPECT_EQ(got.MonoAttributes[0], 0x07 + 0x10);
  EXPECT_EQ(got.ColourAttributes[0], 0x1F);
}

TEST(QinstallAttributes, ListAndGridMoves) {
  // Picks on the grid through the whole screen step: the keys, what ColourAttributes holds after.
  struct Case {
    const char* what;
    std::string keys;
    uint8_t entry, before, after;
  } cases[] = {
      {"Right", "<Enter><Right><Enter><Esc>", 0, 0x1F, 0x2F},
      {"Right from 7Fh wraps to 0Fh", "<Enter><Right><Enter><Esc>", 0, 0x7F, 0x0F},
      {"Down from 0Fh wraps to 00h", "<Enter><Down><Enter><Esc>", 0, 0x0F, 0x00},
      {"Left from 05h wraps to 75h", "<Enter><Left><Enter><Esc>", 0, 0x05, 0x75},
      {"Up from 30h wraps to 3Fh", "<Enter><Up><Enter><Esc>", 0, 0x30, 0x3F},
      {"Esc keeps the old attribute", "<Enter><Right><Right><Esc><Esc>", 0, 0x1F, 0x1F},
      {"blinking attribute is picked without its blink", "<Enter><Enter><Esc>", 0, 0x9F, 0x1F},
      {"blinking attribute moves from its masked cell", "<Enter><Up><Enter><Esc>", 0, 0xF0, 0x7F},
      {"Up from Normal text goes to Prompt line", "<Up><Enter><Right><Enter><Esc>", 3, 0x71, 0x01},
      {"Down from Prompt line goes to Normal text", "<Down><Down><Down><Down><Enter><Left><Enter><Esc>", 0, 0x1F,
       0x0F},
      {"Ctrl-Z moves down the list", "<Ctrl-Z><Enter><Ctrl-Z><Enter><Esc>", 1, 0x1B, 0x1C},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = kGood;
    file[kScreenAt + 16 + c.entry] = c.before;
    pc::sim::Session s;
    std::vector<uint8_t> f = WholeRun(s, "<Enter><Enter><Enter><Enter>", "xn" + c.keys, file);
    EXPECT_EQ(int(ScreenOf(f).ColourAttributes[c.entry]), int(c.after)) << c.what;
  }
}

TEST(QinstallAttributes, ChoicesScreen) {
  // The screen as the user sees it on the grid after one move right from the shipped text
  // attribute: the grid cells in their attributes, the frame on the new cell, the sample in it.
  pc::sim::Session s;
  WriteFile(s.drive() / "QUILL.EXE", kGood);
  s.keys("<Enter><Enter><Enter><Enter>xn<Enter><Right>");
  s.on_idle([](pc::sim::Session&) { return false; });
  s.run(qinstall::run, {"QINSTALL"});
  EXPECT_EQ(s.text(2, 15, 9), " Choices ");
  EXPECT_EQ(s.text(11, 41, 11), "Normal text");
  EXPECT_EQ(s.text(14, 41, 11), "Prompt line");
  EXPECT_EQ(s.text(9, 39, 37), " Here is a sample of this attribute. ");
  for (int a : {0x00, 0x07, 0x4A, 0x7F}) {
    int row = (a & 15) + 4, col = (a >> 4) * 3 + 7;
    EXPECT_EQ(s.chr(row, col + 1), '*') << a;
    if (a != 0x2F) {
      EXPECT_EQ(s.attr(row, col + 1), a) << a;
    }
  }
  // The frame around 2Fh (row 19, column 13): its corners in the highlight foreground over the
  // background of the cell they cover.
  EXPECT_EQ(s.text(18, 12, 5), "┌───┐");
  EXPECT_EQ(s.text(20, 12, 5), "└───┘");
  EXPECT_EQ(s.attr(18, 12), 0x1E);  // over attribute 1Eh's cell: background 1
  EXPECT_EQ(s.attr(20, 16), 0x0E) << s.dump(true);  // below the grid: the screen's highlight
  EXPECT_EQ(s.attr(19, 14), 0x2F);
  EXPECT_EQ(s.attr(9, 40), 0x2F);    // the sample shows the attribute under the frame
  EXPECT_EQ(s.attr(11, 40), 0x1E);   // the bar on Normal text
  EXPECT_EQ(s.attr(12, 41), 0x07);
}

TEST(QinstallKeys, ReadCommandKeyMapsKeys) {
  pc::sim::Session s;
  s.keys("<Home><Up><PgUp><Left><Right><End><Down><PgDn><Ins><F9>c<Ctrl-E>q<F1><Enter><Esc>");
  std::vector<int> got;
  int code = test::InProgram(s, [&] {
    for (int i = 0; i < 14; ++i) got.push_back(ReadCommandKey());
  });
  EXPECT_EQ(code, 0) << s.failure();
  // q and F1 (3Bh) are not accepted and are skipped.
  EXPECT_EQ(got, (std::vector<int>{20, 5, 18, 19, 4, 2, 24, 3, 'R', 'C', 'C', 5, 13, 27}));
}

}  // namespace
}  // namespace qinstall
