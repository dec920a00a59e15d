// Insertion: a pair goes into its leaf; a full node is split at the point that balances the
// bytes of the parts, and each new node's first pair is entered into the level above, which may
// split in turn; a split root gives the tree a new root.
#include <cstring>

#include "cbt/btree.h"

namespace cbt {

namespace {

struct part {
  size_t first, last;  // entries of the combined node
};

// Two parts balanced by bytes when both fit; otherwise three: the entries before the new one,
// the new one alone and those after it, each of which fits on its own.
std::vector<part> choose_split(const dnode& n, size_t pos, int16_t B) {
  size_t m = n.e.size();
  int best = -1;
  size_t best_at = 0;
  // before[i]: the bytes of entries 0..i-1 packed together; a part's first entry stores its key
  // whatever its sharing. A part other than the first of an internal node gives its first
  // entry's child to the low child and stores no pair for it.
  std::vector<int> before(m + 1, 0);
  for (size_t i = 0; i < m; ++i)
    before[i + 1] = before[i] + n.esize() + (n.e[i].shared ? 0 : n.e[i].len);
  auto span = [&](size_t first, size_t last) {  // as span_size
    if (first > last || last >= m) return 0;
    return before[last + 1] - before[first] + (n.e[first].shared ? n.e[first].len : 0);
  };
  auto size_of = [&](const part& p, bool first_part) {  // as part_size
    size_t first = p.first;
    if (!n.leaf() && !first_part) {
      if (first == p.last) return kNodeHeader;
      ++first;
    }
    return kNodeHeader + span(first, p.last);
  };
  for (size_t s = 1; s < m; ++s) {
    int l = size_of({0, s - 1}, true);
    int r = size_of({s, m - 1}, false);
    if (l > B || r > B) continue;
    int diff = l > r ? l - r : r - l;
    if (best < 0 || diff < best) {
      best = diff;
      best_at = s;
    }
  }
  if (best >= 0) return {{0, best_at - 1}, {best_at, m - 1}};
  std::vector<part> parts;
  if (pos > 0) parts.push_back({0, pos - 1});
  parts.push_back({pos, pos});
  if (pos + 1 < m) parts.push_back({pos + 1, m - 1});
  return parts;
}

// The sub-node of a part (the first part keeps the node's own low child).
dnode part_node(const dnode& n, const part& p, bool first_part, cmp_fn cmp) {
  dnode out;
  out.low = n.low;
  out.has_low = true;
  size_t first = p.first;
  if (!n.leaf() && !first_part) {
    out.low = n.e[first].child;
    ++first;
  }
  for (size_t i = first; i <= p.last && i < n.e.size(); ++i) out.e.push_back(n.e[i]);
  if (!out.e.empty()) reshare(out, 0, cmp);
  return out;
}

int insert_at_level(btree_handle* t, int level, const std::vector<path_step>& path,
                    const void* key, int16_t len, int32_t item, int32_t child);

// Re-enters a child whose first pair changed: its old entry leaves the parent and an entry keyed
// by its first pair now goes in through the ordinary insertion (which may split the parent).
int reenter_child(btree_handle* t, int level, int32_t parent, int pos, int32_t child) {
  btree_ctl* c = t->ctl;
  const int16_t B = c->cb.block_size;
  pair_copy first;
  if (!B_low_pair(t, child, first)) return -1;
  uint8_t* pd = B_fetch(t, parent, 42);
  if (pd == nullptr) return -1;
  node_hdr ph = read_hdr(pd);
  if (!ph.leaf() && pos >= 0 && pos < ph.count && read_entry(pd, false, pos).child == child) {
    // The entry rewritten where it stands, in place on a copy when the packing allows.
    static std::vector<uint8_t> scratch;
    scratch.assign(pd, pd + B);
    if (delete_in_place(scratch.data(), B, pos, t->cmp) &&
        insert_in_place(scratch.data(), B, pos, first.key.data(), first.len(), first.item, child,
                        t->cmp)) {
      std::memcpy(pd, scratch.data(), size_t(B));
      return B_put(t, pd, 42) ? 1 : -1;
    }
  }
  dnode p;
  decode_node(pd, B, p);
  if (p.leaf() || pos < 0 || pos >= int(p.e.size()) || p.e[size_t(pos)].child != child) {
    rlse_blk(c->file, pd);
    return B_fail(kNotFetched, 42);
  }
  // The entry keeps its place between its neighbours; when the new key fits, it is rewritten
  // where it stands.
  dnode q = p;
  q.e[size_t(pos)].key = first.key.data();
  q.e[size_t(pos)].len = first.len();
  q.e[size_t(pos)].item = first.item;
  reshare_new(q, size_t(pos), t->cmp);
  if (packed_size(q) <= B) {
    encode_node(q, B, pd);
    return B_put(t, pd, 42) ? 1 : -1;
  }
  p.e.erase(p.e.begin() + pos);
  reshare(p, size_t(pos), t->cmp);
  encode_node(p, B, pd);
  if (!B_put(t, pd, 42)) return -1;
  std::vector<path_step> up;
  if (!B_descend_to(t, first.key.data(), first.len(), first.item, level + 1, up, 42)) return -1;
  return insert_at_level(t, level + 1, up, first.key.data(), first.len(), first.item, child);
}

// The common offload, one entry, made in place: the leaf (as it stands, without the new pair)
// gives its first or last entry to the neighbour and takes the new pair at its place in n. The
// bytes are those of the whole encode; false leaves both blocks as they were.
bool offload_one_in_place(uint8_t* data, uint8_t* od, int16_t B, const dnode& n, int pos,
                          bool right, cmp_fn cmp) {
  static std::vector<uint8_t> leaf;
  const int m = int(n.e.size());
  const dentry& add = n.e[size_t(pos)];
  const dentry& moved = n.e[right ? size_t(m - 1) : 0];
  if (moved.len < 0) return false;
  // The leaf changes on a copy, so that the keys (into the leaf as it stands, or the caller's)
  // stay put until the neighbour has its entry; the neighbour changes last and on its own block,
  // since an insertion that fails changes nothing.
  const bool leaf_changes = pos != (right ? m - 1 : 0);
  if (leaf_changes) {
    leaf.assign(data, data + B);
    if (!delete_in_place(leaf.data(), B, right ? m - 2 : 0, cmp) ||
        !insert_in_place(leaf.data(), B, right ? pos : pos - 1, add.key, add.len, add.item, 0, cmp))
      return false;
  }
  if (!insert_in_place(od, B, right ? 0 : read_hdr(od).count, moved.key, moved.len, moved.item, 0,
                       cmp))
    return false;
  if (leaf_changes) std::memcpy(data, leaf.data(), size_t(B));
  return true;
}

// A full leaf gives entries to a neighbour under the same parent before it splits: first to the
// right, then to the left, as few as make room. 1 when the pair found a place (the leaf is put
// back), 0 when neither neighbour can help (the leaf stays pinned), -1 on failure (released).
// n holds the leaf with the new pair at pos, n_size its packed size.
int offload_leaf(btree_handle* t, const std::vector<path_step>& path, uint8_t* data, dnode& n,
                 int pos, int n_size) {
  btree_ctl* c = t->ctl;
  const int16_t B = c->cb.block_size;
  if (path.size() < 2) return 0;
  int32_t blk = path.back().blk;
  int ppos = path.back().pos;
  int32_t parent = path[path.size() - 2].blk;
  // On failure before the leaf is put back, it is released here.
  auto fail = [&] {
    rlse_blk(c->file, data);
    return -1;
  };
  uint8_t* pd = B_fetch(t, parent, 28);
  if (pd == nullptr) return fail();
  int16_t pcount = read_hdr(pd).count;
  if (!B_rlse(t, pd, 28)) return fail();
  size_t m = n.e.size();
  for (int side = 0; side < 2; ++side) {
    bool right = side == 0;
    if (right ? ppos >= pcount - 1 : ppos < 0) continue;
    int32_t nb = right ? n.right : n.left;
    if (nb == 0) continue;
    uint8_t* od = B_fetch_leaf(t, nb, right ? 28 : 29);
    if (od == nullptr) return fail();
    // The neighbour is decoded only when it takes entries; its size and its entry next to the
    // leaf come from the block as it stands.
    node_hdr oh = read_hdr(od);
    size_t o_count = size_t(oh.count < 0 ? 0 : oh.count);
    // The fewest entries that leave the leaf room, if the neighbour can take them. The sizes
    // of both parts follow from each entry's share of the packed leaf (the first entry of a
    // part always stores its key); the one join inside `give` compares the same two entries
    // for every k.
    auto share = [&](size_t i) { return kLeafEntry + (n.e[i].shared ? 0 : n.e[i].len); };
    int o_size = kNodeHeader + int(o_count) * kLeafEntry + (B - int(oh.lowest));
    bool join_shared = false;
    int16_t o_first_len = 0;
    if (o_count > 0) {
      node_entry oe = read_entry(od, true, right ? 0 : int(o_count) - 1);
      o_first_len = oe.len;
      const uint8_t* ok = od + oe.off;
      join_shared = right ? oe.len == n.e[m - 1].len &&
                                t->cmp(ok, oe.len, n.e[m - 1].key, n.e[m - 1].len) == 0
                          : oe.len == n.e[0].len && t->cmp(n.e[0].key, n.e[0].len, ok, oe.len) == 0;
    }
    size_t k = 1;
    int moved = 0;  // share of the k entries that move, as entries inside the leaf
    for (; k < m; ++k) {
      size_t gone = right ? m - k : k - 1;  // the entry that moves at this k
      moved += share(gone);
      int keep_size, give_size;
      if (right) {
        keep_size = n_size - moved;
        // The first moved entry stores its key; o's first entry joins the moved last one.
        give_size = kNodeHeader + moved + (n.e[m - k].shared ? n.e[m - k].len : 0) +
                    (o_count == 0 ? 0 : o_size - kNodeHeader -
                                            (join_shared ? o_first_len : 0));
      } else {
        // The leaf's new first entry (k) stores its key.
        keep_size = n_size - moved - share(k) + kLeafEntry + n.e[k].len;
        int first = kLeafEntry + (o_count > 0 && join_shared ? 0 : n.e[0].len);
        give_size = o_size + moved - share(0) + first;
      }
      if (keep_size > B) continue;
      if (give_size > B) {
        k = m;  // more entries only make it worse
      }
      break;
    }
    for (; k < m; k = m) {
      if (k > 1 || !offload_one_in_place(data, od, B, n, pos, right, t->cmp)) {
        dnode o;
        decode_node(od, B, o);
        dnode keep, give = o;
        keep.low = n.low;
        keep.left = n.left;
        keep.right = n.right;
        if (right) {
          keep.e.assign(n.e.begin(), n.e.end() - long(k));
          give.e.insert(give.e.begin(), n.e.end() - long(k), n.e.end());
          // The entries arrive one by one at the neighbour's front, each taking the bytes of
          // an equal key already there.
          for (size_t i = k; i-- > 0;) {
            const dentry& next = give.e[i + 1 < give.e.size() ? i + 1 : i];
            if (i + 1 < give.e.size() && next.len == give.e[i].len &&
                t->cmp(give.e[i].key, give.e[i].len, next.key, next.len) == 0)
              give.e[i].key = next.key;
          }
          reshare(give, 0, t->cmp);
          reshare(give, k, t->cmp);
        } else {
          keep.e.assign(n.e.begin() + long(k), n.e.end());
          give.e.insert(give.e.end(), n.e.begin(), n.e.begin() + long(k));
          reshare(give, o_count, t->cmp);
        }
        reshare(keep, 0, t->cmp);
        encode_node(give, B, od);
        encode_node(keep, B, data);
      }
      B_fix_add(c, blk, pos);
      if (right) {
        B_fix_move(c, nb, 0, INT16_MAX, nb, int(k));
        B_fix_move(c, blk, int(m - k), int(m) - 1, nb, -int(m - k));
      } else {
        B_fix_move(c, blk, 0, int(k) - 1, nb, int(o_count));
        B_fix_move(c, blk, int(k), int(m) - 1, blk, -int(k));
      }
      bool ok = B_put(t, od, right ? 28 : 29);
      ok = B_put(t, data, right ? 28 : 29) && ok;
      if (!ok) return -1;
      // The node whose first pair changed gets its entry in the parent anew.
      int level = 0;
      return right ? reenter_child(t, level, parent, ppos + 1, nb)
                   : reenter_child(t, level, parent, ppos, blk);
    }
    if (!B_rlse(t, od, right ? 28 : 29)) return fail();
  }
  return 0;
}

// Enters the first pair under a new node into the level above `level`; a new root first when
// the node that split was the root.
int add_to_parent(btree_handle* t, int level, int32_t old_root, int32_t new_blk) {
  btree_ctl* c = t->ctl;
  pair_copy first;
  if (!B_low_pair(t, new_blk, first)) return -1;
  if (level + 1 >= c->cb.height) {
    int32_t rblk = 0;
    uint8_t* r = B_get_empty_block(t, rblk);
    if (r == nullptr) {
      cbconcode = 38;
      return -1;
    }
    dnode root;
    root.low = old_root;
    root.has_low = true;
    encode_node(root, c->cb.block_size, r);
    if (!B_put(t, r, 38)) return -1;
    c->cb.root = rblk;
    ++c->cb.height;
  }
  std::vector<path_step> path;
  if (!B_descend_to(t, first.key.data(), first.len(), first.item, level + 1, path, 42))
    return -1;
  return insert_at_level(t, level + 1, path, first.key.data(), first.len(), first.item,
                         new_blk);
}

int insert_at_level(btree_handle* t, int level, const std::vector<path_step>& path,
                    const void* key, int16_t len, int32_t item, int32_t child) {
  btree_ctl* c = t->ctl;
  int32_t blk = path.back().blk;
  const int16_t B = c->cb.block_size;
  uint8_t* data = B_fetch(t, blk, 21);
  if (data == nullptr) return -1;
  int pos = 0;
  if (B_loc_key(t->cmp, key, len, item, data, pos) == 0) {
    rlse_blk(c->file, data);
    return B_fail(kPairPresent, 21);
  }
  if (insert_in_place(data, B, pos, key, len, item, child, t->cmp)) {
    if (read_hdr(data).leaf()) B_fix_add(c, blk, pos);
    return B_put(t, data, 21) ? 1 : -1;
  }
  dnode n;
  decode_node(data, B, n);
  if (!n.leaf() && !n.has_low) {
    // A node that lost every child cannot take an entry; the tree is damaged.
    rlse_blk(c->file, data);
    return B_fail(kNotFetched, 21);
  }
  dentry d;
  d.key = static_cast<const uint8_t*>(key);
  d.len = len;
  d.item = item;
  d.child = child;
  n.e.insert(n.e.begin() + pos, d);
  reshare_new(n, size_t(pos), t->cmp);
  const int n_size = packed_size(n);
  if (n_size <= B) {
    encode_node(n, B, data);
    if (n.leaf()) B_fix_add(c, blk, pos);
    return B_put(t, data, 21) ? 1 : -1;
  }

  if (n.leaf()) {
    int r = offload_leaf(t, path, data, n, pos, n_size);
    if (r != 0) return r;
  }
  std::vector<part> parts = choose_split(n, size_t(pos), B);
  int32_t old_root = c->cb.root;
  int32_t old_right = n.right;
  std::vector<int32_t> blocks(parts.size(), 0);
  std::vector<uint8_t*> bufs(parts.size(), nullptr);
  blocks[0] = blk;
  bufs[0] = data;
  for (size_t g = 1; g < parts.size(); ++g) {
    bufs[g] = B_get_empty_block(t, blocks[g]);
    if (bufs[g] == nullptr) {
      for (size_t k = 0; k < g; ++k) rlse_blk(c->file, bufs[k]);
      cbconcode = 21;
      return -1;
    }
  }
  // The new right neighbours first: the first part is encoded over the bytes they come from.
  bool ok = true;
  for (size_t g = 1; g < parts.size(); ++g) {
    dnode pn = part_node(n, parts[g], false, t->cmp);
    pn.left = blocks[g - 1];
    pn.right = g + 1 < parts.size() ? blocks[g + 1] : old_right;
    encode_node(pn, B, bufs[g]);
    if (!B_put(t, bufs[g], 21)) ok = false;
  }
  if (!ok) {
    rlse_blk(c->file, data);
    return -1;
  }
  if (n.leaf()) {
    B_fix_add(c, blk, pos);
    for (size_t g = 1; g < parts.size(); ++g)
      B_fix_move(c, blk, int(parts[g].first), int(parts[g].last), blocks[g],
                 -int(parts[g].first));
  }
  dnode keep = part_node(n, parts[0], true, t->cmp);
  keep.left = n.left;
  keep.right = blocks[1];
  encode_node(keep, B, data);
  if (!B_put(t, data, 21)) return -1;
  int32_t last_new = blocks.back();
  if (old_right != 0) {
    if (!B_fix_left(t, old_right, last_new)) return -1;
  } else if (n.leaf()) {
    c->cb.last_leaf = last_new;
  }
  for (size_t g = 1; g < parts.size(); ++g) {
    int r = add_to_parent(t, level, old_root, blocks[g]);
    if (r != 1) return r;
    old_root = c->cb.root;
  }
  return 1;
}

}  // namespace

int B_insert_pair(btree_handle* t, const void* key, int16_t len, int32_t item, int16_t dup) {
  btree_ctl* c = t->ctl;
  if (c->cb.root == 0) {
    if (!B_begin_change(t)) return -1;
    int32_t blk = 0;
    uint8_t* data = B_get_empty_block(t, blk);
    if (data == nullptr) {
      cbconcode = 22;
      return -1;
    }
    dnode leaf;
    dentry d;
    d.key = static_cast<const uint8_t*>(key);
    d.len = len;
    d.item = item;
    leaf.e.push_back(d);
    encode_node(leaf, c->cb.block_size, data);
    if (!B_put(t, data, 22)) return -1;
    c->cb.root = c->cb.first_leaf = c->cb.last_leaf = blk;
    c->cb.height = 1;
    return 1;
  }
  std::vector<path_step> path;
  if (!B_descend(t, key, len, item, path, 21)) return -1;
  int32_t leaf = path.back().blk;
  uint8_t* data = B_fetch_leaf(t, leaf, 21);
  if (data == nullptr) return -1;
  int pos = 0;
  int r = B_loc_key(t->cmp, key, len, item, data, pos);
  if (!B_rlse(t, data, 21)) return -1;
  if (r == 0) return B_fail(kPairPresent, 21);
  if (dup == 0) {
    bool found = false;
    if (B_dup_near(t, key, len, leaf, pos, found) != 1) return -1;
    if (found) return B_fail(kDuplicateKey, 21);
  }
  if (!B_begin_change(t)) return -1;
  return insert_at_level(t, 0, path, key, len, item, 0);
}

int cbinsert(btree_handle* t, const void* key, int16_t len, int32_t item, int16_t dup) {
  cbfcncode = 14;
  if (!B_handle_ok(t)) return -1;
  if (len < 0 || len > key_limit(t->ctl->cb.block_size)) return -1;
  return B_changing_call(t, [&] { return B_insert_pair(t, key, len, item, dup); });
}

}  // namespace cbt
