// The calls of the B-tree layer: start and end, files and handles, search, stepping, marks,
// insertion, deletion and modification, with the checker after the steps that change the tree.
#include <gtest/gtest.h>

#include <set>

#include "cbt/check.h"
#include "rig.h"

using namespace cbt;
using namespace cbt_test;

TEST(Btree, StartAndBuffers) {
  Rig rig;
  EXPECT_EQ(cbcreate("X.IDX", nullptr, 0), nullptr);
  EXPECT_EQ(cberrcode, 13) << "before cbinit the block size test fails first";
  EXPECT_EQ(cbexit(), -1);
  EXPECT_EQ(cberrcode, 3);
  struct Case {
    int16_t count, size, want_count, want_size;
  };
  for (Case c : {Case{0, 0, 5, 512}, Case{2, 20, 4, 512}, Case{6, 1024, 6, 1024}}) {
    ASSERT_EQ(cbinit(c.count, c.size), 1);
    EXPECT_EQ(cbbufcnt(), c.want_count);
    EXPECT_EQ(cbbufsize(), c.want_size);
    EXPECT_EQ(cbinit(0, 0), -1);
    EXPECT_EQ(cberrcode, 4);
    EXPECT_EQ(cbaddbufs(3), 3);
    EXPECT_EQ(cbbufcnt(), c.want_count + 3);
    EXPECT_EQ(cbrmbufs(100), c.want_count - 1);
    EXPECT_EQ(cbbufcnt(), 4);
    ASSERT_EQ(cbexit(), 1);
    EXPECT_EQ(cbbufcnt(), 0);
  }
}

TEST(Btree, HandlesShareOneFile) {
  Rig rig;
  ASSERT_EQ(cbinit(0, 0), 1);
  btree_handle* a = cbcreate("S.IDX", nullptr, 0);
  ASSERT_NE(a, nullptr);
  btree_handle* b = cbopen("S.IDX", nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(cbcreate("S.IDX", nullptr, 0), nullptr) << "no truncation under live handles";
  EXPECT_EQ(cberrcode, 1);
  ASSERT_EQ(ins(a, "K1", 1), 1);
  int32_t item = 0;
  EXPECT_EQ(cbfind(b, "k1", 2, &item), 2) << "b sees a's pair at once";
  EXPECT_EQ(item, 1);
  ASSERT_EQ(cbclose(a), 1);
  EXPECT_EQ(cbnext(a, &item), -1);
  EXPECT_EQ(cberrcode, 15);
  EXPECT_EQ(cbfind(b, "K1", 2, &item), 2) << "the file stays open for b";
  ASSERT_EQ(cbclose(b), 1);
  EXPECT_EQ(cbopen("NONE.IDX", nullptr), nullptr);
  EXPECT_EQ(cberrcode, 2);
}

TEST(Btree, EmptyTree) {
  Rig rig;
  ASSERT_EQ(cbinit(0, 0), 1);
  btree_handle* t = cbcreate("E.IDX", nullptr, 0);
  int32_t item = 0;
  EXPECT_EQ(cbfind(t, "A", 1, &item), -3);
  btree_handle* u = cbopen("E.IDX", nullptr);
  EXPECT_EQ(cbnext(u, &item), -3);
  btree_handle* v = cbopen("E.IDX", nullptr);
  EXPECT_EQ(cbtail(v, &item), -2);
  EXPECT_EQ(cbprev(v, &item), -2);
  EXPECT_EQ(cbdelete(t, "A", 1, 0), -1);
  EXPECT_EQ(cberrcode, 19);
  EXPECT_EQ(cbmodify(t, "A", 1, 0, "B", 1, 0, 0), -1);
  EXPECT_EQ(cberrcode, 18);
  EXPECT_EQ(cbfindmark(t, &item), -1);
  EXPECT_EQ(cberrcode, 22);
  cbmark(t);
  EXPECT_EQ(cbfindmark(t, &item), -3) << "the mark is where cbfind left the cursor";
  btree_handle* w = cbopen("E.IDX", nullptr);
  cbmark(w);
  EXPECT_EQ(cbfindmark(w, &item), -2);
  EXPECT_EQ(cbcurr(w, &item), -2);
}

TEST(Btree, SearchStepAndKeys) {
  Rig rig;
  ASSERT_EQ(cbinit(4, 0), 1);
  btree_handle* t = cbcreate("F.IDX", nullptr, 64);  // a few pairs to a leaf
  for (int i = 0; i < 40; ++i) ASSERT_EQ(ins(t, "K" + std::to_string(100 + 2 * i), i), 1);
  ASSERT_EQ(check_tree(t), "");
  ASSERT_GE(shape_of(t).height, 2);
  int32_t item = -1;
  EXPECT_EQ(cbfind(t, "K104", 4, &item), 2);
  EXPECT_EQ(item, 2);
  // Between two keys, also across a leaf boundary: the next greater key with 3.
  for (int i = 0; i < 39; ++i) {
    std::string k = "K" + std::to_string(101 + 2 * i);
    EXPECT_EQ(cbfind(t, k.data(), 4, &item), 3) << k;
    EXPECT_EQ(item, i + 1) << k;
  }
  EXPECT_EQ(cbfind(t, "K9", 2, &item), -3);
  EXPECT_EQ(cbnext(t, &item), -3);
  EXPECT_EQ(cbprev(t, &item), 1);
  EXPECT_EQ(item, 39);
  item = 3;
  EXPECT_EQ(cbfinditem(t, "K106", 4, &item), 2);
  item = 4;
  EXPECT_EQ(cbfinditem(t, "K106", 4, &item), 3);
  EXPECT_EQ(item, 4) << "the next pair is K108/4";
  // A whole walk each way.
  btree_handle* w = cbopen("F.IDX", nullptr);
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(cbnext(w, &item), 1);
    EXPECT_EQ(item, i);
  }
  EXPECT_EQ(cbnext(w, &item), -3);
  for (int i = 39; i >= 0; --i) {
    ASSERT_EQ(cbprev(w, &item), 1);
    EXPECT_EQ(item, i);
  }
  EXPECT_EQ(cbprev(w, &item), -2);
  // cbkey with a buffer exactly as long as the key: no NUL after it.
  cbfind(w, "K100", 4, &item);
  char buf[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(cbkey(w, buf, 4), 1);
  EXPECT_EQ(std::string(buf, 6), "K100xx");
  EXPECT_EQ(cbkey(w, buf, 6), 1);
  EXPECT_EQ(std::string(buf, 6), std::string("K100\0x", 6));
  int16_t len = 0;
  EXPECT_EQ(cbkeylen(w, &len), 1);
  EXPECT_EQ(len, 4);
  // A mark taken on a new handle puts the cursor back before the first pair.
  btree_handle* m = cbopen("F.IDX", nullptr);
  cbmark(m);
  cbtail(m, &item);
  EXPECT_EQ(cbfindmark(m, &item), -2);
  EXPECT_EQ(cbnext(m, &item), 1);
  EXPECT_EQ(item, 0);
  EXPECT_EQ(cbpins(), 0);
}

TEST(Btree, DuplicatesAndPresentPairs) {
  Rig rig;
  ASSERT_EQ(cbinit(4, 0), 1);
  btree_handle* t = cbcreate("D.IDX", nullptr, 64);
  ASSERT_EQ(ins(t, "SAME", 1, 0), 1);
  EXPECT_EQ(ins(t, "same", 2, 0), -1);
  EXPECT_EQ(cberrcode, 17);
  EXPECT_EQ(ins(t, "SAME", 1, 1), -1);
  EXPECT_EQ(cberrcode, 18);
  // The duplicate test looks across leaves: fill so that SAME ends one leaf.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(ins(t, "SAME", 10 + i, 1), 1);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(ins(t, "T" + std::to_string(i), i, 1), 1);
  ASSERT_EQ(check_tree(t), "");
  for (int32_t item : {-5, 0, 5, 9, 100, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(ins(t, "Same", item, 0), -1) << item;
    EXPECT_EQ(cberrcode, 17) << item;
  }
  // Negative items lie before the pair cbfind lands on.
  ASSERT_EQ(ins(t, "SAME", -7, 1), 1);
  int32_t item = 0;
  EXPECT_EQ(cbfind(t, "SAME", 4, &item), 2);
  EXPECT_EQ(item, 1);
  EXPECT_EQ(cbprev(t, &item), 1);
  EXPECT_EQ(item, -7);
  // Keys equal but for case share the bytes of the first stored and read back with them.
  EXPECT_EQ(curkey(t), "SAME");
  // Too long (the file's block size - 28), or negative: refused.
  std::string longkey(37, 'L');
  EXPECT_EQ(ins(t, longkey, 1), -1);
  EXPECT_EQ(ins(t, longkey.substr(0, 36), 1), 1);
  EXPECT_EQ(cbinsert(t, "A", -1, 1, 1), -1);
  ASSERT_EQ(check_tree(t), "");
}

TEST(Btree, AKeyEqualButForCaseKeepsTheStoredBytes) {
  // A new pair that sorts in front of a stored key equal to it but for letter case shares the
  // stored bytes: in a roomy leaf, in a full one (the leaf splits) and through a modification.
  for (int fill : {0, 40}) {
    for (bool modify : {false, true}) {
      Rig rig;
      ASSERT_EQ(cbinit(4, 0), 1);
      btree_handle* t = cbcreate("C.IDX", nullptr, 64);
      for (int i = 0; i < fill; ++i) ASSERT_EQ(ins(t, "ab", 100 + i), 1);
      ASSERT_EQ(ins(t, "ab", 5), 1);
      if (modify) {
        ASSERT_EQ(ins(t, "ZZ", 3), 1);
        ASSERT_EQ(cbmodify(t, "ZZ", 2, 3, "AB", 2, 3, 1), 1);
      } else {
        ASSERT_EQ(ins(t, "AB", 3), 1);
      }
      int32_t item = 0;
      for (int32_t want : {3, 5}) {
        ASSERT_EQ(cbfinditem(t, "ab", 2, &(item = want)), 2) << want;
        EXPECT_EQ(curkey(t), "ab") << "item " << want << " fill " << fill << " modify " << modify;
      }
      ASSERT_EQ(check_tree(t), "");
    }
  }
}

TEST(Btree, ScanHandsOverEveryPairOnceFromTheDiskOrThePool) {
  Rig rig;
  ASSERT_EQ(cbinit(8, 0), 1);
  btree_handle* t = cbcreate("S.IDX", nullptr, 64);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(ins(t, "N" + std::to_string(i * 7919 % 1000), i), 1);
  for (int i = 0; i < 300; i += 3) ASSERT_EQ(del(t, "N" + std::to_string(i * 7919 % 1000), i), 1);
  using Seen = std::multiset<std::pair<std::string, int32_t>>;
  auto scan = [&](Seen& seen) {
    return cbscan(
        t,
        [](void* ctx, const uint8_t* key, int16_t len, int32_t item) {
          static_cast<Seen*>(ctx)->insert(
              {std::string(reinterpret_cast<const char*>(key), size_t(len)), item});
          return true;
        },
        &seen);
  };
  std::vector<stored_pair> pairs;
  ASSERT_EQ(check_tree(t, &pairs), "");
  Seen want;
  for (auto& [k, item] : pairs) want.insert({k, item});
  // Changed and not flushed (through the pool), then flushed (from the file, whose freed blocks
  // are passed over).
  for (bool flushed : {false, true}) {
    if (flushed) {
      ASSERT_EQ(cbflush(t), 1);
    }
    Seen got;
    ASSERT_EQ(scan(got), 1);
    EXPECT_EQ(got, want) << "flushed " << flushed;
  }
  int seen = 0;
  EXPECT_EQ(
      cbscan(
          t,
          [](void* ctx, const uint8_t*, int16_t, int32_t) { return ++*static_cast<int*>(ctx) < 5; },
          &seen),
      1);
  EXPECT_EQ(seen, 5) << "the visitor stops the scan";
  ASSERT_EQ(cbclose(t), 1);
}

TEST(Btree, LongKeysAlwaysFindRoom) {
  // Keys at the limit: one to a node, and splits never leave a pair without room.
  for (int16_t B : {37, 64, 128}) {
    Rig rig;
    ASSERT_EQ(cbinit(4, 512), 1);
    btree_handle* t = cbcreate("L.IDX", nullptr, B);
    int limit = B - 28;
    for (int i = 0; i < 60; ++i) {
      std::string k(size_t(i % 3 == 0 ? limit : (i * 7) % (limit + 1)), char('A' + i % 26));
      if (!k.empty()) k[0] = char('A' + (i * 11) % 26);
      ASSERT_EQ(ins(t, k, i), 1) << "B " << B << " i " << i;
      ASSERT_EQ(check_tree(t), "") << "B " << B << " i " << i;
    }
    for (int i = 0; i < 60; i += 2) {
      std::string k(size_t(i % 3 == 0 ? limit : (i * 7) % (limit + 1)), char('A' + i % 26));
      if (!k.empty()) k[0] = char('A' + (i * 11) % 26);
      ASSERT_EQ(del(t, k, i), 1) << "B " << B << " i " << i;
      ASSERT_EQ(check_tree(t), "") << "B " << B << " i " << i;
    }
  }
}

TEST(Btree, GrowAndShrink) {
  Rig rig;
  ASSERT_EQ(cbinit(4, 0), 1);
  btree_handle* t = cbcreate("G.IDX", nullptr, 64);
  ASSERT_EQ(ins(t, "A", 1), 1);
  tree_shape s = shape_of(t);
  EXPECT_EQ(s.height, 1);
  EXPECT_EQ(s.root, s.first_leaf);
  EXPECT_EQ(s.root, s.last_leaf);
  EXPECT_EQ(del(t, "A", 2), -1);
  EXPECT_EQ(cberrcode, 21);
  // The only pair gone: the tree is empty and its block is the next one used.
  ASSERT_EQ(del(t, "A", 1), 1);
  s = shape_of(t);
  EXPECT_EQ(s.root, 0);
  EXPECT_EQ(s.height, 0);
  EXPECT_EQ(s.first_leaf, 0);
  EXPECT_EQ(s.free_head, 1);
  ASSERT_EQ(check_tree(t), "");
  ASSERT_EQ(ins(t, "B", 1), 1);
  EXPECT_EQ(shape_of(t).root, 1);
  EXPECT_EQ(shape_of(t).highest, 1);
  // Grow to several levels, then delete everything: all blocks end on the free chain and are
  // used again before the file grows.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(ins(t, "N" + std::to_string(i * 7919 % 1000), i), 1);
  ASSERT_EQ(check_tree(t), "");
  EXPECT_GE(shape_of(t).height, 3);
  int32_t highest = shape_of(t).highest;
  ASSERT_EQ(del(t, "B", 1), 1);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(del(t, "N" + std::to_string(i * 7919 % 1000), i), 1) << i;
    ASSERT_EQ(check_tree(t), "") << i;
  }
  EXPECT_EQ(shape_of(t).root, 0);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(ins(t, "N" + std::to_string(i * 7919 % 1000), i), 1);
  EXPECT_LE(shape_of(t).highest, highest + 2);
  ASSERT_EQ(check_tree(t), "");
}

TEST(Btree, CursorsFollowTheirPairs) {
  Rig rig;
  ASSERT_EQ(cbinit(4, 0), 1);
  btree_handle* t = cbcreate("C.IDX", nullptr, 64);
  btree_handle* o = cbopen("C.IDX", nullptr);
  ASSERT_EQ(ins(t, "M000", 0), 1);
  int32_t item = 0;
  ASSERT_EQ(cbfind(o, "M000", 4, &item), 2);
  cbmark(o);
  // Splits move the pair under o's cursor to other blocks; the cursor goes along.
  for (int i = 1; i < 200; ++i) {
    ASSERT_EQ(ins(t, "M" + std::to_string(1000 - i * 3), i), 1);
    ASSERT_EQ(cbcurr(o, &item), 1);
    ASSERT_EQ(item, 0) << i;
  }
  EXPECT_EQ(cbfindmark(o, &item), 1);
  EXPECT_EQ(item, 0);
  // Deleting the pair under a cursor moves it to the next pair, or after the last.
  ASSERT_EQ(cbtail(o, &item), 1);
  int32_t last = item;
  ASSERT_EQ(cbprev(o, &item), 1);
  int32_t before_last = item;
  cbmark(o);
  ASSERT_EQ(cbtail(o, &item), 1);
  std::string k = curkey(o);
  ASSERT_EQ(del(t, k, last), 1);
  EXPECT_EQ(cbcurr(o, &item), -3);
  ASSERT_EQ(cbfindmark(o, &item), 1);
  EXPECT_EQ(item, before_last);
  k = curkey(o);
  ASSERT_EQ(del(t, k, before_last), 1);
  EXPECT_EQ(cbcurr(o, &item), -3) << "the mark followed the deletion too";
  ASSERT_EQ(check_tree(t), "");
  // cbmodify: the cursor on the old pair goes to the pair that followed it.
  ASSERT_EQ(cbfind(o, "M400", 4, &item), 3);
  std::string at = curkey(o);
  int32_t at_item = item;
  ASSERT_EQ(cbnext(o, &item), 1);
  int32_t next_item = item;
  ASSERT_EQ(cbfind(o, at.data(), int16_t(at.size()), &item), 2);
  ASSERT_EQ(cbmodify(o, at.data(), int16_t(at.size()), at_item, at.data(), int16_t(at.size()),
                     at_item + 1000, 0),
            1);
  EXPECT_EQ(cbcurr(o, &item), 1);
  EXPECT_EQ(item, next_item) << "never onto the new pair";
  // Identical pairs: only the caller's cursor steps on.
  ASSERT_EQ(cbfind(o, at.data(), int16_t(at.size()), &item), 2);
  ASSERT_EQ(cbfind(t, at.data(), int16_t(at.size()), &item), 2);
  ASSERT_EQ(cbmodify(o, at.data(), int16_t(at.size()), item, at.data(), int16_t(at.size()), item,
                     0),
            1);
  int32_t t_item = 0;
  EXPECT_EQ(cbcurr(t, &t_item), 1);
  EXPECT_EQ(t_item, item);
  EXPECT_EQ(cbcurr(o, &item), 1);
  EXPECT_EQ(item, next_item);
  // Changing a key to a pair already there: 18.
  EXPECT_EQ(cbmodify(o, "M000", 4, 0, at.data(), int16_t(at.size()), at_item + 1000, 1), -1);
  EXPECT_EQ(cberrcode, 18);
  ASSERT_EQ(check_tree(t), "");
}

TEST(Btree, BlockSizesAtCreateAndOpen) {
  Rig rig;
  ASSERT_EQ(cbinit(4, 1024), 1);
  struct Case {
    int16_t asked, stored;
  };
  for (Case c : {Case{0, 512}, Case{10, 37}, Case{37, 37}, Case{1024, 1024}}) {
    btree_handle* t = cbcreate("B.IDX", nullptr, c.asked);
    ASSERT_NE(t, nullptr) << c.asked;
    EXPECT_EQ(shape_of(t).block_size, c.stored);
    ASSERT_EQ(cbclose(t), 1);
    EXPECT_EQ(rig.bytes("B.IDX").size(), size_t(c.stored));
  }
  EXPECT_EQ(cbcreate("C.IDX", nullptr, 2048), nullptr);
  EXPECT_EQ(cberrcode, 13);
  ASSERT_EQ(cbexit(), 1);
  // A file of 1024-byte blocks on a pool of 512-byte buffers.
  ASSERT_EQ(cbinit(4, 512), 1);
  EXPECT_EQ(cbopen("B.IDX", nullptr), nullptr);
  EXPECT_EQ(cberrcode, 13);
}
