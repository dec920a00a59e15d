// Starting the logbook: usage, a new log, reopening, rebuilding a lost index file, refusing a
// log that cannot be opened; the main screen and moving through the log.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "tests/logbook/rig.h"

namespace {

using logbook_test::contact;
using logbook_test::call_shown;
using logbook_test::Rig;


TEST(Program, NoArgumentPrintsUsage) {
  Rig r;
  EXPECT_EQ(r.run("", {"LOGBOOK"}), 0);
  EXPECT_NE(r.s.dump().find("Usage:  logbook logname"), std::string::npos) << r.s.dump();
  EXPECT_FALSE(r.exists("TEST.DB"));
}

TEST(Program, NewLogHasBothIndexesAndAddsAtOnce) {
  Rig r;
  auto shots = r.shots({"", "a<Enter><Enter>w1aw<Ctrl-End>", "x"});
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_TRUE(r.exists("TEST.DB"));
  EXPECT_TRUE(r.exists("TEST.IDX"));
  EXPECT_NE(shots[0].find("#recs_____0"), std::string::npos) << shots[0];
  EXPECT_NE(shots[0].find("eXit    [DATETIME]"), std::string::npos) << shots[0];
  EXPECT_NE(shots[1].find("#recs_____1"), std::string::npos) << shots[1];
  // The heading and its bars over the fields.
  EXPECT_NE(shots[0].find("\n  Date  │Time│  Callsign     │IN │OUT│ Freq   │MOD│ Comments"), std::string::npos);
  EXPECT_EQ(call_shown(shots[1]), "W1AW___________");

  // The two indexes, numbered as a new log numbers them.
  r.inside([] {
    isam::isam_db* db = isam::iopen_db("TEST");
    ASSERT_NE(db, nullptr);
    char** names = isam::igetindexnames(db);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[1], "DATETIME");
    EXPECT_STREQ(names[2], "CALLSIGN");
    isam::igetindexnames(nullptr);
    isam::iclose_db(db);
  });

  // A second run opens the same log.
  shots = r.shots({"", "x"});
  EXPECT_NE(shots[0].find("#recs_____1"), std::string::npos) << shots[0];
  EXPECT_EQ(call_shown(shots[0]), "W1AW___________");
  EXPECT_EQ(r.records("CALLSIGN").size(), 1u);
}

TEST(Program, LostIndexFileIsRebuiltWithTheFullCount) {
  Rig r;
  r.put({contact("W1AW", "19940825", "1403"), contact("K1ABC", "19940826", "0900"),
         contact("N2XYZ", "19940824", "2300")});
  for (const char* how : {"missing", "garbage"}) {
    if (std::string(how) == "missing") {
      std::filesystem::remove(r.host("TEST.IDX"));
    } else {
      r.write("TEST.IDX", std::string(700, 'x'));
    }
    auto shots = r.shots({"", "x"});
    EXPECT_NE(shots[0].find("#recs_____3"), std::string::npos) << how << shots[0];
    EXPECT_EQ(call_shown(shots[0]), "N2XYZ__________") << how;  // the first by date
    const auto byCall = r.records("CALLSIGN");
    ASSERT_EQ(byCall.size(), 3u) << how << byCall[0];
    EXPECT_EQ(byCall[0].substr(0, 14), "19940826|0900|");
  }
}

TEST(Program, ALogCutShortIsSettledAndSaidOnce) {
  // The data file cut behind a clean index file: where the records start (71 bytes: the
  // header), and inside a record half-way. The open keeps the whole records, rebuilds the
  // index file and says so once; later runs open without a word.
  for (double part : {0.0, 0.5}) {
    Rig r;
    std::vector<std::vector<std::string>> recs;
    for (int i = 0; i < 15; ++i)
      recs.push_back(
          contact("K" + std::to_string(100 + i) + "AB", "199408" + std::to_string(10 + i), "1200"));
    r.put(recs);
    const std::string whole = r.file("TEST.DB");
    const size_t cut = part == 0.0 ? 71 : size_t(double(whole.size()) * part) + 3;
    r.write("TEST.DB", whole.substr(0, cut));
    auto shots = r.shots({"", " ", "x"});
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_NE(shots[0].find("The log file was cut short"), std::string::npos) << cut << shots[0];
    EXPECT_EQ(shots[1].find("The log file was cut short"), std::string::npos) << cut;
    const auto kept = r.records("CALLSIGN");
    ASSERT_TRUE(kept.empty() || kept[0].rfind("check:", 0) != 0) << kept[0];
    if (part == 0.0) {
      EXPECT_TRUE(kept.empty());
    } else {
      EXPECT_GT(kept.size(), 3u);
      EXPECT_LT(kept.size(), 15u);
    }
    char count[16];
    std::snprintf(count, sizeof count, "#recs %5zu", kept.size());
    std::string shown = count;
    for (char& ch : shown)
      if (ch == ' ') ch = '_';
    EXPECT_NE(shots[1].find(shown), std::string::npos) << shots[1];
    // An add goes after the whole records and under its own key only.
    r.ok("a<Enter><Enter>w9new<Ctrl-End>x");
    const auto after = r.records("CALLSIGN");
    ASSERT_EQ(after.size(), kept.size() + 1) << (after.empty() ? "" : after[0]);
    for (const auto& line : after) EXPECT_EQ(line.rfind("check:", 0), std::string::npos) << line;
    auto again = r.shots({"", "x"});
    EXPECT_EQ(again[0].find("The log file was cut short"), std::string::npos);
  }
}

TEST(Program, AMissingIndexIsMadeAgain) {
  Rig r;
  r.inside([] {
    isam::isam_db* db = isam::icreate_db("TEST", 0, logbook::record_format);
    ASSERT_NE(db, nullptr);
    const char* const key[] = {"DATE", "TIME", nullptr};
    ASSERT_EQ(isam::imkindex(db, "DATETIME", key), 1);
    isam::iclose_db(db);
  });
  r.put({contact("W1AW", "19940825", "1403")});
  r.ok("sw1aw<Enter>x");
  EXPECT_EQ(r.records("CALLSIGN").size(), 1u);
}

// A log that another run holds is named as in use, and left alone.
TEST(Program, ALogInUseIsSaidToBe) {
  Rig r;
  r.put({contact("W1AW", "19940825", "1403")});
  const std::string before = r.file("TEST.DB");
  const int fd = ::open(r.host("TEST.DB").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(r.run(""), 0);
  ::close(fd);
  EXPECT_NE(r.s.dump().find("Logbook TEST cannot be opened: it is in use by another program"),
            std::string::npos)
      << r.s.dump();
  EXPECT_EQ(r.file("TEST.DB"), before);
}

// The count shows whole past five figures.
TEST(Program, ASixFigureCountIsShownWhole) {
  Rig r;
  r.put_many(100000);
  auto shots = r.shots({"", "x"});
  // The mask's blank shows as '_'.
  EXPECT_NE(shots[0].find("#recs_100000"), std::string::npos) << shots[0];
}

TEST(Program, ALogThatCannotBeOpenedIsLeftAlone) {
  Rig r;
  const std::string junk(300, 'j');
  r.write("TEST.DB", junk);
  EXPECT_EQ(r.run(""), 0);
  EXPECT_NE(r.s.dump().find("Logbook TEST cannot be opened"), std::string::npos) << r.s.dump();
  EXPECT_EQ(r.file("TEST.DB"), junk);
  // A name too long for the log's buffers is refused rather than cut to another log's name.
  const std::string longname(64, 'A');
  EXPECT_EQ(r.run("", {"LOGBOOK", longname}), 0);
  EXPECT_NE(r.s.dump().find("cannot"), std::string::npos);
}

TEST(Program, MovingStopsAtBothEndsAndOnlyLettersAct) {
  Rig r;
  r.put({contact("W1AW", "19940825", "1403"), contact("K1ABC", "19940826", "0900"),
         contact("N2XYZ", "19940824", "2300")});
  auto shots = r.shots({"", "n", "lnn", "fp", "pP", "i", "N", "<F1>q", "x"});
  ASSERT_EQ(shots.size(), 8u);
  EXPECT_EQ(call_shown(shots[0]), "N2XYZ__________");
  EXPECT_EQ(call_shown(shots[1]), "W1AW___________");
  EXPECT_EQ(call_shown(shots[2]), "K1ABC__________");  // N on the last stays there
  EXPECT_EQ(call_shown(shots[3]), "N2XYZ__________");  // P on the first stays there
  EXPECT_EQ(call_shown(shots[4]), "N2XYZ__________");
  EXPECT_NE(shots[5].find("[CALLSIGN]"), std::string::npos);
  EXPECT_EQ(call_shown(shots[5]), "K1ABC__________");
  EXPECT_EQ(call_shown(shots[6]), "N2XYZ__________");
  EXPECT_EQ(shots[7], shots[6]);  // other keys just redraw
}

}  // namespace
