// Control records, validated block access, the free chain, descents and cursor fix-ups.
#include <cstring>

#include "cbt/btree.h"

namespace cbt {

// Returns -1 so that an int function can set both codes and fail in one return statement. Each
// call overwrites the previous pair, so code that must report an earlier failure has to save the
// codes first, as cbexit does.
int B_fail(int16_t err, int16_t site) {
  cberrcode = err;
  cbconcode = site;
  return -1;
}

// The handle is looked up before t->ctl is read, because a handle that has left the list has been
// freed by B_treefree.
bool B_handle_ok(btree_handle* t) {
  if (!is_member(B_valid_trees, t)) {
    B_fail(kTreeNotLive, 10);
    return false;
  }
  if (!is_member(B_ctl_list, t->ctl)) {
    B_fail(kControlNotLive, 10);
    return false;
  }
  return true;
}

// A non-null block is held for the caller, who must give it back through B_rlse or B_put; the
// failure paths release it here. With highest at 7, only blocks 1 to 7 pass: block 0 is the
// control record and is never handed out as a node.
uint8_t* B_fetch(btree_handle* t, int32_t blk, int16_t site, bool live) {
  btree_ctl* c = t->ctl;
  if (blk < 1 || blk > c->cb.highest) {
    B_fail(kNotFetched, site);
    return nullptr;
  }
  uint8_t* data = get_blk(c->file, blk);
  if (data == nullptr) {
    B_fail(kNotFetched, site);
    return nullptr;
  }
  if (!blk_checked(data)) {
    // Everything read from the file is checked once before it is used: a damaged block is an
    // error code, never a wild offset or an endless walk.
    if (node_fault(data, c->cb.block_size, c->cb.highest) != nullptr) {
      rlse_blk(c->file, data);
      B_fail(kNotFetched, site);
      return nullptr;
    }
    set_blk_checked(data);
  }
  // A zero first word marks a block that holds no node. B_get_empty_block passes live as false
  // because such a block is just what it wants.
  if (live && rd32(data) == 0) {
    rlse_blk(c->file, data);
    B_fail(kFreeBlockMet, site);
    return nullptr;
  }
  return data;
}

uint8_t* B_fetch_leaf(btree_handle* t, int32_t blk, int16_t site) {
  uint8_t* data = B_fetch(t, blk, site);
  if (data != nullptr && !read_hdr(data).leaf()) {
    // A leaf link that leads off the leaf level.
    rlse_blk(t->ctl->file, data);
    B_fail(kNotFetched, site);
    return nullptr;
  }
  return data;
}

bool B_put(btree_handle* t, uint8_t* data, int16_t site) {
  if (put_blk(t->ctl->file, data, 0) != 1) {
    B_fail(kNotWritten, site);
    return false;
  }
  return true;
}

bool B_rlse(btree_handle* t, uint8_t* data, int16_t site) {
  if (rlse_blk(t->ctl->file, data) != 1) {
    B_fail(kNotReleased, site);
    return false;
  }
  return true;
}

int B_ctlsave(btree_ctl* c, int16_t site) {
  uint8_t* data = get_blk(c->file, 0);
  if (data == nullptr) return B_fail(kNotFetched, site);
  // The changing flag goes into the record, so the same function both sets the mark before a
  // change and clears it in cbflush.
  encode_ctl(c->cb, data, c->changing);
  if (put_blk(c->file, data, 1) != 1) return B_fail(kNotWritten, site);
  if (flush_sys(c->file->handle) != 1) return B_fail(kNotWritten, site);
  return 1;
}

// Must succeed before any node is altered: the mark in block 0 has to be on the disk ahead of the
// nodes, or a broken change would look like a sound file. Once marked, further calls cost nothing
// until cbflush clears the mark.
bool B_begin_change(btree_handle* t) {
  btree_ctl* c = t->ctl;
  c->began = true;
  if (c->changing) return true;
  c->changing = true;
  c->synced = false;
  if (B_ctlsave(c, 8) != 1) {
    // The mark was not saved, so the flag is taken back and the next call tries again.
    c->changing = false;
    return false;
  }
  return true;
}

uint8_t* B_get_empty_block(btree_handle* t, int32_t& blk) {
  btree_ctl* c = t->ctl;
  if (c->cb.free_head != 0) {
    int32_t n = c->cb.free_head;
    uint8_t* data = B_fetch(t, n, 23, false);
    if (data == nullptr) return nullptr;
    node_hdr h = read_hdr(data);
    if (h.low != 0) {
      // A live node on the free chain: handing it out would overwrite it.
      rlse_blk(c->file, data);
      B_fail(kNotFetched, 23);
      return nullptr;
    }
    // Free blocks are chained through their left field, so taking the head makes the next one the
    // new head.
    c->cb.free_head = h.left;
    blk = n;
    return data;
  }
  // With no free block the file grows by one: if highest is 7, block 8 is made and highest becomes
  // 8.
  int32_t n = c->cb.highest + 1;
  uint8_t* data = empty_blk(c->file, n);
  if (data == nullptr) {
    B_fail(kNoBuffer, 23);
    return nullptr;
  }
  // The file grows by a zero block at once; the highest block counts it only once it is there.
  if (writeblk(c->file->handle, n, c->cb.block_size, data) != 1) {
    discard_blk(c->file, data);
    B_fail(kNotWritten, 23);
    return nullptr;
  }
  c->cb.highest = n;
  set_blk_checked(data);
  blk = n;
  return data;
}

bool B_fix_left(btree_handle* t, int32_t blk, int32_t value) {
  uint8_t* data = B_fetch(t, blk, 33);
  if (data == nullptr) return false;
  // The links sit at fixed offsets, left at 4 and right at 8, so one can be replaced without
  // rewriting the header.
  wr32(data + 4, value);
  return B_put(t, data, 33);
}

bool B_fix_right(btree_handle* t, int32_t blk, int32_t value) {
  uint8_t* data = B_fetch(t, blk, 32);
  if (data == nullptr) return false;
  wr32(data + 8, value);
  return B_put(t, data, 32);
}

// Takes a node out of its sibling chain and turns it into the head of the free chain. With
// neighbours 4 and 6, releasing 5 sets the right link of 4 to 6 and the left link of 6 to 4. Only
// the buffer of the node itself is changed here, so the caller still has to put it.
bool B_release_node(btree_handle* t, int32_t blk, uint8_t* node) {
  btree_ctl* c = t->ctl;
  node_hdr h = read_hdr(node);
  if (h.leaf()) {
    if (h.left == 0) c->cb.first_leaf = h.right;
    if (h.right == 0) c->cb.last_leaf = h.left;
  }
  if (h.left != 0 && !B_fix_right(t, h.left, h.right)) return false;
  if (h.right != 0 && !B_fix_left(t, h.right, h.left)) return false;
  node_hdr f;
  // The zero low field is what B_fetch and B_get_empty_block recognise as free.
  f.low = 0;
  f.left = c->cb.free_head;
  f.right = 0;
  f.count = 0;
  f.lowest = uint16_t(c->cb.block_size);
  write_hdr(node, f);
  c->cb.free_head = blk;
  return true;
}

bool B_low_pair(btree_handle* t, int32_t blk, pair_copy& out) {
  // The bound by height stops a walk through damaged links that never reaches a leaf.
  for (int depth = 0; depth <= t->ctl->cb.height; ++depth) {
    uint8_t* data = B_fetch(t, blk, 31);
    if (data == nullptr) return false;
    node_hdr h = read_hdr(data);
    if (h.leaf()) {
      if (h.count < 1) {
        rlse_blk(t->ctl->file, data);
        B_fail(kNotFetched, 31);
        return false;
      }
      node_entry e = read_entry(data, true, 0);
      // The key is copied out because the buffer may be reused once it is released.
      out.key.assign(data + e.off, data + e.off + e.len);
      out.item = e.item;
      return B_rlse(t, data, 31);
    }
    blk = h.low;
    if (!B_rlse(t, data, 31)) return false;
  }
  B_fail(kNotFetched, 31);
  return false;
}

// Levels count up from the leaves, which are 0. With height 3 and level 1 the walk visits depths 0
// and 1 and stops there. Each path step holds a block and the position at which its parent was
// left, -1 for the root.
bool B_descend_to(btree_handle* t, const void* key, int16_t len, int32_t item, int level,
                  std::vector<path_step>& path, int16_t site) {
  btree_ctl* c = t->ctl;
  path.clear();
  int32_t blk = c->cb.root;
  int pos = -1;
  int height = c->cb.height;
  for (int depth = 0; depth < height - level; ++depth) {
    uint8_t* data = B_fetch(t, blk, site);
    if (data == nullptr) return false;
    node_hdr h = read_hdr(data);
    bool want_leaf = depth == height - 1;
    if (h.leaf() != want_leaf || (!h.leaf() && h.count < 0)) {
      // A node at the wrong depth: the tree's shape is damaged.
      rlse_blk(c->file, data);
      B_fail(kNotFetched, site);
      return false;
    }
    path.push_back({blk, pos});
    if (depth == height - level - 1) return B_rlse(t, data, site);
    int32_t child = B_loc_subtree(t->cmp, key, len, item, data, pos);
    if (!B_rlse(t, data, site)) return false;
    blk = child;
  }
  // Reached when the loop has no step to make, as in an empty tree or for a level at or above the
  // height.
  B_fail(kNotFetched, site);
  return false;
}

bool B_descend(btree_handle* t, const void* key, int16_t len, int32_t item,
               std::vector<path_step>& path, int16_t site) {
  return B_descend_to(t, key, len, item, 0, path, site);
}

namespace {

// Visits the cursor and the mark of every live handle on this file, so a change made through one
// handle keeps the others in place.
template <class F>
void each_position(btree_ctl* c, F f) {
  for (btree_handle* h = B_valid_trees; h != nullptr; h = h->next) {
    if (h->ctl != c) continue;
    f(h->status, h->block, h->slot);
    f(h->mstatus, h->mblock, h->mslot);
  }
}

}  // namespace

// After an insert at 3, a position on slot 3 moves to 4 to stay on its pair, while one on slot 2
// is left alone.
void B_fix_add(btree_ctl* c, int32_t blk, int pos) {
  each_position(c, [&](int16_t& st, int32_t& b, int16_t& s) {
    if (st == 1 && b == blk && s >= pos) ++s;
  });
}

// A position on the deleted pair passes to the next one. In mid-leaf that pair slides into the
// same slot; if the last slot went, say 4 of 5, the position moves to slot 0 of the right leaf, or
// past the end when there is none.
void B_fix_del(btree_ctl* c, int32_t blk, int pos, int count_before, int32_t right) {
  each_position(c, [&](int16_t& st, int32_t& b, int16_t& s) {
    if (st != 1 || b != blk) return;
    if (s == pos && pos == count_before - 1) {
      if (right != 0) {
        b = right;
        s = 0;
      } else {
        st = -3;
        b = -1;
        s = -1;
      }
    } else if (s > pos) {
      --s;
    }
  });
}

// Both ends of the range are included. Moving slots 5 to 9 with a delta of -5 lands them on slots
// 0 to 4 of the other block.
void B_fix_move(btree_ctl* c, int32_t blk, int first, int last, int32_t to_blk, int delta) {
  each_position(c, [&](int16_t& st, int32_t& b, int16_t& s) {
    if (st == 1 && b == blk && s >= first && s <= last) {
      b = to_blk;
      s = int16_t(s + delta);
    }
  });
}

int B_dup_near(btree_handle* t, const void* key, int16_t len, int32_t blk, int pos, bool& dup) {
  dup = false;
  uint8_t* data = B_fetch_leaf(t, blk, 21);
  if (data == nullptr) return -1;
  node_hdr h = read_hdr(data);
  auto equal_at = [&](const uint8_t* d, int i) {
    node_entry e = read_entry(d, true, i);
    return t->cmp(key, len, d + e.off, e.len) == 0;
  };
  // Keys are in order, so an equal one must touch the insert position: only the pairs just before
  // and at pos need comparing.
  if (pos > 0 && equal_at(data, pos - 1)) dup = true;
  if (!dup && pos < h.count && equal_at(data, pos)) dup = true;
  if (!B_rlse(t, data, 21)) return -1;
  // Equal keys may continue in the neighbouring leaves.
  if (!dup && pos == 0 && h.left != 0) {
    uint8_t* l = B_fetch_leaf(t, h.left, 21);
    if (l == nullptr) return -1;
    int16_t n = read_hdr(l).count;
    if (n > 0 && equal_at(l, n - 1)) dup = true;
    if (!B_rlse(t, l, 21)) return -1;
  }
  if (!dup && pos >= h.count && h.right != 0) {
    uint8_t* r = B_fetch_leaf(t, h.right, 21);
    if (r == nullptr) return -1;
    if (read_hdr(r).count > 0 && equal_at(r, 0)) dup = true;
    if (!B_rlse(t, r, 21)) return -1;
  }
  return 1;
}

}  // namespace cbt
