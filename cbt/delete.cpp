// Deletion and modification: an emptied node goes to the free chain and leaves its parent; a
// node under three quarters of its room is joined with a neighbour under the same parent when
// the two fit together below that mark; a root left with one child gives way to it.
#include <cstring>

#include "cbt/btree.h"

namespace cbt {

namespace {

int remove_child(btree_handle* t, std::vector<path_step>& path, size_t i);
int compress(btree_handle* t, std::vector<path_step>& path, size_t i);

// The child of a decoded internal node at a position (-1 the low child).
int32_t child_at(const dnode& n, int pos) { return pos < 0 ? n.low : n.e[size_t(pos)].child; }

// A root with only its low child hands the tree to that child, as often as that holds.
int B_rmv_root(btree_handle* t) {
  btree_ctl* c = t->ctl;
  for (int guard = 0; guard <= 64 && c->cb.root != 0; ++guard) {
    uint8_t* data = B_fetch(t, c->cb.root, 48);
    if (data == nullptr) return -1;
    node_hdr h = read_hdr(data);
    if (h.leaf() || h.count > 0) return B_rlse(t, data, 48) ? 1 : -1;
    int32_t old = c->cb.root;
    c->cb.root = h.count == 0 ? h.low : 0;
    --c->cb.height;
    if (c->cb.root == 0) c->cb.height = 0;
    if (!B_release_node(t, old, data)) {
      rlse_blk(c->file, data);
      return -1;
    }
    if (!B_put(t, data, 48)) return -1;
  }
  return 1;
}

// Joins b into its left neighbour a (both children of one parent) when they fit together
// below the threshold: 3 when joined, 1 when not, -1 on failure.
int try_join(btree_handle* t, int32_t a_blk, int32_t b_blk) {
  btree_ctl* c = t->ctl;
  const int16_t B = c->cb.block_size;
  uint8_t* a = B_fetch(t, a_blk, 45);
  if (a == nullptr) return -1;
  uint8_t* b = B_fetch(t, b_blk, 45);
  if (b == nullptr) {
    rlse_blk(c->file, a);
    return -1;
  }
  {
    // Two leaves that would not join are told from their headers: the joined leaf is both
    // nodes' bytes under one header, less b's first key when it shares a's last.
    node_hdr ha = read_hdr(a), hb = read_hdr(b);
    if (ha.leaf() && hb.leaf() && ha.right == b_blk && ha.count > 0 && hb.count > 0) {
      int joined = kNodeHeader + (ha.count + hb.count) * kLeafEntry + (B - ha.lowest) +
                   (B - hb.lowest);
      node_entry la = read_entry(a, true, ha.count - 1), fb = read_entry(b, true, 0);
      if (la.len == fb.len && t->cmp(b + fb.off, fb.len, a + la.off, la.len) == 0)
        joined -= fb.len;
      if (joined >= B_threshold(B)) {
        bool ok = B_rlse(t, a, 45);
        ok = B_rlse(t, b, 45) && ok;
        return ok ? 1 : -1;
      }
    }
  }
  dnode na, nb;
  decode_node(a, B, na);
  decode_node(b, B, nb);
  if (na.leaf() != nb.leaf() || na.right != b_blk) {
    rlse_blk(c->file, a);
    rlse_blk(c->file, b);
    return B_fail(kNotFetched, 45);
  }
  dnode j = na;
  size_t a_count = na.e.size();
  pair_copy low;
  if (!j.leaf()) {
    // b's low child needs an entry in a: keyed by the first pair under it.
    if (!B_low_pair(t, nb.low, low)) {
      rlse_blk(c->file, a);
      rlse_blk(c->file, b);
      return -1;
    }
    dentry d;
    d.key = low.key.data();
    d.len = low.len();
    d.item = low.item;
    d.child = nb.low;
    j.e.push_back(d);
    reshare(j, j.e.size() - 1, t->cmp);
  }
  size_t first_b = j.e.size();
  for (const dentry& d : nb.e) j.e.push_back(d);
  reshare(j, first_b, t->cmp);
  bool only_low = !na.leaf() && na.e.empty() && nb.e.empty();
  if (!only_low && packed_size(j) >= B_threshold(B)) {
    bool ok = B_rlse(t, a, 45);
    ok = B_rlse(t, b, 45) && ok;
    return ok ? 1 : -1;
  }
  j.right = nb.right;
  encode_node(j, B, a);
  if (j.leaf()) B_fix_move(c, b_blk, 0, int(nb.e.size()) - 1, a_blk, int(a_count));
  if (!B_put(t, a, 47)) {
    rlse_blk(c->file, b);
    return -1;
  }
  if (!B_release_node(t, b_blk, b)) {
    rlse_blk(c->file, b);
    return -1;
  }
  return B_put(t, b, 47) ? 3 : -1;
}

// Node path[i] is underfull: join it with a neighbour under its parent. A node that was joined
// into its left neighbour, or took its right neighbour in, leaves its parent.
int compress(btree_handle* t, std::vector<path_step>& path, size_t i) {
  if (i == 0) return 1;
  uint8_t* pd = B_fetch(t, path[i - 1].blk, 46);
  if (pd == nullptr) return -1;
  // Only the children around the node are needed: read where they stand.
  node_hdr ph = read_hdr(pd);
  int count = ph.leaf() || ph.count < 0 ? 0 : ph.count;
  int pos = path[i].pos;
  auto child = [&](int at) { return at < 0 ? ph.low : read_entry(pd, false, at).child; };
  bool sound = pos >= -1 && pos < count && child(pos) == path[i].blk;
  int32_t left = sound && pos >= 0 ? child(pos - 1) : 0;
  int32_t right = sound && pos < 0 && count > 0 ? child(0) : 0;
  if (!B_rlse(t, pd, 46)) return -1;
  if (!sound) return B_fail(kNotFetched, 46);
  if (pos >= 0) {
    int r = try_join(t, left, path[i].blk);
    if (r != 3) return r;
    return remove_child(t, path, i);
  }
  if (count == 0) return 1;
  int r = try_join(t, path[i].blk, right);
  if (r != 3) return r;
  path[i] = {right, 0};
  return remove_child(t, path, i);
}

// Node path[i] went to the free chain: its parent loses the entry for it.
int remove_child(btree_handle* t, std::vector<path_step>& path, size_t i) {
  btree_ctl* c = t->ctl;
  const int16_t B = c->cb.block_size;
  if (i == 0) {
    c->cb.root = 0;
    c->cb.height = 0;
    return 1;
  }
  int32_t pblk = path[i - 1].blk;
  uint8_t* pd = B_fetch(t, pblk, i == 1 ? 26 : 27);
  if (pd == nullptr) return -1;
  dnode p;
  decode_node(pd, B, p);
  int pos = path[i].pos;
  if (p.leaf() || pos < -1 || pos >= int(p.e.size()) || child_at(p, pos) != path[i].blk) {
    rlse_blk(c->file, pd);
    return B_fail(kNotFetched, 27);
  }
  if (pos == -1) {
    if (p.e.empty()) {
      p.has_low = false;
    } else {
      p.low = p.e[0].child;
      p.e.erase(p.e.begin());
      reshare(p, 0, t->cmp);
    }
  } else {
    p.e.erase(p.e.begin() + pos);
    reshare(p, size_t(pos), t->cmp);
  }
  if (!p.has_low) {
    if (!B_release_node(t, pblk, pd)) {
      rlse_blk(c->file, pd);
      return -1;
    }
    if (!B_put(t, pd, 27)) return -1;
    return remove_child(t, path, i - 1);
  }
  encode_node(p, B, pd);
  if (!B_put(t, pd, 27)) return -1;
  if (i - 1 == 0) return B_rmv_root(t);
  if (packed_size(p) < B_threshold(B)) return compress(t, path, i - 1);
  return 1;
}

// The leaf that holds, or would hold, the pair, and its position there (2 found, 3 not).
int B_find_pair(btree_handle* t, const void* key, int16_t len, int32_t item,
                std::vector<path_step>& path, int& pos) {
  if (t->ctl->cb.root == 0) return B_fail(kTreeEmpty, 20);
  if (!B_descend(t, key, len, item, path, 20)) return -1;
  uint8_t* data = B_fetch_leaf(t, path.back().blk, 20);
  if (data == nullptr) return -1;
  int r = B_loc_key(t->cmp, key, len, item, data, pos);
  if (!B_rlse(t, data, 20)) return -1;
  if (r == 0) return 2;
  cberrcode = kPairMissing;
  return 3;
}

// Removes the pair at pos of the leaf path.back() and keeps the tree compact.
int delete_at(btree_handle* t, std::vector<path_step>& path, int pos, bool compact) {
  btree_ctl* c = t->ctl;
  const int16_t B = c->cb.block_size;
  size_t i = path.size() - 1;
  int32_t blk = path[i].blk;
  uint8_t* data = B_fetch_leaf(t, blk, 27);
  if (data == nullptr) return -1;
  node_hdr h = read_hdr(data);
  if (pos >= 0 && pos < h.count && h.count > 1 && delete_in_place(data, B, pos, t->cmp)) {
    B_fix_del(c, blk, pos, h.count, h.right);
    node_hdr after = read_hdr(data);
    int used = kNodeHeader + after.count * kLeafEntry + (B - after.lowest);
    if (!B_put(t, data, 27)) return -1;
    if (compact && used < B_threshold(B)) return compress(t, path, i);
    return 1;
  }
  dnode n;
  decode_node(data, B, n);
  if (pos < 0 || pos >= int(n.e.size())) {
    rlse_blk(c->file, data);
    return B_fail(kPairMissing, 27);
  }
  int before = int(n.e.size());
  n.e.erase(n.e.begin() + pos);
  reshare(n, size_t(pos), t->cmp);
  B_fix_del(c, blk, pos, before, n.right);
  if (n.e.empty()) {
    if (!B_release_node(t, blk, data)) {
      rlse_blk(c->file, data);
      return -1;
    }
    if (!B_put(t, data, 27)) return -1;
    return remove_child(t, path, i);
  }
  encode_node(n, B, data);
  if (!B_put(t, data, 27)) return -1;
  if (compact && packed_size(n) < B_threshold(B)) return compress(t, path, i);
  return 1;
}

}  // namespace

int B_delete_pair(btree_handle* t, const void* key, int16_t len, int32_t item) {
  std::vector<path_step> path;
  int pos = 0;
  int r = B_find_pair(t, key, len, item, path, pos);
  if (r == -1) return -1;
  if (r != 2) return B_fail(kPairMissing, 27);
  if (!B_begin_change(t)) return -1;
  return delete_at(t, path, pos, true) == -1 ? -1 : 1;
}

int cbdelete(btree_handle* t, const void* key, int16_t len, int32_t item) {
  cbfcncode = 15;
  if (!B_handle_ok(t)) return -1;
  if (t->ctl->cb.root == 0) return B_fail(kTreeEmpty, 25);
  if (len < 0) return B_fail(kPairMissing, 27);
  return B_changing_call(t, [&] { return B_delete_pair(t, key, len, item); });
}

namespace {

int B_modify(btree_handle* t, const void* okey, int16_t olen, int32_t oitem, const void* nkey,
             int16_t nlen, int32_t nitem, int16_t dup) {
  btree_ctl* c = t->ctl;
  const int16_t B = c->cb.block_size;
  if (nlen < 0 || nlen > key_limit(B) || olen < 0) return -1;
  std::vector<path_step> opath, npath;
  int opos = 0, npos = 0;
  if (B_key_item_cmp(t->cmp, okey, olen, oitem, nkey, nlen, nitem) == 0) {
    if (t->status != 1) return 1;
    int r = B_find_pair(t, okey, olen, oitem, opath, opos);
    if (r != 2) return r == -1 ? -1 : B_fail(kPairMissing, 20);
    if (t->block == opath.back().blk && t->slot == opos) {
      // Steps on as cbnext would, without reading the item.
      uint8_t* data = B_fetch_leaf(t, t->block, 16);
      if (data == nullptr) return -1;
      node_hdr h = read_hdr(data);
      if (!B_rlse(t, data, 16)) return -1;
      if (t->slot >= h.count - 1) {
        if (h.right == 0) {
          t->status = -3;
          t->block = -1;
          t->slot = -1;
        } else {
          t->block = h.right;
          t->slot = 0;
        }
      } else {
        t->slot = int16_t(t->slot + 1);
      }
    }
    return 1;
  }
  int r = B_find_pair(t, nkey, nlen, nitem, npath, npos);
  if (r == -1 && cberrcode != kTreeEmpty) return -1;
  if (r != 3) return B_fail(kPairPresent, 21);
  if (dup == 0 && t->cmp(okey, olen, nkey, nlen) != 0) {
    bool found = false;
    if (B_dup_near(t, nkey, nlen, npath.back().blk, npos, found) != 1) return -1;
    if (found) return B_fail(kDuplicateKey, 21);
  }
  r = B_find_pair(t, okey, olen, oitem, opath, opos);
  if (r != 2) return r == -1 ? -1 : B_fail(kPairMissing, 20);
  if (!B_begin_change(t)) return -1;
  int32_t leaf = opath.back().blk;
  if (leaf == npath.back().blk) {
    uint8_t* data = B_fetch_leaf(t, leaf, 21);
    if (data == nullptr) return -1;
    {
      // Both changes in place on a copy, taken only when both succeed.
      node_hdr h = read_hdr(data);
      int p = opos < npos ? npos - 1 : npos;
      static std::vector<uint8_t> scratch;
      scratch.assign(data, data + B);
      if (opos >= 0 && opos < h.count && h.count > 1 &&
          delete_in_place(scratch.data(), B, opos, t->cmp) &&
          insert_in_place(scratch.data(), B, p, nkey, nlen, nitem, 0, t->cmp)) {
        std::memcpy(data, scratch.data(), size_t(B));
        B_fix_del(c, leaf, opos, h.count, h.right);
        B_fix_add(c, leaf, p);
        return B_put(t, data, 21) ? 1 : -1;
      }
    }
    dnode n;
    decode_node(data, B, n);
    int before = int(n.e.size());
    n.e.erase(n.e.begin() + opos);
    reshare(n, size_t(opos), t->cmp);
    int p = opos < npos ? npos - 1 : npos;
    dentry d;
    d.key = static_cast<const uint8_t*>(nkey);
    d.len = nlen;
    d.item = nitem;
    n.e.insert(n.e.begin() + p, d);
    reshare_new(n, size_t(p), t->cmp);
    if (packed_size(n) <= B) {
      // Both pairs belong to this leaf and the new one fits: a change in place.
      B_fix_del(c, leaf, opos, before, n.right);
      encode_node(n, B, data);
      B_fix_add(c, leaf, p);
      return B_put(t, data, 21) ? 1 : -1;
    }
    if (!B_rlse(t, data, 21)) return -1;
    // The leaf loses the old pair without being joined: the insertion comes straight after.
    if (delete_at(t, opath, opos, false) == -1) return -1;
  } else if (delete_at(t, opath, opos, true) == -1) {
    return -1;
  }
  cbfcncode = 16;
  if (B_insert_pair(t, nkey, nlen, nitem, 1) != 1) return -1;
  return 1;
}

}  // namespace

int cbmodify(btree_handle* t, const void* okey, int16_t olen, int32_t oitem, const void* nkey,
             int16_t nlen, int32_t nitem, int16_t dup) {
  cbfcncode = 16;
  if (!B_handle_ok(t)) return -1;
  return B_changing_call(
      t, [&] { return B_modify(t, okey, olen, oitem, nkey, nlen, nitem, dup); });
}

}  // namespace cbt
