// Failing disks and crashes: every call fails cleanly with an error code, and the files are
// then either sound or refused at the next open; a rebuild of the index file then restores
// every record whose operation had finished.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "cbt/blockio.h"
#include "cbt/check.h"
#include "cbt/node.h"
#include "tests/isam/rig.h"

using namespace isam;
using cbt::IoOp;
using isam_test::Rec;
using isam_test::Rig;

namespace {

const char* const kSpecs[] = {"NAME", "CITY", nullptr};
const char* const kByName[] = {"NAME", nullptr};
const char* const kByCity[] = {"CITY", nullptr};

struct Op {
  char kind;  // a add, m change, d delete
  std::string name, city;
};

using State = std::map<std::string, std::string>;  // name -> city

// A fixed script over a base of 20 records: adds, changes that grow and shrink, deletes.
std::vector<Op> script() {
  std::mt19937 rng(7);
  std::vector<Op> ops;
  State s;
  for (int i = 0; i < 20; ++i) s["N" + std::to_string(i)] = std::string(size_t(rng() % 30), 'c');
  int next = 20;
  for (int i = 0; i < 40; ++i) {
    int k = int(rng() % 3);
    auto it = s.begin();
    std::advance(it, rng() % s.size());
    if (k == 0) {
      Op op{'a', "N" + std::to_string(next++), std::string(size_t(rng() % 40), 'a')};
      s[op.name] = op.city;
      ops.push_back(op);
    } else if (k == 1) {
      Op op{'m', it->first, std::string(size_t(rng() % 60), 'm')};
      it->second = op.city;
      ops.push_back(op);
    } else {
      ops.push_back({'d', it->first, ""});
      s.erase(it);
    }
  }
  return ops;
}

State base_state() {
  std::mt19937 rng(7);
  State s;
  for (int i = 0; i < 20; ++i) s["N" + std::to_string(i)] = std::string(size_t(rng() % 30), 'c');
  return s;
}

void apply_op(State& s, const Op& op) {
  if (op.kind == 'd') s.erase(op.name);
  else s[op.name] = op.city;
}

void make_base(Rig&) {
  isam_db* db = icreate_db("c", 0, kSpecs);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(imkindex(db, "NAME", kByName), 1);
  ASSERT_EQ(imkindex(db, "CITY", kByCity), 1);
  for (auto& [n, c] : base_state()) {
    Rec r({n, c});
    ASSERT_EQ(iaddrec(db, nullptr, r.get()), 1);
  }
  ASSERT_EQ(iclose_db(db), 1);
  isamexit();
}

int run_op(isam_db* db, const Op& op) {
  isam_index* by_name = ihandle(db, "NAME");
  if (by_name == nullptr) return -1;
  Rec r({op.name, op.city});
  if (op.kind == 'a') return iaddrec(db, by_name, r.get());
  const char* v[] = {op.name.c_str(), nullptr};
  int f = ifindkey(db, by_name, v);
  if (f != 2) return -1;
  return op.kind == 'm' ? imodrec(db, by_name, r.get()) : idelrec(db, by_name);
}

// Opens (rebuilding the index file when it is refused, or always) and reads every record.
std::string reopen_and_read(std::multimap<std::string, std::string>& out, bool* rebuilt,
                            bool force_rebuild = false) {
  isam_db* db = iopen_db("c");
  if (db == nullptr) return "open failed: " + std::to_string(isam_errno);
  *rebuilt = false;
  if (isam_errno == 12 || (force_rebuild && isam_errno == 0)) {
    *rebuilt = true;
    if (inew_index_file(db, 0, 1) != 1 || imkindex(db, "NAME", kByName) != 1 ||
        imkindex(db, "CITY", kByCity) != 1)
      return "rebuild failed: " + std::to_string(isam_errno);
  } else if (isam_errno != 0) {
    return "open gave " + std::to_string(isam_errno);
  }
  std::string c = check_db(db);
  if (!c.empty()) return c;
  isam_index* phys = ihandle(db, iphysical);
  for (int r = ifindhead(db, phys); r == 1; r = ifindnext(db, phys)) {
    auto rec = isam_test::read(db, phys);
    out.emplace(rec.at(0), rec.at(1));
  }
  iclose_db(db);
  return "";
}

// Every record but the one of the operation in flight is exactly as before or after it (they
// agree); that one is there at most once, in either form.
std::string compare(const std::multimap<std::string, std::string>& got, const State& before,
                    const State& after, const std::string& in_flight) {
  for (auto& [n, c] : after) {
    if (n == in_flight) continue;
    if (got.count(n) != 1 || got.find(n)->second != c)
      return "record " + n + " lost or changed: " + std::to_string(got.count(n)) + " copies, '" +
             (got.count(n) ? got.find(n)->second : "") + "' for '" + c + "' (in flight: " +
             in_flight + ")";
  }
  for (auto& [n, c] : got) {
    if (n == in_flight) {
      bool ok = (before.count(n) && before.at(n) == c) || (after.count(n) && after.at(n) == c);
      if (!ok || got.count(n) > 1)
        return "record " + n + " in neither form: '" + c + "' before '" +
               (before.count(n) ? before.at(n) : "-") + "' after '" +
               (after.count(n) ? after.at(n) : "-") + "'";
    } else if (!after.count(n)) {
      return "record " + n + " came back";
    }
  }
  return "";
}

}  // namespace

TEST(IsamCrash, SnapshotAfterEveryWriteRestoresFinishedRecords) {
  std::vector<Op> ops = script();
  struct Snap {
    size_t op;
    std::vector<uint8_t> db, idx;
    bool moving;
    std::vector<uint8_t> note;
  };
  std::vector<Snap> snaps;
  {
    Rig rig;
    make_base(rig);
    ASSERT_EQ(isaminit(4, 512), 1);
    isam_db* db = iopen_db("c");
    ASSERT_NE(db, nullptr);
    size_t current = 0;
    cbt::set_io_hook([&](IoOp op, pc::dos::Handle, bool after) {
      if (after && op == IoOp::kWrite) {
        bool moving = std::filesystem::exists(rig.host("C.DB$"));
        snaps.push_back({current, rig.bytes("C.DB"), rig.bytes("C.IDX"), moving,
                         moving ? rig.bytes("C.DB$") : std::vector<uint8_t>{}});
      }
      return true;
    });
    for (current = 0; current < ops.size(); ++current) ASSERT_EQ(run_op(db, ops[current]), 1) << current;
    cbt::set_io_hook(nullptr);
    iclose_db(db);
  }
  ASSERT_GT(snaps.size(), 50u);
  int rebuilt_count = 0;
  for (size_t i = 0; i < snaps.size(); ++i) {
    Rig rig;
    rig.write_bytes("C.DB", snaps[i].db);
    rig.write_bytes("C.IDX", snaps[i].idx);
    if (snaps[i].moving) rig.write_bytes("C.DB$", snaps[i].note);
    State before = base_state();
    for (size_t j = 0; j < snaps[i].op; ++j) apply_op(before, ops[j]);
    State after = before;
    apply_op(after, ops[snaps[i].op]);
    std::multimap<std::string, std::string> got;
    bool rebuilt = false;
    ASSERT_EQ(reopen_and_read(got, &rebuilt), "") << "snapshot " << i << " op " << snaps[i].op;
    rebuilt_count += rebuilt;
    EXPECT_EQ(compare(got, before, after, ops[snaps[i].op].name), "")
        << "snapshot " << i << " op " << snaps[i].op << " " << ops[snaps[i].op].kind;
  }
  EXPECT_GT(rebuilt_count, 0);
}

TEST(IsamCrash, IndexFileIsMarkedBeforeEveryFirstDataWrite) {
  Rig rig;
  make_base(rig);
  isam_db* db = iopen_db("c");
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(isam_errno, 0);
  auto marked = [&] {
    std::vector<uint8_t> b = rig.bytes("C.IDX");
    return b.size() >= 26 &&
           uint16_t(~cbt::rd16(b.data() + 24)) == cbt::B_calc_parity(b.data(), 12);
  };
  // An add, a change and a delete, each the first change after an open or a flush.
  const Op ops[] = {{'a', "NEW", "X"}, {'m', "N3", std::string(50, 'g')}, {'d', "N5", ""}};
  for (const Op& op : ops) {
    EXPECT_FALSE(marked()) << op.kind;
    bool seen_write = false, idx_committed = false, was_marked = false;
    cbt::set_io_hook([&](IoOp io, pc::dos::Handle h, bool after) {
      if (after && io == IoOp::kCommit && h != db->data_handle) idx_committed = true;
      if (!after && io == IoOp::kWrite && h == db->data_handle && !seen_write) {
        seen_write = true;
        was_marked = marked() && idx_committed;
      }
      return true;
    });
    ASSERT_EQ(run_op(db, op), 1) << op.kind;
    cbt::set_io_hook(nullptr);
    EXPECT_TRUE(seen_write) << op.kind;
    EXPECT_TRUE(was_marked) << op.kind << ": a data write came before the index file's mark";
    EXPECT_TRUE(marked()) << op.kind;
    ASSERT_EQ(iflush_db(db), 1);
  }
  ASSERT_EQ(iclose_db(db), 1);
  EXPECT_FALSE(marked());
}

TEST(IsamCrash, IndexFileIsMarkedAgainAfterAFailedIndexDefinition) {
  Rig rig;
  make_base(rig);
  isam_db* db = iopen_db("c");
  ASSERT_NE(db, nullptr);
  // A second N1 makes a unique index over the names fail; its handle's close flushes the file.
  ASSERT_EQ(run_op(db, {'a', "N1", "again"}), 1);
  EXPECT_EQ(imkindex(db, "ONCE,U", kByName), -1);
  bool seen_write = false, was_marked = false;
  cbt::set_io_hook([&](IoOp io, pc::dos::Handle h, bool after) {
    if (!after && io == IoOp::kWrite && h == db->data_handle && !seen_write) {
      seen_write = true;
      std::vector<uint8_t> b = rig.bytes("C.IDX");
      was_marked = uint16_t(~cbt::rd16(b.data() + 24)) == cbt::B_calc_parity(b.data(), 12);
    }
    return true;
  });
  ASSERT_EQ(run_op(db, {'a', "LATE", "X"}), 1);
  cbt::set_io_hook(nullptr);
  EXPECT_TRUE(seen_write);
  EXPECT_TRUE(was_marked) << "a record was written while the index file looked clean";
  ASSERT_EQ(iclose_db(db), 1);
}

TEST(IsamCrash, FaultSweep) {
  std::vector<Op> ops = script();
  for (IoOp which : {IoOp::kRead, IoOp::kWrite, IoOp::kSeek, IoOp::kCommit}) {
    for (int k = 1; k < 2000; k += 7) {
      Rig rig;
      make_base(rig);
      ASSERT_EQ(isaminit(4, 512), 1);
      int n = 0;
      bool hit = false;
      cbt::set_io_hook([&](IoOp op, pc::dos::Handle, bool after) {
        if (after || op != which || hit) return true;
        if (++n == k) hit = true;
        return !hit;
      });
      State done = base_state(), maybe;
      std::string in_flight;
      bool failed = false;
      isam_db* db = iopen_db("c");
      if (db != nullptr) {
        for (size_t j = 0; j < ops.size(); ++j) {
          bool was = hit;
          int r = run_op(db, ops[j]);
          EXPECT_TRUE(r == 1 || (r == -1 && isam_errno != 0))
              << "op " << int(which) << " k " << k << " step " << j << " r " << r;
          EXPECT_EQ(cbt::cbpins(), 0) << "k " << k << " step " << j;
          if (hit && !was) {
            maybe = done;
            apply_op(maybe, ops[j]);
            failed = r != 1;
            if (failed) in_flight = ops[j].name;
            else done = maybe;
            break;  // the disk failed: what follows is the next run's business
          }
          apply_op(done, ops[j]);
        }
        iclose_db(db);
      }
      isamexit();
      cbt::set_io_hook(nullptr);
      cbt::cbreset();
      isamreset();
      if (!hit) break;
      std::multimap<std::string, std::string> got;
      bool rebuilt = false;
      // A call that failed may leave the index file out of step; a rebuild restores it.
      ASSERT_EQ(reopen_and_read(got, &rebuilt, failed), "") << "op " << int(which) << " k " << k;
      EXPECT_EQ(compare(got, done, failed ? maybe : done, in_flight), "") << "op " << int(which) << " k " << k;
      isamexit();
    }
  }
}

// A crash at any write of a change that grows a record (into a hole and at the end of the file),
// one that shrinks it, and a delete: after the index file is rebuilt every record is there
// exactly once, the one in flight in its old or its new form (or, deleted, gone).
TEST(IsamCrash, CrashAtAnyWriteOfAChangeKeepsEachRecordOnce) {
  // The longest and the shortest of the one-digit names: the short one grows into the hole
  // the long one leaves.
  std::string longest = "N0", shortest = "N0";
  for (auto& [n, c] : base_state()) {
    if (n.size() != 2) continue;
    if (c.size() > base_state()[longest].size()) longest = n;
    if (c.size() < base_state()[shortest].size()) shortest = n;
  }
  ASSERT_GT(base_state()[longest].size(), base_state()[shortest].size() + 2);
  const std::vector<Op> ops = {
      {'d', longest, ""},
      {'m', shortest, std::string(base_state()[longest].size(), 'g')},  // grows into the hole
      {'m', "N14", std::string(200, 'G')},  // grows at the end of the file
      {'m', "N15", "s"},                    // shrinks in place
      {'d', "N11", ""},
  };
  const char* const files[] = {"C.DB", "C.IDX", "C.DB$"};
  struct Snap {
    size_t op;
    std::map<std::string, std::vector<uint8_t>> files;  // only those that exist
  };
  std::vector<Snap> snaps;
  std::vector<size_t> writes(ops.size(), 0);
  {
    Rig rig;
    make_base(rig);
    ASSERT_EQ(isaminit(4, 512), 1);
    isam_db* db = iopen_db("c");
    ASSERT_NE(db, nullptr);
    size_t current = 0;
    // Before a write is a crash at it; after it, a crash right behind it.
    cbt::set_io_hook([&](IoOp op, pc::dos::Handle, bool) {
      if (op != IoOp::kWrite) return true;
      Snap s{current, {}};
      for (const char* f : files)
        if (std::filesystem::exists(rig.host(f))) s.files[f] = rig.bytes(f);
      snaps.push_back(std::move(s));
      ++writes[current];
      return true;
    });
    for (current = 0; current < ops.size(); ++current) ASSERT_EQ(run_op(db, ops[current]), 1) << current;
    cbt::set_io_hook(nullptr);
    iclose_db(db);
  }
  for (size_t j = 0; j < ops.size(); ++j) EXPECT_GT(writes[j], 1u) << "op " << j;
  State before_all = base_state();
  for (size_t i = 0; i < snaps.size(); ++i) {
    Rig rig;
    for (auto& [name, bytes] : snaps[i].files) rig.write_bytes(name, bytes);
    State before = before_all;
    for (size_t j = 0; j < snaps[i].op; ++j) apply_op(before, ops[j]);
    State after = before;
    apply_op(after, ops[snaps[i].op]);
    const std::string& n = ops[snaps[i].op].name;
    std::multimap<std::string, std::string> got;
    bool rebuilt = false;
    ASSERT_EQ(reopen_and_read(got, &rebuilt, true), "") << "snapshot " << i;
    EXPECT_TRUE(rebuilt) << "snapshot " << i;
    EXPECT_EQ(compare(got, before, after, n), "") << "snapshot " << i << " op " << snaps[i].op;
    size_t expected = after.count(n) ? 1 : 0;
    EXPECT_TRUE(got.count(n) == 1 || got.count(n) == expected)
        << "snapshot " << i << " op " << snaps[i].op << ": " << got.count(n) << " copies of " << n;
    EXPECT_EQ(got.size(), before.size() - (before.count(n) && got.count(n) == 0 ? 1 : 0))
        << "snapshot " << i;
    EXPECT_FALSE(std::filesystem::exists(rig.host("C.DB$"))) << "snapshot " << i;
  }
}

// A move's note outlives the move it settled; a record written into the slot the move left, with
// the very length the note names for it, must not be taken for the moved record's old copy by
// the open that follows a kill.
TEST(IsamCrash, RecordInAMovedRecordsOldSlotSurvivesAKill) {
  std::map<std::string, std::vector<uint8_t>> files;
  {
    Rig rig;
    isam_db* db = icreate_db("c", 0, kSpecs);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(imkindex(db, "NAME", kByName), 1);
    for (const char* n : {"A", "B", "C"}) ASSERT_EQ(run_op(db, {'a', n, std::string(10, 'x')}), 1);
    ASSERT_EQ(run_op(db, {'m', "B", std::string(30, 'g')}), 1);  // to the end of the file
    uint32_t size = db->data_size;
    ASSERT_EQ(run_op(db, {'a', "D", std::string(10, 'd')}), 1);  // into B's old slot, whole
    ASSERT_EQ(db->data_size, size);
    for (const char* f : {"C.DB", "C.IDX", "C.DB$"})
      if (std::filesystem::exists(rig.host(f))) files[f] = rig.bytes(f);
    I_forget_all();  // killed: nothing closed
  }
  Rig rig;
  for (auto& [name, bytes] : files) rig.write_bytes(name, bytes);
  std::multimap<std::string, std::string> got;
  bool rebuilt = false;
  ASSERT_EQ(reopen_and_read(got, &rebuilt, true), "");
  EXPECT_EQ(got, (std::multimap<std::string, std::string>{{"A", std::string(10, 'x')},
                                                          {"B", std::string(30, 'g')},
                                                          {"C", std::string(10, 'x')},
                                                          {"D", std::string(10, 'd')}}));
}

// A flush or close writes and commits only what changed: nothing at all after no change (the
// index file has three tree handles here), and after a change the data file's commit comes
// before the index file's one clean block 0, which follows its own nodes' commit.
TEST(IsamCrash, FlushAndCloseWriteOnlyWhatChanged) {
  struct Io {
    int writes = 0, commits = 0;
    std::vector<std::string> order;  // "data commit", "index write", "index commit"
  };
  Rig rig;
  make_base(rig);
  isam_db* db = iopen_db("c");
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(isam_errno, 0);
  pc::dos::Handle data = db->data_handle;
  Io io;
  cbt::set_io_hook([&](IoOp op, pc::dos::Handle h, bool after) {
    if (!after) return true;
    if (op == IoOp::kWrite) ++io.writes;
    if (op == IoOp::kCommit) ++io.commits;
    if (op == IoOp::kWrite && h != data) io.order.push_back("index write");
    if (op == IoOp::kCommit) io.order.push_back(h == data ? "data commit" : "index commit");
    return true;
  });
  ASSERT_EQ(iflush_db(db), 1);
  EXPECT_EQ(io.writes + io.commits, 0) << "flush with nothing changed " << ::testing::PrintToString(io.order);

  ASSERT_EQ(run_op(db, {'m', "N3", std::string(50, 'g')}), 1);
  io = Io{};
  ASSERT_EQ(iflush_db(db), 1);
  ASSERT_GE(io.order.size(), 4u);
  EXPECT_EQ(io.order.front(), "data commit");
  EXPECT_EQ(io.order[io.order.size() - 3], "index commit");
  EXPECT_EQ(io.order[io.order.size() - 2], "index write");
  EXPECT_EQ(io.order.back(), "index commit");
  EXPECT_EQ(io.commits, 3);

  io = Io{};
  ASSERT_EQ(iclose_db(db), 1);
  EXPECT_EQ(io.writes + io.commits, 0) << "close after a flush";
  cbt::set_io_hook(nullptr);

  // Closing without any change since the open touches nothing either.
  db = iopen_db("c");
  ASSERT_NE(db, nullptr);
  io = Io{};
  data = db->data_handle;
  cbt::set_io_hook([&](IoOp op, pc::dos::Handle, bool after) {
    if (after && (op == IoOp::kWrite || op == IoOp::kCommit)) ++io.writes;
    return true;
  });
  ASSERT_EQ(iclose_db(db), 1);
  cbt::set_io_hook(nullptr);
  EXPECT_EQ(io.writes, 0) << "close with nothing changed";
}
