// The block buffer pool at its limits, block files, and the member lists.
#include <gtest/gtest.h>

#include <cstring>

#include "cbt/bufpool.h"
#include "pc/heap.h"
#include "rig.h"

using namespace cbt;
using namespace cbt_test;

namespace {

// A file of `blocks` blocks of 64 bytes, block n filled with the byte n (block 0 starts 40 00).
void make_file(Rig& rig, const std::string& name, int blocks, int16_t bsize = 64) {
  std::vector<uint8_t> b(size_t(blocks) * size_t(bsize));
  for (int n = 0; n < blocks; ++n) std::memset(b.data() + n * bsize, n, size_t(bsize));
  b[0] = uint8_t(bsize);
  b[1] = uint8_t(bsize >> 8);
  rig.write_bytes(name, b);
}

struct Counts {
  int reads = 0, writes = 0, commits = 0;
};

void count_io(Counts& c) {
  set_io_hook([&c](IoOp op, pc::dos::Handle, bool after) {
    if (after) {
      if (op == IoOp::kRead) ++c.reads;
      if (op == IoOp::kWrite) ++c.writes;
      if (op == IoOp::kCommit) ++c.commits;
    }
    return true;
  });
}

}  // namespace

TEST(Pool, FetchPinReleaseAndVictims) {
  Rig rig;
  make_file(rig, "P.DAT", 8);
  buf_pool* pool = mk_pool(64, 4);
  ASSERT_NE(pool, nullptr);
  blk_file* f = open_blks("P.DAT", pool);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->blk_size, 64);

  // The same block twice is one buffer with two pins.
  uint8_t* a = get_blk(f, 3);
  uint8_t* b = get_blk(f, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[5], 3);
  EXPECT_EQ(pool_pins(pool), 1);
  uint8_t* c = get_blk(f, 4);
  uint8_t* d = get_blk(f, 5);
  uint8_t* e = get_blk(f, 6);
  ASSERT_TRUE(c && d && e);
  // Every buffer pinned: nothing to take.
  EXPECT_EQ(get_blk(f, 7), nullptr);
  EXPECT_EQ(bufpool_err, 3);
  EXPECT_EQ(empty_blk(f, 9), nullptr);
  EXPECT_EQ(bufpool_err, 3);
  rlse_blk(f, a);
  EXPECT_EQ(get_blk(f, 7), nullptr) << "block 3 still has a pin";
  rlse_blk(f, b);
  uint8_t* g = get_blk(f, 7);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g, a) << "the unpinned buffer is the victim";
  EXPECT_EQ(g[0], 7);
  for (uint8_t* p : {c, d, e, g}) rlse_blk(f, p);

  // Least recently used goes first: touch 4, 5, 6, 7 in that order, then 4 again.
  for (int n : {4, 5, 6, 7, 4}) rlse_blk(f, get_blk(f, n));
  uint8_t* x = get_blk(f, 1);  // takes the buffer of block 5
  rlse_blk(f, x);
  Counts cnt;
  count_io(cnt);
  for (int n : {4, 6, 7}) rlse_blk(f, get_blk(f, n));
  EXPECT_EQ(cnt.reads, 0) << "blocks 4, 6 and 7 stayed in the pool";
  rlse_blk(f, get_blk(f, 5));
  EXPECT_EQ(cnt.reads, 1);
  set_io_hook(nullptr);

  // Beyond the end of the file: 4, and the pool is unchanged but for one more free buffer.
  EXPECT_EQ(get_blk(f, 8), nullptr);
  EXPECT_EQ(bufpool_err, 4);
  EXPECT_EQ(pool_pins(pool), 0);
  EXPECT_EQ(close_blks(f), 1);
  EXPECT_EQ(free_pool(pool), 1);
}

TEST(Pool, DelayedAndWriteThroughWrites) {
  Rig rig;
  make_file(rig, "W.DAT", 4);
  buf_pool* pool = mk_pool(64, 4);
  blk_file* f = open_blks("W.DAT", pool);
  ASSERT_NE(f, nullptr);
  Counts cnt;
  count_io(cnt);
  uint8_t* a = get_blk(f, 2);
  a[1] = 0xAA;
  EXPECT_EQ(put_blk(f, a, 0), 1);
  EXPECT_EQ(cnt.writes, 0) << "a delayed put writes nothing";
  EXPECT_EQ(rig.bytes("W.DAT")[2 * 64 + 1], 2);
  EXPECT_EQ(flush_blks(f), 1);
  EXPECT_EQ(cnt.writes, 1);
  EXPECT_EQ(cnt.commits, 1);
  EXPECT_EQ(rig.bytes("W.DAT")[2 * 64 + 1], 0xAA);
  uint8_t* b = get_blk(f, 3);
  b[1] = 0xBB;
  EXPECT_EQ(put_blk(f, b, 1), 1);
  EXPECT_EQ(cnt.writes, 2);
  EXPECT_EQ(rig.bytes("W.DAT")[3 * 64 + 1], 0xBB);

  // A delayed block is written when its buffer is taken for another block.
  uint8_t* c = get_blk(f, 1);
  c[1] = 0xCC;
  put_blk(f, c, 0);
  for (int n : {0, 2, 3}) rlse_blk(f, get_blk(f, n));
  for (int n = 0; n < 4; ++n) rlse_blk(f, empty_blk(f, 10 + n));
  EXPECT_EQ(rig.bytes("W.DAT")[1 * 64 + 1], 0xCC);

  // A failed write-through keeps the change in memory: the next flush writes it.
  uint8_t* d = get_blk(f, 2);
  d[2] = 0xDD;
  bool fail = true;
  set_io_hook([&](IoOp op, pc::dos::Handle, bool after) {
    return after || op != IoOp::kWrite || !fail;
  });
  EXPECT_EQ(put_blk(f, d, 1), -1);
  EXPECT_EQ(bufpool_err, 4);
  fail = false;
  EXPECT_EQ(flush_blks(f), 1);
  EXPECT_EQ(rig.bytes("W.DAT")[2 * 64 + 2], 0xDD);
  set_io_hook(nullptr);
  EXPECT_EQ(close_blks(f), 1);
  free_pool(pool);
}

TEST(Pool, OpenRefusals) {
  Rig rig;
  buf_pool* pool = mk_pool(64, 4);
  make_file(rig, "BIG.DAT", 2, 128);
  EXPECT_EQ(open_blks("BIG.DAT", pool), nullptr);
  EXPECT_EQ(bufpool_err, 7);
  rig.write_bytes("SHORT.DAT", {0x40});
  EXPECT_EQ(open_blks("SHORT.DAT", pool), nullptr);
  EXPECT_EQ(bufpool_err, 4);
  // Block-size words that no file of ours has: too small, zero, negative.
  for (std::vector<uint8_t> w : {std::vector<uint8_t>{36, 0}, {0, 0}, {0x00, 0x80}}) {
    w.resize(64);
    rig.write_bytes("ODD.DAT", w);
    EXPECT_EQ(open_blks("ODD.DAT", pool), nullptr);
    EXPECT_EQ(bufpool_err, w[1] == 0x80 ? 4 : 4);
  }
  EXPECT_EQ(open_blks("NONE.DAT", pool), nullptr);
  EXPECT_EQ(bufpool_err, 4);
  EXPECT_EQ(free_pool(pool), 1);
  EXPECT_EQ(free_pool(pool), -1);
  EXPECT_EQ(bufpool_err, 1);
}

TEST(Pool, CloseOrphansEveryBufferOfTheFile) {
  Rig rig;
  make_file(rig, "A.DAT", 4);
  make_file(rig, "B.DAT", 4);
  std::vector<uint8_t> other(4 * 64, 0x77);
  other[0] = 64;
  other[1] = 0;
  rig.write_bytes("B.DAT", other);
  buf_pool* pool = mk_pool(64, 4);
  blk_file* a = open_blks("A.DAT", pool);
  pc::dos::Handle ha = a->handle;
  uint8_t* p = get_blk(a, 2);
  p[3] = 0x11;
  put_blk(a, p, 0);
  uint8_t* pinned = get_blk(a, 1);
  ASSERT_NE(pinned, nullptr);
  // The commit fails and a block is still pinned: the close fails, and still lets go of all.
  set_io_hook([](IoOp op, pc::dos::Handle, bool after) { return after || op != IoOp::kCommit; });
  EXPECT_EQ(close_blks(a), -1);
  set_io_hook(nullptr);
  EXPECT_EQ(pool_pins(pool), 0);
  EXPECT_EQ(put_blk(a, pinned, 0), -1);
  EXPECT_EQ(bufpool_err, 8);
  // The next file gets the same DOS handle; it must see its own blocks, not A's.
  blk_file* b = open_blks("B.DAT", pool);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->handle, ha);
  for (int n = 1; n < 4; ++n) {
    uint8_t* q = get_blk(b, n);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[3], 0x77) << "block " << n;
    rlse_blk(b, q);
  }
  EXPECT_EQ(close_blks(b), 1);
  EXPECT_EQ(rig.bytes("B.DAT"), other) << "nothing of A was written into B";

  // A block left pinned at close: 6.
  blk_file* c = open_blks("B.DAT", pool);
  get_blk(c, 1);
  EXPECT_EQ(close_blks(c), -1);
  EXPECT_EQ(bufpool_err, 6);
  EXPECT_EQ(pool_pins(pool), 0);
  free_pool(pool);
}

TEST(Pool, OutOfMemoryAndResizing) {
  Rig rig;
  pc::heap::set_budget(3 * (64 + 200));
  size_t before = pc::heap::mem_avail();
  EXPECT_EQ(mk_pool(64, 8), nullptr);
  EXPECT_EQ(bufpool_err, 2);
  EXPECT_EQ(pc::heap::mem_avail(), before) << "a partial pool leaves nothing behind";
  pc::heap::set_budget(1 << 20);
  buf_pool* pool = mk_pool(64, 4);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(expand_pool(pool, 3), 3);
  EXPECT_EQ(pool_count(pool), 7);
  make_file(rig, "S.DAT", 4);
  blk_file* f = open_blks("S.DAT", pool);
  uint8_t* p = get_blk(f, 1);
  // Shrinking takes only unpinned buffers.
  EXPECT_EQ(shrink_pool(pool, 10), 6);
  EXPECT_EQ(pool_count(pool), 1);
  rlse_blk(f, p);
  close_blks(f);
  free_pool(pool);
}

TEST(Pool, MemberLists) {
  struct Rec {
    Rec* next = nullptr;
  };
  Rec a, b, c;
  Rec* list = nullptr;
  add_member(list, &a);
  add_member(list, &b);
  EXPECT_EQ(list, &b);
  EXPECT_EQ(is_member(list, &a), 1);
  EXPECT_EQ(is_member(list, &c), 0);
  EXPECT_EQ(is_member(list, static_cast<Rec*>(nullptr)), 0);
  EXPECT_EQ(del_member(list, &c), 0);
  EXPECT_EQ(list, &b);
  EXPECT_EQ(del_member(list, &a), 1);
  EXPECT_EQ(a.next, nullptr);
  EXPECT_EQ(b.next, nullptr);
  EXPECT_EQ(del_member(list, &b), 1);
  EXPECT_EQ(list, nullptr);
}
