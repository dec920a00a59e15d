#include "cbt/node.h"

#include <cassert>
#include <cstring>

namespace cbt {

uint16_t B_calc_parity(const uint8_t* words, int count) {
  uint16_t x = 0;
  for (int i = 0; i < count; ++i) x ^= rd16(words + 2 * i);
  return x;
}

void encode_ctl(const control_block& c, uint8_t* blk, bool changing) {
  wr16(blk + 0, uint16_t(c.block_size));
  wr32(blk + 2, c.root);
  wr32(blk + 6, c.highest);
  wr32(blk + 10, c.first_leaf);
  wr32(blk + 14, c.last_leaf);
  wr32(blk + 18, c.free_head);
  wr16(blk + 22, uint16_t(c.height));
  uint16_t parity = B_calc_parity(blk, kCtlWords);
  wr16(blk + 24, changing ? uint16_t(~parity) : parity);
}

control_block decode_ctl(const uint8_t* blk) {
  control_block c;
  c.block_size = int16_t(rd16(blk + 0));
  c.root = rd32(blk + 2);
  c.highest = rd32(blk + 6);
  c.first_leaf = rd32(blk + 10);
  c.last_leaf = rd32(blk + 14);
  c.free_head = rd32(blk + 18);
  c.height = int16_t(rd16(blk + 22));
  c.parity = rd16(blk + 24);
  return c;
}

uint16_t ctl_parity(const uint8_t* blk) { return B_calc_parity(blk, kCtlWords); }

node_hdr read_hdr(const uint8_t* blk) {
  node_hdr h;
  h.low = rd32(blk + 0);
  h.left = rd32(blk + 4);
  h.right = rd32(blk + 8);
  h.count = int16_t(rd16(blk + 12));
  h.lowest = rd16(blk + 14);
  return h;
}

void write_hdr(uint8_t* blk, const node_hdr& h) {
  wr32(blk + 0, h.low);
  wr32(blk + 4, h.left);
  wr32(blk + 8, h.right);
  wr16(blk + 12, uint16_t(h.count));
  wr16(blk + 14, h.lowest);
}

node_entry read_entry(const uint8_t* blk, bool leaf, int i) {
  const uint8_t* p = blk + kNodeHeader + i * (leaf ? kLeafEntry : kNodeEntry);
  node_entry e;
  e.off = rd16(p);
  e.len = int16_t(rd16(p + 2));
  e.item = rd32(p + 4);
  e.child = leaf ? 0 : rd32(p + 8);
  return e;
}

void write_entry(uint8_t* blk, bool leaf, int i, const node_entry& e) {
  uint8_t* p = blk + kNodeHeader + i * (leaf ? kLeafEntry : kNodeEntry);
  wr16(p, e.off);
  wr16(p + 2, uint16_t(e.len));
  wr32(p + 4, e.item);
  if (!leaf) wr32(p + 8, e.child);
}

const char* node_fault(const uint8_t* blk, int16_t B, int32_t highest) {
  node_hdr h = read_hdr(blk);
  auto in_range = [&](int32_t b) { return b >= 0 && b <= highest; };
  if (h.low == 0) return in_range(h.left) ? nullptr : "free chain link out of range";
  if (h.low < -1 || h.low > highest) return "low child out of range";
  if (!in_range(h.left) || !in_range(h.right)) return "neighbour link out of range";
  bool leaf = h.leaf();
  int es = leaf ? kLeafEntry : kNodeEntry;
  if (h.count < 0) return "negative count";
  if (kNodeHeader + int(h.count) * es > B) return "count does not fit the block";
  if (h.lowest > uint16_t(B) || int(h.lowest) < kNodeHeader + int(h.count) * es)
    return "lowest key byte out of place";
  int expect = h.lowest;  // where the next unshared key must start
  int prev_off = -1, prev_len = -1;
  for (int i = 0; i < h.count; ++i) {
    node_entry e = read_entry(blk, leaf, i);
    if (e.len < 0) return "negative key length";
    if (!leaf && (e.child < 1 || e.child > highest)) return "child out of range";
    bool shared = int(e.off) == prev_off && e.len == prev_len;
    if (!shared) {
      if (int(e.off) != expect) return "key bytes not contiguous";
      expect = int(e.off) + e.len;
      if (expect > B) return "key runs past the block";
    }
    prev_off = e.off;
    prev_len = e.len;
  }
  if (expect != B) return "key area does not end at the block's end";
  return nullptr;
}

int B_key_item_cmp(cmp_fn cmp, const void* ka, int16_t la, int32_t ia, const void* kb, int16_t lb,
                   int32_t ib) {
  int r = cmp(ka, la, kb, lb);
  if (r != 0) return r < 0 ? -1 : 1;
  return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

int B_loc_key(cmp_fn cmp, const void* key, int16_t len, int32_t item, const uint8_t* blk,
              int& pos) {
  node_hdr h = read_hdr(blk);
  pos = 0;
  if (h.count <= 0) return 1;
  bool leaf = h.leaf();
  int lo = 0, hi = h.count - 1;
  int r = 1, mid = 0;
  while (hi >= lo) {
    mid = (hi + lo) / 2;
    node_entry e = read_entry(blk, leaf, mid);
    r = B_key_item_cmp(cmp, key, len, item, blk + e.off, e.len, e.item);
    if (r == 0) {
      pos = mid;
      return 0;
    }
    if (r < 0) hi = mid - 1; else lo = mid + 1;
  }
  pos = r > 0 ? mid + 1 : mid;
  return pos < h.count ? -1 : 1;
}

int32_t B_loc_subtree(cmp_fn cmp, const void* key, int16_t len, int32_t item, const uint8_t* blk,
                      int& child_pos) {
  int pos = 0;
  int r = B_loc_key(cmp, key, len, item, blk, pos);
  if (r == 0) {
    child_pos = pos;
  } else {
    child_pos = pos - 1;
  }
  if (child_pos < 0) {
    child_pos = -1;
    return read_hdr(blk).low;
  }
  return read_entry(blk, false, child_pos).child;
}

void decode_node(const uint8_t* blk, int16_t B, dnode& n) {
  (void)B;
  node_hdr h = read_hdr(blk);
  n.low = h.low;
  n.left = h.left;
  n.right = h.right;
  n.has_low = h.leaf() || h.count >= 0;
  n.e.clear();
  bool leaf = h.leaf();
  int prev_off = -1, prev_len = -1;
  for (int i = 0; i < h.count; ++i) {
    node_entry s = read_entry(blk, leaf, i);
    dentry d;
    d.key = blk + s.off;
    d.len = s.len;
    d.item = s.item;
    d.child = s.child;
    d.shared = int(s.off) == prev_off && s.len == prev_len;
    prev_off = s.off;
    prev_len = s.len;
    n.e.push_back(d);
  }
}

void reshare(dnode& n, size_t i, cmp_fn cmp) {
  if (i >= n.e.size()) return;
  dentry& d = n.e[i];
  d.shared = false;
  if (i == 0) return;
  const dentry& p = n.e[i - 1];
  if (p.len == d.len && cmp(d.key, d.len, p.key, p.len) == 0) {
    d.shared = true;
    d.key = p.key;
  }
}

int span_size(const dnode& n, size_t first, size_t last) {
  if (first > last || last >= n.e.size()) return 0;
  int s = 0;
  for (size_t i = first; i <= last; ++i) {
    s += n.esize();
    if (i == first || !n.e[i].shared) s += n.e[i].len;
  }
  return s;
}

int packed_size(const dnode& n) {
  return kNodeHeader + (n.e.empty() ? 0 : span_size(n, 0, n.e.size() - 1));
}

void encode_node(const dnode& n, int16_t B, uint8_t* blk) {
  static std::vector<uint8_t> tmp;
  tmp.assign(size_t(B), 0);
  uint8_t* out = tmp.data();
  bool leaf = n.leaf();
  int keys = 0;
  for (size_t i = 0; i < n.e.size(); ++i)
    if (i == 0 || !n.e[i].shared) keys += n.e[i].len;
  int at = B - keys;
  assert(kNodeHeader + int(n.e.size()) * n.esize() <= at && "node does not fit its block");
  node_hdr h;
  h.low = n.low;
  h.left = n.left;
  h.right = n.right;
  h.count = n.count();
  h.lowest = uint16_t(at);
  write_hdr(out, h);
  int run_off = at;
  for (size_t i = 0; i < n.e.size(); ++i) {
    const dentry& d = n.e[i];
    if (i == 0 || !d.shared) {
      run_off = at;
      if (d.len > 0) std::memcpy(out + at, d.key, size_t(d.len));
      at += d.len;
    }
    node_entry s;
    s.off = uint16_t(run_off);
    s.len = d.len;
    s.item = d.item;
    s.child = d.child;
    write_entry(out, leaf, int(i), s);
  }
  std::memcpy(blk, out, size_t(B));
}

}  // namespace cbt
