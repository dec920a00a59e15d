// Inside the B-tree layer: control records, tree handles, validated block access, the free
// chain and the cursor fix-ups shared by search, insertion and deletion. Not for callers of
// the layer (cbt/cbt.h is their interface); the checker and the tests look in here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cbt/bufpool.h"
#include "cbt/cbt.h"
#include "cbt/node.h"

namespace cbt {

// One per open file, shared by every handle on it.
struct btree_ctl {
  btree_ctl* next = nullptr;
  control_block cb;
  int16_t open_count = 0;
  blk_file* file = nullptr;
  bool changing = false;  // block 0 on disk carries the inverted parity
  bool damaged = false;   // a change failed half-way: block 0 must keep its mark
  bool began = false;     // the running call has started changing the file
  bool synced = false;    // block 0 and every node on disk are committed and clean
  std::string path;
};

struct btree_handle {
  btree_handle* next = nullptr;
  btree_ctl* ctl = nullptr;
  cmp_fn cmp = nullptr;
  int16_t status = -2;
  int32_t block = -1;
  int16_t slot = -1;
  int16_t mstatus = -1;
  int32_t mblock = -1;
  int16_t mslot = -1;
};

extern buf_pool* B_cbtpool;
extern btree_handle* B_valid_trees;
extern btree_ctl* B_ctl_list;

// Records a failure: error number and site; always returns -1.
int B_fail(int16_t err, int16_t site);
// Handle and control record checks of every call (15 / 14, site 10).
bool B_handle_ok(btree_handle* t);

// A node block fetched and validated (a corrupt block: 6; a free block when `live`: 20).
uint8_t* B_fetch(btree_handle* t, int32_t blk, int16_t site, bool live = true);
// The same for a block that must be a leaf (cursor blocks, leaf links).
uint8_t* B_fetch_leaf(btree_handle* t, int32_t blk, int16_t site);
// Put back dirty (8 on failure) and released unchanged (9).
bool B_put(btree_handle* t, uint8_t* data, int16_t site);
bool B_rlse(btree_handle* t, uint8_t* data, int16_t site);

// Block 0 from the control record: parity inverted while `changing`, written through.
int B_ctlsave(btree_ctl* c, int16_t site);
// Before the first change after an open or a flush: block 0 goes out marked and committed.
bool B_begin_change(btree_handle* t);

// Runs a changing call; a failure after the first change leaves the file marked as damaged.
template <class F>
int B_changing_call(btree_handle* t, F f) {
  t->ctl->began = false;
  int r = f();
  if (r == -1 && t->ctl->began) t->ctl->damaged = true;
  return r;
}

// A block for a new node, pinned: the free chain's head or a new block at the file's end.
uint8_t* B_get_empty_block(btree_handle* t, int32_t& blk);
// Puts a node on the free chain, relinking its neighbours and the first and last leaf.
bool B_release_node(btree_handle* t, int32_t blk, uint8_t* node);
// Changes one neighbour link of a block.
bool B_fix_left(btree_handle* t, int32_t blk, int32_t value);
bool B_fix_right(btree_handle* t, int32_t blk, int32_t value);
// The first pair of the leftmost leaf under a block, copied out.
struct pair_copy {
  std::vector<uint8_t> key;
  int32_t item = 0;
  int16_t len() const { return int16_t(key.size()); }
};
bool B_low_pair(btree_handle* t, int32_t blk, pair_copy& out);

// A descent from the root to a leaf for a pair: the blocks met and each one's position in its
// parent (-1 for a low child, the root's position unused).
struct path_step {
  int32_t blk;
  int pos;
};
bool B_descend(btree_handle* t, const void* key, int16_t len, int32_t item,
               std::vector<path_step>& path, int16_t site);
// As B_descend, stopping at the node `level` levels above the leaves (0 = the leaf).
bool B_descend_to(btree_handle* t, const void* key, int16_t len, int32_t item, int level,
                  std::vector<path_step>& path, int16_t site);

// Cursor and mark fix-ups of every handle on the file.
void B_fix_add(btree_ctl* c, int32_t blk, int pos);
// After removing entry pos of a leaf that had `count_before` entries, right neighbour `right`.
void B_fix_del(btree_ctl* c, int32_t blk, int pos, int count_before, int32_t right);
// Slots [first, last] of blk now live in to_blk at slot + delta.
void B_fix_move(btree_ctl* c, int32_t blk, int first, int last, int32_t to_blk, int delta);

// Whether the pair's key compares equal to a neighbour across leaf boundaries: the pair before
// position pos of leaf blk and the pair at it (the next leaf's first at the leaf's end).
int B_dup_near(btree_handle* t, const void* key, int16_t len, int32_t blk, int pos, bool& dup);

// The compression threshold: a node using less than three quarters of its room may be joined.
inline int B_threshold(int16_t B) { return (int(B) - 16) * 3 / 4; }

// The node-level steps of insertion and deletion.
int B_insert_pair(btree_handle* t, const void* key, int16_t len, int32_t item, int16_t dup);
int B_delete_pair(btree_handle* t, const void* key, int16_t len, int32_t item);

}  // namespace cbt
