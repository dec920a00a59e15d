// Damaged files, crashes and failing disks: an error code every time, never a crash, an
// endless walk or a damaged file that opens as sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "cbt/bufpool.h"
#include "cbt/check.h"
#include "cbt/node.h"
#include "rig.h"

using namespace cbt;
using namespace cbt_test;

namespace {

std::string key_of(int i) { return "KEY" + std::to_string(i * 37 % 1000); }

// A cleanly closed file of n pairs.
void build(Rig& rig, const char* name, int n, int16_t B) {
  (void)rig;
  ASSERT_EQ(cbinit(4, 512), 1);
  btree_handle* t = cbcreate(name, nullptr, B);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < n; ++i) ASSERT_EQ(ins(t, key_of(i), i), 1);
  ASSERT_EQ(cbclose(t), 1);
  ASSERT_EQ(cbexit(), 1);
}

std::vector<stored_pair> content(btree_handle* t) {
  std::vector<stored_pair> pairs;
  EXPECT_EQ(check_tree(t, &pairs), "");
  return pairs;
}

}  // namespace

TEST(Damage, ParityAndControlFields) {
  Rig rig;
  build(rig, "P.IDX", 50, 64);
  std::vector<uint8_t> good = rig.bytes("P.IDX");
  struct Case {
    const char* what;
    int offset;
    uint8_t value;
    bool fix_parity;
  };
  const Case cases[] = {{"parity word", 24, 0x5A, false},
                        {"root changed", 2, 0x7F, false},
                        {"root past the highest block", 2, 0x7F, true},
                        {"height 0 with a root", 22, 0, true},
                        {"free head past the highest block", 18, 0x7F, true}};
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    b[size_t(c.offset)] = c.value;
    if (c.fix_parity) wr16(b.data() + 24, B_calc_parity(b.data(), 12));
    rig.write_bytes("P.IDX", b);
    ASSERT_EQ(cbinit(4, 512), 1);
    EXPECT_EQ(cbopen("P.IDX", nullptr), nullptr) << c.what;
    EXPECT_EQ(cberrcode, 12) << c.what;
    ASSERT_EQ(cbexit(), 1);
  }
}

TEST(Damage, AFileShorterThanItsHighestBlockIsRefused) {
  Rig rig;
  build(rig, "T.IDX", 200, 64);
  const std::vector<uint8_t> good = rig.bytes("T.IDX");
  ASSERT_GT(good.size(), 4u * 64);
  // Cut at a block boundary (block 0 intact), inside a block, and by one block only; a file
  // longer than its highest block (a block given out just before a crash) still opens.
  for (size_t cut : {size_t(64), size_t(2 * 64), good.size() / 2 + 5, good.size() - 64}) {
    rig.write_bytes("T.IDX", std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
    ASSERT_EQ(cbinit(4, 512), 1);
    EXPECT_EQ(cbopen("T.IDX", nullptr), nullptr) << cut;
    EXPECT_EQ(cberrcode, 12) << cut;
    ASSERT_EQ(cbexit(), 1);
  }
  std::vector<uint8_t> longer = good;
  longer.resize(good.size() + 64, 0);
  rig.write_bytes("T.IDX", longer);
  ASSERT_EQ(cbinit(4, 512), 1);
  btree_handle* t = cbopen("T.IDX", nullptr);
  ASSERT_NE(t, nullptr);
  int32_t item = 0;
  EXPECT_EQ(cbfind(t, key_of(199).data(), int16_t(key_of(199).size()), &item), 2);
  EXPECT_EQ(item, 199);
  ASSERT_EQ(cbclose(t), 1);
  ASSERT_EQ(cbexit(), 1);
}

TEST(Damage, CorruptNodesGiveErrorCodes) {
  Rig rig;
  build(rig, "C.IDX", 200, 64);
  const std::vector<uint8_t> good = rig.bytes("C.IDX");
  std::mt19937 rng(77);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> b = good;
    int flips = 1 + int(rng() % 4);
    for (int k = 0; k < flips; ++k) {
      size_t at = 64 + rng() % (b.size() - 64);
      // Mostly the headers and entries, where the damage matters.
      if (rng() % 3 != 0) at = (at / 64) * 64 + rng() % 24;
      b[at] = uint8_t(rng());
    }
    rig.write_bytes("C.IDX", b);
    ASSERT_EQ(cbinit(4, 512), 1);
    btree_handle* t = cbopen("C.IDX", nullptr);
    ASSERT_NE(t, nullptr) << "round " << round << ": block 0 is sound";
    int32_t item = 0;
    int steps = 0, r = 0;
    while ((r = cbnext(t, &item)) == 1 && steps < 100000) ++steps;
    ASSERT_LT(steps, 100000) << "round " << round << ": the walk never ends";
    for (r = cbprev(t, &item), steps = 0; r == 1 && steps < 100000; r = cbprev(t, &item))
      ++steps;
    ASSERT_LT(steps, 100000) << "round " << round;
    for (int i = 0; i < 40; ++i) {
      std::string k = key_of(int(rng() % 300));
      r = cbfind(t, k.data(), int16_t(k.size()), &item);
      EXPECT_TRUE(r == 2 || r == 3 || r == -3 || (r == -1 && cberrcode != 0)) << round;
      r = rng() % 2 ? ins(t, k + "X", i) : del(t, k, int32_t(rng() % 300));
      EXPECT_TRUE(r == 1 || (r == -1 && cberrcode != 0) || r == -1) << round;
      EXPECT_EQ(cbpins(), 0) << "round " << round << " op " << i;
    }
    cbexit();
    cbreset();
  }
}

TEST(Damage, CrashIsFoundAtTheNextOpen) {
  Rig rig;
  build(rig, "K.IDX", 30, 128);
  ASSERT_EQ(cbinit(4, 512), 1);
  btree_handle* t = cbopen("K.IDX", nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(ins(t, "NEW", 1), 1);
  // Block 0 now carries its parity inverted, and is on the disk.
  std::vector<uint8_t> b = rig.bytes("K.IDX");
  EXPECT_EQ(uint16_t(~rd16(b.data() + 24)), B_calc_parity(b.data(), 12));
  cbreset();  // the program dies here
  ASSERT_EQ(cbinit(4, 512), 1);
  EXPECT_EQ(cbopen("K.IDX", nullptr), nullptr);
  EXPECT_EQ(cberrcode, 12);
  ASSERT_EQ(cbexit(), 1);

  // A flushed file opens with what the flush saw, and a closed one is byte for byte as stored.
  build(rig, "K.IDX", 30, 128);
  ASSERT_EQ(cbinit(4, 512), 1);
  t = cbopen("K.IDX", nullptr);
  ASSERT_EQ(ins(t, "NEW", 1), 1);
  ASSERT_EQ(cbflush(t), 1);
  b = rig.bytes("K.IDX");
  EXPECT_EQ(rd16(b.data() + 24), B_calc_parity(b.data(), 12));
  cbreset();
  ASSERT_EQ(cbinit(4, 512), 1);
  t = cbopen("K.IDX", nullptr);
  ASSERT_NE(t, nullptr);
  int32_t item = 0;
  EXPECT_EQ(cbfind(t, "NEW", 3, &item), 2);
  ASSERT_EQ(cbexit(), 1);
}

TEST(Damage, MarkChangedMarksBlockZeroOnlyUntilAFlush) {
  Rig rig;
  build(rig, "M.IDX", 30, 128);
  const std::vector<uint8_t> clean = rig.bytes("M.IDX");
  ASSERT_EQ(cbinit(4, 512), 1);
  btree_handle* t = cbopen("M.IDX", nullptr);
  btree_handle* u = cbopen("M.IDX", nullptr);
  ASSERT_NE(u, nullptr);
  ASSERT_EQ(cbmark_changed(t), 1);
  // Only block 0 changes on the disk: its parity word is inverted, no node is touched.
  std::vector<uint8_t> b = rig.bytes("M.IDX");
  ASSERT_EQ(b.size(), clean.size());
  EXPECT_EQ(uint16_t(~rd16(b.data() + 24)), B_calc_parity(b.data(), 12)) << hex(b.data(), 26);
  EXPECT_TRUE(std::equal(b.begin() + 24 + 2, b.end(), clean.begin() + 24 + 2));
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 24, clean.begin()));
  // Marking again, and through another handle on the file, keeps the one mark.
  ASSERT_EQ(cbmark_changed(u), 1);
  EXPECT_EQ(rig.bytes("M.IDX"), b);
  // A flush clears it, and the file is as it was.
  ASSERT_EQ(cbflush(u), 1);
  EXPECT_EQ(rig.bytes("M.IDX"), clean);
  ASSERT_EQ(cbmark_changed(t), 1);
  cbreset();  // the program dies here
  ASSERT_EQ(cbinit(4, 512), 1);
  EXPECT_EQ(cbopen("M.IDX", nullptr), nullptr);
  EXPECT_EQ(cberrcode, 12);
  EXPECT_EQ(cbmark_changed(nullptr), -1);
  EXPECT_EQ(cberrcode, 15);
  ASSERT_EQ(cbexit(), 1);
}

TEST(Damage, SnapshotAfterEveryWrite) {
  // The files as they stand after each write: each either opens as one of the states that a
  // flush or close committed, or is refused with 12.
  Rig rig;
  ASSERT_EQ(cbinit(4, 512), 1);
  btree_handle* t = cbcreate("S.IDX", nullptr, 64);
  ASSERT_EQ(cbclose(t), 1);
  std::vector<std::vector<uint8_t>> snaps;
  std::vector<std::vector<stored_pair>> committed{{}};
  t = cbopen("S.IDX", nullptr);
  set_io_hook([&](IoOp op, pc::dos::Handle, bool after) {
    if (after && op == IoOp::kWrite) snaps.push_back(rig.bytes("S.IDX"));
    return true;
  });
  std::mt19937 rng(5);
  std::vector<int> live;
  for (int i = 0; i < 400; ++i) {
    if (live.empty() || rng() % 3 != 0) {
      ASSERT_EQ(ins(t, key_of(i), i), 1);
      live.push_back(i);
    } else {
      size_t k = rng() % live.size();
      ASSERT_EQ(del(t, key_of(live[k]), live[k]), 1);
      live.erase(live.begin() + long(k));
    }
    if (i % 50 == 49) {
      ASSERT_EQ(cbflush(t), 1);
      set_io_hook(nullptr);
      committed.push_back(content(t));
      set_io_hook([&](IoOp op, pc::dos::Handle, bool after) {
        if (after && op == IoOp::kWrite) snaps.push_back(rig.bytes("S.IDX"));
        return true;
      });
    }
  }
  ASSERT_EQ(cbclose(t), 1);
  set_io_hook(nullptr);
  ASSERT_EQ(cbexit(), 1);
  int refused = 0, opened = 0;
  for (size_t s = 0; s < snaps.size(); ++s) {
    rig.write_bytes("SNAP.IDX", snaps[s]);
    ASSERT_EQ(cbinit(4, 512), 1);
    btree_handle* u = cbopen("SNAP.IDX", nullptr);
    if (u == nullptr) {
      EXPECT_EQ(cberrcode, 12) << "snapshot " << s;
      ++refused;
    } else {
      ++opened;
      std::vector<stored_pair> got;
      ASSERT_EQ(check_tree(u, &got), "") << "snapshot " << s;
      bool known = false;
      for (const auto& c : committed) known = known || c == got;
      EXPECT_TRUE(known) << "snapshot " << s << " opens with a state no flush committed";
    }
    cbexit();
    cbreset();
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(opened, 0);
}

TEST(Damage, FaultSweep) {
  // The k-th read, write, seek or commit fails: each call fails cleanly, and the file is then
  // either sound or refused at the next open.
  for (IoOp which : {IoOp::kRead, IoOp::kWrite, IoOp::kSeek, IoOp::kCommit}) {
    for (int k = 1; k < 400; k += 3) {
      Rig rig;
      build(rig, "F.IDX", 60, 64);
      ASSERT_EQ(cbinit(4, 512), 1);
      int n = 0;
      bool hit = false;
      set_io_hook([&](IoOp op, pc::dos::Handle, bool after) {
        if (after || op != which) return true;
        if (++n == k) hit = true;
        return n != k;
      });
      btree_handle* t = cbopen("F.IDX", nullptr);
      if (t != nullptr) {
        for (int i = 0; i < 80; ++i) {
          int r = i % 3 == 2 ? del(t, key_of(i / 3), i / 3) : ins(t, key_of(100 + i), i);
          EXPECT_TRUE(r == 1 || (r == -1 && cberrcode != 0)) << "k " << k << " op " << i;
          EXPECT_EQ(cbpins(), 0) << "k " << k << " op " << i;
        }
        cbclose(t);
      }
      cbexit();
      set_io_hook(nullptr);
      cbreset();
      if (!hit) break;
      ASSERT_EQ(cbinit(4, 512), 1);
      btree_handle* u = cbopen("F.IDX", nullptr);
      if (u == nullptr) {
        EXPECT_EQ(cberrcode, 12) << "op " << int(which) << " k " << k;
      } else {
        EXPECT_EQ(check_tree(u), "") << "op " << int(which) << " k " << k;
      }
      cbexit();
      cbreset();
    }
  }
}

TEST(Damage, ExitClosesEveryFileEvenAfterAFailure) {
  Rig rig;
  build(rig, "A.IDX", 20, 64);
  build(rig, "B.IDX", 20, 64);
  ASSERT_EQ(cbinit(4, 512), 1);
  pc::dos::Handle ha = -1;
  btree_handle* b = cbopen("B.IDX", nullptr);
  set_io_hook([&](IoOp op, pc::dos::Handle h, bool after) {
    if (after && op == IoOp::kOpen) ha = h;
    return true;
  });
  // Opened last, A is the first that cbexit closes.
  btree_handle* a = cbopen("A.IDX", nullptr);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(ins(a, "AA", 1), 1);
  ASSERT_EQ(ins(b, "BB", 1), 1);
  // A's disk refuses every write from now on; B's is sound.
  set_io_hook([&](IoOp op, pc::dos::Handle h, bool after) {
    return after || h != ha || (op != IoOp::kWrite && op != IoOp::kCommit);
  });
  EXPECT_EQ(cbexit(), -1);
  set_io_hook(nullptr);
  EXPECT_EQ(cbbufcnt(), 0) << "the layer ended all the same";
  ASSERT_EQ(cbinit(4, 512), 1);
  EXPECT_EQ(cbopen("A.IDX", nullptr), nullptr);
  EXPECT_EQ(cberrcode, 12) << "A's block 0 still carries the mark of the change";
  btree_handle* u = cbopen("B.IDX", nullptr);
  ASSERT_NE(u, nullptr) << "B was closed cleanly although A failed first";
  int32_t item = 0;
  EXPECT_EQ(cbfind(u, "BB", 2, &item), 2);
  EXPECT_EQ(check_tree(u), "");
}
