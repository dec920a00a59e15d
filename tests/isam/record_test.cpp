// Records, navigation and free space: the cases each operation must get right, checked with
// the database checker after the changes.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>

#include "tests/isam/rig.h"

using namespace isam;
using isam_test::Rec;
using isam_test::Rig;
using isam_test::walk;

namespace {

const char* const kLogFields[] = {"DATE", "TIME", "CALLSIGN", "RSTIN", "RSTOUT", "FREQ",
                                  "MODE", "COMMENTS", "QSLRCVD", "QSLSENT", nullptr};

// A ten-field record of exactly `len` stored bytes, the first field carrying the tag.
Rec sized(const std::string& tag, int len) {
  std::vector<std::string> f(10);
  f[0] = tag + std::string(size_t(len - 10) - tag.size(), '.');
  return Rec(f);
}

int word_at(const std::vector<uint8_t>& b, size_t off) { return int16_t(b[off] | b[off + 1] << 8); }

// The slot chain of the data file as (offset, length word) pairs.
std::vector<std::pair<int, int>> slots(Rig& rig, const char* name, int start) {
  auto b = rig.bytes(name);
  std::vector<std::pair<int, int>> out;
  for (size_t o = size_t(start); o + 2 <= b.size();) {
    int w = word_at(b, o);
    out.push_back({int(o), w});
    if (w == 0) break;
    o += 2 + size_t(w < 0 ? -w : w);
  }
  return out;
}

struct Log {
  Rig rig;
  isam_db* db = nullptr;
  isam_index* phys = nullptr;
  isam_index* call = nullptr;
  Log() {
    db = icreate_db("log", 0, kLogFields);
    const char* c[] = {"CALLSIGN", nullptr};
    imkindex(db, "CALLSIGN", c);
    phys = ihandle(db, iphysical);
    call = ihandle(db, "CALLSIGN");
  }
  int add(const std::string& callsign, const std::string& comment = "") {
    Rec r({"940825", "1403", callsign, "599", "579", "14.025", "CW", comment, "N", "N"});
    return iaddrec(db, nullptr, r.get());
  }
};

}  // namespace

TEST(IsamRecord, AddStoresFieldsAndReadsThemBack) {
  Log log;
  Rec empty(std::vector<std::string>(10));
  ASSERT_EQ(iaddrec(log.db, log.phys, empty.get()), 1);
  auto b = log.rig.bytes("LOG.DB");
  ASSERT_EQ(b.size(), 71u + 12);
  EXPECT_EQ(word_at(b, 71), 10);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 73, b.end()), std::vector<uint8_t>(10, 0));
  int len = 0;
  EXPECT_EQ(igetreclen(log.db, log.phys, &len), 1);
  EXPECT_EQ(len, 10);
  // A buffer one byte short cuts the last string field.
  Rec r({"940825", "1403", "W1AW", "599", "579", "14.025", "CW", "", "N", "YES"});
  ASSERT_EQ(iaddrec(log.db, log.call, r.get()), 1);
  ASSERT_EQ(igetreclen(log.db, log.call, &len), 1);
  std::vector<char> buf(static_cast<size_t>(len));
  char* ptrs[11];
  ASSERT_EQ(igetrec(log.db, log.call, ptrs, buf.data(), len - 1), 1);
  EXPECT_STREQ(ptrs[8], "N");
  EXPECT_EQ(ptrs[9], nullptr);
  ASSERT_EQ(igetrec(log.db, log.call, ptrs, buf.data(), len), 1);
  EXPECT_STREQ(ptrs[9], "YES");
  // igetrec2 copies each field and refuses one longer than its maximum.
  std::vector<std::vector<char>> dest(10, std::vector<char>(16));
  char* d[10];
  for (int i = 0; i < 10; ++i) d[i] = dest[size_t(i)].data();
  int max[10] = {7, 5, 5, 4, 4, 7, 3, 1, 2, 4};
  EXPECT_EQ(igetrec2(log.db, log.call, d, max), 1);
  EXPECT_STREQ(d[2], "W1AW");
  max[2] = 4;
  EXPECT_EQ(igetrec2(log.db, log.call, d, max), -1);
  EXPECT_EQ(isam_errno, 23);
  // A record too long for its length word is refused before anything is written.
  std::vector<std::string> big(10);
  big[7] = std::string(32760, 'x');
  Rec huge(big);
  EXPECT_EQ(iaddrec(log.db, nullptr, huge.get()), -1);
  EXPECT_EQ(isam_errno, 7);
  EXPECT_EQ(iaddrec(log.db, reinterpret_cast<isam_index*>(&big), r.get()), -1);
  EXPECT_EQ(isam_errno, 2);
  EXPECT_EQ(check_db(log.db), "");
}

TEST(IsamRecord, ChangeInPlaceShrinksAndMoves) {
  Log log;
  Rec a = sized("A", 40), b = sized("B", 40);
  ASSERT_EQ(iaddrec(log.db, log.phys, a.get()), 1);
  ASSERT_EQ(iaddrec(log.db, nullptr, b.get()), 1);
  ASSERT_EQ(ifindhead(log.db, log.phys), 1);
  struct Case {
    int len, word, hole;
  } cases[] = {{39, 40, 0}, {38, 40, 0}, {35, 35, 3}};
  for (auto& c : cases) {
    Rec n = sized("A", c.len);
    ASSERT_EQ(ifindhead(log.db, log.phys), 1);
    ASSERT_EQ(imodrec(log.db, log.phys, n.get()), 1) << c.len;
    auto s = slots(log.rig, "LOG.DB", 71);
    EXPECT_EQ(s[0].second, c.word) << c.len;
    if (c.hole) {
      EXPECT_EQ(s[1], (std::pair<int, int>{71 + 2 + c.len, -c.hole})) << c.len;
    }
    EXPECT_EQ(check_db(log.db), "") << c.len;
  }
  // Longer: the record moves to the end, its old slot becomes free space.
  Rec grown = sized("A", 60);
  ASSERT_EQ(ifindhead(log.db, log.phys), 1);
  ASSERT_EQ(imodrec(log.db, log.phys, grown.get()), 1);
  EXPECT_EQ(check_db(log.db), "");
  auto s = slots(log.rig, "LOG.DB", 71);
  EXPECT_LT(s[0].second, 0);
  EXPECT_EQ(walk(log.db, log.phys), (std::vector<std::string>{b.f[0], grown.f[0]}));
  EXPECT_EQ(walk(log.db, log.call), (std::vector<std::string>{b.f[0], grown.f[0]}));  // ties by offset
  // Past the last record nothing is changed or deleted.
  EXPECT_EQ(ifindnext(log.db, log.call), -3);
  EXPECT_EQ(imodrec(log.db, log.call, a.get()), -3);
  EXPECT_EQ(idelrec(log.db, log.call), -1);
  EXPECT_EQ(isam_errno, 4);
}

TEST(IsamRecord, ChangeThroughAnIndexAdvancesItAndKeepsMarks) {
  Log log;
  for (const char* c : {"K1A", "K1B", "K1C"}) ASSERT_EQ(log.add(c), 1);
  Rec b({"940825", "1403", "K1B", "599", "579", "14.025", "CW", "longer comment", "N", "N"});
  const char* key[] = {"K1B", nullptr};
  ASSERT_EQ(ifindkey(log.db, log.call, key), 2);
  ASSERT_EQ(imarkrec(log.db, log.call), 1);
  ASSERT_EQ(imodrec(log.db, log.call, b.get()), 1);
  EXPECT_EQ(isam_test::read(log.db, log.call)[2], "K1C");  // moved one record on
  EXPECT_EQ(ifindmark(log.db, log.call), 1);
  EXPECT_EQ(check_db(log.db), "");
}

TEST(IsamRecord, FailedChangeIsRolledBack) {
  Rig rig;
  const char* specs[] = {"NAME", "CITY", nullptr};
  isam_db* db = icreate_db("r", 0, specs);
  const char* name[] = {"NAME", nullptr};
  const char* city[] = {"CITY", nullptr};
  ASSERT_EQ(imkindex(db, "NAME,U", name), 1);  // older: later in the list
  ASSERT_EQ(imkindex(db, "CITY", city), 1);
  Rec a({"ann", "paris"}), b({"bob", "rome"});
  ASSERT_EQ(iaddrec(db, nullptr, a.get()), 1);
  ASSERT_EQ(iaddrec(db, nullptr, b.get()), 1);
  isam_index* by_city = ihandle(db, "CITY");
  const char* rome[] = {"rome", nullptr};
  // The CITY key changes first, then the unique NAME refuses: CITY is put back.
  for (Rec change : {Rec({"ann", "a much longer city name"}), Rec({"ann", "oslo"})}) {
    ASSERT_EQ(ifindkey(db, by_city, rome), 2);
    EXPECT_EQ(imodrec(db, by_city, change.get()), -1);
    EXPECT_EQ(isam_errno, 9);
    EXPECT_EQ(cbt::cberrcode, 17);
    EXPECT_EQ(check_db(db), "");
    EXPECT_EQ(walk(db, by_city, 1), (std::vector<std::string>{"paris", "rome"}));
    EXPECT_EQ(walk(db, ihandle(db, iphysical), 0), (std::vector<std::string>{"ann", "bob"}));
  }
  // A key too long for the work buffer changes nothing.
  Rec big({"bob", std::string(600, 'x')});
  ASSERT_EQ(ifindkey(db, by_city, rome), 2);
  EXPECT_EQ(imodrec(db, by_city, big.get()), -1);
  EXPECT_EQ(isam_errno, 11);
  EXPECT_EQ(check_db(db), "");
  EXPECT_EQ(walk(db, by_city, 1), (std::vector<std::string>{"paris", "rome"}));
  iclose_db(db);
}

// A disk that fills in the middle of an append takes part of the slot; those bytes must go, or
// the file keeps a torn tail after a clean close and the records appended after it are cut off
// at the next index rebuild.
TEST(IsamRecord, AppendCutShortByAFullDiskLeavesNoBytes) {
  Rig rig;
  const char* specs[] = {"NAME", "CITY", nullptr};
  isam_db* db = icreate_db("r", 0, specs);
  Rec a({"ann", "paris"}), b({"bob", "rome"}), c({"cy", std::string(60, 'c')});
  ASSERT_EQ(iaddrec(db, nullptr, a.get()), 1);  // the index file's change mark is written here
  ASSERT_EQ(iaddrec(db, nullptr, b.get()), 1);
  const auto size = std::filesystem::file_size(rig.host("R.DB"));
  // The process's file size limit stands in for the full disk: the write is cut short.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = rlim_t(size + 9);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int added = iaddrec(db, nullptr, c.get());
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(added, -1);
  EXPECT_EQ(std::filesystem::file_size(rig.host("R.DB")), size);
  ASSERT_EQ(iclose_db(db), 1);
  db = iopen_db("r");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(check_db(db), "");
  EXPECT_EQ(walk(db, ihandle(db, iphysical), 0), (std::vector<std::string>{"ann", "bob"}));
  iclose_db(db);
}

TEST(IsamNavigation, EmptyEndsSearchAndPhysicalWalk) {
  Log log;
  EXPECT_EQ(ifindhead(log.db, log.call), -3);
  EXPECT_EQ(ifindtail(log.db, log.call), -2);
  EXPECT_EQ(ifindnext(log.db, log.call), -3);
  EXPECT_EQ(ifindhead(log.db, log.phys), -3);
  EXPECT_EQ(ifindtail(log.db, log.phys), -1);
  EXPECT_EQ(isam_errno, 6);
  for (const char* c : {"W1AW", "DL1AB", "K1ABC", "G3XYZ"}) ASSERT_EQ(log.add(c), 1);
  EXPECT_EQ(walk(log.db, log.call, 2), (std::vector<std::string>{"DL1AB", "G3XYZ", "K1ABC", "W1AW"}));
  EXPECT_EQ(walk(log.db, log.call, 2, true),
            (std::vector<std::string>{"W1AW", "K1ABC", "G3XYZ", "DL1AB"}));
  // Past the end stays past the end; previous from there is the last record.
  ASSERT_EQ(ifindtail(log.db, log.call), 1);
  EXPECT_EQ(ifindnext(log.db, log.call), -3);
  EXPECT_EQ(ifindnext(log.db, log.call), -3);
  EXPECT_EQ(ifindprev(log.db, log.call), 1);
  EXPECT_EQ(isam_test::read(log.db, log.call)[2], "W1AW");
  // Before the first: -2, then next gives the first again.
  ASSERT_EQ(ifindhead(log.db, log.call), 1);
  EXPECT_EQ(ifindprev(log.db, log.call), -2);
  EXPECT_EQ(log.call->status, -2);
  EXPECT_EQ(isam_errno, 0);
  EXPECT_EQ(ifindnext(log.db, log.call), 1);
  EXPECT_EQ(isam_test::read(log.db, log.call)[2], "DL1AB");
  struct Case {
    const char* value;
    int result, status;
    const char* at;
  } cases[] = {{"K1ABC", 2, 1, "K1ABC"}, {"k1abc", 2, 1, "K1ABC"}, {"H", 3, 1, "K1ABC"},
               {"K1", 3, 1, "K1ABC"}, {"Z", 3, -3, nullptr}, {"", 3, 1, "DL1AB"}};
  for (auto& c : cases) {
    const char* v[] = {c.value, nullptr};
    EXPECT_EQ(ifindkey(log.db, log.call, v), c.result) << c.value;
    EXPECT_EQ(log.call->status, c.status) << c.value;
    int r = 0;
    auto rec = isam_test::read(log.db, log.call, &r);
    if (c.at) {
      EXPECT_EQ(rec.at(2), c.at) << c.value;
    } else {
      EXPECT_EQ(r, -3) << c.value;
    }
  }
  const char* none[] = {nullptr};
  EXPECT_EQ(ifindkey(log.db, log.phys, none), -1);
  EXPECT_EQ(isam_errno, 6);
  // The physical walk skips holes.
  const char* k[] = {"DL1AB", nullptr};
  ASSERT_EQ(ifindkey(log.db, log.call, k), 2);
  ASSERT_EQ(idelrec(log.db, log.call), 1);
  EXPECT_EQ(isam_test::read(log.db, log.call)[2], "G3XYZ");
  EXPECT_EQ(walk(log.db, log.phys, 2), (std::vector<std::string>{"W1AW", "K1ABC", "G3XYZ"}));
  ASSERT_EQ(ifindhead(log.db, log.phys), 1);
  ASSERT_EQ(idelrec(log.db, log.phys), 1);
  EXPECT_EQ(isam_test::read(log.db, log.phys)[2], "K1ABC");  // moved one live record on
  EXPECT_EQ(walk(log.db, log.phys, 2), (std::vector<std::string>{"K1ABC", "G3XYZ"}));
  EXPECT_EQ(check_db(log.db), "");
}

TEST(IsamFreeSpace, HolesAreTakenWholeOrSplit) {
  Log log;
  ASSERT_EQ(log.db->min_reclen, 12);
  Rec a = sized("A", 40), b = sized("B", 40);
  ASSERT_EQ(iaddrec(log.db, nullptr, a.get()), 1);
  ASSERT_EQ(iaddrec(log.db, nullptr, b.get()), 1);
  ASSERT_EQ(ifindhead(log.db, log.phys), 1);
  ASSERT_EQ(idelrec(log.db, log.phys), 1);
  EXPECT_EQ(check_db(log.db), "");
  EXPECT_EQ(slots(log.rig, "LOG.DB", 71)[0], (std::pair<int, int>{71, -40}));
  // 30 + 12 > 40: the record takes all 40 bytes.
  Rec c = sized("C", 30);
  ASSERT_EQ(iaddrec(log.db, log.phys, c.get()), 1);
  int len = 0;
  ASSERT_EQ(igetreclen(log.db, log.phys, &len), 1);
  EXPECT_EQ(len, 40);
  EXPECT_EQ(log.phys->offset, 71);
  EXPECT_EQ(check_db(log.db), "");
  // Free it again; 20 splits the hole, leaving 18 bytes at O + 22.
  ASSERT_EQ(idelrec(log.db, log.phys), 1);
  Rec d = sized("D", 20);
  ASSERT_EQ(iaddrec(log.db, log.phys, d.get()), 1);
  EXPECT_EQ(log.phys->offset, 71);
  auto s = slots(log.rig, "LOG.DB", 71);
  EXPECT_EQ(s[0], (std::pair<int, int>{71, 20}));
  EXPECT_EQ(s[1], (std::pair<int, int>{71 + 22, -18}));
  EXPECT_EQ(check_db(log.db), "");
}

TEST(IsamFreeSpace, OnlyTheLastSizeKeyIsTried) {
  Rig rig;
  const char* specs[] = {"A", nullptr};
  isam_db* db = icreate_db("h", 0, specs);
  isam_index* phys = ihandle(db, iphysical);
  Rec big({std::string(255, 'b')}), k1({"k1"}), small({"s"}), k2({"k2"});
  for (Rec* r : {&big, &k1, &small, &k2}) ASSERT_EQ(iaddrec(db, nullptr, r->get()), 1);
  ASSERT_EQ(ifindhead(db, phys), 1);
  ASSERT_EQ(idelrec(db, phys), 1);  // the 256-byte slot
  ASSERT_EQ(ifindnext(db, phys), 1);
  ASSERT_EQ(idelrec(db, phys), 1);  // the 2-byte slot
  uint32_t size = db->data_size;
  Rec hundred({std::string(99, 'h')});
  ASSERT_EQ(iaddrec(db, phys, hundred.get()), 1);
  EXPECT_EQ(uint32_t(phys->offset), size);  // appended, although the big hole would fit
  EXPECT_EQ(check_db(db), "");
  iclose_db(db);
}

TEST(IsamFreeSpace, AdjacentHolesMergeWithinTheLimit) {
  Rig rig;
  const char* specs[] = {"A", nullptr};
  isam_db* db = icreate_db("m", 0, specs);
  isam_index* phys = ihandle(db, iphysical);
  Rec a({std::string(9, 'a')}), b({std::string(9, 'b')}), c({"c"});
  for (Rec* r : {&a, &b, &c}) ASSERT_EQ(iaddrec(db, nullptr, r->get()), 1);
  ASSERT_EQ(ifindhead(db, phys), 1);
  ASSERT_EQ(idelrec(db, phys), 1);
  ASSERT_EQ(idelrec(db, phys), 1);
  EXPECT_EQ(slots(rig, "M.DB", 6)[0], (std::pair<int, int>{6, -22}));
  EXPECT_EQ(check_db(db), "");
  iclose_db(db);

  db = icreate_db("n", 0, specs);
  phys = ihandle(db, iphysical);
  Rec x({std::string(19999, 'x')}), y({std::string(19999, 'y')});
  for (Rec* r : {&x, &y, &c}) ASSERT_EQ(iaddrec(db, nullptr, r->get()), 1);
  ASSERT_EQ(ifindhead(db, phys), 1);
  ASSERT_EQ(idelrec(db, phys), 1);
  ASSERT_EQ(idelrec(db, phys), 1);
  auto s = slots(rig, "N.DB", 6);
  EXPECT_EQ(s[0], (std::pair<int, int>{6, -20000}));
  EXPECT_EQ(s[1], (std::pair<int, int>{6 + 20002, -20000}));
  EXPECT_EQ(check_db(db), "");
  iclose_db(db);
}

TEST(IsamFreeSpace, StaleHoleKeysAreNotTrusted) {
  Log log;
  ASSERT_EQ(log.add("W1AW"), 1);
  ASSERT_EQ(log.add("K1ABC"), 1);
  // Keys that claim the live first record is a 20-byte hole, as a crash could leave them.
  uint8_t s[3], o[5];
  I_size_key(20, s);
  I_offset_key(71, o);
  I_db_object = log.db;
  ASSERT_EQ(cbt::cbinsert(log.db->hole_tree, s, 3, 71, 1), 1);
  ASSERT_EQ(cbt::cbinsert(log.db->hole_tree, o, 5, 20, 0), 1);
  ASSERT_EQ(log.add("G3X"), 1);
  EXPECT_EQ(walk(log.db, log.phys, 2), (std::vector<std::string>{"W1AW", "K1ABC", "G3X"}));
  EXPECT_EQ(check_db(log.db), "");  // the stale keys are gone
  // The same keys next to a freed slot are not merged into.
  ASSERT_EQ(cbt::cbinsert(log.db->hole_tree, s, 3, 71, 1), 1);
  ASSERT_EQ(cbt::cbinsert(log.db->hole_tree, o, 5, 20, 0), 1);
  const char* k[] = {"K1ABC", nullptr};
  ASSERT_EQ(ifindkey(log.db, log.call, k), 2);
  ASSERT_EQ(idelrec(log.db, log.call), 1);
  EXPECT_EQ(check_db(log.db), "");
  EXPECT_EQ(walk(log.db, log.phys, 2), (std::vector<std::string>{"W1AW", "G3X"}));
}
