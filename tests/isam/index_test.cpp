// Indexes: descriptors and their parsing, key building, the comparison of every key class,
// index numbering, unique indexes, and a failed definition that leaves nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/isam/rig.h"

using namespace isam;
using isam_test::Rec;
using isam_test::Rig;

namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += char(c);
  return s;
}

template <class T>
std::string num(int cls, T v) {
  std::string s(1, char(cls));
  s.append(reinterpret_cast<const char*>(&v), sizeof v);
  return s;
}

}  // namespace

TEST(IsamIndex, DescriptorsSlicesAndKeys) {
  Rig rig;
  const char* specs[] = {"NAME", "COUNT,I", "DATA,B:16", nullptr};
  isam_db* db = icreate_db("t", 0, specs);
  ASSERT_NE(db, nullptr);
  const char* by_count[] = {"COUNT,I", nullptr};
  const char* by_name[] = {"name", nullptr};
  const char* sliced[] = {"NAME:1,1", nullptr};
  const char* by_data[] = {"data,b:16", nullptr};
  const char* zero[] = {"NAME:0", nullptr};
  ASSERT_EQ(imkindex(db, "COUNT", by_count), 1);
  ASSERT_EQ(imkindex(db, "NAME", by_name), 1);
  ASSERT_EQ(imkindex(db, "SLICE", sliced), 1);
  ASSERT_EQ(imkindex(db, "DATA", by_data), 1);  // a B field whose spec holds ':'
  ASSERT_EQ(imkindex(db, "ZERO", zero), 1);     // length 0 is no slice
  const char* bad1[] = {"NOPE", nullptr};
  const char* bad2[] = {"COUNT,I:2", nullptr};  // slices are for strings only
  const char* bad3[] = {"NAME:x", nullptr};
  for (auto* bad : {bad1, bad2, bad3}) {
    EXPECT_EQ(imkindex(db, "BAD", bad), -1) << bad[0];
    EXPECT_EQ(isam_errno, 18) << bad[0];
  }
  EXPECT_EQ(imkindex(db, "name", by_name), -1);
  EXPECT_EQ(isam_errno, 17);

  int16_t count = 7;
  char data[16] = "0123456789abcde";
  char cnt[2];
  std::memcpy(cnt, &count, 2);
  const char* rec[] = {"AB", cnt, data, nullptr};
  uint8_t buf[64];
  isam_index* name = ihandle(db, "NAME");
  isam_index* slice = ihandle(db, "slice");
  ASSERT_EQ(name->number, 2);
  EXPECT_EQ(I_mkkey(name, rec, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), bytes({2, 'A', 'B', 0}));
  EXPECT_EQ(I_mkkey(slice, rec, buf, sizeof buf), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), bytes({3, 'B', 0}));
  EXPECT_EQ(I_mkkey(name, rec, buf, 3), -1);
  EXPECT_EQ(isam_errno, 11);
  const char* far[] = {"A", cnt, data, nullptr};  // slice start past the end: just the NUL
  EXPECT_EQ(I_mkkey(slice, far, buf, sizeof buf), 2);

  char** desc = igetdesc(db, slice);
  EXPECT_STREQ(desc[0], "NAME:1,1");
  EXPECT_EQ(desc[1], nullptr);
  EXPECT_STREQ(igetdesc(db, ihandle(db, "ZERO"))[0], "NAME");
  EXPECT_EQ(igetdesc_fldstart(db, slice, 0), 1);
  EXPECT_EQ(igetdesc_fldlen(db, slice, 0), 1);
  EXPECT_EQ(igetdesc_fldnbr(db, ihandle(db, "DATA"), 0), 2);
  EXPECT_EQ(igetdesc_fldnbr(db, slice, 1), -1);
  EXPECT_EQ(isam_errno, 25);
  EXPECT_EQ(igetdesc_count(db, ihandle(db, iphysical)), 3);
  EXPECT_EQ(igetdesc(db, reinterpret_cast<isam_index*>(buf)), nullptr);
  EXPECT_EQ(isam_errno, 2);
  // Newest first.
  char** names = igetindexnames(db);
  std::vector<std::string> list;
  for (char** p = names; *p; ++p) list.push_back(*p);
  EXPECT_EQ(list, (std::vector<std::string>{"ZERO", "DATA", "SLICE", "NAME", "COUNT",
                                            "Physical Index"}));
  ASSERT_EQ(iaddrec(db, nullptr, rec), 1);
  ASSERT_EQ(iclose_db(db), 1);

  // Every descriptor opens again (one rule for ':' at definition and at open).
  db = iopen_db("t");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isam_errno, 0);
  EXPECT_EQ(db->index_count, 6);
  EXPECT_EQ(check_db(db), "");
  names = igetindexnames(db);
  list.clear();
  for (char** p = names; *p; ++p) list.push_back(*p);
  EXPECT_EQ(list, (std::vector<std::string>{"ZERO", "SLICE", "Physical Index", "NAME", "DATA",
                                            "COUNT"}));
  EXPECT_EQ(ihandle(db, "nothing"), nullptr);
  EXPECT_EQ(isam_errno, 8);
  // Numbers are handed out again from 1 after a rebuild.
  ASSERT_EQ(inew_index_file(db, 0, 1), 1);
  EXPECT_EQ(db->index_count, 1);
  ASSERT_EQ(imkindex(db, "SECOND", by_name), 1);
  EXPECT_EQ(ihandle(db, "SECOND")->number, 1);
  iclose_db(db);
}

TEST(IsamIndex, CompareOrdersEveryKeyClass) {
  Rig rig;
  const char* specs[] = {"S", "C,C", "I,I", "U,U", "L,L", "F,F", "D,D", "B,B3", nullptr};
  isam_db* db = icreate_db("c", 0, specs);
  ASSERT_NE(db, nullptr);
  const char* names[] = {"S", "C,C", "I,I", "U,U", "L,L", "F,F", "D,D", "B,B3"};
  for (int i = 0; i < 8; ++i) {
    const char* one[] = {names[i], nullptr};
    ASSERT_EQ(imkindex(db, names[i], one), 1);
  }
  const char* two[] = {"S", "I,I", nullptr};
  ASSERT_EQ(imkindex(db, "TWO", two), 1);  // number 9
  I_db_object = db;
  double nan = std::nan("");
  struct Case {
    std::string a, b;
    int want;
  } cases[] = {
      {bytes({0}), bytes({1}), -1},
      {bytes({1}), bytes({1, 'A', 0}), -1},  // a bare class byte is the least of its class
      {bytes({1}), bytes({1}), 0},
      {bytes({0xFF}), bytes({0xFE, 0, 0, 0, 1}), 1},
      {bytes({0, 'a', 'b', 0, 'X', 0}), bytes({0, 'A', 'B', 0}), 0},  // names only, no case
      {bytes({0, 'A', 0}), bytes({0, 'B', 0}), -1},
      {bytes({0xFF, 0x01, 0x00}), bytes({0xFF, 0x00, 0x02}), -1},  // 0100h, 0002h read LE
      {bytes({0xFE, 0, 0, 0, 0x80}), bytes({0xFE, 0, 0, 0, 0x01}), -1},  // signed, reversed
      {bytes({1, 'a', 'b', 0}), bytes({1, 'A', 'B', 0}), 0},
      {bytes({1, 'A', 0}), bytes({1, 'A', 'B', 0}), -1},
      {bytes({1, '[', 0}), bytes({1, 'a', 0}), 1},  // folding a-z only: 'a' is 'A' < '['
      {bytes({2, 'a', 0}), bytes({2, 'B', 0}), 1},
      {bytes({2, 'A', 0}), bytes({2, 'a', 0}), -1},
      {num(3, int16_t(-1)), num(3, int16_t(1)), -1},
      {num(4, uint16_t(0xFFFF)), num(4, uint16_t(1)), 1},
      {num(5, int32_t(-70000)), num(5, int32_t(3)), -1},
      {num(6, 1.5f), num(6, -2.0f), 1},
      {num(7, nan), num(7, 1e300), 1},
      {num(7, nan), num(7, nan), 0},
      {num(7, -0.0), num(7, 0.0), 0},
      {bytes({8, 1, 2, 3}), bytes({8, 1, 2, 4}), -1},
      {bytes({8, 0xFF, 0, 0}), bytes({8, 1, 0, 0}), 1},
      {bytes({9, 'A', 0}), bytes({9, 'A', 0, 5, 0}), -1},  // a search prefix sorts first
      {bytes({9, 'B', 0}), bytes({9, 'A', 0, 5, 0}), 1},
      {bytes({9, 'A', 0, 5, 0}), bytes({9, 'a', 0, 5, 0}), 0},
      {bytes({9, 'A', 0, 4, 0}), bytes({9, 'a', 0, 5, 0}), -1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(I_compare(c.a.data(), int16_t(c.a.size()), c.b.data(), int16_t(c.b.size())), c.want)
        << isam_test::hex(reinterpret_cast<const uint8_t*>(c.a.data()), c.a.size()) << " vs"
        << isam_test::hex(reinterpret_cast<const uint8_t*>(c.b.data()), c.b.size());
    EXPECT_EQ(I_compare(c.b.data(), int16_t(c.b.size()), c.a.data(), int16_t(c.a.size())), -c.want);
  }
  // Hole keys as they are written: lengths 0100h and 0002h sort as 0001h and 0200h.
  uint8_t k1[3], k2[3];
  I_size_key(0x100, k1);
  I_size_key(0x002, k2);
  EXPECT_EQ(I_compare(k1, 3, k2, 3), -1);
  iclose_db(db);
}

TEST(IsamIndex, UniqueAndFailedDefinitionLeavesNothing) {
  Rig rig;
  const char* specs[] = {"NAME", "CITY", nullptr};
  isam_db* db = icreate_db("u", 0, specs);
  const char* by_name[] = {"NAME", nullptr};
  const char* by_city[] = {"CITY", nullptr};
  ASSERT_EQ(imkindex(db, "NAME,U", by_name), 1);
  ASSERT_EQ(imkindex(db, "MUSIC", by_name), 1);
  EXPECT_TRUE(ihandle(db, "name,u")->unique);
  EXPECT_FALSE(ihandle(db, "MUSIC")->unique);
  Rec a({"ann", "paris"}), b({"bob", "paris"}), a2({"ANN", "rome"});
  ASSERT_EQ(iaddrec(db, nullptr, a.get()), 1);
  ASSERT_EQ(iaddrec(db, nullptr, b.get()), 1);
  EXPECT_EQ(iaddrec(db, nullptr, a2.get()), -1);  // same name without regard to case
  EXPECT_EQ(isam_errno, 9);
  EXPECT_EQ(cbt::cberrcode, 17);
  EXPECT_EQ(check_db(db), "");  // the refused record left no key and its slot is a hole
  // A unique index over duplicate values cannot be filled: neither its descriptor nor its
  // keys stay, and the next index gets the number without sharing keys.
  ASSERT_EQ(imkindex(db, "CITY,U", by_city), -1);
  EXPECT_EQ(ihandle(db, "CITY,U"), nullptr);
  EXPECT_EQ(check_db(db), "");
  ASSERT_EQ(imkindex(db, "CITY", by_city), 1);
  EXPECT_EQ(ihandle(db, "CITY")->number, 3);
  EXPECT_EQ(check_db(db), "");
  iclose_db(db);
  db = iopen_db("u");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isam_errno, 0);
  EXPECT_EQ(db->index_count, 4);
  EXPECT_EQ(check_db(db), "");
  EXPECT_EQ(isam_test::walk(db, ihandle(db, "CITY"), 1), (std::vector<std::string>{"paris", "paris"}));
  iclose_db(db);
}
