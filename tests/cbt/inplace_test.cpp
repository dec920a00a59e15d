// Changes made in place on a packed node against the same change decoded, edited and encoded
// whole: seeded random nodes over few keys that differ in case (so that runs of shared keys
// form, and a run keeps the bytes stored first whichever key joins it), leaves and internal nodes,
// small and large blocks. The bytes must be identical; a refusal must leave the block as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>

#include "cbt/node.h"

using namespace cbt;

namespace {

int nocase(const void* a, int16_t la, const void* b, int16_t lb) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (int i = 0; i < std::min(la, lb); ++i) {
    int d = std::toupper(x[i]) - std::toupper(y[i]);
    if (d != 0) return d;
  }
  return la - lb;
}

struct Pair {
  std::string key;
  int32_t item;
  int32_t child;
};

std::string random_key(std::mt19937& rng) {
  static const char* const base[] = {"", "A", "ab", "AB", "abc", "K1ABC", "k1abc", "W9XYZ", "zz"};
  std::string k = base[rng() % 9];
  if (rng() % 3 == 0) k += char('a' + rng() % 3);
  return k;
}

// A node as the encoder packs it from pairs in (key, item) order; false when the pairs do not
// fit one block.
bool build(std::vector<Pair>& pairs, bool leaf, int16_t B, std::vector<uint8_t>& blk) {
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    return B_key_item_cmp(nocase, a.key.data(), int16_t(a.key.size()), a.item, b.key.data(),
                          int16_t(b.key.size()), b.item) < 0;
  });
  dnode n;
  n.low = leaf ? -1 : 3;
  n.left = 2;
  n.right = 4;
  for (size_t i = 0; i < pairs.size(); ++i) {
    dentry d;
    d.key = reinterpret_cast<const uint8_t*>(pairs[i].key.data());
    d.len = int16_t(pairs[i].key.size());
    d.item = pairs[i].item;
    d.child = leaf ? 0 : pairs[i].child;
    n.e.push_back(d);
    reshare(n, i, nocase);
  }
  if (packed_size(n) > B) return false;
  blk.assign(size_t(B), 0);
  encode_node(n, B, blk.data());
  return true;
}

}  // namespace

TEST(NodeInPlace, InsertAndDeleteGiveTheBytesOfAWholeEncode) {
  for (int16_t B : {int16_t(64), int16_t(512)}) {
    for (bool leaf : {true, false}) {
      int in_place = 0, refused = 0;
      for (uint32_t seed = 1; seed <= 3000; ++seed) {
        std::mt19937 rng(seed);
        std::vector<Pair> pairs;
        size_t n0 = rng() % (B == 64 ? 5 : 30);
        std::vector<int32_t> items;
        for (size_t i = 0; i < n0; ++i) pairs.push_back({random_key(rng), int32_t(rng() % 50), int32_t(5 + i)});
        // Distinct pairs only.
        std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.item < b.item; });
        pairs.erase(std::unique(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.item == b.item; }), pairs.end());
        std::vector<uint8_t> blk;
        if (!build(pairs, leaf, B, blk)) continue;
        bool insert = pairs.empty() || rng() % 2 == 0;
        std::vector<uint8_t> got = blk, want = blk;
        dnode d;
        decode_node(want.data(), B, d);
        bool fits = true;
        int pos = 0;
        if (insert) {
          Pair p{random_key(rng), int32_t(50 + rng() % 50), 77};
          B_loc_key(nocase, p.key.data(), int16_t(p.key.size()), p.item, blk.data(), pos);
          dentry e;
          e.key = reinterpret_cast<const uint8_t*>(p.key.data());
          e.len = int16_t(p.key.size());
          e.item = p.item;
          e.child = leaf ? 0 : p.child;
          d.e.insert(d.e.begin() + pos, e);
          reshare_new(d, size_t(pos), nocase);
          fits = packed_size(d) <= B;
          if (fits) encode_node(d, B, want.data());
          bool ok = insert_in_place(got.data(), B, pos, p.key.data(), int16_t(p.key.size()),
                                    p.item, p.child, nocase);
          ok ? ++in_place : ++refused;
          if (!ok) {
            EXPECT_EQ(got, blk) << "refused insert changed the block, seed " << seed;
          } else {
            ASSERT_TRUE(fits) << "seed " << seed;
            ASSERT_EQ(got, want) << "insert, B " << B << " leaf " << leaf << " seed " << seed;
            ASSERT_EQ(node_fault(got.data(), B, 100), nullptr) << "seed " << seed;
          }
        } else {
          pos = int(rng() % pairs.size());
          d.e.erase(d.e.begin() + pos);
          reshare(d, size_t(pos), nocase);
          encode_node(d, B, want.data());
          bool ok = delete_in_place(got.data(), B, pos, nocase);
          ok ? ++in_place : ++refused;
          if (!ok) {
            EXPECT_EQ(got, blk) << "refused delete changed the block, seed " << seed;
          } else {
            ASSERT_EQ(got, want) << "delete, B " << B << " leaf " << leaf << " seed " << seed;
          }
        }
      }
      // Refusals are for the rare reshaping of a run, not the common change.
      EXPECT_GT(in_place, 4 * refused) << "B " << B << " leaf " << leaf;
    }
  }
}
