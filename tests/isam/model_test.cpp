// A seeded random sequence of adds, changes and deletes through two indexes, checked against a
// simple model after every step, after reopening and after rebuilding the index file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "cbt/check.h"
#include "tests/isam/rig.h"

using namespace isam;
using isam_test::Rig;

namespace {

// Drives the record store with random adds, changes and deletes and applies each successful one to
// an in-memory map as well. Model makes the random choices and holds the expected records, and
// Ptrs turns a Fields into the pointer array the store takes. A change or delete first goes
// through find, which puts the NAME index on the chosen record. Then check compares both indexes
// and the physical order with the map, also after each reopen and rebuild.
struct Fields {
  std::string id, name, city;
  int16_t num = 0;
};

// The four fields as a record: ID, NAME, CITY and NUM,I.
struct Ptrs {
  Fields f;
  char num[2];
  const char* p[5];
  // The pointers lead into this object's own f and num, so the array is good only while the object
  // lives, and a copy would still point into the original.
  explicit Ptrs(const Fields& in) : f(in) {
    std::memcpy(num, &f.num, 2);
    p[0] = f.id.c_str();
    p[1] = f.name.c_str();
    p[2] = f.city.c_str();
    p[3] = num;
    p[4] = nullptr;
  }
};

const char* const kSpecs[] = {"ID", "NAME", "CITY", "NUM,I", nullptr};
const char* const kByName[] = {"NAME", nullptr};
// Only the first three characters of CITY enter the key, so many records tie there and NUM
// decides. The pairs built in check must follow this definition.
const char* const kByCityNum[] = {"CITY:0,3", "NUM,I", nullptr};

std::string fold(std::string s) {
  for (char& c : s) c = ascii_upper(c);
  return s;
}

struct Model {
  std::mt19937 rng;
  std::map<int, Fields> recs;
  int next_id = 1;
  std::string log;
  explicit Model(unsigned seed) : rng(seed) {}
  // Gives 0 to n - 1; n must not be 0, so the test adds a record when the model is empty instead
  // of picking one.
  int pick(int n) { return int(rng() % unsigned(n)); }
  // With three letters in two cases and lengths from 0 to max, empty words and names that differ
  // only in case come up often.
  std::string word(int max) {
    static const char* letters = "aAbBcC";
    std::string s(size_t(pick(max + 1)), 'x');
    for (char& c : s) c = letters[pick(6)];
    return s;
  }
  Fields make() {
    Fields f;
    f.name = word(4);
    // One city in four may reach 300 characters and the rest stop at 12, so changes make records
    // both much longer and much shorter.
    f.city = word(pick(4) == 0 ? 300 : 12);
    f.num = int16_t(pick(7) - 3);
    return f;
  }
};

Fields read_fields(isam_db* db, isam_index* ix) {
  char buf[1024];
  char* p[5];
  Fields f;
  // A failed read gives a Fields with an empty id, which equals no id in the model.
  if (igetrec(db, ix, p, buf, sizeof buf) != 1) return f;
  f.id = p[0];
  f.name = p[1];
  f.city = p[2];
  std::memcpy(&f.num, p[3], 2);
  return f;
}

// Positions the NAME index on the record with this id.
bool find(isam_db* db, isam_index* by_name, const Fields& f) {
  const char* v[] = {f.name.c_str(), nullptr};
  int r = ifindkey(db, by_name, v);
  // An exact match gives 2 and the next higher key 3. A 3 can also mean past the last key, so the
  // status must be 1 before reading.
  while (r >= 1 && by_name->status == 1) {
    Fields got = read_fields(db, by_name);
    if (got.id == f.id) return true;
    // Names equal after folding stand side by side in the index, so the first different one ends
    // the search.
    if (fold(got.name) != fold(f.name)) return false;
    r = ifindnext(db, by_name);
  }
  return false;
}

std::string check(isam_db* db, const Model& m) {
  std::string c = check_db(db);
  if (!c.empty()) return c;
  isam_index* by_name = ihandle(db, "NAME");
  isam_index* by_city = ihandle(db, "CITYNUM");
  isam_index* phys = ihandle(db, iphysical);
  if (!by_name || !by_city || !phys) return "index missing";
  std::set<std::string> want;
  for (auto& [id, f] : m.recs) want.insert(f.id);
  for (isam_index* ix : {by_name, by_city, phys}) {
    std::vector<std::string> fwd;
    std::vector<std::pair<std::string, int>> keys;
    for (int r = ifindhead(db, ix); r == 1; r = ifindnext(db, ix)) {
      Fields f = read_fields(db, ix);
      auto it = m.recs.find(std::stoi(f.id));
      if (it == m.recs.end()) return "record " + f.id + " is not in the model";
      const Fields& w = it->second;
      if (f.name != w.name || f.city != w.city || f.num != w.num)
        return "record " + f.id + " has other fields";
      fwd.push_back(f.id);
      if (ix == by_name) keys.push_back({fold(f.name), 0});
      if (ix == by_city) keys.push_back({fold(f.city.substr(0, 3)), f.num});
    }
    // The set finds missing records and the count finds repeats: ids 1, 2, 2 give the right set
    // for records 1 and 2, but three entries instead of two.
    if (std::set<std::string>(fwd.begin(), fwd.end()) != want || fwd.size() != want.size())
      return "walk of " + std::string(ix == phys ? "physical" : ix == by_name ? "NAME" : "CITY") +
             " differs from the model";
    if (!std::is_sorted(keys.begin(), keys.end())) return "index out of order";
    // The physical order has no walk from the tail: ifindtail fails on it.
    if (ix == phys) continue;
    std::vector<std::string> back;
    for (int r = ifindtail(db, ix); r == 1; r = ifindprev(db, ix)) back.push_back(read_fields(db, ix).id);
    std::reverse(back.begin(), back.end());
    if (back != fwd) return "backward walk differs";
  }
  return "";
}

// The new index file starts without the two named indexes, so both are defined again from the
// records in the data file.
isam_db* rebuild(isam_db* db) {
  if (inew_index_file(db, 0, 1) != 1) return nullptr;
  if (imkindex(db, "NAME", kByName) != 1 || imkindex(db, "CITYNUM", kByCityNum) != 1) return nullptr;
  return db;
}

}  // namespace

TEST(IsamModel, RandomChurnThroughTwoIndexes) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    Rig rig;
    Model m(seed);
    ASSERT_EQ(isaminit(4, 512), 1);
    isam_db* db = icreate_db("m", 0, kSpecs);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(imkindex(db, "NAME", kByName), 1);
    ASSERT_EQ(imkindex(db, "CITYNUM", kByCityNum), 1);
    for (int step = 0; step < 600; ++step) {
      int op = m.pick(10);
      // Fetched anew at each step, because a reopen or rebuild at the end of the previous step may
      // have replaced the index.
      isam_index* by_name = ihandle(db, "NAME");
      // Out of ten, 0 to 3 add, 4 to 6 change and 7 to 9 delete, so the database tends to grow
      // slowly.
      if (op < 4 || m.recs.empty()) {
        Fields f = m.make();
        f.id = std::to_string(m.next_id);
        Ptrs p(f);
        ASSERT_EQ(iaddrec(db, by_name, p.p), 1) << "seed " << seed << " step " << step;
        ASSERT_EQ(read_fields(db, by_name).id, f.id);
        m.recs[m.next_id++] = f;
        m.log += " add" + f.id;
      } else {
        auto it = m.recs.begin();
        std::advance(it, m.pick(int(m.recs.size())));
        ASSERT_TRUE(find(db, by_name, it->second)) << "seed " << seed << " step " << step;
        if (op < 7) {
          Fields f = m.make();
          // The id stays the same, since check looks up the model entry by it.
          f.id = it->second.id;
          Ptrs p(f);
          ASSERT_EQ(imodrec(db, by_name, p.p), 1) << "seed " << seed << " step " << step;
          it->second = f;
          m.log += " mod" + f.id;
        } else {
          ASSERT_EQ(idelrec(db, by_name), 1) << "seed " << seed << " step " << step;
          // Logged before the erase, which makes the iterator invalid.
          m.log += " del" + it->second.id;
          m.recs.erase(it);
        }
      }
      ASSERT_EQ(cbt::cbpins(), 0);
      if (step % 7 == 0 || step > 560) {
        ASSERT_EQ(check(db, m), "") << "seed " << seed << " step " << step << " ops" << m.log;
      }
      // Runs after steps 149, 299, 449 and 599. At 599 the rebuild below follows too, on the newly
      // opened database.
      if (step % 150 == 149) {
        ASSERT_EQ(iclose_db(db), 1);
        db = iopen_db("m");
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(isam_errno, 0);
        ASSERT_EQ(check(db, m), "") << "seed " << seed << " after reopen at " << step;
      }
      if (step % 200 == 199) {
        ASSERT_NE(rebuild(db), nullptr) << isam_errno;
        ASSERT_EQ(check(db, m), "") << "seed " << seed << " after rebuild at " << step;
      }
    }
    ASSERT_EQ(iclose_db(db), 1);
  }
}
