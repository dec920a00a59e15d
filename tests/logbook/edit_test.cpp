// Adding, editing, deleting, QSL dates, searching and browsing.
#include <sys/resource.h>

#include <csignal>
#include <string>

#include "tests/logbook/rig.h"

namespace {

using logbook_test::contact;
using logbook_test::call_shown;
using logbook_test::Rig;


// The form from the date field: date and time kept, then call sign, RSTs, frequency, mode.
const char kAddW1AW[] = "a<Enter><Enter>w1aw<Enter>599579 14.250<Enter> cwfirst qso<Ctrl-End>";

TEST(Edit, AddStampsTheClockWithTheHoursOffset) {
  struct Case {
    pc::sim::DateTime clock;
    const char* hours;  // nullptr: no hours argument
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {{1994, 7, 3, 9, 5, 0}, nullptr, "19940703", "0905"},
      {{1994, 8, 25, 14, 3, 9}, "10", "19940826", "0003"},  // ten hours on, past midnight
      {{2000, 2, 29, 0, 0, 0}, nullptr, "20000229", "0000"},
      {{1994, 8, 25, 14, 3, 9}, "1000000", "19720816", "2334"},  // wraps as 32-bit seconds
  };
  for (const Case& c : cases) {
    pc::sim::Config cfg;
    cfg.start = c.clock;
    Rig r(cfg);
    std::vector<std::string> args = {"LOGBOOK", "TEST"};
    if (c.hours) args.push_back(c.hours);
    r.ok(std::string(kAddW1AW) + "x", args);
    const auto recs = r.records();
    ASSERT_EQ(recs.size(), 1u) << c.date;
    // Stored as the buffers hold them: the text fields moved left, call, mode and comments
    // without trailing blanks, the others blank-filled.
    EXPECT_EQ(recs[0], std::string(c.date) + "|" + c.time + "|W1AW|599|579|14.250  |cw|first qso||")
        << c.date;
  }
}

TEST(Edit, EditSavesOnCtrlEndAndEscDiscards) {
  Rig r;
  r.put({contact("W1AW", "19940825", "1403", "old")});
  auto shots = r.shots({"", "e", "<Enter><Enter>k1abc<Esc>", "e<End>new<Ctrl-End>", "x"});
  // The form shows its keys on the command row while it runs.
  EXPECT_NE(shots[1].find(" <escape> to discard      ctl-END to save       "), std::string::npos) << shots[1];
  EXPECT_EQ(call_shown(shots[2]), "W1AW___________");  // the redraw read the stored record
  EXPECT_NE(shots[2].find(" Add Delete Edit"), std::string::npos);
  const auto recs = r.records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0], "19940825|1403|W1AW|59 |57 |14.250  |SSB|new||");
}

// The mark is a place in the selected index: a new key there moves it on to the next contact.
// Esc discards an Add whatever the date field holds, and the main screen shows what it showed
// before: the stored contact, or blank fields in an empty log.
TEST(Edit, ADiscardedAddShowsTheScreenAsBefore) {
  struct Case {
    bool empty;
    const char* keys;
  } cases[] = {{true, "a<Enter><Enter>k1abc<Esc>"},
               {true, "a9413<Esc>"},
               {false, "a<Enter><Enter>k1abc<Esc>"},
               {false, "a943<Esc>"}};
  for (const Case& c : cases) {
    Rig r;
    if (!c.empty) r.put({contact("W1AW", "19940825", "1403")});
    auto shots = r.shots({"", c.keys, "x"});
    EXPECT_EQ(call_shown(shots[1]), c.empty ? "_______________" : "W1AW___________") << c.keys;
    EXPECT_NE(shots[1].find(" Add Delete Edit"), std::string::npos) << c.keys << shots[1];
    EXPECT_EQ(r.records().size(), c.empty ? 0u : 1u) << c.keys;
  }
}

TEST(Edit, AnEditThatChangesTheKeyShowsTheNextContact) {
  Rig r;
  r.put({contact("W1AW", "19940825", "1403"), contact("K1ABC", "19940826", "0900"),
         contact("N2XYZ", "19940824", "2300")});
  auto shots = r.shots({"i", "e<Enter><Enter>z9zz<Ctrl-End>", "x"});
  EXPECT_EQ(call_shown(shots[0]), "K1ABC__________");
  EXPECT_EQ(call_shown(shots[1]), "N2XYZ__________");
  const auto recs = r.records("CALLSIGN");
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[2].substr(0, 20), "19940826|0900|Z9ZZC|");  // typed over K1ABC
}

TEST(Edit, DeleteAsksFirst) {
  Rig r;
  r.put({contact("W1AW", "19940825", "1403"), contact("K1ABC", "19940826", "0900")});
  auto shots = r.shots({"", "dn", "ldy", "x"});
  EXPECT_NE(shots[1].find("#recs_____2"), std::string::npos);
  EXPECT_NE(shots[2].find("#recs_____1"), std::string::npos);
  // Deleting the last leaves the index past the end: the screen keeps the deleted contact.
  EXPECT_EQ(call_shown(shots[2]), "K1ABC__________");
  const auto recs = r.records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].substr(0, 19), "19940825|1403|W1AW|");
}

TEST(Edit, QslDatesGetTheirCenturyAndAWipedDateIsEmpty) {
  Rig r;
  r.put({contact("W1AW", "19940825", "1403", "", "", "19940101")});
  // Received 1 September 1994, sent 2 January 2001; then the sent date wiped again.
  r.ok("mq940901010102<Ctrl-End>x");
  auto recs = r.records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0], "19940825|1403|W1AW|59 |57 |14.250  |SSB||19940901|20010102");
  r.ok("mq<Tab>      <Ctrl-End>x");
  recs = r.records();
  EXPECT_EQ(recs[0], "19940825|1403|W1AW|59 |57 |14.250  |SSB||19940901|");
}

TEST(Edit, SearchFindsTheFirstCallNotLessThanTheText) {
  Rig r;
  r.put({contact("W1AW", "19940825", "1403"), contact("K1ABC", "19940826", "0900"),
         contact("N2XYZ", "19940824", "2300")});
  auto shots = r.shots({"", "sw1a<Enter>", "sk<Enter>", "szz<Enter>", "i", "s<Enter>", "x"});
  EXPECT_EQ(call_shown(shots[1]), "W1AW___________");
  EXPECT_NE(shots[1].find("[CALLSIGN]"), std::string::npos);
  EXPECT_EQ(call_shown(shots[2]), "K1ABC__________");
  // Beyond every call sign: the old contact stays on the screen, CALLSIGN selected.
  EXPECT_EQ(call_shown(shots[3]), "K1ABC__________");
  EXPECT_NE(shots[3].find("[CALLSIGN]"), std::string::npos);
  EXPECT_NE(shots[4].find("[DATETIME]"), std::string::npos);
  EXPECT_EQ(shots[5], shots[4]);  // an empty text does nothing
}

TEST(Edit, BrowseListsEveryContactAndGoesToThePick) {
  Rig r;
  r.put({contact("W1AW", "19940825", "1403", "", "19940910", "19940901"),
         contact("VERYLONGCALL", "19940826", "0900"), contact("N2XYZ", "19940824", "2300")});
  auto shots = r.shots({"", "mb", "<Down><Down><Enter>", "mb", "<Esc>", "x"});
  const std::string& list = shots[1];
  EXPECT_NE(list.find("N2XYZ   │94/08/24│  /  /  │  /  /  "), std::string::npos) << list;
  EXPECT_NE(list.find("W1AW    │94/08/25│94/09/01│94/09/10"), std::string::npos) << list;
  EXPECT_NE(list.find("VERYLONG│94/08/26│  /  /  │  /  /  "), std::string::npos) << list;
  EXPECT_EQ(call_shown(shots[2]), "VERYLONGCALL___");
  EXPECT_EQ(call_shown(shots[4]), "VERYLONGCALL___");  // Esc goes back to the marked contact
}

TEST(Edit, BrowseOfAnEmptyLogReturnsAtOnce) {
  Rig r;
  auto shots = r.shots({"", "mb", "x"});
  EXPECT_EQ(shots[1], shots[0]);
}

// A log that refuses the contact (here every write fails, as on a full disk) says so: an add or
// an edit that was not saved must not pass for one that was.
TEST(Edit, AContactThatCannotBeSavedIsSaidSo) {
  for (const char* keys : {kAddW1AW, "e<End>new<Ctrl-End>", "mq940901<Ctrl-End>"}) {
    Rig r;
    r.put({contact("K1ABC", "19940825", "1403", "old")});
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = old;
    none.rlim_cur = 1;
    std::string shown;
    int step = 0;
    r.s.on_idle([&](pc::sim::Session& ss) {
      if (step == 0) {
        setrlimit(RLIMIT_FSIZE, &none);
        ss.keys(keys);
      } else if (step == 1) {
        for (int row = 1; row <= 25; ++row) shown += ss.row(row) + "\n";
        setrlimit(RLIMIT_FSIZE, &old);
        ss.keys(" x");
      } else {
        return false;
      }
      ++step;
      return true;
    });
    r.run("");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    r.s.on_idle(nullptr);
    EXPECT_NE(shown.find("The contact could not be saved"), std::string::npos) << keys << "\n" << shown;
    const auto recs = r.records();
    ASSERT_EQ(recs.size(), 1u) << keys;
    EXPECT_EQ(recs[0].substr(0, 19), "19940825|1403|K1ABC") << keys;
  }
}

}  // namespace
