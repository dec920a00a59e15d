// The browse screen and its commands on real tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "tests/pc/outside_tool.h"
#include "formkit/BrowseInternal.h"
#include "formkit/PickMenu.h"
#include "pc/bios.h"
#include "pc/con.h"
#include "rig.h"
#include "screen_rig.h"

using namespace formkit;
using fkt::F;

namespace {

#pragma pack(push, 1)
// Packed to 58 bytes: the deleted byte, then a length byte plus text for each PString. The members
// follow the field order of MakeMessages, because USE gets only an address and a size.
struct MsgRec {
  uint8_t deleted;
  PString<4> nbr;
  PString<25> to;
  PString<25> sign;
};
// Members stand in the order of the fields in MakeTable, which makes the field numbers used below
// NAME 1, NBR 2, QTY 3, PRICE 4, OK 5 and BORN 6.
struct BrRec {
  uint8_t deleted;
  PString<40> name;
  PString<4> nbr;
  int32_t qty;
  Real48 price;
  uint8_t ok;
  PString<10> born;
};
#pragma pack(pop)

// The record variables are globals because USE binds them to the work area: Append writes from
// them and every move refills them. Plain functions such as index keys can then read the current
// record too.
MsgRec g_msg;
BrRec g_rec;

// Leaves TRAFMSG open in the selected area, standing on record 1. The local work area serves only
// to create the file; USE then opens it by name.
void MakeMessages(int n) {
  FieldInfo f[] = {F("MSG_NBR", 'C', 4), F("ADDRESSEE", 'C', 25), F("SIGN", 'C', 25)};
  WorkArea w;
  CreateDbf(w, "TRAFMSG.DBF", 3, f);
  USE("TRAFMSG", &g_msg, sizeof g_msg);
  for (int i = 1; i <= n; ++i) {
    ClearRecord();
    g_msg.nbr.assign(std::to_string(i));
    g_msg.to.assign("To " + std::to_string(i));
    g_msg.sign.assign("Sign " + std::to_string(i));
    Append();
  }
  GoTop();
}

// NAME is 40 wide, so a 20-column window shows only part of it.
void MakeTable(int n, const char* deleted = "") {
  // The unnamed rule here is that the list order fixes the field numbers, so tests that expect
  // field 3 mean QTY.
  FieldInfo f[] = {F("NAME", 'C', 40), F("NBR", 'C', 4), F("QTY", 'N', 5), F("PRICE", 'N', 8, 2),
                   F("OK", 'L', 1), F("BORN", 'D', 8)};
  WorkArea w;
  CreateDbf(w, "BR.DBF", 6, f);
  USE("BR", &g_rec, sizeof g_rec);
  for (int i = 1; i <= n; ++i) {
    ClearRecord();
    std::string name = "Name" + std::to_string(i);
    // Pads the name to 20 characters before the tail, so record 1 is "Name1", 15 dots and "tail1".
    // The tail starts at character 21, just outside a 20-column window, and shows whether hidden
    // text survives an edit.
    name += std::string(20 - name.size(), '.') + "tail" + std::to_string(i);
    g_rec.name.assign(name);
    g_rec.nbr.assign("R" + std::to_string(i));
    g_rec.qty = i * 10;
    g_rec.price = FromDouble(i + 0.5);
    // Odd records are true and even ones false; record 2 therefore reads back as False from
    // outside.
    g_rec.ok = i % 2;
    g_rec.born.assign("08/25/94");
    Append();
    // `deleted` lists single digits: "24" marks records 2 and 4. From record 10 on the character
    // lies past '9', so those records cannot be marked this way.
    if (std::strchr(deleted, '0' + i)) DeleteRec();
  }
  GoTop();
}

// The key is NBR, not NAME, taken at its full width of 4 with the padding, as in "R5  ". It reads
// g_rec, so it describes whichever record is loaded when the index code calls it.
std::string NameKey() { return g_rec.nbr.str(); }

using pctest::Capture;

// Debian's interpreter, where python3-dbfread is installed.
constexpr const char* kPython = "/usr/bin/python3";

// The exit status of a trial import decides; its output is thrown away. Tests that need the
// outside reader skip their last part when this is false.
bool HaveDbfread() {
  return std::system((std::string(kPython) + " -c 'import dbfread' >/dev/null 2>&1").c_str()) == 0;
}

// Each record as "D|" or " |" then the fields joined by '|', read by an outside reader.
std::string ReadOutside(const pc::sim::Session& s, const char* file) {
  std::string path = (s.drive('C') / file).string();
  // Two passes over the file: deleted records are printed first, then the live ones. Line order is
  // therefore not record order, and callers search for whole lines or fragments instead.
  return Capture(std::string(kPython) + " -c \"import dbfread\nfor r in dbfread.DBF('" + path +
                 "', load=True, ignore_missing_memofile=True).deleted: print('D|'+'|'.join(str(v) "
                 "for v in r.values()))\nfor r in dbfread.DBF('" + path +
                 "', load=True).records: print(' |'+'|'.join(str(v) for v in r.values()))\"");
}

}  // namespace

// The screen of a running browse, looked at when it first waits for a key.
struct Look {
  // Text and attributes are copied under short labels while the browse is still up, since the
  // checks run only after the program has ended. The cursor's column and row are kept in `attr` as
  // plain numbers.
  std::map<std::string, std::string> text;
  std::map<std::string, int> attr;
};

TEST(Browse, TheRadiogramScreen) {
  pc::sim::Session s;
  Look look;
  bool seen = false;
  s.on_idle([&](pc::sim::Session& x) {
    // Only the first call looks and queues Esc. Later calls return false because they have nothing
    // more to supply.
    if (seen) return false;
    seen = true;
    look.text["menu"] = x.text(6, 16, 25);
    look.text["heading"] = x.text(7, 16, 35);
    look.text["row1"] = x.text(8, 16, 40);
    look.text["row3"] = x.text(10, 16, 10);
    look.text["row4"] = x.text(11, 16, 58);
    look.text["status"] = x.text(17, 16, 7);
    look.text["alias"] = x.text(17, 29, 7);
    look.attr["menu"] = x.attr(6, 16);
    look.attr["heading"] = x.attr(7, 16);
    look.attr["current"] = x.attr(8, 16);
    // MSG_NBR is 4 wide and starts at column 16, so column 20 is the gap behind it. It must keep
    // the normal attribute: the highlight covers one cell, not the row.
    look.attr["pastCell"] = x.attr(8, 20);
    look.attr["row2"] = x.attr(9, 16);
    look.attr["status"] = x.attr(17, 16);
    look.attr["cursorCol"] = x.cursor_col();
    look.attr["cursorRow"] = x.cursor_row();
    x.keys("<Esc>");
    return true;
  });
  int32_t at = 0;
  fks::Run(s, [&] {
    MakeMessages(3);
    BrowseWindow(15, 5, 75, 19, 2, "");
    Browse("FIELDS [MSG_NBR \"Nbr\", ADDRESSEE \"To\", SIGN \"From\"] NOMODIFY");
    at = RecNo();
    return 0;
  });
  ASSERT_TRUE(seen) << s.failure();
  EXPECT_EQ(look.text["menu"], "Enter/ESC=Quit  F5=GoTo  ");
  // Headings are filled with dashes to the column width plus one for the gap: "Nbr" takes 4 + 1
  // places, hence two dashes, and "To" takes 25 + 1, hence 24.
  EXPECT_EQ(look.text["heading"], "Nbr--To" + std::string(24, '-') + "From");
  EXPECT_EQ(look.text["row1"], "1    To 1                      Sign 1   ");
  EXPECT_EQ(look.text["row3"], "3    To 3 ");
  EXPECT_EQ(look.text["row4"], std::string(58, ' '));  // 3 records in 9 rows
  EXPECT_EQ(look.text["status"], "BROWSE ");
  EXPECT_EQ(look.text["alias"], "TRAFMSG");
  EXPECT_EQ(look.attr["menu"], 0x0E);
  EXPECT_EQ(look.attr["heading"], 0x70);
  EXPECT_EQ(look.attr["current"], 0x70);
  EXPECT_EQ(look.attr["pastCell"], 0x07);
  EXPECT_EQ(look.attr["row2"], 0x07);
  EXPECT_EQ(look.attr["status"], 0x70);
  EXPECT_EQ(look.attr["cursorRow"], 8);
  EXPECT_EQ(look.attr["cursorCol"], 16);
  // C9h is the double-line upper left corner, expected at the corner given to BrowseWindow: column
  // 15, row 5.
  EXPECT_EQ(s.chr(5, 15), 0xC9);
  EXPECT_EQ(at, 1);
}

TEST(Browse, CommandParsing) {
  pc::sim::Session s;
  fks::Run(s, [] {
    // Field names are looked up in the open table, so one must be in use before parsing. Here
    // MSG_NBR is 1, ADDRESSEE 2 and SIGN 3.
    MakeMessages(1);
    using browse::S;
    // A leading '-' makes a column read-only. A repeated field is taken once, and the heading of
    // the repeat is dropped; unknown names vanish. A field name inside a quoted heading still adds
    // its column, as ADDRESSEE does, while an unclosed quote gives no heading.
    struct Case {
      const char* command;
      std::vector<std::pair<int, bool>> columns;  // field, editable
      std::map<int, std::string> headings;
    } cases[] = {
        {"FIELDS [-SIGN \"Two words\", MSG_NBR]", {{3, false}, {1, true}}, {{3, "Two words"}}},
        {"fields [sign, sign \"x\", addressee]", {{3, true}, {2, true}}, {}},
        {"FIELDS [XYZ]", {}, {}},
        {"FIELDS [SIGN \"a ADDRESSEE b\"]", {{3, true}, {2, true}}, {{3, "a ADDRESSEE b"}}},
        {"FIELDS [MSG_NBR \"unclosed]", {{1, true}}, {}},
    };
    for (const auto& c : cases) {
      // Results land in the shared browse state, and each parse starts afresh: the second case
      // expects no headings although the first one set one.
      ParseBrowseCommand(c.command);
      std::vector<std::pair<int, bool>> got;
      for (const auto& col : S.columns) got.push_back({col.field, col.editable});
      EXPECT_EQ(got, c.columns) << c.command;
      EXPECT_EQ(S.headings, c.headings) << c.command;
    }
    // A lock count beyond the columns and an unknown freeze field both fall back to 0, which means
    // none.
    ParseBrowseCommand("LOCK 99 FREEZE XYZ");
    EXPECT_EQ(S.lock, 0);
    EXPECT_EQ(S.freeze, 0);
    // Keywords and names work in lower case. LOCK takes a count of columns, while FREEZE and
    // FIRSTFIELD turn a name into its field number, 3 for SIGN.
    ParseBrowseCommand("lock 2 freeze sign firstfield=sign");
    EXPECT_EQ(S.lock, 2);
    EXPECT_EQ(S.freeze, 3);
    EXPECT_EQ(S.firstField, 3);
    // PLAIN switches on five flags in one go but leaves appending allowed.
    ParseBrowseCommand("PLAIN");
    EXPECT_TRUE(S.noMenu && S.noStatus && S.noModify && S.noPrompt && S.plain);
    EXPECT_FALSE(S.noAppend);
    ParseBrowseCommand("FIELDS [MSG_NBR] NOAPPEND NOMODIFY COMMAND");
    EXPECT_TRUE(S.noAppend && S.noModify && S.command);
    return 0;
  });
}

TEST(Browse, WindowChecks) {
  pc::sim::Session s;
  fks::Run(s, [] {
    BrowseWindow(15, 5, 75, 19, 2, "");
    // The settings are stored counting from 0, so column 15 becomes 14 and row 19 becomes 18. This
    // copy is the reference for the refused calls below.
    BrowseFrame good = BrowseWindowSettings;
    EXPECT_EQ(good.x1, 14);
    EXPECT_EQ(good.y2, 18);
    BrowseWindow(15, 5, 75, 8, 2, "");   // Y2 = Y1 + 3
    BrowseWindow(30, 5, 10, 19, 2, "");  // X1 > X2
    BrowseWindow(1, 1, 2, 10, 2, "");    // no column inside the frame
    BrowseWindow(1, 20, 80, 24, 2, "T");  // no data row inside the frame
    // None of the four calls above may touch the settings, so the frame of the last accepted call
    // must still stand.
    EXPECT_EQ(BrowseWindowSettings.x1, good.x1);
    EXPECT_EQ(BrowseWindowSettings.y1, good.y1);
    EXPECT_EQ(BrowseWindowSettings.x2, good.x2);
    BrowseWindow(1, 1, 80, 40, 0, "");   // the bottom is kept on the screen
    EXPECT_EQ(BrowseWindowSettings.y2, 24);
    // The flag is global and is put back right after its one call, so nothing later in the body
    // reads its coordinates differently.
    RowColMode = true;
    BrowseWindow(0, 0, 66, 79, 1, "");
    EXPECT_EQ(BrowseWindowSettings.y2, 24);
    RowColMode = false;
    std::array<bool, 256> keys = {};
    keys[1] = keys[13] = keys[27] = keys['q'] = true;
    // Names come out in order of key code, joined by '/': control codes as ^A, the known ones by
    // name, printable keys as themselves.
    EXPECT_EQ(KeyListText(keys), "^A/Enter/ESC/q");
    return 0;
  });
}

TEST(Browse, RefusalsOnThePromptRow) {
  struct Case {
    const char* command;
    const char* key;
    const char* shown;  // nullptr: nothing
  } cases[] = {
      {"NOMODIFY", "a", "Editing Records not permitted. Press any key..."},
      {"NOMODIFY", "<F3>", "Appending Records not permitted. Press any key..."},
      {"NOPACK", "<F4>", "Packing not permitted. Press any key..."},
      {"NODELETE", "<Ctrl-U>", "Deleting Records not permitted. Press any key..."},
      {"", "<F6>", "No Open Index. Finding records not permitted. Press any key..."},
      {"", "<F7>", "Altering BROWSE Command not permitted. Press any key..."},
      {"FIELDS [-NAME, NBR]", "x", "Editing this field not permitted. Press any key..."},
      {"NOMODIFY NOPROMPT", "a", nullptr},
  };
  for (const auto& c : cases) {
    pc::sim::Session s;
    s.keys(c.key);
    std::string prompt, after;
    int attr = 0;
    int step = 0;
    // Call 0 finds the message up, copies it and presses z as the "any key"; call 1 checks that
    // the row was cleared and leaves with Esc. Under NOPROMPT there is no message, so z reaches
    // the browse itself and must not edit either.
    s.on_idle([&](pc::sim::Session& x) {
      if (step == 0) {
        prompt = x.text(25, 1, 80);
        attr = x.attr(25, 1);
        x.keys("z");
      } else if (step == 1) {
        after = x.text(25, 1, 80);
        x.keys("<Esc>");
      }
      return step++ < 2;
    });
    std::string name;
    int code = fks::Run(s, [&] {
      MakeTable(3);
      Browse(c.command);
      name = g_rec.name.str();
      return 0;
    });
    EXPECT_EQ(code, 0) << c.command << s.failure();
    std::string expect = c.shown ? std::string(c.shown) : std::string();
    // Padded to all 80 columns so that leftovers of an earlier prompt to the right of the message
    // would show up.
    expect.resize(80, ' ');
    if (c.shown) {
      EXPECT_EQ(prompt, expect) << c.command << " " << c.key;
      EXPECT_EQ(attr, 0x0E) << c.command;
      EXPECT_EQ(after, std::string(80, ' ')) << c.command;
    } else {
      EXPECT_EQ(prompt.find("not permitted"), std::string::npos) << c.command;
    }
    EXPECT_EQ(name.substr(0, 5), "Name1") << "the typed letter was not kept: " << c.command;
  }
}

TEST(Browse, EditsAppendsAndDeletesReadBackOutside) {
  pc::sim::Session s;
  // Zed overwrites three characters of record 1, Ctrl-U marks record 2, and F3 with y appends
  // record 4. New goes into its NAME, and after F2 the typed N4 lands in NBR.
  s.keys("Zed<Enter><Down><Ctrl-U><F3>yNew<Enter><F2>N4<Enter><Esc>");
  int code = fks::Run(s, [&] {
    MakeTable(3);
    BrowseWindow(1, 1, 20, 12, 0, "");  // 20 columns: NAME shows its first 20 characters
    Browse("");
    EXPECT_EQ(RecCount(), 4);
    GO(1);
    // Zed replaces only "Nam", so "Name1" becomes "Zede1". The tail was never on the screen, yet
    // the edit must keep it.
    EXPECT_EQ(RTrim(g_rec.name.str()), "Zede1...............tail1");
    CloseDatabases();
    return 0;
  });
  ASSERT_EQ(code, 0) << s.failure();
  if (!HaveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  std::string out = ReadOutside(s, "BR.DBF");
  EXPECT_NE(out.find("D|Name2...............tail2|R2|20|2.5|False|1994-08-25"), std::string::npos) << out;
  EXPECT_NE(out.find(" |Zede1...............tail1|R1|10|1.5|True|1994-08-25"), std::string::npos) << out;
  EXPECT_NE(out.find(" |New|N4|"), std::string::npos) << out;
}

TEST(Browse, GoToRecordOnlyAfterANormalEnd) {
  pc::sim::Session s;
  // 0 and Esc would have gone to record 0 and halted the program.
  s.keys("<F5>0<Esc><F5>9<Enter><Ctrl-Y>3<Enter><Esc>");
  int32_t at = 0;
  int code = fks::Run(s, [&] {
    EscapeOn();
    MakeTable(5);
    Browse("");
    at = RecNo();
    return 0;
  });
  ASSERT_EQ(code, 0) << s.failure();
  EXPECT_EQ(at, 3);
  EXPECT_EQ(s.text(3, 1, 5), "Name3");  // on the first data row
  EXPECT_EQ(s.text(4, 1, 5), "Name4");
}

TEST(Browse, MovesAtTheEndsAndPages) {
  // The full-screen browse has 21 data rows, 3 to 23, and a page moves by 20 so that one record is
  // repeated. From record 1 the row at the bottom holds 21; from 30 PgUp goes to 10.
  struct Case {
    const char* keys;
    int32_t at;
    const char* firstRow;
  } cases[] = {
      {"<Up><Esc>", 1, "Name1"},
      {"<End><Down><Esc>", 30, "Name30"},
      {"<Down><Down><PgDn><Esc>", 21, "Name21"},  // the last row's record comes to the top
      {"<PgDn><PgDn><PgUp><Esc>", 10, "Name10"},  // the second PgDn stops at the last record
      {"<End><Home><Esc>", 1, "Name1"},
      {"<Down><Up><Esc>", 1, "Name1"},
  };
  for (const auto& c : cases) {
    pc::sim::Session s;
    s.keys(c.keys);
    int32_t at = 0;
    int code = fks::Run(s, [&] {
      MakeTable(30);
      Browse("");
      at = RecNo();
      return 0;
    });
    ASSERT_EQ(code, 0) << s.failure();
    EXPECT_EQ(at, c.at) << c.keys;
    EXPECT_EQ(s.text(3, 1, int(strlen(c.firstRow))), c.firstRow) << c.keys << "\n" << s.dump();
  }
}

TEST(Browse, DeleteTwiceShowsAndClearsDel) {
  pc::sim::Session s;
  s.keys("<Ctrl-U>");
  std::string del, after;
  int deletedAttr = 0;
  int step = 0;
  s.on_idle([&](pc::sim::Session& x) {
    if (step == 0) {
      del = x.text(24, 77, 3);
      // NAME fills columns 1 to 40 and NBR 42 to 45, so column 45 is in NBR while the cursor
      // stands on NAME.
      deletedAttr = x.attr(3, 45);  // a cell of the deleted record other than the current one
      x.keys("<Ctrl-U>");
    } else if (step == 1) {
      after = x.text(24, 77, 3);
      x.keys("<Esc>");
    }
    return step++ < 2;
  });
  fks::Run(s, [&] {
    MakeTable(3);
    Browse("");
    return 0;
  });
  EXPECT_EQ(del, "Del");
  EXPECT_EQ(deletedAttr, 0x40);
  EXPECT_EQ(after, "   ");
}

TEST(Browse, DeletingTheLastVisibleRecordEndsTheBrowse) {
  pc::sim::Session s;
  // No Esc is queued. Record 2 is already hidden, so marking record 1 leaves nothing visible and
  // the browse has to return by itself.
  s.keys("<Ctrl-U>");
  int code = fks::Run(s, [&] {
    MakeTable(2, "2");
    HideDeleted = true;
    GoTop();
    Browse("");
    return 0;
  });
  EXPECT_EQ(code, 0) << s.failure();
}

TEST(Browse, PackAndFindWithAnIndex) {
  pc::sim::Session s;
  // F4 and y pack away records 2 and 4. In the find prompt Ctrl-Y clears any text offered before
  // R5 is typed.
  s.keys("<F4>y<F6><Ctrl-Y>R5<Enter><Esc>");
  int32_t count = 0, at = 0;
  std::string atName;
  int code = fks::Run(s, [&] {
    MakeTable(5, "24");
    Index_On(NameKey, "BR");
    GoTop();
    Browse("");
    count = RecCount();
    at = RecNo();
    atName = g_rec.nbr.str();
    CloseDatabases();
    return 0;
  });
  ASSERT_EQ(code, 0) << s.failure();
  EXPECT_EQ(count, 3);
  EXPECT_EQ(atName, "R5  ");
  // R5 was record 5; with two records gone before it, it is now record 3, and the rebuilt index
  // must point there.
  EXPECT_EQ(at, 3);
  if (!HaveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  std::string out = ReadOutside(s, "BR.DBF");
  EXPECT_EQ(out.find("D|"), std::string::npos) << out;
  EXPECT_NE(out.find("|R5|"), std::string::npos) << out;
}

TEST(Browse, FindWithoutMatchComesBack) {
  pc::sim::Session s;
  // The first Down moves to record 2. The failed search must come back to that record, not to the
  // top or the end of file.
  s.keys("<Down><F6><Ctrl-Y>QQ<Enter>");
  std::string prompt;
  bool seen = false;
  s.on_idle([&](pc::sim::Session& x) {
    if (seen) return false;
    seen = true;
    prompt = x.text(25, 1, 30);
    x.keys("z<Esc>");
    return true;
  });
  int32_t at = 0;
  fks::Run(s, [&] {
    MakeTable(3);
    Index_On(NameKey, "BR");
    GoTop();
    Browse("");
    at = RecNo();
    return 0;
  });
  EXPECT_EQ(prompt, "QQ NOT found. Press any key...");
  EXPECT_EQ(at, 2);
}

namespace {
// Supplies the text of one menu line: a nonzero step first moves that many visible records, zero
// stays on the current one.
std::string TableItem(int16_t& step) {
  if (step != 0) SKIP(step);
  return RTrim(g_rec.nbr.str());
}
}  // namespace

TEST(PickMenu, TableModeStepsThroughVisibleRecords) {
  struct Case {
    const char* what;
    int32_t startRecord;
    const char* keys;
    int32_t result;
  } cases[] = {
      {"starts on the current record", 4, "<Enter>", 4},
      {"Down skips the hidden record", 2, "<Down><Enter>", 4},
      {"End stops at the last record", 1, "<End><Enter>", 5},
      // The start record is hidden: the count must stop at the end of the table.
      {"a hidden start record", 3, "<Down><Enter>", 2},
  };
  for (const auto& c : cases) {
    pc::sim::Session s;
    s.keys(c.keys);
    int32_t result = 0;
    int code = fks::Run(s, [&] {
      MakeTable(5, "3");
      HideDeleted = true;
      // GO can stand on a hidden record, which is how the last case starts on record 3. The
      // visible ones are 1, 2, 4 and 5, and the result is a record number, not a line number.
      GO(c.startRecord);
      PickWindow(10, 5, 30, 12, 1, "");
      result = PickList(TableItem, 1, 99, 0);
      return 0;
    });
    EXPECT_EQ(code, 0) << c.what << s.failure();
    EXPECT_EQ(result, c.result) << c.what;
  }
}

namespace {
// The hook takes no arguments and returns nothing, so what it saw is kept in globals; the test
// that uses them resets them first. g_afterEdit stays set once any call followed an edit.
int g_follows = 0;
bool g_afterEdit = false;
void Follow() {
  ++g_follows;
  g_afterEdit = g_afterEdit || FollowAfterEdit;
}
bool BelowFour() { return RecNo() < 4; }
}  // namespace

TEST(Browse, OptionsAndHooks) {
  // The last column fits the inner width but not the room beside the locked one.
  static const char kLockedWide[] = "LOCK 1 FIELDS [BORN NBR QTY OK PRICE \"Price in dollars\"]";
  // In the 30-column window NBR and QTY leave no room for the 40-wide NAME, so two Rights scroll
  // to QTY and a third to NAME alone. With NAME locked in 50 columns, NBR ends at 45 and QTY would
  // need 51, so Ctrl-Right pages to column 3.
  struct Case {
    const char* what;
    const char* command;
    const char* keys;
    bool emptyExitKeys;
    bool whileBelowFour;
    int32_t at;
    int column;       // the cursor column afterwards
    int firstScrolled;
    const char* name;  // NAME of record 1 afterwards
    int right;         // the window's right column
  } cases[] = {
      {"F3 answered no", "", "<F3>n<Esc>", false, false, 1, 1, 1, "Name1", 30},
      {"PLAIN drops F2 and F5", "PLAIN", "<F2><F5>2<Esc>", false, false, 1, 1, 1, "Name1", 30},
      {"FREEZE edits only its field", "FREEZE NBR", "x<Right>Q<Enter><Esc>", false, false, 1, 2, 2,
       "Name1", 30},
      {"no exit keys: Enter and Esc still end", "", "<Esc>", true, false, 1, 1, 1, "Name1", 30},
      {"a WHILE condition bounds the moves", "", "<Down><Down><Down><Down><Esc>", false, true, 3, 1,
       1, "Name1", 30},
      {"Ctrl-Right pages the unlocked columns", "LOCK 1", "<Ctrl-Right><Esc>", false, false, 1, 3,
       3, "Name1", 50},
      {"Ctrl-Left comes back", "LOCK 1", "<Ctrl-Right><Ctrl-Left><Esc>", false, false, 1, 2, 2,
       "Name1", 50},
      {"FIRSTFIELD", "FIRSTFIELD=QTY", "<Esc>", false, false, 1, 3, 3, "Name1", 30},
      // Right past the last shown column scrolls by one; when the new column still does not fit,
      // the cursor stays on the one before it, and the next Right brings the new one in.
      {"Right scrolls one column", "FIELDS [NBR QTY NAME]", "<Right><Right><Esc>", false, false, 1,
       2, 2, "Name1", 30},
      {"Right again shows the column", "FIELDS [NBR QTY NAME]", "<Right><Right><Right><Esc>", false,
       false, 1, 3, 3, "Name1", 30},
      {"beside locked columns too", kLockedWide, "<Right><Right><Right><Right><Esc>", false, false,
       1, 4, 3, "Name1", 30},
      {"and then it shows", kLockedWide, "<Right><Right><Right><Right><Right><Esc>", false, false,
       1, 5, 4, "Name1", 30},
      {"F7 changes the columns", "COMMAND", "<F7><Ctrl-Y>FIELDS [QTY]<Enter><Esc>", false, false,
       1, 1, 1, "Name1", 30},
  };
  for (const auto& c : cases) {
    pc::sim::Session s;
    s.keys(c.keys);
    int32_t at = 0;
    int column = 0, firstScrolled = 0, firstField = 0;
    bool shown = false;  // the cursor's column is on the screen
    std::string name;
    int code = fks::Run(s, [&] {
      MakeTable(5);
      if (c.emptyExitKeys) BrowseExitKeys.fill(false);
      if (c.whileBelowFour) WhileCondition = BelowFour;
      BrowseWindow(1, 1, uint8_t(c.right), 12, 0, "");
      Browse(c.command);
      at = RecNo();
      column = browse::S.cursorCol;
      firstScrolled = browse::S.firstScrolled;
      // A negative CellX means the column is scrolled out of view; the cursor must never end up on
      // such a column.
      shown = browse::CellX(column) >= 0;
      firstField = browse::FieldOf(1);
      GO(1);
      name = RTrim(g_rec.name.str()).substr(0, 5);
      return 0;
    });
    ASSERT_EQ(code, 0) << c.what << "\n" << s.failure();
    EXPECT_EQ(at, c.at) << c.what;
    EXPECT_EQ(column, c.column) << c.what;
    EXPECT_EQ(firstScrolled, c.firstScrolled) << c.what;
    EXPECT_TRUE(shown) << c.what;
    EXPECT_EQ(name, c.name) << c.what;
    if (std::string(c.what) == "F7 changes the columns") {
      EXPECT_EQ(firstField, 3) << c.what;
      EXPECT_EQ(s.text(2, 1, 5), "QTY--") << s.dump();
    }
  }
}

TEST(Browse, FollowProcedureRunsAfterMovesAndEdits) {
  pc::sim::Session s;
  s.keys("<Down><Down><Up>Zz<Enter><Esc>");
  int code = fks::Run(s, [&] {
    // Both globals may hold values from an earlier run in the same process, so they are cleared
    // before counting.
    g_follows = 0;
    g_afterEdit = false;
    MakeTable(5);
    BrowseFollowProc = Follow;
    Browse("");
    return 0;
  });
  ASSERT_EQ(code, 0) << s.failure();
  EXPECT_EQ(g_follows, 5);  // at the start, three moves, one edit
  EXPECT_TRUE(g_afterEdit);
}

namespace {
std::string NameKey10() { return g_rec.name.str().substr(0, 10); }
}  // namespace

TEST(Browse, PackRebuildsEveryOpenIndex) {
  pc::sim::Session s;
  s.keys("<F4>y<Esc>");
  std::string second;
  int16_t error = -1;
  int code = fks::Run(s, [&] {
    MakeTable(5, "24");
    Index_On(NameKey10, "BN");
    Index_On(NameKey, "BR");
    // Attaches BN as the second index behind BR, so the pack has to rebuild an index that is open
    // but not the controlling one.
    SET_INDEX_TO(NameKey10, "BN", 2);
    GoTop();
    Browse("");
    second = IndexFileName(2);
    CloseAreaIndexes();
    SET_INDEX_TO(NameKey10, "BN", 1);  // a stale index would not match the record count
    error = DbError;
    return 0;
  });
  ASSERT_EQ(code, 0) << s.failure();
  EXPECT_NE(second.find("BN.IND"), std::string::npos) << second;
  EXPECT_EQ(error, 0);
}

TEST(Browse, AnEmptyTableDrawsNothing) {
  pc::sim::Session s;
  int code = fks::Run(s, [&] {
    MakeTable(0);
    // No key is queued, so Browse has to return at once, leaving the caller's text in row 1 and
    // drawing nothing below it.
    Say(1, 1, "caller");
    Browse("");
    return 0;
  });
  ASSERT_EQ(code, 0) << s.failure();
  EXPECT_EQ(fks::Row(s, 1), "caller");
  EXPECT_EQ(fks::Row(s, 2), "");
}
