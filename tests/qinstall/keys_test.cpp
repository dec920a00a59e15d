// The key-binding editor: the key list read into primary and secondary bindings and rebuilt,
// key sequence entry in command and literal mode, the display texts, the conflict check, the
// full screen, and what reaches the file.
#include <gtest/gtest.h>

#include <cstring>

#include "rig.h"

namespace qinstall {
namespace {

using test::ReadFile;
using test::WriteFile;

// Tests the key step at three depths. Some cases load a list into the shared KeyListBuffer and
// CommandTable and check what the routines make of it. Others drive the editor of one KeyField
// with scripted keys. The rest run the whole program on a synthetic executable, then compare the
// file byte for byte with this image or a patched copy of it, or read the last screen. The table
// has to be filled from a list before a conflict check or a rebuild means anything.
const std::vector<uint8_t> kGood = test::SyntheticExe(5000, 100, 1000, 2000);
constexpr size_t kKeysAt = 2010;  // AreaSize, then the list
// Four Enters answer the main defaults, x and Enter pass the snow test, and Esc leaves the
// attribute list. A new prompt in an earlier step would shift all the keys that follow.
const std::string kToKeys = "<Enter><Enter><Enter><Enter>x<Enter><Esc>";  // defaults kept (CGA)

std::vector<uint8_t> ShippedList() {
  auto b = quill::ShippedAreaBytes(quill::Area::kKeyboard);
  return std::vector<uint8_t>(b.begin() + 2, b.end());
}

// Loads `list` as the area's list and distributes it, as the key step does.
void Distribute(const std::vector<uint8_t>& list, uint16_t size = 768) {
  AreaSize = size;
  // A zero count byte ends a list, so clearing the buffer closes a short list and removes the rest
  // of an earlier, longer one.
  KeyListBuffer.fill(0);
  std::copy(list.begin(), list.end(), KeyListBuffer.begin());
  InitCommandTable(CommandTable);
  DistributeKeyList();
  // Taken after the distribution, so it holds the bindings as loaded; the conflict test copies
  // entries back from it to undo its own edits.
  RestorePoint = CommandTable;
}

std::vector<uint8_t> KeysOf(const std::vector<uint8_t>& file) {
  return std::vector<uint8_t>(file.begin() + kKeysAt, file.begin() + kKeysAt + 768);
}

// A whole run on the synthetic editor (CGA, defaults kept) with the key step's keys.
int WholeRun(pc::sim::Session& s, const std::vector<uint8_t>& file, const std::string& keys) {
  WriteFile(s.drive() / "QUILL.EXE", file);
  s.keys(kToKeys + keys);
  return s.run(qinstall::run, {"QINSTALL"});
}

TEST(QinstallKeyList, ShippedListRoundTripsInCommandOrder) {
  pc::sim::Session s;
  int code = test::InProgram(s, [&] {
    test::StartModules();
    Distribute(ShippedList());
    EXPECT_EQ(CommandTable[0].Primary.Keys, std::string("\0\x4B", 2));
    EXPECT_EQ(CommandTable[0].Secondary.Keys, "\x13");
    EXPECT_EQ(CommandTable[192].Primary.Keys, "\x15");
    EXPECT_EQ(CommandTable[192].Name, quill::CommandName(192));
    size_t needed = 0;
    ASSERT_TRUE(BuildKeyList(needed));
    // The closing zero is counted: the last entry has its count at offset 463, its key at 464 and
    // its command at 465, and the zero stands at 466.
    EXPECT_EQ(needed, 467u);
    EXPECT_EQ(std::vector<uint8_t>(KeyListBuffer.begin(), KeyListBuffer.begin() + 768), ShippedList());
  });
  EXPECT_EQ(code, 0) << s.failure();
}

// An entry is a count, that many key bytes and a command, so 2, 0x0B, 0x01, 6 binds a two-byte
// sequence to command 6. As the third one for that command it finds both fields taken.
TEST(QinstallKeyList, ThirdBindingsUnlistedCommandsAndTheSeparatorAreDropped) {
  // Command 6 three times; 16 is not on the screen; 193 is the separator's code.
  const std::vector<uint8_t> list = {1, 0x17, 6, 1, 0x01, 6, 2, 0x0B, 0x01, 6,
                                     1, 0x1C, 16, 1, 0x1D, 193, 1, 0x02, 7, 0};
  pc::sim::Session s;
  int code = test::InProgram(s, [&] {
    test::StartModules();
    Distribute(list);
    EXPECT_EQ(s.row(1).rfind("Warning: more than 2 definitions for command " + std::string(quill::CommandName(6)), 0), 0u)
        << s.row(1);
    EXPECT_FALSE(IsListedCommand(193));
    EXPECT_FALSE(IsListedCommand(16));
    EXPECT_TRUE(IsListedCommand(192));
    size_t needed;
    ASSERT_TRUE(BuildKeyList(needed));
    const std::vector<uint8_t> want = {1, 0x17, 6, 1, 0x01, 6, 1, 0x02, 7, 0};
    EXPECT_EQ(std::vector<uint8_t>(KeyListBuffer.begin(), KeyListBuffer.begin() + 10), want);
    EXPECT_EQ(KeyListBuffer[10], 0);
  });
  EXPECT_EQ(code, 0) << s.failure();
}

// Some literals are split behind a hex escape because a following digit, or a letter from a to f,
// would be read as part of the escape. Keys that start with a zero byte need an explicit length.
TEST(QinstallKeyList, KeySequenceTexts) {
  struct Case {
    std::string keys, text;
  } cases[] = {
      {"\x0b" "0", "<CtrlK>0"}, {std::string("\0\x48", 2), "<Up>"}, {std::string("\0\x2D", 2), "<AltX>"},
      {std::string("\x01\0", 2), "<CtrlA><Null>"}, {"\x1b", "<Esc>"}, {"\x7f", "<CtrlBks>"},
      {"\x1c", "<Ctrl\\>"}, {std::string("\0\xC5", 2), "<?>"}, {std::string("\0\x5D", 2), "<ShiftF10>"},
      {std::string("\0\x81", 2), "<Alt0>"}, {std::string("\0\x29", 2), "<Alt`>"}, {"\x82" "a", "\x82" "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(KeySequenceText(c.keys), c.text);
  int named = 0;
  for (int code = 0; code < 256; ++code) named += KeyNameEntry(uint8_t(code)) != "?";
  EXPECT_EQ(named, 144);
}

struct EditCase {
  const char* what;
  std::string start, keys, want;
  bool changed, quit;
};

// A sequence holds at most four bytes and an extended key takes two. After ^K ^Q ^A one byte is
// free, so Up is refused whole; after ^K ^Q it fits and gives 0B 11 00 48. Returning to the
// starting bytes with R counts as no change.
TEST(QinstallKeyEntry, CommandModeEdits) {
  const EditCase cases[] = {
      {"Ctrl-K 0", "", "<Ctrl-K>0<Enter>", "\x0b" "0", true, false},
      {"letters ignored", "", "B<Ctrl-K>b<Space><Enter>", "\x0b", true, false},
      {"a fifth byte refused", "", "<Ctrl-K><Ctrl-Q><Ctrl-A><Ctrl-B><Ctrl-D><Enter>", "\x0b\x11\x01\x02", true, false},
      {"an extended key refused after three bytes", "", "<Ctrl-K><Ctrl-Q><Ctrl-A><Up><Enter>", "\x0b\x11\x01", true,
       false},
      {"an extended key after two", "", "<Ctrl-K><Ctrl-Q><Up><Enter>", std::string("\x0b\x11\0\x48", 4), true, false},
      {"Backspace takes both halves of an extended key", "", "<Ctrl-K><Up><BS><Enter>", "\x0b", true, false},
      {"C clears", "\x01", "c<Ctrl-K><Enter>", "\x0b", true, false},
      {"R restores the start", "\x05", "<Ctrl-K><Up>R<Enter>", "\x05", false, false},
      {"Esc keeps what was typed and quits", "", "<Ctrl-K><Esc>", "\x0b", true, true},
      {"Enter alone leaves it", "\x13", "<Enter>", "\x13", false, false},
  };
  for (const EditCase& c : cases) {
    pc::sim::Session s;
    s.keys(c.keys);
    bool changed = false, quit = false;
    KeyField f;
    int code = test::InProgram(s, [&] {
      test::StartModules();
      f.Keys = c.start;
      f.FirstColumn = 31;
      f.LastColumn = 52;
      changed = EditKeySequence(5, f, quit);
    });
    EXPECT_EQ(code, 0) << c.what << "\n" << s.failure();
    EXPECT_EQ(f.Keys, c.want) << c.what;
    EXPECT_EQ(changed, c.changed) << c.what;
    EXPECT_EQ(quit, c.quit) << c.what;
    // Columns 31 to 52 show 22 characters, so a longer text such as the 28 characters of
    // <CtrlK><CtrlQ><CtrlA><CtrlB> is cut before the comparison.
    const std::string shown = KeySequenceText(c.want).substr(0, 22);  // the field is 22 columns
    EXPECT_EQ(s.text(5, 31, int(shown.size())), shown) << c.what;
  }
}

// With Scroll Lock on, Enter and Up are data: 42, 0D and 00 48 fill the four bytes. Enter cannot
// end the entry in this mode, so the timed callback turns Scroll Lock off before it sends the
// finishing Enter.
TEST(QinstallKeyEntry, LiteralModeTakesEveryKeyUntilScrollLockIsOff) {
  pc::sim::Session s;
  s.set_scroll_lock(true);
  s.keys("B<Enter><Up>");
  bool seen_literal = false;
  s.at(100'000'000, [&](pc::sim::Session& session) {
    seen_literal = session.text(1, 70, 7) == "Literal";
    session.set_scroll_lock(false);
    session.keys("<Enter>");
  });
  KeyField f;
  int code = test::InProgram(s, [&] {
    test::StartModules();
    f.FirstColumn = 31;
    f.LastColumn = 52;
    bool quit;
    EditKeySequence(5, f, quit);
  });
  EXPECT_EQ(code, 0) << s.failure();
  EXPECT_TRUE(seen_literal);
  EXPECT_EQ(f.Keys, std::string("B\r\0\x48", 4));
  EXPECT_EQ(s.text(1, 70, 7), "═══════");
}

// One table goes through several states, so altered entries are put back between the checks.
// CheckConflicts returns true when the bindings can stand, and it also edits the table: a
// secondary that repeats its primary is cleared without being reported.
TEST(QinstallConflicts, PrefixesOfChangedBindingsAndEqualSecondaries) {
  pc::sim::Session s;
  int code = test::InProgram(s, [&] {
    test::StartModules();
    Distribute(ShippedList());
    // An old binding that begins others is not reported while nobody touched it.
    CommandTable[6].Primary.Keys = "\x11";
    EXPECT_TRUE(CheckConflicts());
    // Changed, it conflicts with every ^Q sequence, both sides marked.
    CommandTable[6].Primary.Changed = 1;
    EXPECT_FALSE(CheckConflicts());
    EXPECT_EQ(CommandTable[6].Primary.Conflict, 1);
    EXPECT_EQ(CommandTable[34].Primary.Conflict, 1);   // ^Q^F
    EXPECT_EQ(CommandTable[34].Secondary.Conflict, 0);  // Alt-F
    EXPECT_EQ(CommandTable[0].Primary.Conflict, 0);
    // Ctrl-Q Ctrl-F on a changed command against the plain find binding: equal counts too.
    CommandTable[6].Primary = RestorePoint[6].Primary;
    CommandTable[7].Primary.Keys = "\x11\x06";
    CommandTable[7].Primary.Changed = 1;
    EXPECT_FALSE(CheckConflicts());
    EXPECT_EQ(CommandTable[34].Primary.Conflict, 1);
    EXPECT_EQ(CommandTable[6].Primary.Conflict, 0);  // marks of the last check are cleared
    CommandTable[7].Primary = RestorePoint[7].Primary;
    // A secondary equal to its primary goes, as a change; two empty fields are left alone.
    CommandTable[5].Secondary.Keys = CommandTable[5].Primary.Keys;
    EXPECT_TRUE(CheckConflicts());
    EXPECT_EQ(CommandTable[5].Secondary.Keys, "");
    EXPECT_EQ(CommandTable[5].Secondary.Changed, 1);
    EXPECT_EQ(CommandTable[6].Secondary.Changed, 0);
    EXPECT_EQ(CommandTable[20].Secondary.Changed, 0);
  });
  EXPECT_EQ(code, 0) << s.failure();
}

std::string Repeat(const std::string& k, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += k;
  return s;
}

// Edits stay in memory until W; Q has to leave the file as it was. In the rebinding script 21
// Downs lead from entry 1 to entry 22, and C empties the field first, or ^B would be added behind
// the old key.
TEST(QinstallKeyEditor, WrittenOnlyWhenInstalled) {
  // Rebind abort (entry 22) to Ctrl-B on the full screen.
  const std::string rebind = Repeat("<Down>", 21) + "<Enter>C<Ctrl-B><Enter>";
  struct Case {
    const char* what;
    std::string keys;
  } cases[] = {
      {"Q after an edit writes nothing", "<Enter>" + rebind + "<Esc>Q"},
      {"W writes the rebound key", "<Enter>" + rebind + "<Esc>W"},
      {"fast entry with Enter only, W: the same list", "Y" + Repeat("<Enter>", 164) + "x<Esc>W"},
      {"Esc in fast entry goes to the full screen", "Y<Ctrl-B><Enter><Esc>x<Esc>W"},
      {"R restores what the file had", "<Enter>" + rebind + "R<Esc>W"},
  };
  for (const Case& c : cases) {
    // The adapter matters: Enter at the snow question stores 0 on CGA but 1 on the default
    // adapter, and a changed snow flag would fail the whole-file comparison.
    pc::sim::Session s(test::Cga());
    EXPECT_EQ(WholeRun(s, kGood, c.keys), 0) << c.what << "\n" << s.failure();
    std::vector<uint8_t> after = ReadFile(s.drive() / "QUILL.EXE");
    std::vector<uint8_t> want = kGood;
    // The expected file is chosen by words in the case's description, so rewording a case can
    // change what it checks.
    if (std::string(c.what).find("rebound") != std::string::npos) {
      // ^B replaces ^U: the last entry of the list.
      ASSERT_EQ(want[kKeysAt + 2 + 464], 0x15);
      want[kKeysAt + 2 + 464] = 0x02;
    }
    if (std::string(c.what).find("Esc in fast") != std::string::npos) {
      // The first field (command 0's primary) became ^B: 00 4B replaced, the list 1 byte shorter.
      std::vector<uint8_t> list = ShippedList();
      // The first entry goes from 02 00 4B 00 to 01 02 00. The zero pushed at the end brings the
      // list back to 768 bytes.
      list.erase(list.begin() + 1, list.begin() + 3);
      list.insert(list.begin() + 1, 0x02);
      list[0] = 1;
      list.push_back(0);
      std::copy(list.begin(), list.begin() + 768, want.begin() + kKeysAt + 2);
    }
    EXPECT_EQ(KeysOf(after), KeysOf(want)) << c.what;
    EXPECT_EQ(after, want) << c.what;
  }
}

TEST(QinstallKeyEditor, ConflictsAndTooLargeListsAreRefusedUntilCorrected) {
  // Ctrl-Q alone on command 6: refused with the conflict message; corrected with R; written.
  {
    pc::sim::Session s(test::Cga());
    s.keys(kToKeys + "<Enter>" + Repeat("<Down>", 6) + "<Enter>C<Ctrl-Q><Enter><Esc>W");
    // The script ends while the message waits for a key; returning false lets the run stop there,
    // with the message still on the screen.
    s.on_idle([](pc::sim::Session&) { return false; });
    WriteFile(s.drive() / "QUILL.EXE", kGood);
    s.run(qinstall::run, {"QINSTALL"});
    EXPECT_EQ(s.text(1, 1, 61), "Command conflicts found and marked. Press a key to correct...") << s.dump();
    EXPECT_EQ(ReadFile(s.drive() / "QUILL.EXE"), kGood);
    pc::sim::Session t(test::Cga());
    EXPECT_EQ(WholeRun(t, kGood, "<Enter>" + Repeat("<Down>", 6) + "<Enter>C<Ctrl-Q><Enter><Esc>Wx" + "R<Esc>W"),
              0)
        << t.failure();
    EXPECT_EQ(ReadFile(t.drive() / "QUILL.EXE"), kGood);
  }
  // An area with room for the shipped list only: a new secondary on command 6 would not fit.
  std::vector<uint8_t> tight = kGood;
  // 467 is 1D3h, stored low byte first as D3 01. A new one-byte binding costs a count, a key and a
  // command, so the list would need 470.
  tight[kKeysAt] = 467 & 0xFF;
  tight[kKeysAt + 1] = 467 >> 8;
  const std::string add = "<Enter>" + Repeat("<Down>", 6) + "<Right><Enter><Ctrl-B><Enter><Esc>W";
  {
    pc::sim::Session s(test::Cga());
    s.keys(kToKeys + add);
    s.on_idle([](pc::sim::Session&) { return false; });
    WriteFile(s.drive() / "QUILL.EXE", tight);
    s.run(qinstall::run, {"QINSTALL"});
    EXPECT_EQ(s.text(1, 1, 71), "Key list too large (470 bytes, room for 467). Press a key to correct...") << s.dump();
    EXPECT_EQ(ReadFile(s.drive() / "QUILL.EXE"), tight);
  }
  {
    pc::sim::Session s(test::Cga());
    // The x answers the message and the bar is at the top again, hence the second set of moves to
    // the new field. Once it is cleared the list fills the area exactly, which is accepted.
    EXPECT_EQ(WholeRun(s, tight, add + "x" + Repeat("<Down>", 6) + "<Right><Enter>C<Enter><Esc>W"), 0) << s.failure();
    EXPECT_EQ(ReadFile(s.drive() / "QUILL.EXE"), tight);
  }
}

// A page is 22 entries on rows 4 to 25, with primaries at column 31 and secondaries at 57. The
// first PgDn only moves the bar to row 25; the second scrolls by 21, which puts the old bottom
// entry on top. End shows entry 68 on top, so the last index is 68 + 21 = 89.
TEST(QinstallKeyEditor, FullScreenMoves) {
  struct Case {
    const char* what;
    std::string keys;
    int cursor_row, cursor_col;
    uint8_t top_command;  // the command shown on row 4
  } cases[] = {
      {"start", "", 4, 31, 0},
      {"Up stops at the first entry", "<Up>", 4, 31, 0},
      {"Down and Right", "<Down><Right>", 5, 57, 0},
      {"PgDn", "<PgDn>", 25, 31, 0},
      {"PgDn twice scrolls", "<PgDn><PgDn>", 25, 31, CommandDisplayOrder[21]},
      {"End", "<End>", 25, 57, CommandDisplayOrder[68]},
      {"End, Down stays", "<End><Down>", 25, 57, CommandDisplayOrder[68]},
      {"End, PgUp", "<End><PgUp>", 4, 57, CommandDisplayOrder[68]},
      {"End, Home", "<End><Home>", 4, 31, 0},
      {"Down past the page scrolls one line", Repeat("<Down>", 22), 25, 31, CommandDisplayOrder[1]},
      {"and Up past it back", Repeat("<Down>", 22) + Repeat("<Up>", 22), 4, 31, 0},
  };
  for (const Case& c : cases) {
    pc::sim::Session s(test::Cga());
    s.keys(kToKeys + "<Enter>" + c.keys);
    s.on_idle([](pc::sim::Session&) { return false; });
    WriteFile(s.drive() / "QUILL.EXE", kGood);
    s.run(qinstall::run, {"QINSTALL"});
    EXPECT_EQ(s.cursor_row(), c.cursor_row) << c.what << "\n" << s.dump();
    EXPECT_EQ(s.cursor_col(), c.cursor_col) << c.what;
    std::string name = quill::CommandName(c.top_command);
    EXPECT_EQ(s.text(4, 1, int(name.size())), name) << c.what << "\n" << s.dump();
  }
}

}  // namespace
}  // namespace qinstall
