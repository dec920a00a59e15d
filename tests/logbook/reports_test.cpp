// The four reports against golden files, paging, and packing.
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/logbook/rig.h"

namespace {

using logbook_test::contact;
using logbook_test::Rig;

// Binary mode keeps the \r\n and form feed bytes as they are. A golden file that cannot be opened
// reads as empty text, so a report with content then fails the comparison.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(LOGBOOK_GOLDEN) + "/" + name, std::ios::binary);
  std::ostringstream o;
  o << in.rdbuf();
  return o.str();
}

// The search resumes one character after each match, so overlapping matches count too.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Both QSL dates, only one, a date stored by an old QSL form ("  YYMMDD"), short imported
// fields, a long call sign, a CW contact, a long frequency.
void put_fixture(Rig& r) {
  // For the QSL reports, W1AW and G3XYZ have both dates, K1ABC only sent, N2XYZ only received, and
  // VERYLONGCALLS15 neither.
  r.put({contact("W1AW", "19940825", "1403", "first", "19940910", "19940901"),
         contact("K1ABC", "19940826", "0900", "cw keeps its comments", "", "19940902", "CW"),
         {"", "", "N2XYZ", "5", "", "", "", "imported short", "  940903", ""},
         contact("VERYLONGCALLS15", "19940827", "1030", "", "", "", "FM"),
         {"19940828", "2359", "G3XYZ", "599", "589", "144390000", "SSB", "", "19940912", "19940911"}});
}

TEST(Reports, MatchTheirGoldenFiles) {
  Rig r;
  put_fixture(r);
  // Four trips through the menu in one run, each m, r and the report's letter: l, b, r, s.
  r.ok("mrlmrbmrrmrsx");
  for (const char* name : {"LOG.RPT", "QSL_BOTH.RPT", "QSL_RCVD.RPT", "QSL_SENT.RPT"}) {
    const std::string got = r.file(name);
    // With the variable set the golden file is rewritten first, and the comparison below then
    // reads back what was just written.
    if (std::getenv("LOGBOOK_UPDATE_GOLDEN") != nullptr)
      std::ofstream(std::string(LOGBOOK_GOLDEN) + "/" + name, std::ios::binary) << got;
    EXPECT_EQ(got, golden(name)) << name;
  }
}

TEST(Reports, QslReportOfALogWithoutQslDatesIsEmpty) {
  Rig r;
  r.put({contact("W1AW", "19940825", "1403")});
  r.ok("mrbmrrmrsx");
  for (const char* name : {"QSL_BOTH.RPT", "QSL_RCVD.RPT", "QSL_SENT.RPT"}) {
    // r.file gives "" for a missing file too, so existence has to be checked separately.
    EXPECT_TRUE(r.exists(name)) << name;
    EXPECT_EQ(r.file(name), "") << name;
  }
}

TEST(Reports, LogReportPagesAfterEvery47Lines) {
  for (int contacts : {47, 48}) {
    Rig r;
    std::vector<std::vector<std::string>> recs;
    for (int k = 0; k < contacts; ++k) {
      char time[32];
      // A minute per contact makes the keys rise with k, so W47, at 0047, is the 48th by date.
      std::snprintf(time, sizeof time, "%02d%02d", k / 60, k % 60);
      recs.push_back(contact("W" + std::to_string(k), "19940825", time));
    }
    r.put(recs);
    r.ok("mrlx");
    const std::string rpt = r.file("LOG.RPT");
    EXPECT_EQ(count(rpt, "Page "), 1u) << contacts;
    // Two headings even for 47 contacts: the page ends right after the 47th line, without waiting
    // for a 48th.
    EXPECT_EQ(count(rpt, "  callsign    "), 2u) << contacts;
    // Heading 2, contacts 47, page end 3, second heading 2, then the remainder: 54 line ends for
    // 47 contacts, 55 for 48.
    EXPECT_EQ(count(rpt, "\r\n"), size_t(2 + 47 + 3 + 2 + (contacts - 47))) << contacts;
    const size_t page_end = rpt.find("\r\n\r\nPage 1\r\n\x0C  callsign");
    // The text searched for is 12 bytes up to the form feed, so 13 skips that as well and `rest`
    // starts with the heading.
    ASSERT_NE(page_end, std::string::npos) << contacts;
    // What follows the page end: the heading, then the 48th contact or nothing.
    const std::string rest = rpt.substr(page_end + 13);
    EXPECT_EQ(count(rest, "\r\n"), size_t(2 + (contacts - 47))) << contacts;
    if (contacts == 48) {
      // The nested finds step over the two heading lines; W47 must start the line right after
      // them.
      EXPECT_EQ(rest.find("W47 "), rest.find("\r\n", rest.find("\r\n") + 2) + 2);
    }
  }
}

// A report that meets a full disk keeps the earlier one whole, with nothing half-written left.
TEST(Reports, AFailedReportKeepsTheEarlierFile) {
  Rig r;
  r.put_many(200);
  r.write("LOG.RPT", "earlier\r\n");
  auto shots = r.shots_with_room("mrl", 5000);
  EXPECT_NE(shots[1].find("Cannot write LOG.RPT"), std::string::npos) << shots[1];
  EXPECT_EQ(r.file("LOG.RPT"), "earlier\r\n");
  EXPECT_FALSE(r.temporary_left());
}

TEST(Reports, PackRewritesEveryRecordInTheBuffersForm) {
  Rig r;
  std::vector<std::vector<std::string>> recs = {
      {"1994", "9", "W1AW", "5", "", "7", " CW", "trailing   ", "", "19940901  "},
      {"", "", "", "", "", "", "", "", "", ""},
  };
  // The K calls sort between the empty call sign and W1AW, which fixes the places 0, 1 and 31
  // checked below.
  for (int k = 0; k < 30; ++k) recs.push_back(contact("K" + std::to_string(k), "19940825", "1200"));
  r.put(recs);
  r.ok("mkx");
  const auto after = r.records("CALLSIGN");
  ASSERT_EQ(after.size(), 32u) << after[0];
  // Date, time, both RSTs and frequency are filled with blanks to 8, 4, 3, 3 and 8; the other
  // fields lose their trailing blanks, so here they are empty.
  EXPECT_EQ(after[0], "        |    ||   |   |        ||||");
  // " CW" is also moved left, and the blanks after the sent date are gone.
  EXPECT_EQ(after[31], "1994    |9   |W1AW|5  |   |7       |CW|trailing||19940901");
  EXPECT_EQ(after[1], "19940825|1200|K0|59 |57 |14.250  |SSB|||");
}

TEST(Reports, PackEndsOnAnIndexThatDoesNotMoveOn) {
  // A stale key at the end of the date index names a record whose own key lies elsewhere: its
  // rewrite leaves the cursor where it is. The pack stops after one pass, says so, and every
  // record is still there once.
  Rig r;
  std::vector<std::vector<std::string>> recs;
  for (int k = 0; k < 5; ++k) recs.push_back(contact("K" + std::to_string(k), "19940825", "1200"));
  r.put(recs);
  r.inside([] {
    isam::isam_db* db = isam::iopen_db("TEST");
    ASSERT_NE(db, nullptr);
    isam::isam_index* ix = isam::ihandle(db, "DATETIME");
    ASSERT_EQ(isam::ifindhead(db, ix), 1);
    const auto first = contact("K0", "20991231", "2359");
    std::vector<const char*> p;
    for (const auto& f : first) p.push_back(f.c_str());
    p.push_back(nullptr);
    uint8_t key[128];
    const int len = isam::I_mkkey(ix, p.data(), key, sizeof key);
    ASSERT_GT(len, 0);
    int32_t off = 0;
    ASSERT_EQ(cbt::cbcurr(ix->tree, &off), 1);
    ASSERT_EQ(cbt::cbinsert(ix->tree, key, int16_t(len), off, 1), 1);
    ASSERT_EQ(isam::iclose_db(db), 1);
  });
  auto shots = r.shots({"mk", " ", "x"});
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_NE(shots[0].find("packing stopped"), std::string::npos) << shots[0];
  const auto after = r.records("CALLSIGN");
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[0], "check: index DATETIME has 6 keys for 5 records") << "the stale key only";
}

}  // namespace
