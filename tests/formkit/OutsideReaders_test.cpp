// Tables written here, read back by outside dBase readers (Debian: python3-dbfread, dbview).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/pc/outside_tool.h"
#include "formkit/DbfTable.h"
#include "rig.h"

using namespace formkit;
using fkt::F;

namespace {
#pragma pack(push, 1)
// Byte image of one record: the deletion flag, then one member per entry of the FieldInfo array in
// WriteTable, in the same order. USE gets just its address and size, so the members must stay
// packed and in step with that array.
struct Rec {
  uint8_t deleted;
  PString<12> call;
  // Ten characters for mm/dd/yyyy, although the DATE field in the file is eight wide: 12/31/1999
  // is read back as 19991231.
  PString<10> date;
  uint8_t ok;
  int32_t count;
  Real48 freq;
};
#pragma pack(pop)

using pctest::Capture;
using pctest::Have;


// Three records, the second marked deleted; one with numbers too wide for their fields.
void WriteTable(pc::sim::Session& s) {
  fkt::Run(s, [&] {
    FieldInfo f[] = {F("CALL", 'C', 12), F("DATE", 'D', 8), F("OK", 'L', 1), F("COUNT", 'N', 6),
                     F("FREQ", 'N', 9, 3)};
    WorkArea w;
    CreateDbf(w, "OUT.DBF", 5, f);
    static Rec r;
    USE("OUT", &r, sizeof r);
    // The dates below carry four-digit years, so this is set before the first record is appended.
    Century = true;
    // 1234567 has seven digits for a COUNT of width 6 and comes back as six asterisks. 123456.5
    // with three decimals would need ten characters in a width of 9, so it gives up one decimal
    // and is written as 123456.50.
    const struct {
      const char* call;
      const char* date;
      bool ok;
      int32_t count;
      double freq;
    } rows[] = {{"W1AW", "12/31/1999", true, 42, 14.025},
                {"K1ABC", "01/02/2024", false, -7, 7.0},
                {"N0CALL", "  /  /    ", true, 1234567, 123456.5}};
    for (auto& row : rows) {
      ClearRecord();
      fkt::SetStr(&r.call, row.call);
      fkt::SetStr(&r.date, row.date);
      r.ok = row.ok;
      r.count = row.count;
      r.freq = FromDouble(row.freq);
      Append();
    }
    // DeleteRec takes no record number, so GO has to select K1ABC first.
    GO(2);
    DeleteRec();
    return 0;
  });
}
}  // namespace

TEST(OutsideReaders, Dbfread) {
  if (!Have("/usr/bin/python3 -c 'import dbfread'")) GTEST_SKIP() << "python3-dbfread not installed";
  pc::sim::Session s;
  WriteTable(s);
  // The shell gets this script inside double quotes, hence the single quotes around the Python
  // strings.
  std::string script =
      "import dbfread,sys\n"
      "t=dbfread.DBF(sys.argv[1])\n"
      "for r in t: print(repr(dict(r)))\n"
      "for r in t.deleted: print('deleted', repr(dict(r)))\n"
      "print(len(t))\n";
  std::string path = (s.drive('C') / "OUT.DBF").string();
  std::string out = Capture("/usr/bin/python3 -c \"" + script + "\" '" + path + "' 2>&1");
  EXPECT_EQ(out,
            "{'CALL': 'W1AW', 'DATE': datetime.date(1999, 12, 31), 'OK': True, 'COUNT': 42, 'FREQ': 14.025}\n"
            "{'CALL': 'N0CALL', 'DATE': None, 'OK': True, 'COUNT': None, 'FREQ': 123456.5}\n"
            "deleted {'CALL': 'K1ABC', 'DATE': datetime.date(2024, 1, 2), 'OK': False, 'COUNT': -7, 'FREQ': 7.0}\n"
            "2\n");
}

TEST(OutsideReaders, Dbview) {
  if (!Have("command -v dbview")) GTEST_SKIP() << "dbview not installed";
  pc::sim::Session s;
  WriteTable(s);
  std::string path = (s.drive('C') / "OUT.DBF").string();
  std::string out = Capture("dbview -b -t '" + path + "' 2>&1");
  // Live records only; the '*' fill of a number too wide for its field shows as it is.
  EXPECT_EQ(out, "W1AW:19991231:T:42:14.025:\nN0CALL::T:******:123456.50:\n");
}

// Tables left by a Pack or an append whose write failed part-way are read whole from outside.
TEST(OutsideReaders, DbfreadAfterFailedWrites) {
  if (!Have("/usr/bin/python3 -c 'import dbfread'"))
    GTEST_SKIP() << "python3-dbfread not installed";
#pragma pack(push, 1)
  static struct {
    uint8_t deleted;
    PString<4> name;
  } r;
#pragma pack(pop)
  // Passes 1 to 9 fail the nth write of a Pack; pass 10 fails the first write of an append
  // instead.
  for (int nth = 1; nth <= 10; ++nth) {
    pc::sim::Session s;
    bool append = nth == 10;
    fkt::Run(s, [&] {
      FieldInfo f[] = {F("NAME", 'C', 4)};
      WorkArea w;
      CreateDbf(w, "T.DBF", 1, f);
      USE("T", &r, sizeof r);
      for (int i = 1; i <= 6; ++i) {
        // Set on each pass, so the mark of record 2 does not carry over into record 3 through the
        // shared buffer.
        r.deleted = i == 2 || i == 4;
        fkt::SetStr(&r.name, "R" + std::to_string(i) + "  ");
        Append();
      }
      s.fail_write(append ? 1 : nth, 3);
      // The buffer still holds R6 here, so an append that got through would show as a second R6.
      if (append) {
        Append();  // halts: the table keeps its six records
      } else {
        Pack();
      }
      return 0;
    });
    std::string path = (s.drive('C') / "T.DBF").string();
    std::string out = Capture(
        "/usr/bin/python3 -c \"import dbfread,sys\nprint(' '.join(r['NAME'] for r in "
        "dbfread.DBF(sys.argv[1])))\" '" +
        path + "' 2>&1");
    // One text fits both outcomes: records 2 and 4 are either packed away or still there with
    // their mark, and dbfread leaves marked records out of its normal loop.
    EXPECT_EQ(out, "R1 R3 R5 R6\n") << "write " << nth;
  }
}
