// LOGBOOK.CSV: export, import, the round trip, awkward files, and outside readers.
#include <cstdlib>
#include <string>

#include "tests/logbook/rig.h"

namespace {

using logbook_test::contact;
using logbook_test::Rig;

// The file's column order is not the record's: the call sign comes before date and time, and
// QSLSENT before QSLRCVD, whereas contact() stores received before sent.
const std::string kHeader = "CALLSIGN,DATE,TIME,QSLSENT,QSLRCVD,RSTIN,RSTOUT,FREQ,MODE,COMMENTS\r\n";

// Commas in any field, an empty record, and both QSL dates.
void put_fixture(Rig& r) {
  // Added in an order that matches neither index: by date they come out N2XYZ, W1AW, K1,ABC, and
  // by call sign K1,ABC, N2XYZ, W1AW. An export that ignored the selected index would therefore
  // show.
  r.put({contact("W1AW", "19940825", "1403", "hello, world", "19940910", "19940901"),
         contact("K1,ABC", "19940826", "0900", "", "", "", "C,W"),
         {"19940824", "2300", "N2XYZ", "", "", "", "", "", "", ""}});
}

// Fields are not quoted, so a comma inside one is written as a blank to keep nine separators in a
// row. "hello, world" thus gets two blanks, one for the comma and the one that followed it.
const std::string kFixtureCsv = kHeader +
                                "N2XYZ,19940824,2300,,,,,,,\r\n"
                                "W1AW,19940825,1403,19940901,19940910,59,57,14.250,SSB,hello  world\r\n"
                                "K1 ABC,19940826,0900,,,59,57,14.250,C W,\r\n";

TEST(Csv, ExportWritesTenUnquotedColumnsInTheSelectedOrder) {
  Rig r;
  put_fixture(r);
  // The keys are m for the menu, e for export, x to leave. A run starts on DATETIME, which gives
  // the date order of kFixtureCsv.
  r.ok("mex");
  EXPECT_EQ(r.file("LOGBOOK.CSV"), kFixtureCsv);
  r.ok("imex");  // by call sign
  EXPECT_EQ(r.file("LOGBOOK.CSV"), kHeader +
                                       "K1 ABC,19940826,0900,,,59,57,14.250,C W,\r\n"
                                       "N2XYZ,19940824,2300,,,,,,,\r\n"
                                       "W1AW,19940825,1403,19940901,19940910,59,57,14.250,SSB,hello  world\r\n");
}

TEST(Csv, RoundTripIsByteForByteAndImportAdds) {
  Rig r;
  put_fixture(r);
  r.ok("mex");
  const std::string first = r.file("LOGBOOK.CSV");
  // One run imports into the log NEW and exports it again over the same LOGBOOK.CSV, so the
  // comparison needs the copy taken in `first`.
  r.ok("mimex", {"LOGBOOK", "NEW"});
  EXPECT_EQ(r.file("LOGBOOK.CSV"), first);
  EXPECT_EQ(r.records("DATETIME", "NEW").size(), 3u);
  // Into the log it came from: every contact twice.
  auto shots = r.shots({"mi", "x"});
  EXPECT_NE(shots[0].find("#recs_____6"), std::string::npos);
  // By date the two N2XYZ records fill places 0 and 1, which puts the W1AW pair at 2 and 3. Their
  // keys are equal, and the record added first is expected first.
  const auto recs = r.records();
  ASSERT_EQ(recs.size(), 6u);
  // The copy has blanks where the comments had commas; the original keeps them.
  EXPECT_EQ(recs[2] + "/" + recs[3],
            "19940825|1403|W1AW|59|57|14.250|SSB|hello, world|19940910|19940901/"
            "19940825|1403|W1AW|59|57|14.250|SSB|hello  world|19940910|19940901");
}

TEST(Csv, ImportTakesAwkwardLinesWhole) {
  Rig r;
  // The empty line and the line of blanks add no record, a bare \n ends a line as well as \r\n
  // does, and \x1A ends the file, so LAST counts without a line end and GHOST is never read.
  r.write("LOGBOOK.CSV", kHeader +
                             "W1AW,19940825,1403,,,59,57,14.250,SSB,a,b,c\r\n"  // commas kept in COMMENTS
                             "\r\n"
                             "   \n"
                             "VERYLONGCALLSIGN123,19940826,0900\r\n"  // cut to 15; missing fields empty
                             "K1ABC,19940827,1000,,,59,57,14.250,CW," + std::string(200, 'x') + "\r\n"
                             "NOCOMMA\r\n"
                             "LAST,19940828,1100,,,,,,,no line end"
                             "\x1A"
                             "GHOST,19940829,1200,,,,,,,after the end of file\r\n");
  r.ok("mix");
  const auto recs = r.records("CALLSIGN");
  // Five are left: W1AW, VERYLONGCALLSIG, K1ABC, NOCOMMA and LAST. A finding of the database
  // checker would come as an extra first entry, which is why recs[0] is printed.
  ASSERT_EQ(recs.size(), 5u) << recs[0];
  // The 200 letters are cut to the 29 that COMMENTS holds.
  EXPECT_EQ(recs[0], "19940827|1000|K1ABC|59|57|14.250|CW|" + std::string(29, 'x') + "||");
  EXPECT_EQ(recs[1], "19940828|1100|LAST|||||no line end||");
  EXPECT_EQ(recs[2], "||NOCOMMA|||||||");
  EXPECT_EQ(recs[3], "19940826|0900|VERYLONGCALLSIG|||||||");
  EXPECT_EQ(recs[4], "19940825|1403|W1AW|59|57|14.250|SSB|a,b,c||");
}

TEST(Csv, ImportRefusesAWrongHeaderAndAddsNothingForAHeaderOnly) {
  Rig r;
  r.put({contact("W1AW", "19940825", "1403")});
  // Right names in the right order, but in lower case: the header has to match exactly. The K1ABC
  // line would raise the count if the import went on regardless.
  r.write("LOGBOOK.CSV", "callsign,date,time,qslsent,qslrcvd,rstin,rstout,freq,mode,comments\r\nK1ABC\r\n");
  // The screen is taken after "mi", while the message waits; q is the key that answers it and x
  // then ends the program.
  auto shots = r.shots({"mi", "q", "x"});
  EXPECT_NE(shots[0].find("    Invalid Import File ---- Press any key to continue"), std::string::npos)
      << shots[0];
  EXPECT_EQ(r.records().size(), 1u);
  r.write("LOGBOOK.CSV", kHeader);
  r.ok("mix");
  EXPECT_EQ(r.records().size(), 1u);
  std::filesystem::remove(r.host("LOGBOOK.CSV"));
  shots = r.shots({"mi", "q", "x"});
  EXPECT_NE(shots[0].find("Cannot open LOGBOOK.CSV"), std::string::npos) << shots[0];
  EXPECT_EQ(r.records().size(), 1u);
}

// The shell's `command -v` exits with 0 only when it finds the program.
bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Outside readers see ten columns on every row.
TEST(Csv, OutsideReadersSeeTenColumns) {
  Rig r;
  put_fixture(r);
  r.ok("mex");
  const std::string path = r.host("LOGBOOK.CSV").string();
  // A skip leaves the test at once, so without python3 the csvclean part is not run either.
  if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
  // newline='' hands the \r\n line ends to the csv module untouched. Four rows are the header and
  // the three contacts.
  const std::string py =
      "python3 -c \"import csv,sys; rows=list(csv.reader(open(sys.argv[1], newline=''))); "
      "sys.exit(0 if len(rows) == 4 and all(len(x) == 10 for x in rows) else 1)\" '" + path + "'";
  EXPECT_EQ(std::system(py.c_str()), 0);
  if (!have("csvclean")) GTEST_SKIP() << "csvclean (csvkit) is not installed";
  // csvclean exits 0 either way; its verdict is in what it prints.
  const std::string out = r.host("clean.txt").string();
  // -n only checks and writes no corrected file; -u 3 turns quoting off, matching the unquoted
  // export. The output goes onto the rig's C: so that r.file can read it back.
  std::system(("csvclean -n -u 3 '" + path + "' > '" + out + "' 2>&1").c_str());
  EXPECT_NE(r.file("clean.txt").find("No errors."), std::string::npos) << r.file("clean.txt");
}

}  // namespace

namespace {

// A full disk: the export reports it instead of leaving a cut file that looks complete.
TEST(Csv, ExportOnAFullDiskSaysSo) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Rig r;
  r.put_many(200);
  std::filesystem::create_symlink("/dev/full", r.host("LOGBOOK.CSV"));
  auto shots = r.shots({"me", "q", "x"});
  EXPECT_NE(shots[0].find("Cannot write LOGBOOK.CSV"), std::string::npos) << shots[0];
}

// An export that meets a full disk keeps the earlier LOGBOOK.CSV whole and leaves nothing
// half-written beside it; a read-only one is not opened, as before.
TEST(Csv, AFailedExportKeepsTheEarlierFile) {
  Rig r;
  r.put_many(200);
  r.write("LOGBOOK.CSV", kFixtureCsv);
  auto shots = r.shots_with_room("me", 5000);
  EXPECT_NE(shots[1].find("Cannot write LOGBOOK.CSV"), std::string::npos) << shots[1];
  EXPECT_EQ(r.file("LOGBOOK.CSV"), kFixtureCsv);
  EXPECT_FALSE(r.temporary_left());

  std::filesystem::permissions(r.host("LOGBOOK.CSV"), std::filesystem::perms::owner_read);
  shots = r.shots({"me", "q", "x"});
  EXPECT_NE(shots[0].find("Cannot open LOGBOOK.CSV"), std::string::npos) << shots[0];
  EXPECT_EQ(r.file("LOGBOOK.CSV"), kFixtureCsv);
}

}  // namespace
