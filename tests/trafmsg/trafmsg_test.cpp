// The radiogram program run whole on the simulated PC: its table, the form, the command keys
// and the message file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "pc/sim.h"
#include "trafmsg/trafmsg.h"

namespace {

using namespace trafmsg;

std::string Trim(std::string r) {
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

// Runs the program; before each scripted step the screen is kept in `screens`, so a test can
// look at what the user saw when the program waited for that step's keys.
struct Rig {
  pc::sim::Session s;
  std::vector<std::vector<std::string>> screens;  // rows 1..25 as [0..24], trailing blanks cut

  int go(std::vector<std::string> steps, std::vector<std::string> args = {"TRAFMSG"}) {
    screens.clear();
    size_t next = 0;
    s.on_idle([this, steps, next](pc::sim::Session& x) mutable {
      std::vector<std::string> rows;
      for (int r = 1; r <= 25; ++r) rows.push_back(Trim(x.row(r)));
      screens.push_back(rows);
      if (next >= steps.size()) return false;
      x.keys(steps[next++]);
      return true;
    });
    return s.run(trafmsg::run, args);
  }
  const std::string& row(size_t screen, int r) const { return screens.at(screen).at(size_t(r - 1)); }

  std::vector<uint8_t> bytes(const std::string& name) const {
    std::ifstream f(s.drive('C') / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }
  std::string file(const std::string& name) const {
    std::vector<uint8_t> b = bytes(name);
    return std::string(b.begin(), b.end());
  }
  // Field `f` of record n (1-based) as stored in TRAFMSG.DBF.
  std::string stored(int n, int f) const {
    std::vector<uint8_t> b = bytes("TRAFMSG.DBF");
    size_t at = 929 + size_t(n - 1) * 611 + 1;
    for (int i = 1; i < f; ++i) at += kFields[i].width;
    if (at + kFields[f].width > b.size()) return "<missing>";
    return Trim(std::string(b.begin() + long(at), b.begin() + long(at + kFields[f].width)));
  }
  uint8_t flag(int n) const { return bytes("TRAFMSG.DBF").at(929 + size_t(n - 1) * 611); }
  uint32_t count() const {
    std::vector<uint8_t> b = bytes("TRAFMSG.DBF");
    return b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
  }
};

std::string Utf8(const std::string& cp437) { return Trim(pc::cp437::to_utf8(cp437)); }

// Keys that fill a whole radiogram from the first field; full fields advance by themselves.
std::string Radiogram(const std::string& nbr, const std::string& to) {
  std::string k = nbr + (nbr.size() < 4 ? "<Enter>" : "") + "r" + "<Enter><Enter>" + "w1aw<Enter>" +
                  "Elmport NJ<Enter>" + "1830" + "jun" + "14" + to + "<Enter>" +
                  "12 Main St<Enter><Enter>" + "Newington<Enter>" + "ct" + "06111" +
                  "8605551234" + "HAPPY BIRTHDAY DEAR AUNT MAY<Enter>" +
                  "LOVE FROM ALL OF US<Enter><Enter><Enter><Enter>" + "Bob<Enter>";
  return k;
}

TEST(TrafmsgTable, TheExtensionArgument) {
  struct Case {
    const char* arg;
    const char* ext;
  } cases[] = {
      {nullptr, "DBF"}, {"xy", "XY"}, {"abcd", "DBF"}, {"", "DBF"}, {"a b", "DBF"},
      {"x/y", "DBF"},   {"..", "DBF"}, {"q", "Q"},     {"1_$", "1_$"}, {"a*", "DBF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExtensionFor(c.arg), c.ext) << (c.arg ? c.arg : "(none)");
}

TEST(TrafmsgTable, FirstRunCreatesTheTableAndALaterRunOpensIt) {
  Rig r;
  ASSERT_EQ(r.go({"q"}), 0) << r.s.failure();
  std::vector<uint8_t> b = r.bytes("TRAFMSG.DBF");
  ASSERT_EQ(b.size(), 929u + 611u + 1u);  // one blank record and the end mark
  // The header: version, 94-08-25, one record, 929 / 611, then the 28 descriptors and 0Dh.
  EXPECT_EQ(b[0], 0x03);
  EXPECT_EQ(b[1], 94);
  EXPECT_EQ(b[2], 8);
  EXPECT_EQ(b[3], 25);
  EXPECT_EQ(r.count(), 1u);
  EXPECT_EQ(b[8] | b[9] << 8, 929);
  EXPECT_EQ(b[10] | b[11] << 8, 611);
  for (int i = 1; i <= kFieldCount; ++i) {
    const uint8_t* d = &b[size_t(32 * i)];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d)), kFields[i].name);
    EXPECT_EQ(d[11], 'C');
    EXPECT_EQ(d[16], kFields[i].width) << kFields[i].name;
    EXPECT_EQ(d[17], 0);
  }
  EXPECT_EQ(b[928], 0x0D);
  EXPECT_EQ(b[929], ' ');
  EXPECT_EQ(b.back(), 0x1A);
  EXPECT_EQ(r.row(0, 2), "          1 of    1 - C:\\TRAFMSG.DBF - 08/25/94");
  // Q brings back the screen of the start, the banner included, with the cursor after it.
  EXPECT_EQ(Trim(r.s.row(1)), "TRAFMSG version  1.04");
  EXPECT_EQ(r.s.cursor_row(), 3);
  EXPECT_EQ(r.s.cursor_col(), 1);

  // A later run adds to that table rather than making a new one.
  ASSERT_EQ(r.go({"a", Radiogram("12", "Aunt May") + "<PgDn>", "q"}), 0) << r.s.failure();
  ASSERT_EQ(r.go({"q"}), 0) << r.s.failure();
  EXPECT_EQ(r.count(), 2u);
  EXPECT_EQ(r.stored(2, ADDRESSEE), "Aunt May");
  EXPECT_EQ(r.row(0, 2), "          1 of    2 - C:\\TRAFMSG.DBF - 08/25/94");

  // Another extension is another table.
  ASSERT_EQ(r.go({"q"}, {"TRAFMSG", "xy"}), 0) << r.s.failure();
  EXPECT_TRUE(std::filesystem::exists(r.s.drive('C') / "TRAFMSG.XY"));
}

TEST(TrafmsgTable, AnExistingTableWithNoRecordsGetsOneBlankRecord) {
  Rig r;
  ASSERT_EQ(r.go({"q"}), 0);
  std::vector<uint8_t> b = r.bytes("TRAFMSG.DBF");
  b.resize(929);
  b[4] = b[5] = b[6] = b[7] = 0;
  b.push_back(0x1A);
  std::ofstream(r.s.drive('C') / "TRAFMSG.DBF", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  ASSERT_EQ(r.go({"q"}), 0) << r.s.failure();
  EXPECT_EQ(r.count(), 1u);
  EXPECT_EQ(r.row(0, 2).substr(0, 19), "          1 of    1");
}

TEST(TrafmsgTable, AFileThatIsNoTableIsReportedNeverCreatedOver) {
  Rig r;
  std::ofstream(r.s.drive('C') / "TRAFMSG.DBF", std::ios::binary) << "not a table at all";
  int code = r.go({"q"});
  EXPECT_NE(code, 0);
  EXPECT_NE(code, -1) << r.s.failure();
  EXPECT_EQ(r.file("TRAFMSG.DBF"), "not a table at all");
}

// A table of the same record size but other fields is refused before anything is written: the
// message names the first field that differs.
TEST(TrafmsgTable, AForeignTableOfTheSameSizeIsRefused) {
  struct Case {
    int field;         // descriptor changed (1-based)
    const char* name;  // new name, or null
    char type;         // new type, or 0
    int width;         // new width, or 0; field 4 then takes up the difference
    const char* says;
  } cases[] = {
      {2, "PRIORITY", 0, 0, "Field 2 of C:\\TRAFMSG.DBF is PRIORITY C(1), not PRECEDENCE C(1)"},
      {1, nullptr, 0, 1, "Field 1 of C:\\TRAFMSG.DBF is MSG_NBR C(1), not MSG_NBR C(4)"},
      // A number takes one byte more in the record variable: ADDR2 gives it back.
      {9, nullptr, 'N', 0, "Field 9 of C:\\TRAFMSG.DBF is FILE_DAY N(2), not FILE_DAY C(2)"},
  };
  for (const Case& c : cases) {
    Rig r;
    ASSERT_EQ(r.go({"q"}), 0) << r.s.failure();
    std::vector<uint8_t> b = r.bytes("TRAFMSG.DBF");
    uint8_t* d = &b[32 * size_t(c.field)];
    if (c.name) {
      std::memset(d, 0, 11);
      std::memcpy(d, c.name, std::strlen(c.name));
    }
    if (c.type) {
      d[11] = uint8_t(c.type);
      b[32 * 12 + 16] = 24;
    }
    if (c.width) {
      b[32 * 4 + 16] = uint8_t(b[32 * 4 + 16] + d[16] - c.width);
      d[16] = uint8_t(c.width);
    }
    std::ofstream(r.s.drive('C') / "TRAFMSG.DBF", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    EXPECT_EQ(r.go({}), 216) << c.says;
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += r.s.row(row);
    EXPECT_NE(screen.find(c.says), std::string::npos) << c.says << "\n" << screen;
    EXPECT_EQ(r.bytes("TRAFMSG.DBF"), b) << c.says;
  }
}

TEST(TrafmsgForm, TheFrameAndEveryFieldPrompt) {
  Rig r;
  // E, then one Enter per field: the screen before each Enter shows that field's prompt.
  std::vector<std::string> steps = {"e"};
  for (int f = 1; f < kFieldCount; ++f) steps.push_back("<Enter>");
  steps.push_back("<Esc>");
  steps.push_back("q");
  ASSERT_EQ(r.go(steps), 0) << r.s.failure();
  std::vector<std::string> rows = FormRows();
  ASSERT_EQ(rows.size(), 21u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].size(), 69u) << "row " << i + 3;
    std::string shown = r.row(0, int(i + 3)).substr(5), want = Utf8(rows[i]);
    if (i + 3 == 22) shown.replace(shown.find(":   0"), 5, ":    ");  // the count
    EXPECT_EQ(shown, want) << "row " << i + 3;
  }
  EXPECT_EQ(r.row(0, 24), "  N)ext P)rev T)op B(O)t G)o S)rch E)dit A)dd D)el B)row Pa(C)k W)rite Q)uit");
  EXPECT_EQ(r.row(0, 25), "                                 <F1> for HELP");
  for (int f = 1; f <= kFieldCount; ++f)
    EXPECT_EQ(r.row(size_t(f), 24), std::string(9, ' ') + kPrompts[f]) << kFields[f].name;
}

TEST(TrafmsgForm, TypingIntoTheFieldsAndTheF10Lists) {
  Rig r;
  // Handling: F10, Down twice: C. State: F10 then End: Puerto Rico, the last item.
  // File time: F10 at 14:03:09. Sender's state: F10, "m" until Montana, Enter.
  std::string keys = "1234" "p" "<F10><Down><Down><Enter><Enter>" "<Enter>" "w1aw<Enter>"
                     "<Enter>" "<F10><Enter>" "jun" "14" "Aunt May<Enter><Enter><Enter>"
                     "<Enter>" "<F10><End><Enter><Enter>" "a1b2c3d4e5" "x5551234567";
  keys += "73 de W/X, 5-9<Enter>----<Enter>ENDS<Enter>WITH<Enter><Enter>";
  keys += "<Enter><Enter><Enter><Enter>" "<F10>mmmmmmmm<Enter>" "<Enter>" "<Enter>" "<Enter>";
  ASSERT_EQ(r.go({"a", keys, "q"}), 0) << r.s.failure();
  EXPECT_EQ(r.count(), 2u);
  EXPECT_EQ(r.stored(2, MSG_NBR), "1234");
  EXPECT_EQ(r.stored(2, PRECEDENCE), "P");
  EXPECT_EQ(r.stored(2, HANDLING), "C");
  EXPECT_EQ(r.stored(2, STATION), "W1AW");
  EXPECT_EQ(r.stored(2, FILE_TIME), "1403");
  EXPECT_EQ(r.stored(2, FILE_MONTH), "JUN");
  EXPECT_EQ(r.stored(2, STATE), "PR");
  EXPECT_EQ(r.stored(2, ZIP), "12345");  // digits only: the letters were refused
  EXPECT_EQ(r.stored(2, PHONE), "555-123-4567");
  EXPECT_EQ(r.stored(2, SIGN_ST), "MT");
  // Word count after the save: "73 de W/X, 5-9" is 4, "----" none, ENDS and WITH two.
  EXPECT_EQ(r.row(2, 22).substr(52), "  \u2502Word Count :   6    \u2551");
}

TEST(TrafmsgForm, TheWordCount) {
  struct Case {
    std::vector<std::string> lines;
    int words;
  } cases[] = {
      {{"73 de W/X, 5-9"}, 4},
      {{"----"}, 0},
      {{"ENDS", "WITH"}, 2},  // a line's end parts words
      {{"A[B] C^D _e `f"}, 4},
      {{""}, 0},
  };
  for (const Case& c : cases) {
    MessageRecord m;
    for (size_t i = 0; i < c.lines.size(); ++i) m.set(TEXT_1 + int(i), c.lines[i]);
    EXPECT_EQ(CountWords(m), c.words) << c.lines[0];
  }
}

TEST(TrafmsgCommands, MovingThroughTheTable) {
  Rig r;
  ASSERT_EQ(r.go({"a", Radiogram("2", "Two") + "<PgDn>", "a", Radiogram("3", "Three") + "<PgDn>", "q"}), 0)
      << r.s.failure();
  auto recno = [&](size_t i) { return r.row(i, 2).substr(7, 12); };
  // Screens: 0 start on 1; then after each key.
  ASSERT_EQ(r.go({"t", "p", "n", "<Down>", "n", "n", "<Up>", "o", "g", "0<Enter>", "<Esc>",
                  "g", "4<Enter>", "<Ctrl-Y>2<Enter>", "q"}),
            0)
      << r.s.failure();
  const char* want[] = {"   1 of    3", "   1 of    3", "   1 of    3", "   2 of    3",
                        "   3 of    3", "   3 of    3", "   3 of    3", "   2 of    3",
                        "   3 of    3"};
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(recno(i), want[i]) << "screen " << i;
  EXPECT_EQ(r.row(9, 25).substr(0, 22), " Enter record number: ");
  EXPECT_EQ(r.row(10, 1), "                  Range = 1 to 3   Press any key...");
  EXPECT_EQ(recno(11), "   3 of    3");  // Esc left it
  EXPECT_EQ(recno(14), "   2 of    3");
}

TEST(TrafmsgCommands, SearchDeleteAndPack) {
  Rig r;
  ASSERT_EQ(r.go({"a", Radiogram("12", "Twelve") + "<PgDn>", "a", Radiogram("  12", "Right") + "<PgDn>",
                  "q"}),
            0)
      << r.s.failure();
  ASSERT_EQ(r.go({"o", "d", "t", "s", "12<Enter>", "s", "<Enter>", "s", "<Ctrl-Y>99<Enter>", "x",
                  "s", "<Esc>", "q"}),
                 0)
      << r.s.failure();
  auto recno = [&](size_t i) { return r.row(i, 2).substr(7, 12); };
  auto marker = [&](size_t i) { return r.row(i, 2).size() > 66 ? r.row(i, 2).substr(66) : ""; };
  EXPECT_EQ(marker(2), "DELETED");
  EXPECT_EQ(recno(5), "   2 of    3");   // "12" found the stored "12  ", not "  12"
  EXPECT_EQ(recno(7), "   2 of    3");   // the last text stays in the field
  EXPECT_EQ(r.row(9, 25), "99   not found.  Press any key...");
  EXPECT_EQ(recno(10), "   2 of    3");
  EXPECT_EQ(r.flag(3), '*');

  // S finds a record marked deleted; D unmarks it.
  ASSERT_EQ(r.go({"s", "<Ctrl-Y>  12<Enter>", "d", "d", "q"}), 0) << r.s.failure();
  EXPECT_EQ(r.row(2, 2).substr(7, 12), "   3 of    3");
  EXPECT_EQ(marker(3), "");
  EXPECT_EQ(r.flag(3), '*');

  // Pack removes the marked record; packing every record leaves an empty table, and E there
  // saves by appending instead of halting.
  ASSERT_EQ(r.go({"c", "q"}), 0) << r.s.failure();
  EXPECT_EQ(r.count(), 2u);
  ASSERT_EQ(r.go({"d", "n", "d", "c", "e", "99<PgDn>", "q"}), 0) << r.s.failure();
  EXPECT_EQ(r.count(), 1u);
  EXPECT_EQ(r.stored(1, MSG_NBR), "99");
}

TEST(TrafmsgCommands, BrowseListsTheTableAndLeavesItWhereItStopped) {
  Rig r;
  ASSERT_EQ(r.go({"a", Radiogram("2", "Two") + "<PgDn>", "a", Radiogram("3", "Three") + "<PgDn>",
                  "t", "b", "<Down>", "<F2>", "x", "<Esc>", "q"}),
            0)
      << r.s.failure();
  EXPECT_EQ(Trim(r.row(6, 7).substr(r.row(6, 7).find("Nbr"))), "Nbr--To------------------------From------------------------\u2551");
  EXPECT_NE(r.row(6, 10).find("3    Three"), std::string::npos) << r.row(6, 10);
  EXPECT_NE(r.row(8, 18).find("Editing Records not permitted."), std::string::npos);
  EXPECT_EQ(r.row(10, 2).substr(7, 12), "   2 of    3");
}

TEST(TrafmsgCommands, AnAbandonedEditOrAddShowsTheRecordAgain) {
  Rig r;
  ASSERT_EQ(r.go({"a", Radiogram("7", "Seven") + "<PgDn>", "q"}), 0) << r.s.failure();
  ASSERT_EQ(r.go({"o", "e", "Changed<Esc>", "a", "Added<Esc>", "e", "<PgDn>", "q"}), 0) << r.s.failure();
  // Byte 9 of the row is column 8, after the frame's three-byte side.
  EXPECT_EQ(r.row(3, 6).substr(9, 4), "7   ");
  EXPECT_EQ(r.row(5, 6).substr(9, 4), "7   ");
  EXPECT_EQ(r.count(), 2u);
  EXPECT_EQ(r.stored(2, MSG_NBR), "7");
  EXPECT_EQ(r.stored(2, ADDRESSEE), "Seven");
}

TEST(TrafmsgCommands, HelpScreensAndIgnoredKeys) {
  Rig r;
  ASSERT_EQ(r.go({"z", "h", "x", "<F1>", "x", "e", "<F1>", "x", "<Esc>", "q"}), 0) << r.s.failure();
  EXPECT_EQ(r.screens[1], r.screens[0]);  // z is no command
  EXPECT_EQ(r.row(2, 4), "                             Menu Commands");
  EXPECT_EQ(r.row(2, 18), "      Q - Quit      Quit viewing of database");
  EXPECT_EQ(r.row(2, 20), "                            Press any key to return...");
  EXPECT_EQ(r.screens[3], r.screens[0]);  // the help leaves the screen as it found it
  EXPECT_EQ(r.row(4, 4), r.row(2, 4));
  EXPECT_EQ(r.row(7, 3), "                              Editing Commands");
  EXPECT_EQ(r.row(7, 19), "          <End>     Move cursor to last charcter in field");
  EXPECT_EQ(r.row(8, 24), r.row(6, 24));
}

// A command key is upper-cased one character for one: with the German country code a sharp s
// stays a sharp s and is no S (search).
TEST(TrafmsgCommands, ASharpSIsNoCommandInGermany) {
  Rig r;
  r.s.set_env("COUNTRY", "49");
  ASSERT_EQ(r.go({"\u00df", "q"}), 0) << r.s.failure();
  EXPECT_EQ(r.screens[1], r.screens[0]);
}

TEST(TrafmsgMessage, TheFileMatchesTheGolden) {
  Rig r;
  ASSERT_EQ(r.go({"a", Radiogram("12", "Aunt May") + "<PgDn>", "w", "q"}), 0) << r.s.failure();
  std::ifstream g(std::string(TRAFMSG_GOLDEN) + "/MSG12.TXT", std::ios::binary);
  std::string golden((std::istreambuf_iterator<char>(g)), {});
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(r.file("MSG12.TXT"), golden);
}

TEST(TrafmsgMessage, RadiogramLayout) {
  auto full = [](int f, std::string v) {
    v.resize(kFields[f].width, ' ');
    return v;
  };
  auto make = [&](std::vector<std::pair<int, std::string>> values) {
    MessageRecord m;
    for (int f = 1; f <= kFieldCount; ++f) m.set(f, full(f, ""));
    for (auto& [f, v] : values) m.set(f, full(f, v));
    return m;
  };
  MessageRecord base = make({{MSG_NBR, "12"}, {PRECEDENCE, "R"}, {STATION, "W1AW"},
                             {ORIGIN, "Elmport NJ"}, {FILE_TIME, "1830"}, {FILE_MONTH, "JUN"},
                             {FILE_DAY, "14"}, {ADDRESSEE, "Aunt May"}, {TEXT_1, "ONE"},
                             {TEXT_2, "TWO"}, {TEXT_4, "FOUR"}, {SIGN, "Bob"},
                             {PHONE, "   -   -    "}, {SIGN_PHN, "860-555-1234"}});
  std::vector<std::string> lines = RadiogramLines(base, 10);
  std::vector<std::string> want = {
      "12   R  W1AW        10 Elmport NJ      1830 JUN 14",
      "BT", full(ADDRESSEE, "Aunt May"), "",  // no city, state or zip; the hyphens are no phone
      "BT", "ONE", "TWO", "FOUR",
      "BT", full(SIGN, "Bob"), "", "860-555-1234", "AR"};
  EXPECT_EQ(lines, want);

  MessageRecord hx = base;
  hx.set(HANDLING, "B");
  hx.set(HANDL_EXT, "24   ");
  hx.set(CITY, full(CITY, "Newington"));
  hx.set(ZIP, "06111");
  for (int f = TEXT_1; f <= TEXT_5; ++f) hx.set(f, full(f, ""));
  lines = RadiogramLines(hx, 0);
  EXPECT_EQ(lines[0], "12   R HXB  24    W1AW         0 Elmport NJ      1830 JUN 14");
  EXPECT_EQ(lines[3], "Newington 06111");
  EXPECT_EQ(lines[4], "BT");
  EXPECT_EQ(lines[5], "BT");

  struct Name {
    const char* nbr;
    const char* file;
  } names[] = {{"12", "MSG12.TXT"}, {"", "MSG.TXT"}, {"1/2", ""}, {"1 2", ""},
               {"*", ""},           {"a:b", ""},   {"..", ""},  {"7_", "MSG7_.TXT"}};
  for (const Name& n : names) {
    MessageRecord m;
    m.set(MSG_NBR, full(MSG_NBR, n.nbr));
    EXPECT_EQ(MessageFileName(m), n.file) << n.nbr;
  }
  MessageRecord m;
  m.set(MSG_NBR, std::string("12\0\0", 4));  // DOS would cut the name at the first NUL
  EXPECT_EQ(MessageFileName(m), "");
}

TEST(TrafmsgMessage, ABadNumberOrAFailedWriteIsReportedAndTheProgramGoesOn) {
  Rig r;
  ASSERT_EQ(r.go({"e", "1/2<PgDn>", "w", "x", "q"}), 0) << r.s.failure();
  EXPECT_EQ(r.row(3, 25), "Message number 1/2 cannot name a file.  Press any key...");
  EXPECT_FALSE(std::filesystem::exists(r.s.drive('C') / "MSG1"));

  // A directory where the file should go cannot be written over.
  std::filesystem::create_directory(r.s.drive('C') / "MSG5.TXT");
  ASSERT_EQ(r.go({"e", "<Ctrl-Y>5<PgDn>", "w", "x", "w", "x", "q"}), 0) << r.s.failure();
  EXPECT_NE(r.row(3, 25).find("Cannot write MSG5.TXT"), std::string::npos) << r.row(3, 25);
  EXPECT_EQ(r.row(5, 25), r.row(3, 25));  // and again: nothing was left half done
}

// A message file that cannot be written whole leaves the earlier one as it was.
TEST(TrafmsgMessage, AFullDiskKeepsTheEarlierFile) {
  Rig r;
  ASSERT_EQ(r.go({"e", "<Ctrl-Y>1<PgDn>", "q"}), 0) << r.s.failure();
  std::ofstream(r.s.drive('C') / "MSG1.TXT", std::ios::binary) << "earlier\r\n";
  r.s.limit_disk(40);
  ASSERT_EQ(r.go({"w", "x", "q"}), 0) << r.s.failure();
  EXPECT_EQ(r.row(1, 25), "Cannot write MSG1.TXT (error 29).  Press any key...");
  EXPECT_EQ(r.file("MSG1.TXT"), "earlier\r\n");
  for (const auto& e : std::filesystem::directory_iterator(r.s.drive('C')))
    EXPECT_NE(e.path().extension(), ".$$$") << e.path();
}

}  // namespace
