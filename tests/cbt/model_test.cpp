// Seeded random operations against a model, with the checker after every step.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>

#include "cbt/check.h"
#include "rig.h"

using namespace cbt;
using namespace cbt_test;

namespace {

// PairLess compares these, so the spelling of a key does not make a pair distinct.
struct Pair {
  std::string key;
  int32_t item;
};
// Orders by cbkeycmp, which ignores case, then by signed item. Ab/1 and aB/1 are one pair to the
// set, which keeps the spelling inserted first.
struct PairLess {
  bool operator()(const Pair& a, const Pair& b) const {
    int r = cbkeycmp(a.key.data(), int16_t(a.key.size()), b.key.data(), int16_t(b.key.size()));
    if (r != 0) return r < 0;
    return a.item < b.item;
  }
};
using Model = std::set<Pair, PairLess>;

// A cursor as the model sees it: before the first pair, after the last, or on a pair.
struct Pos {
  // 1 is on a pair, -2 before the first and -3 after the last, as cbcurr returns them. A mark also
  // uses -1 while it is not set.
  int status = -2;
  Pair on;
};

bool same_key(const std::string& a, const std::string& b) {
  return cbkeycmp(a.data(), int16_t(a.size()), b.data(), int16_t(b.size())) == 0;
}

// Each step draws a call, predicts its result from the set, compares, and carries the change over
// to the set and the expected cursors. The test fills the members by position, so their order
// matters.
struct ModelRun {
  uint32_t seed;
  int16_t B;
  int buffers;
  int handles;
  std::mt19937 rng;
  Model model;
  std::vector<btree_handle*> h;
  std::vector<Pos> cur, mark;
  int step = 0;

  std::string where() const {
    return "seed " + std::to_string(seed) + " B " + std::to_string(B) + " buffers " +
           std::to_string(buffers) + " handles " + std::to_string(handles) + " step " +
           std::to_string(step);
  }

  // n must be above 0, so a pick from the model needs a check that it is not empty.
  int rnd(int n) { return int(rng() % uint32_t(n)); }

  std::string key() {
    static const char alphabet[] = "aAbBcC";
    // With B 37 the limit is 9: one key in eight has 0 to 9 bytes, the others 0 to 6. The six
    // letters count as three without case, so equal keys are frequent.
    int limit = B - 28;
    int len = rnd(8) == 0 ? rnd(limit + 1) : rnd(std::min(limit, 6) + 1);
    std::string k;
    for (int i = 0; i < len; ++i) k += alphabet[rnd(6)];
    return k;
  }
  int32_t item() {
    switch (rnd(10)) {
      case 0: return INT32_MIN;
      case 1: return INT32_MAX;
      case 2: return -rnd(5) - 1;
      default: return rnd(6);
    }
  }
  Pair existing() {
    auto it = model.begin();
    std::advance(it, rnd(int(model.size())));
    return *it;
  }
  bool key_present(const std::string& k) const {
    // The lowest possible item makes the search land on the first pair of the key, whatever its
    // item.
    auto it = model.lower_bound({k, INT32_MIN});
    return it != model.end() && same_key(it->key, k);
  }
  Pos successor(const Pair& p) const {
    auto it = model.upper_bound(p);
    if (it == model.end()) return {-3, {}};
    return {1, *it};
  }
  // A cursor or mark of any handle that stood on the removed pair now stands on its successor, so
  // a following cbnext goes on to the pair after that.
  void on_removed(const Pair& p, const Pos& next) {
    for (auto* v : {&cur, &mark})
      for (Pos& c : *v)
        if (c.status == 1 && !PairLess()(c.on, p) && !PairLess()(p, c.on)) c = next;
  }

  void open_all(const char* name) {
    h.assign(size_t(handles), nullptr);
    for (int i = 0; i < handles; ++i) {
      h[size_t(i)] = cbopen(name, nullptr);
      ASSERT_NE(h[size_t(i)], nullptr) << where() << " error " << cberrcode;
    }
    cur.assign(size_t(handles), Pos{});
    mark.assign(size_t(handles), Pos{-1, {}});
  }

  // Compares the whole tree with the set by position, which also proves the order, then each
  // handle's cursor. Keys are compared without case because a stored key may take the spelling of
  // the equal key whose bytes it shares.
  void verify() {
    std::vector<stored_pair> pairs;
    std::string fault = check_tree(h[0], &pairs);
    ASSERT_EQ(fault, "") << where();
    ASSERT_EQ(pairs.size(), model.size()) << where();
    size_t i = 0;
    for (const Pair& p : model) {
      ASSERT_TRUE(same_key(pairs[i].first, p.key) && pairs[i].second == p.item)
          << where() << " pair " << i;
      ++i;
    }
    for (size_t k = 0; k < h.size(); ++k) {
      int32_t it = 0;
      int r = cbcurr(h[k], &it);
      const Pos& c = cur[k];
      ASSERT_EQ(r, c.status) << where() << " cursor of handle " << k;
      if (r == 1) {
        ASSERT_EQ(it, c.on.item) << where() << " cursor of handle " << k;
        ASSERT_TRUE(same_key(curkey(h[k]), c.on.key)) << where() << " cursor key of " << k;
      }
    }
  }

  // With an empty model the draws 65 to 74 cannot modify anything and fall through to the find.
  void one_step(const char* name) {
    size_t who = size_t(rnd(handles));
    btree_handle* t = h[who];
    int op = rnd(100);
    int32_t it = 0;
    if (op < 40) {
      Pair p{key(), item()};
      int16_t dup = int16_t(rnd(3) != 0);
      int want = 1, werr = 0;
      // The exact pair is tested first: 18 wins over 17, which needs dup 0 and the key present
      // under another item.
      if (model.count(p) != 0) want = -1, werr = 18;
      else if (dup == 0 && key_present(p.key)) want = -1, werr = 17;
      int r = ins(t, p.key, p.item, dup);
      ASSERT_EQ(r, want) << where() << " insert " << p.key << "/" << p.item;
      if (r == -1) {
        ASSERT_EQ(cberrcode, werr) << where();
      } else {
        model.insert(p);
      }
    } else if (op < 65) {
      Pair p = !model.empty() && rnd(5) != 0 ? existing() : Pair{key(), item()};
      bool present = model.count(p) != 0;
      int r = del(t, p.key, p.item);
      ASSERT_EQ(r, present ? 1 : -1) << where() << " delete " << p.key << "/" << p.item;
      if (!present) {
        // The refused delete changed nothing, so the model still tells an empty tree, 19, from a
        // missing pair, 21.
        ASSERT_EQ(cberrcode, model.empty() ? 19 : 21) << where();
      }
      if (present) {
        Pos next = successor(p);
        model.erase(p);
        on_removed(p, next);
      }
    } else if (op < 75 && !model.empty()) {
      Pair o = existing();
      Pair n = rnd(4) == 0 ? o : Pair{rnd(2) ? o.key : key(), item()};
      int16_t dup = int16_t(rnd(2));
      bool same = !PairLess()(o, n) && !PairLess()(n, o);
      // A cursor off any pair has an empty key and item 0 in its on field, which could equal a
      // real pair. The status must therefore be tested before on is compared.
      if (same && cur[who].status != 1) {
        ASSERT_EQ(cbmodify(t, o.key.data(), int16_t(o.key.size()), o.item, n.key.data(),
                           int16_t(n.key.size()), n.item, dup), 1) << where();
      } else if (same) {
        int r = cbmodify(t, o.key.data(), int16_t(o.key.size()), o.item, n.key.data(),
                         int16_t(n.key.size()), n.item, dup);
        ASSERT_EQ(r, 1) << where();
        Pos& c = cur[who];
        // Modifying a pair into itself leaves the content alone but moves the caller's cursor on
        // if it stood there. Cursors of other handles stay.
        if (!PairLess()(c.on, o) && !PairLess()(o, c.on)) c = successor(o);
      } else {
        int want = 1, werr = 0;
        if (model.count(n) != 0) want = -1, werr = 18;
        else if (dup == 0 && !same_key(o.key, n.key) && key_present(n.key)) want = -1, werr = 17;
        int r = cbmodify(t, o.key.data(), int16_t(o.key.size()), o.item, n.key.data(),
                         int16_t(n.key.size()), n.item, dup);
        ASSERT_EQ(r, want) << where() << " modify " << o.key << "/" << o.item << " to " << n.key
                           << "/" << n.item;
        if (r == -1) {
          ASSERT_EQ(cberrcode, werr) << where();
        } else {
          // Taken before n goes in. With A/1 and C/1, changing A/1 to B/1 puts a cursor from A/1
          // on C/1, not on B/1.
          Pos next = successor(o);
          model.erase(o);
          on_removed(o, next);
          model.insert(n);
        }
      }
    } else if (op < 83) {
      std::string k = key();
      int r = cbfind(t, k.data(), int16_t(k.size()), &it);
      // A find starts at item 0, so negative items of the key are passed over. If A has only item
      // -3 and B/2 follows, finding A returns 3 with item 2.
      auto lb = model.lower_bound({k, 0});
      if (lb == model.end()) {
        ASSERT_EQ(r, -3) << where();
        cur[who] = {-3, {}};
      } else {
        ASSERT_EQ(r, same_key(lb->key, k) ? 2 : 3) << where() << " find " << k;
        ASSERT_EQ(it, lb->item) << where();
        cur[who] = {1, *lb};
      }
    } else if (op < 90) {
      Pos& c = cur[who];
      int r = cbnext(t, &it);
      // Past the end the cursor stays put; before the start it goes to the first pair, or to -3 in
      // an empty tree.
      Pos want = c.status == -3 ? c
                 : c.status == -2 ? (model.empty() ? Pos{-3, {}} : Pos{1, *model.begin()})
                                  : successor(c.on);
      ASSERT_EQ(r, want.status) << where() << " next";
      if (r == 1) {
        ASSERT_EQ(it, want.on.item) << where();
      }
      c = want;
    } else if (op < 95) {
      Pos& c = cur[who];
      int r = cbprev(t, &it);
      Pos want;
      if (c.status == -2) {
        want = c;
      } else if (c.status == -3) {
        want = model.empty() ? Pos{-2, {}} : Pos{1, *model.rbegin()};
      } else {
        // The cursor's own pair is still in the set, so lower_bound finds it and the pair before
        // it is the answer, or -2 if it was the first.
        auto lb = model.lower_bound(c.on);
        want = lb == model.begin() ? Pos{-2, {}} : Pos{1, *std::prev(lb)};
      }
      ASSERT_EQ(r, want.status) << where() << " prev";
      if (r == 1) {
        ASSERT_EQ(it, want.on.item) << where();
      }
      c = want;
    } else if (op < 97) {
      cbmark(t);
      mark[who] = cur[who];
    } else if (op < 98) {
      int r = cbfindmark(t, &it);
      // Without a mark the call fails and the cursor stays. Otherwise the mark's status comes
      // back, -2 and -3 included, and a mark whose pair was removed has already moved to the
      // successor.
      if (mark[who].status == -1) {
        ASSERT_EQ(r, -1) << where();
      } else {
        ASSERT_EQ(r, mark[who].status) << where() << " findmark";
        cur[who] = mark[who];
      }
    } else if (op < 99) {
      ASSERT_EQ(cbflush(t), 1) << where();
    } else {
      // Reopen: the content stays, the cursors start afresh.
      for (btree_handle* x : h) ASSERT_EQ(cbclose(x), 1) << where();
      // Marks belong to the handles, so they are unset again along with the cursors.
      open_all(name);
    }
  }

  void go(int steps) {
    ASSERT_EQ(cbinit(int16_t(buffers), 512), 1);
    btree_handle* first = cbcreate("M.IDX", nullptr, B);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(cbclose(first), 1);
    open_all("M.IDX");
    for (step = 0; step < steps; ++step) {
      one_step("M.IDX");
      // A failed ASSERT returns only from its own function. Going on would compare the tree with a
      // model that no longer matches it.
      if (::testing::Test::HasFatalFailure()) return;
      verify();
      if (::testing::Test::HasFatalFailure()) return;
    }
    for (btree_handle* x : h) ASSERT_EQ(cbclose(x), 1) << where();
  }
};

}  // namespace

TEST(BtreeModel, RandomOperationsAgainstASet) {
  struct Config {
    int16_t B;
    int buffers, handles, steps;
  };
  const Config configs[] = {{37, 4, 1, 1500}, {64, 4, 2, 2000}, {64, 6, 3, 1500},
                            {128, 5, 4, 2000}, {128, 8, 2, 1500}, {512, 4, 3, 3000},
                            {512, 8, 1, 2000}};
  // Each run takes the next seed, 14 in all. Draws use the raw generator output with a remainder,
  // so the seed printed by where() repeats the same sequence.
  uint32_t seed = 20261221;
  for (const Config& c : configs) {
    for (int rep = 0; rep < 2; ++rep, ++seed) {
      Rig rig;
      ModelRun run{seed, c.B, c.buffers, c.handles, std::mt19937(seed), {}, {}, {}, {}};
      run.go(c.steps);
      if (HasFatalFailure()) return;
    }
  }
}
