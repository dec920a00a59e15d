// Starting and ending the layer, files and handles, search, cursors and marks.
#include <algorithm>
#include <cstring>
#include <vector>
#include <new>

#include "cbt/btree.h"
#include "pc/heap.h"

namespace cbt {

int16_t cberrcode = 0;
int16_t cbfcncode = 0;
int16_t cbconcode = 0;

buf_pool* B_cbtpool = nullptr;
btree_handle* B_valid_trees = nullptr;
btree_ctl* B_ctl_list = nullptr;

namespace {

// Both are zero while the layer is not started; g_bufsize also caps the block size that cbcreate
// accepts.
int16_t g_bufsize = 0;
int16_t g_bufcnt = 0;

// The function code is left alone, as callers set it first. Searches and cursor moves do not clear
// the codes, so these carry meaning only after a failed return.
void clear_codes() {
  cberrcode = 0;
  cbconcode = 0;
}

template <class T>
T* make_rec() {
  // The memory comes from the program's own heap, so the object is built in place and must be
  // ended with free_rec, which runs the destructor and hands back the same size.
  void* mem = pc::heap::alloc(sizeof(T));
  return mem == nullptr ? nullptr : new (mem) T();
}

template <class T>
void free_rec(T* p) {
  p->~T();
  pc::heap::free(p, sizeof(T));
}

btree_ctl* find_ctl(std::string_view path) {
  for (btree_ctl* c = B_ctl_list; c != nullptr; c = c->next)
    if (c->path == path) return c;
  return nullptr;
}

// The record of an open file with this path, or a new one at the head of the list.
btree_ctl* get_ctl(std::string_view path) {
  // Sharing one record per path lets all handles on a file see the same root, free chain and
  // change mark.
  if (btree_ctl* c = find_ctl(path)) return c;
  btree_ctl* c = make_rec<btree_ctl>();
  if (c == nullptr) return nullptr;
  c->path = std::string(path);
  add_member(B_ctl_list, c);
  return c;
}

btree_handle* B_treealloc(btree_ctl* c, cmp_fn cmp) {
  btree_handle* t = make_rec<btree_handle>();
  if (t == nullptr) return nullptr;
  t->ctl = c;
  // The comparison belongs to the handle and is not stored in the file, so whoever opens a tree
  // must pass one that gives the order it was built with.
  t->cmp = cmp != nullptr ? cmp : cbkeycmp;
  add_member(B_valid_trees, t);
  return t;
}

void B_treefree(btree_handle* t) {
  del_member(B_valid_trees, t);
  free_rec(t);
}

// Undoes a half-made create or open.
void undo_open(btree_ctl* c, btree_handle* t) {
  if (t != nullptr) B_treefree(t);
  // The count is raised only as the last step of a successful create or open. Zero therefore means
  // the record belongs to the failed attempt, while a record other handles share is kept.
  if (c != nullptr && c->open_count == 0) {
    if (c->file != nullptr) close_blks(c->file);
    del_member(B_ctl_list, c);
    free_rec(c);
  }
}

// The control fields must describe a tree this file can hold before anything is read with them.
bool ctl_sane(const control_block& cb, int16_t file_bsize) {
  // Zero is allowed because it stands for no block in these fields.
  auto blk_ok = [&](int32_t b) { return b >= 0 && b <= cb.highest; };
  if (cb.block_size != file_bsize || cb.highest < 0) return false;
  if (!blk_ok(cb.root) || !blk_ok(cb.first_leaf) || !blk_ok(cb.last_leaf) ||
      !blk_ok(cb.free_head))
    return false;
  if (cb.height < 0 || cb.height > 64) return false;
  // Root, height, first leaf and last leaf must agree on emptiness: a root of 3 with a height of 0
  // is refused.
  bool empty = cb.root == 0;
  if (empty != (cb.height == 0) || empty != (cb.first_leaf == 0) || empty != (cb.last_leaf == 0))
    return false;
  return true;
}

int B_ctlload(btree_ctl* c) {
  uint8_t* data = get_blk(c->file, 0);
  if (data == nullptr) return B_fail(kNotFetched, 7);
  control_block cb = decode_ctl(data);
  bool parity_ok = ctl_parity(data) == cb.parity;
  if (rlse_blk(c->file, data) != 1) return B_fail(kNotReleased, 7);
  if (!parity_ok || !ctl_sane(cb, c->file->blk_size)) return B_fail(kBadParity, 7);
  // A file cut short lost blocks that its tree still names: it is as damaged as a marked one.
  uint32_t size = 0;
  if (pc::dos::file_size(c->file->handle, size) != 0 ||
      uint64_t(size) < (uint64_t(cb.highest) + 1) * uint64_t(cb.block_size))
    return B_fail(kBadParity, 7);
  c->cb = cb;
  c->changing = false;
  c->synced = true;
  return 1;
}

// Status 1 means on a pair, -2 before the first and -3 past the last. Off a pair, block and slot
// become -1, and the fix-ups in file.cpp pass the position by.
void set_status(int16_t& st, int32_t& b, int16_t& s, int16_t status) {
  st = status;
  b = -1;
  s = -1;
}

// The item under the cursor (and the entry's key when asked).
int B_get_curitem(btree_handle* t, int32_t* item, int16_t site) {
  uint8_t* data = B_fetch_leaf(t, t->block, site);
  if (data == nullptr) return -1;
  node_hdr h = read_hdr(data);
  // The slot was stored by an earlier call, so it is tested against the leaf as it is now before
  // an entry is read with it.
  if (t->slot < 0 || t->slot >= h.count) {
    rlse_blk(t->ctl->file, data);
    return B_fail(kSlotOutside, site);
  }
  if (item != nullptr) *item = read_entry(data, true, t->slot).item;
  return B_rlse(t, data, site) ? 1 : -1;
}

// An empty tree gives -3, as a forward move that finds nothing ends past the last pair;
// B_pos_lastkey gives -2 for the mirrored reason.
int B_pos_firstkey(btree_handle* t) {
  btree_ctl* c = t->ctl;
  if (c->cb.root == 0) {
    set_status(t->status, t->block, t->slot, -3);
    return -3;
  }
  t->status = 1;
  t->block = c->cb.first_leaf;
  t->slot = 0;
  return 1;
}

int B_pos_lastkey(btree_handle* t, int16_t site) {
  btree_ctl* c = t->ctl;
  if (c->cb.root == 0) {
    set_status(t->status, t->block, t->slot, -2);
    return -2;
  }
  uint8_t* data = B_fetch_leaf(t, c->cb.last_leaf, site);
  if (data == nullptr) return -1;
  int16_t n = read_hdr(data).count;
  if (!B_rlse(t, data, site)) return -1;
  t->status = 1;
  t->block = c->cb.last_leaf;
  t->slot = int16_t(n - 1);
  return 1;
}

// From before the first pair it steps onto the first; past the last it stays put. Inside the tree
// the cursor is changed only when all fetches and releases have succeeded, so an error leaves it
// where it was.
int B_pos_nextkey(btree_handle* t) {
  if (t->status == -3) return -3;
  if (t->status == -2) return B_pos_firstkey(t);
  uint8_t* data = B_fetch_leaf(t, t->block, 16);
  if (data == nullptr) return -1;
  node_hdr h = read_hdr(data);
  if (!B_rlse(t, data, 16)) return -1;
  // With 5 pairs in the leaf, slot 4 is the last and the move goes on to the right neighbour.
  if (t->slot >= h.count - 1) {
    if (h.right == 0) {
      set_status(t->status, t->block, t->slot, -3);
      return -3;
    }
    // The neighbour must point back: a damaged chain must not walk in circles.
    uint8_t* r = B_fetch_leaf(t, h.right, 16);
    if (r == nullptr) return -1;
    int32_t back = read_hdr(r).left;
    if (!B_rlse(t, r, 16)) return -1;
    if (back != t->block) return B_fail(kNotFetched, 16);
    t->block = h.right;
    t->slot = 0;
  } else {
    ++t->slot;
  }
  return 1;
}

// The mirror of B_pos_nextkey: from past the end it lands on the last pair, and leaving slot 0
// leads to the last slot of the left leaf.
int B_pos_prevkey(btree_handle* t) {
  if (t->status == -2) return -2;
  if (t->status == -3) return B_pos_lastkey(t, 17);
  uint8_t* data = B_fetch_leaf(t, t->block, 17);
  if (data == nullptr) return -1;
  node_hdr h = read_hdr(data);
  if (!B_rlse(t, data, 17)) return -1;
  if (t->slot > 0) {
    --t->slot;
    return 1;
  }
  if (h.left == 0) {
    set_status(t->status, t->block, t->slot, -2);
    return -2;
  }
  uint8_t* l = B_fetch_leaf(t, h.left, 17);
  if (l == nullptr) return -1;  // the cursor stays on slot 0 of the block it was leaving
  int16_t n = read_hdr(l).count;
  int32_t back = read_hdr(l).right;
  if (!B_rlse(t, l, 17)) return -1;
  // An empty neighbour is refused too, since its last slot would come out as -1.
  if (back != t->block || n < 1) return B_fail(kNotFetched, 17);
  t->block = h.left;
  t->slot = int16_t(n - 1);
  return 1;
}

// Search for the first pair not below (key, item); the cursor keeps its place on failure.
int B_loc_leaf_blk(btree_handle* t, const void* key, int16_t len, int32_t item) {
  btree_ctl* c = t->ctl;
  if (c->cb.root == 0) {
    set_status(t->status, t->block, t->slot, -3);
    return -3;
  }
  std::vector<path_step> path;
  if (!B_descend(t, key, len, item, path, 20)) return -1;
  int32_t blk = path.back().blk;
  uint8_t* data = B_fetch_leaf(t, blk, 20);
  if (data == nullptr) return -1;
  int pos = 0;
  int r = B_loc_key(t->cmp, key, len, item, data, pos);
  node_hdr h = read_hdr(data);
  if (!B_rlse(t, data, 20)) return -1;
  // The result 1 means every pair in this leaf is below the one sought, so the answer is the first
  // pair of the right leaf, or the end of the tree if there is none.
  if (r == 1) {
    if (h.right == 0) {
      set_status(t->status, t->block, t->slot, -3);
      return -3;
    }
    blk = h.right;
    pos = 0;
  }
  t->status = 1;
  t->block = blk;
  t->slot = int16_t(pos);
  return 1;
}

// Whether the key under the cursor compares equal to the given one (1), not (0), or -1.
int B_cur_key_match(btree_handle* t, const void* key, int16_t len, int32_t* item) {
  uint8_t* data = B_fetch_leaf(t, t->block, 19);
  if (data == nullptr) return -1;
  node_hdr h = read_hdr(data);
  if (t->slot < 0 || t->slot >= h.count) {
    rlse_blk(t->ctl->file, data);
    return B_fail(kSlotOutside, 19);
  }
  node_entry e = read_entry(data, true, t->slot);
  // The comparison has to happen before the release, because the key is read straight from the
  // block buffer.
  int eq = t->cmp(key, len, data + e.off, e.len) == 0 ? 1 : 0;
  if (item != nullptr) *item = e.item;
  if (!B_rlse(t, data, 19)) return -1;
  return eq;
}

}  // namespace

// Zero asks for the defaults of 5 buffers and 512 bytes. Other counts are raised to at least 4, so
// 2 becomes 4, and a size under 26 becomes 512. The sizes are remembered only once the pool
// exists.
int cbinit(int16_t count, int16_t size) {
  cbfcncode = 1;
  if (count == 0) count = 5;
  if (size == 0) size = 512;
  if (count < 4) count = 4;
  if (size < 26) size = 512;
  if (B_cbtpool != nullptr) return B_fail(kStartedTwice, 4);
  B_cbtpool = mk_pool(size, count);
  if (B_cbtpool == nullptr) return B_fail(kNoMemory, 4);
  g_bufsize = size;
  g_bufcnt = count;
  return 1;
}

int16_t cbbufsize() {
  cbfcncode = 22;
  return g_bufsize;
}

int16_t cbbufcnt() {
  cbfcncode = 21;
  return g_bufcnt;
}

// Returns how many buffers were really added, which may be fewer than asked; kNoMemory is then set
// although the count is still valid.
int16_t cbaddbufs(int16_t n) {
  cbfcncode = 23;
  if (B_cbtpool == nullptr) {
    B_fail(kNotStarted, 4);
    return 0;
  }
  int16_t added = expand_pool(B_cbtpool, n);
  if (added < n) B_fail(kNoMemory, 4);
  g_bufcnt = int16_t(g_bufcnt + added);
  return added;
}

int16_t cbrmbufs(int16_t n) {
  cbfcncode = 24;
  if (B_cbtpool == nullptr) {
    B_fail(kNotStarted, 4);
    return 0;
  }
  // At least 4 buffers stay: with 6 present, a request for 5 is cut to 2.
  if (g_bufcnt - n < 4) n = int16_t(g_bufcnt - 4);
  if (n <= 0) return 0;
  int16_t removed = shrink_pool(B_cbtpool, n);
  g_bufcnt = int16_t(g_bufcnt - removed);
  return removed;
}

// Returns -1 if anything failed but still ends the layer. The codes of the first failure are kept
// aside, because every later cbclose clears them.
int cbexit() {
  cbfcncode = 2;
  clear_codes();
  if (B_cbtpool == nullptr) return B_fail(kNotStarted, 3);
  int rc = 1;
  int16_t err = 0, site = 0;
  // Every handle is closed, even after one fails: a file left open here would keep a stale
  // block 0 that looks sound.
  while (B_valid_trees != nullptr) {
    btree_handle* t = B_valid_trees;
    if (cbclose(t) != 1) {
      if (rc == 1) {
        err = cberrcode;
        site = cbconcode;
      }
      rc = -1;
      // A damaged file's handle is already gone after a failed cbclose; one that is still listed
      // has to be taken down by hand, or the loop would never end.
      if (!is_member(B_valid_trees, t)) continue;
      // Its flush failed, so block 0 keeps the mark of a change: the next open refuses it.
      btree_ctl* c = t->ctl;
      B_treefree(t);
      if (is_member(B_ctl_list, c) && --c->open_count <= 0) {
        if (c->file != nullptr) close_blks(c->file);
        del_member(B_ctl_list, c);
        free_rec(c);
      }
    }
  }
  // Each cbclose left its own function code here.
  cbfcncode = 2;
  if (free_pool(B_cbtpool) != 1 && rc == 1) {
    err = kStartedTwice;
    site = 5;
    rc = -1;
  }
  B_cbtpool = nullptr;
  g_bufsize = 0;
  g_bufcnt = 0;
  if (rc != 1) B_fail(err, site);
  return rc;
}

namespace {
// The file's control record and a new handle on it, with the error codes both opens give.
btree_handle* new_handle(std::string_view path, cmp_fn cmp, btree_ctl*& c) {
  c = get_ctl(path);
  if (c == nullptr) {
    B_fail(kNoMemory, 6);
    return nullptr;
  }
  btree_handle* t = B_treealloc(c, cmp);
  if (t == nullptr) {
    undo_open(c, nullptr);
    B_fail(kNoMemory, 11);
    return nullptr;
  }
  return t;
}
}  // namespace

btree_handle* cbcreate(std::string_view path, cmp_fn cmp, int16_t B) {
  cbfcncode = 4;
  clear_codes();
  if (B == 0) B = 512;
  if (B < kMinBlock) B = kMinBlock;
  if (B > g_bufsize) {
    B_fail(kBlockTooBig, 9);
    return nullptr;
  }
  if (B_cbtpool == nullptr) {
    B_fail(kNotStarted, 1);
    return nullptr;
  }
  // The test comes before new_handle, which would add a handle to the open file's record.
  if (btree_ctl* open = find_ctl(path); open != nullptr && open->open_count > 0) {
    // Truncating a file under live handles would pull the tree from under them.
    B_fail(kNotCreated, 1);
    return nullptr;
  }
  btree_ctl* c = nullptr;
  btree_handle* t = new_handle(path, cmp, c);
  if (t == nullptr) return nullptr;
  pc::dos::Handle h = -1;
  if (io_create(path, h) != 0) {
    undo_open(c, t);
    B_fail(kNotCreated, 1);
    return nullptr;
  }
  // The new file starts with its block size, low byte first: 512 is written as 0 and 2. This is
  // done with plain file calls before open_blks is asked to open it as a block file.
  uint8_t word[2] = {uint8_t(B), uint8_t(uint16_t(B) >> 8)};
  size_t put = 0;
  bool wrote = io_write(h, word, 2, put) == 0 && put == 2;
  bool closed = io_close(h) == 0;
  if (!wrote || !closed) {
    undo_open(c, t);
    B_fail(kNotWritten, 1);
    return nullptr;
  }
  c->file = open_blks(path, B_cbtpool);
  if (c->file == nullptr) {
    undo_open(c, t);
    B_fail(kNotBlockFile, 2);
    return nullptr;
  }
  c->cb = control_block{};
  c->cb.block_size = B;
  c->changing = false;
  uint8_t* data = empty_blk(c->file, 0);
  if (data == nullptr) {
    undo_open(c, t);
    B_fail(kNoBuffer, 9);
    return nullptr;
  }
  // Block 0 is written unmarked: an empty tree with no change under way. The parity is read back
  // from the encoded bytes so that the record in memory matches the block.
  encode_ctl(c->cb, data, false);
  c->cb.parity = rd16(data + 24);
  if (put_blk(c->file, data, 1) != 1) {
    undo_open(c, t);
    B_fail(kNotWritten, 9);
    return nullptr;
  }
  ++c->open_count;
  return t;
}

btree_handle* cbopen(std::string_view path, cmp_fn cmp) {
  cbfcncode = 6;
  clear_codes();
  if (B_cbtpool == nullptr) {
    B_fail(kNotStarted, 2);
    return nullptr;
  }
  btree_ctl* c = nullptr;
  btree_handle* t = new_handle(path, cmp, c);
  if (t == nullptr) return nullptr;
  // Only the first handle opens the file and loads block 0. A later one shares the record in
  // memory, including changes not yet flushed, which a reload from disk would miss.
  if (c->open_count == 0) {
    c->file = open_blks(path, B_cbtpool);
    if (c->file == nullptr) {
      int16_t err = bufpool_err == 7 ? kBlockTooBig : kNotBlockFile;
      undo_open(c, t);
      B_fail(err, 2);
      return nullptr;
    }
    if (B_ctlload(c) != 1) {
      // The codes are saved before the undo and set again after it, so the caller learns why the
      // load failed whatever the undo does.
      int16_t err = cberrcode, site = cbconcode;
      undo_open(c, t);
      B_fail(err, site);
      return nullptr;
    }
  }
  ++c->open_count;
  return t;
}

// The order carries the promise: nodes first, while block 0 is still marked, and the unmarked
// block 0 last. If it stops in between, the mark remains and the file is known to be incomplete.
int cbflush(btree_handle* t) {
  cbfcncode = 5;
  clear_codes();
  if (!B_handle_ok(t)) return -1;
  btree_ctl* c = t->ctl;
  // Every change marks block 0 first, so a file not marked has nothing unwritten: its nodes
  // and its clean block 0 are on the disk already (another handle on it flushed, or nothing
  // changed since the open). A new file's first flush commits it all the same.
  if (!c->changing && !c->damaged && c->synced) return 1;
  if (flush_blks(c->file) != 1) {
    // Nodes that did not reach the disk: block 0 keeps its mark, so the damage is found.
    return B_fail(kFlushFailed, 49);
  }
  if (c->damaged) {
    // A change broke off half-way: the nodes on disk may not form a tree, so block 0 keeps the
    // mark that makes the next open refuse the file.
    return B_fail(kFlushFailed, 49);
  }
  // Cleared before the save because B_ctlsave writes this flag into the record; it is set again if
  // the save fails, so a later flush does the work anew.
  c->changing = false;
  if (B_ctlsave(c, 8) != 1) {
    c->changing = true;
    return -1;
  }
  c->synced = true;
  c->file->unsynced = false;  // the nodes and block 0 were both committed just now
  return 1;
}

// On a failed flush of an undamaged file the handle stays valid, so the caller may try again. In
// the other cases the handle is freed, even when -1 is returned, and must not be used afterwards.
int cbclose(btree_handle* t) {
  cbfcncode = 3;
  clear_codes();
  if (!B_handle_ok(t)) return -1;
  int rc = 1;
  if (cbflush(t) != 1) {
    cbfcncode = 3;
    // A damaged file is let go all the same (it stays marked); others keep the handle open.
    if (!t->ctl->damaged) return -1;
    rc = -1;
  }
  cbfcncode = 3;
  // Taken before the handle is freed, as the rest of the close works on the shared record.
  btree_ctl* c = t->ctl;
  B_treefree(t);
  // Other handles still use the file, so only the last close shuts it and frees the record.
  if (--c->open_count > 0) return rc;
  if (close_blks(c->file) != 1 && rc == 1) rc = B_fail(kCloseFailed, 18);
  del_member(B_ctl_list, c);
  free_rec(c);
  return rc;
}

// Lets a caller set the mark in block 0 ahead of a change of its own; cbflush clears it again.
int cbmark_changed(btree_handle* t) {
  cbfcncode = 25;
  if (!B_handle_ok(t)) return -1;
  return B_begin_change(t) ? 1 : -1;
}

int cbfind(btree_handle* t, const void* key, int16_t len, int32_t* item) {
  cbfcncode = 17;
  if (!B_handle_ok(t)) return -1;
  if (len < 0) return B_fail(kPairMissing, 20);
  // Searching with item 0 leads to the first pair of this key whose item is not below 0, so among
  // items 4 and 9 the cursor lands on 4.
  int r = B_loc_leaf_blk(t, key, len, 0);
  if (r != 1) return r;
  int eq = B_cur_key_match(t, key, len, item);
  if (eq < 0) return -1;
  // 2 means the key was found; 3 means the cursor is on the next higher pair, whose item was also
  // stored. When no such pair exists the earlier return gives -3 and leaves the item alone.
  return eq == 1 ? 2 : 3;
}

int cbfinditem(btree_handle* t, const void* key, int16_t len, int32_t* item) {
  cbfcncode = 18;
  if (!B_handle_ok(t)) return -1;
  if (len < 0) return B_fail(kPairMissing, 20);
  // The item is both input and output: it names the pair sought and is then overwritten with the
  // one found. A null pointer searches for item 0.
  int32_t want = item != nullptr ? *item : 0;
  int r = B_loc_leaf_blk(t, key, len, want);
  if (r != 1) return r;
  int32_t got = 0;
  int eq = B_cur_key_match(t, key, len, &got);
  if (eq < 0) return -1;
  if (item != nullptr) *item = got;
  // Key and item must both match for 2. Seeking item 5 where the key has only 4 and 9 stops on 9
  // and returns 3.
  return eq == 1 && got == want ? 2 : 3;
}

int cbnext(btree_handle* t, int32_t* item) {
  cbfcncode = 9;
  if (!B_handle_ok(t)) return -1;
  int r = B_pos_nextkey(t);
  if (r != 1) return r;
  return B_get_curitem(t, item, 13);
}

int cbprev(btree_handle* t, int32_t* item) {
  cbfcncode = 10;
  if (!B_handle_ok(t)) return -1;
  int r = B_pos_prevkey(t);
  if (r != 1) return r;
  return B_get_curitem(t, item, 13);
}

int cbtail(btree_handle* t, int32_t* item) {
  cbfcncode = 8;
  if (!B_handle_ok(t)) return -1;
  int r = B_pos_lastkey(t, 14);
  if (r != 1) return r;
  return B_get_curitem(t, item, 13);
}

int cbcurr(btree_handle* t, int32_t* item) {
  cbfcncode = 11;
  if (!B_handle_ok(t)) return -1;
  // Off a pair the status itself is the answer, -2 or -3, and no block is read.
  if (t->status != 1) return t->status;
  return B_get_curitem(t, item, 13);
}

int cbkey(btree_handle* t, void* buf, int16_t size) {
  cbfcncode = 12;
  if (!B_handle_ok(t)) return -1;
  if (t->status != 1) return t->status;
  uint8_t* data = B_fetch_leaf(t, t->block, 15);
  if (data == nullptr) return -1;
  node_hdr h = read_hdr(data);
  if (t->slot < 0 || t->slot >= h.count) {
    rlse_blk(t->ctl->file, data);
    return B_fail(kSlotOutside, 15);
  }
  node_entry e = read_entry(data, true, t->slot);
  // Copies no more than fits. A 5-byte key in a buffer of 8 is followed by a zero byte; in a
  // buffer of 5 it fills the space with no terminator, and a longer key is cut without an error,
  // so cbkeylen gives the true length.
  int n = size < 0 ? 0 : (e.len < size ? e.len : size);
  if (n > 0) std::memcpy(buf, data + e.off, size_t(n));
  if (e.len < size) static_cast<uint8_t*>(buf)[e.len] = 0;
  return B_rlse(t, data, 15) ? 1 : -1;
}

int cbkeylen(btree_handle* t, int16_t* len) {
  cbfcncode = 13;
  if (!B_handle_ok(t)) return -1;
  if (t->status != 1) return t->status;
  uint8_t* data = B_fetch_leaf(t, t->block, 15);
  if (data == nullptr) return -1;
  node_hdr h = read_hdr(data);
  if (t->slot < 0 || t->slot >= h.count) {
    rlse_blk(t->ctl->file, data);
    return B_fail(kSlotOutside, 15);
  }
  if (len != nullptr) *len = read_entry(data, true, t->slot).len;
  return B_rlse(t, data, 15) ? 1 : -1;
}

// Any status may be marked, also the places before the first or past the last pair. The fix-ups
// treat the mark like the cursor, so it follows its pair through later inserts and deletes.
int cbmark(btree_handle* t) {
  cbfcncode = 19;
  if (!B_handle_ok(t)) return -1;
  t->mstatus = t->status;
  t->mblock = t->block;
  t->mslot = t->slot;
  return 1;
}

int cbfindmark(btree_handle* t, int32_t* item) {
  cbfcncode = 20;
  if (!B_handle_ok(t)) return -1;
  if (t->mstatus == -1) return B_fail(kNoMark, 50);
  // The old place is kept so that a mark whose leaf cannot be read does not cost the caller the
  // current cursor.
  int16_t os = t->status, osl = t->slot;
  int32_t ob = t->block;
  t->status = t->mstatus;
  t->block = t->mblock;
  t->slot = t->mslot;
  if (t->status != 1) return t->status;
  if (B_get_curitem(t, item, 13) != 1) {
    t->status = os;
    t->block = ob;
    t->slot = osl;
    return -1;
  }
  return 1;
}

namespace {

// The entries of one leaf to the visitor; false when it asked to stop. A leaf read straight
// from the disk has not been checked: an entry whose key would lie outside the block ends it.
bool visit_leaf(const uint8_t* data, int16_t B, visit_fn visit, void* ctx) {
  int16_t count = read_hdr(data).count;
  if (count < 0 || kNodeHeader + int(count) * kLeafEntry > B) return true;
  for (int i = 0; i < count; ++i) {
    node_entry e = read_entry(data, true, i);
    if (e.len < 0 || int(e.off) + int(e.len) > B) return true;
    if (!visit(ctx, data + e.off, e.len, e.item)) return false;
  }
  return true;
}

}  // namespace

int cbscan(btree_handle* t, visit_fn visit, void* ctx) {
  cbfcncode = 26;
  if (!B_handle_ok(t)) return -1;
  btree_ctl* c = t->ctl;
  const int16_t B = c->cb.block_size;
  if (c->cb.root == 0) return 1;
  if (!c->changing && !c->damaged) {
    // The disk holds the tree as the pool does: read it in file order, a piece at a time, and
    // take the leaves (free blocks and internal nodes are passed over).
    const int32_t per = std::max<int32_t>(1, 65536 / B);
    std::vector<uint8_t> piece(size_t(per) * size_t(B));
    for (int32_t first = 1; first <= c->cb.highest; first += per) {
      const int32_t n = std::min(per, c->cb.highest - first + 1);
      size_t got = 0;
      if (io_read_at(c->file->handle, uint32_t(first) * uint32_t(B), piece.data(),
                     size_t(n) * size_t(B), got) != 0 ||
          got != size_t(n) * size_t(B))
        return B_fail(kNotFetched, 16);
      for (int32_t k = 0; k < n; ++k) {
        const uint8_t* data = piece.data() + size_t(k) * size_t(B);
        if (read_hdr(data).leaf() && !visit_leaf(data, B, visit, ctx)) return 1;
      }
    }
    return 1;
  }
  for (int32_t blk = c->cb.first_leaf, from = 0; blk != 0;) {
    uint8_t* data = B_fetch_leaf(t, blk, 16);
    if (data == nullptr) return -1;
    node_hdr h = read_hdr(data);
    // The chain must point back: a damaged one must not walk in circles.
    if (h.left != from) {
      rlse_blk(c->file, data);
      return B_fail(kNotFetched, 16);
    }
    bool more = visit_leaf(data, B, visit, ctx);
    if (!B_rlse(t, data, 16)) return -1;
    if (!more) return 1;
    from = blk;
    blk = h.right;
  }
  return 1;
}

// Compares byte by byte with a to z folded to upper case, so "abc" and "ABC" are equal. When one
// key is the start of the other, the shorter sorts first, and an empty key sorts below all others.
int cbkeycmp(const void* a, int16_t la, const void* b, int16_t lb) {
  if (la <= 0) return lb <= 0 ? 0 : -1;
  if (lb <= 0) return 1;
  auto* pa = static_cast<const uint8_t*>(a);
  auto* pb = static_cast<const uint8_t*>(b);
  int n = la < lb ? la : lb;
  for (int i = 0; i < n; ++i) {
    uint8_t x = pa[i], y = pb[i];
    // Folding upwards decides where signs between the two letter ranges fall: an underscore, 95,
    // sorts after Z, 90, and so also after z.
    if (x >= 'a' && x <= 'z') x = uint8_t(x - 32);
    if (y >= 'a' && y <= 'z') y = uint8_t(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  if (la == lb) return 0;
  return la < lb ? -1 : 1;
}

// Drops all state without going through cbclose, so no change is completed here and block 0 is not
// saved unmarked. All handles held by callers become invalid, and cbinit may be called again.
void cbreset() {
  while (B_valid_trees != nullptr) B_treefree(B_valid_trees);
  while (B_ctl_list != nullptr) {
    btree_ctl* c = B_ctl_list;
    del_member(B_ctl_list, c);
    free_rec(c);
  }
  bufpool_reset();
  B_cbtpool = nullptr;
  g_bufsize = 0;
  g_bufcnt = 0;
  cberrcode = cbfcncode = cbconcode = 0;
}

}  // namespace cbt
