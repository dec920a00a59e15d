/*
 * Runs the whole seeder inside a simulated DOS session and checks the LOGBOOK.DBF it leaves on
 * drive C, the program it starts next and its exit status. Most tests fix the session's date
 * first, because the table header carries it, and then compare the file with a byte image built
 * here independently of the seeder. The spawn hook plays the converter: with a hook its return
 * value becomes the run's status, and without one the run ends with 255. Later tests read the
 * finished table through the toolkit and through outside programs, so the layout is not judged by
 * this image alone.
 */
#include "tests/pc/outside_tool.h"
#include "seedtbl/seedtbl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "formkit/DbfTable.h"
#include "formkit/ToolCore.h"
#include "pc/sim.h"
#include "tests/formkit/rig.h"

namespace {

// Only the start date is set; the other settings keep their defaults. Header bytes 1 to 3 depend
// on this date, so byte comparisons need it fixed.
pc::sim::Config Dated(int year, int month, int day) {
  pc::sim::Config c;
  c.start.year = year;
  c.start.month = month;
  c.start.day = day;
  return c;
}

std::vector<uint8_t> Bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Breaks the dump after every 32nd byte, the size of the header and of each field descriptor. A
// mismatch on the second line of a table dump is therefore in the DATE descriptor.
std::string Hex(const std::vector<uint8_t>& b) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", b[i]);
    out += buf;
    out += (i % 32 == 31) ? "\n" : " ";
  }
  return out;
}

using pctest::Capture;
using pctest::Have;


// Runs the seeder with a stub converter that returns 7; the spawns are in s.spawns().
int RunWithConverter(pc::sim::Session& s) {
  // The 7 differs from the 255 that the failure cases expect, so a run that reached the converter
  // cannot pass for a failed one.
  s.on_spawn([](const pc::sim::SpawnRecord&) { return 7; });
  return s.run(seedtbl::run, {"SEEDTBL"});
}

// The 353 bytes for 4 March 1995, written out from the layout by hand.
std::vector<uint8_t> Golden1995() {
  // Version 3, then year 95, month 3, day 4 and a record count of zero. The sizes are
  // little-endian: 0x0161 is 353, from 32 + 10 * 32 + 1, and 0x005A is 90, from 89 bytes of fields
  // plus the deletion mark.
  std::vector<uint8_t> g = {0x03, 0x5F, 0x03, 0x04, 0, 0, 0, 0, 0x61, 0x01, 0x5A, 0x00};
  g.resize(32, 0);
  const struct {
    const char* name;
    char type;
    uint8_t len, dec;
  } fields[] = {{"DATE", 'D', 8, 0},    {"TIME", 'C', 4, 0},   {"CALLSIGN", 'C', 15, 0},
                {"RSTIN", 'C', 3, 0},   {"RSTOUT", 'C', 3, 0}, {"FREQ", 'N', 8, 4},
                {"MODE", 'C', 3, 0},    {"COMMENTS", 'C', 29, 0}, {"QSLSENT", 'D', 8, 0},
                {"QSLRCVD", 'D', 8, 0}};
  for (auto& f : fields) {
    // The zero fill ends the name and clears the unused bytes. Type, length and decimals sit at
    // offsets 11, 16 and 17.
    std::vector<uint8_t> d(32, 0);
    for (size_t i = 0; f.name[i]; ++i) d[i] = uint8_t(f.name[i]);
    d[11] = uint8_t(f.type);
    d[16] = f.len;
    d[17] = f.dec;
    g.insert(g.end(), d.begin(), d.end());
  }
  // The 0x0D closes the descriptor list and is the 353rd byte; no end-of-file byte follows it.
  g.push_back(0x0D);
  return g;
}

}  // namespace

// The whole file for a fixed date, an existing longer table replaced by it, and the hand-over to
// the converter with its arguments once the table is whole.
TEST(Seedtbl, GoldenTableThenConverter) {
  pc::sim::Session s(Dated(1995, 3, 4));
  {
    // At 5000 bytes the old file is longer than the new table, so a write that failed to truncate
    // it would leave a tail of x. The block closes the stream before the seeder runs.
    std::ofstream old(s.drive('C') / "LOGBOOK.DBF", std::ios::binary);
    old << std::string(5000, 'x');
  }
  size_t size_at_handover = 0;
  s.on_spawn([&](const pc::sim::SpawnRecord&) {
    // Measured while the converter is being started, because a size taken after the run could not
    // show that the table was complete by then.
    size_at_handover = Bytes(s.drive('C') / "LOGBOOK.DBF").size();
    return 7;
  });
  EXPECT_EQ(s.run(seedtbl::run, {"SEEDTBL"}), 7) << s.failure();
  EXPECT_EQ(Hex(Bytes(s.drive('C') / "LOGBOOK.DBF")), Hex(Golden1995()));
  ASSERT_EQ(s.spawns().size(), 1u);
  EXPECT_EQ(s.spawns()[0].program, "RECXFER.EXE");
  EXPECT_EQ(s.spawns()[0].argv, (std::vector<std::string>{"RECXFER.EXE", "LOGBOOK", "-i", "DATETIME"}));
  EXPECT_EQ(size_at_handover, 353u);
  EXPECT_EQ(s.row(1), std::string(80, ' '));  // shows nothing
}

// The year is stored modulo 100, not as an offset from 1900: 2000 gives 0, and 2026 gives 26
// rather than 126.
TEST(Seedtbl, YearByte) {
  const struct {
    int year;
    uint8_t byte;
  } cases[] = {{1994, 94}, {1999, 99}, {2000, 0}, {2026, 26}};
  for (auto& c : cases) {
    auto h = seedtbl::EncodeHeader(pc::dos::Date{uint16_t(c.year), 12, 31, 0});
    ASSERT_EQ(h.size(), 32u);
    EXPECT_EQ(h[1], c.byte) << c.year;
    EXPECT_EQ(h[2], 12);
    EXPECT_EQ(h[3], 31);
  }
}

// Without a converter the table is still written and the run ends with 255.
TEST(Seedtbl, MissingConverterGives255) {
  pc::sim::Session s(Dated(1995, 3, 4));
  EXPECT_EQ(s.run(seedtbl::run, {"SEEDTBL"}), 255) << s.failure();
  EXPECT_EQ(Bytes(s.drive('C') / "LOGBOOK.DBF"), Golden1995());
}

// A table that cannot be written whole: nothing is handed to the converter, no table is left
// behind, the user is told, and the run ends with 255.
TEST(Seedtbl, FailedWriteStartsNoConverter) {
  const struct {
    const char* what;
    std::function<void(pc::sim::Session&)> spoil;
  } cases[] = {
      {"write-protected disk", [](pc::sim::Session& s) { s.inject_critical("C:\\", 0); }},
      {"full disk", [](pc::sim::Session& s) {
         std::filesystem::create_symlink("/dev/full", s.drive('C') / "LOGBOOK.DBF");
       }},
      {"a directory in the way", [](pc::sim::Session& s) {
         std::filesystem::create_directory(s.drive('C') / "LOGBOOK.DBF");
       }},
  };
  for (auto& c : cases) {
    pc::sim::Session s(Dated(1995, 3, 4));
    // Needs the session's drive to exist, and must come before the run that it is to make fail.
    c.spoil(s);
    EXPECT_EQ(RunWithConverter(s), 255) << c.what << s.failure();
    EXPECT_TRUE(s.spawns().empty()) << c.what;
    auto p = s.drive('C') / "LOGBOOK.DBF";
    // is_regular_file follows links and /dev/full is a device, so a leftover link needs its own
    // test. The directory may stay, since it is not a table.
    EXPECT_TRUE(!std::filesystem::is_symlink(p) && !std::filesystem::is_regular_file(p)) << c.what;
    EXPECT_NE(s.dump().find("Cannot write LOGBOOK.DBF"), std::string::npos) << c.what << s.dump();
  }
}

// The toolkit's own reader opens the table and finds the ten fields and no records.
TEST(Seedtbl, ToolkitReadsTheTable) {
  pc::sim::Session s(Dated(1995, 3, 4));
  ASSERT_EQ(s.run(seedtbl::run, {"SEEDTBL"}), 255);
  std::string fields, updated;
  // Both start at -1, so a body that never ran cannot pass the checks for 0.
  int32_t count = -1;
  int err = -1;
  fkt::Run(s, [&] {
    using namespace formkit;
    HaltOnError = false;
    static uint8_t var[103];  // the record variable of the ten fields
    USE("LOGBOOK", var, sizeof var);
    err = DbError;
    for (int i = 1; i <= FieldCount(); ++i)
      fields += Field(i) + " " + FieldType(i) + " " + std::to_string(FieldLen(i)) + " " +
                std::to_string(FieldDec(i)) + "\n";
    count = RecCount();
    updated = LUpdate();
    CloseDatabases();
    return 0;
  });
  EXPECT_EQ(err, 0);
  EXPECT_EQ(fields,
            "DATE D 8 0\nTIME C 4 0\nCALLSIGN C 15 0\nRSTIN C 3 0\nRSTOUT C 3 0\nFREQ N 8 4\n"
            "MODE C 3 0\nCOMMENTS C 29 0\nQSLSENT D 8 0\nQSLRCVD D 8 0\n");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(updated, "03/04/95");
  EXPECT_EQ(Bytes(s.drive('C') / "LOGBOOK.DBF"), Golden1995());  // reading changed nothing
}

TEST(Seedtbl, OutsideReaders) {
  pc::sim::Session s(Dated(1995, 3, 4));
  ASSERT_EQ(s.run(seedtbl::run, {"SEEDTBL"}), 255);
  std::string path = (s.drive('C') / "LOGBOOK.DBF").string();
  if (Have("/usr/bin/python3 -c 'import dbfread'")) {
    std::string script =
        "import dbfread,sys\n"
        "t=dbfread.DBF(sys.argv[1])\n"
        "print([(f.name,f.type,f.length,f.decimal_count) for f in t.fields], len(t))\n";
    // The script stands in double quotes for the shell, so it must contain none itself. Error
    // output is merged in, which makes a Python failure show up in the comparison.
    EXPECT_EQ(Capture("/usr/bin/python3 -c \"" + script + "\" '" + path + "' 2>&1"),
              "[('DATE', 'D', 8, 0), ('TIME', 'C', 4, 0), ('CALLSIGN', 'C', 15, 0), "
              "('RSTIN', 'C', 3, 0), ('RSTOUT', 'C', 3, 0), ('FREQ', 'N', 8, 4), "
              "('MODE', 'C', 3, 0), ('COMMENTS', 'C', 29, 0), ('QSLSENT', 'D', 8, 0), "
              "('QSLRCVD', 'D', 8, 0)] 0\n");
  } else {
    std::printf("python3-dbfread not installed: skipped\n");
  }
  if (Have("command -v dbview")) {
    std::string info = Capture("dbview -i -b '" + path + "' 2>&1");
    EXPECT_NE(info.find("File version  : 3\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Number of recs: 0\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Header length : 353\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Record length : 90\n"), std::string::npos) << info;
    std::string fields = Capture("dbview -e -b '" + path + "' 2>&1");
    EXPECT_NE(fields.find("Freq      \t  N\t    8\t    4\n"), std::string::npos) << fields;
    EXPECT_NE(fields.find("Qslrcvd   \t  D\t    8\t    0\n"), std::string::npos) << fields;
  } else {
    std::printf("dbview not installed: skipped\n");
  }
}
