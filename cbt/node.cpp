/*
 * Turns the control block and tree nodes into bytes and back, checks a node's structure, and finds
 * places inside one. A change to a node goes one of two ways: decode_node, edits to the entry
 * list, reshare and encode_node, or the in-place functions, which move only the affected bytes and
 * leave the block alone when they return false. Both ways must agree on when two neighbouring keys
 * share bytes: equal under the comparison and of equal length. Decoded keys are pointers into the
 * block, so that block must stay put and unchanged until the node is encoded.
 */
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
  // Taken from the bytes just written, so all twelve words must be in place first; the parity word
  // itself lies outside the sum.
  uint16_t parity = B_calc_parity(blk, kCtlWords);
  // An inverted word differs from the parity in all 16 bits, so a block written while changing can
  // never pass as matching.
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

const char* node_fault(const uint8_t* blk, int16_t B, int32_t highest) {
  node_hdr h = read_hdr(blk);
  auto in_range = [&](int32_t b) { return b >= 0 && b <= highest; };
  if (h.low == 0) return in_range(h.left) ? nullptr : "free chain link out of range";
  if (h.low < -1 || h.low > highest) return "low child out of range";
  if (!in_range(h.left) || !in_range(h.right)) return "neighbour link out of range";
  bool leaf = h.leaf();
  int es = leaf ? kLeafEntry : kNodeEntry;
  if (h.count < 0) return "negative count";
  // Checked before the loop, so that reading count entries stays inside the block.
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
      // Each unshared key must start where the last one ended. With B = 64 and lowest = 56, a
      // 5-byte key at 56 moves the expected start to 61, and a 3-byte key there ends at 64.
      if (int(e.off) != expect) return "key bytes not contiguous";
      expect = int(e.off) + e.len;
      if (expect > B) return "key runs past the block";
    }
    prev_off = e.off;
    prev_len = e.len;
  }
  // In a node without entries this demands that lowest equals B.
  if (expect != B) return "key area does not end at the block's end";
  return nullptr;
}

int B_key_item_cmp(cmp_fn cmp, const void* ka, int16_t la, int32_t ia, const void* kb, int16_t lb,
                   int32_t ib) {
  int r = cmp(ka, la, kb, lb);
  if (r != 0) return r < 0 ? -1 : 1;
  // Items are compared, not subtracted, since the difference of two signed 32-bit values can
  // overflow.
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
  // The last probe lies next to the gap where the pair belongs. Among 10, 20, 30 a search for 25
  // probes 20, then 30, which is greater, so pos is 2 and the result -1; 35 ends past 30 with pos
  // 3 and result 1.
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
    // An entry is the lower bound of its child, so a pair that falls before entry pos belongs
    // under the entry before it. In a node without entries pos is 0, which leads to the low child.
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
  // One spare slot lets a caller insert one entry without the list being reallocated.
  if (h.count > 0) n.e.reserve(size_t(h.count) + 1);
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
  // Lengths must match as well as the comparison, because stored entries count as shared only when
  // offset and length both agree.
  if (p.len == d.len && cmp(d.key, d.len, p.key, p.len) == 0) {
    d.shared = true;
    // Taking the predecessor's pointer carries the run's first copy forward, so a run has to be
    // reshared in ascending order.
    d.key = p.key;
  }
}

void reshare_new(dnode& n, size_t i, cmp_fn cmp) {
  if (i >= n.e.size()) return;
  dentry& d = n.e[i];
  if (i + 1 < n.e.size()) {
    const dentry& next = n.e[i + 1];
    // The new entry takes the stored bytes before the sharing is set; otherwise it would head the
    // run and the caller's bytes would replace those in the node.
    if (next.len == d.len && cmp(d.key, d.len, next.key, next.len) == 0) d.key = next.key;
  }
  reshare(n, i, cmp);
  reshare(n, i + 1, cmp);
}

int span_size(const dnode& n, size_t first, size_t last) {
  if (first > last || last >= n.e.size()) return 0;
  int s = 0;
  for (size_t i = first; i <= last; ++i) {
    s += n.esize();
    // The first entry pays for its key even when marked shared, as its predecessor is outside the
    // span. Three leaf entries sharing one 5-byte key take 3 * 8 + 5 = 29 bytes.
    if (i == first || !n.e[i].shared) s += n.e[i].len;
  }
  return s;
}

int packed_size(const dnode& n) {
  return kNodeHeader + (n.e.empty() ? 0 : span_size(n, 0, n.e.size() - 1));
}

void encode_node(const dnode& n, int16_t B, uint8_t* blk) {
  static std::vector<uint8_t> tmp;
  // The node is built in a separate buffer because its keys may point into blk, which is
  // overwritten only by the final copy. The buffer is static, so calls must not overlap.
  tmp.assign(size_t(B), 0);
  uint8_t* out = tmp.data();
  bool leaf = n.leaf();
  int keys = 0;
  for (size_t i = 0; i < n.e.size(); ++i)
    if (i == 0 || !n.e[i].shared) keys += n.e[i].len;
  // Keys are laid upwards from here and end exactly at B. With B = 64 and lengths 5, 5 (shared)
  // and 3, at starts at 56, the first two entries get offset 56 and the third 61.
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

namespace cbt {

namespace {

// Whether two stored entries form one shared run (the decoder's rule).
bool stored_shared(const node_entry& a, const node_entry& b) {
  return a.off == b.off && a.len == b.len;
}

// Whether the encoder would share b's key with a's (the rule of reshare).
bool would_share(cmp_fn cmp, const void* ka, int16_t la, const void* kb, int16_t lb) {
  return la == lb && cmp(kb, lb, ka, la) == 0;
}

}  // namespace

bool insert_in_place(uint8_t* blk, int16_t B, int pos, const void* key, int16_t len,
                     int32_t item, int32_t child, cmp_fn cmp) {
  node_hdr h = read_hdr(blk);
  const bool leaf = h.leaf();
  const int es = leaf ? kLeafEntry : kNodeEntry;
  const int count = h.count;
  if (count < 0 || pos < 0 || pos > count || len < 0) return false;
  node_entry prev, next;
  if (pos > 0) prev = read_entry(blk, leaf, pos - 1);
  if (pos < count) next = read_entry(blk, leaf, pos);
  const bool a = pos > 0 && would_share(cmp, blk + prev.off, prev.len, key, len);
  // Whether the neighbours already share bytes decides if the new entry would land inside a run.
  const bool next_was_shared = pos > 0 && pos < count && stored_shared(prev, next);
  const bool b = pos < count && would_share(cmp, key, len, blk + next.off, next.len);
  node_entry e;
  e.len = len;
  e.item = item;
  e.child = child;
  int lowest = h.lowest;
  if (a) {
    // The new key joins the run before it; the run after it must be that same run or none.
    if (pos < count && b != next_was_shared) return false;
    if (kNodeHeader + (count + 1) * es > lowest) return false;
    e.off = prev.off;
  } else if (next_was_shared) {
    return false;  // the new key splits a run
  } else if (b) {
    // The new key heads the run that follows and is stored with the run's bytes.
    if (kNodeHeader + (count + 1) * es > lowest) return false;
    e.off = next.off;
  } else {
    // Own bytes just before the next key: the keys of the entries before it move down.
    int end = pos < count ? int(next.off) : int(B);
    // Example with B = 64, keys at 56 (5 bytes) and 61 (3 bytes), and a 4-byte key for pos 1: the
    // first key moves to 52, its offset drops by 4, and the new key fills 57..60.
    int new_lowest = lowest - len;
    if (kNodeHeader + (count + 1) * es > new_lowest) return false;
    std::memmove(blk + new_lowest, blk + lowest, size_t(end - lowest));
    for (int i = 0; i < pos; ++i) {
      uint8_t* p = blk + kNodeHeader + i * es;
      wr16(p, uint16_t(rd16(p) - len));
    }
    e.off = uint16_t(end - len);
    if (len > 0) std::memcpy(blk + e.off, key, size_t(len));
    lowest = new_lowest;
  }
  uint8_t* at = blk + kNodeHeader + pos * es;
  // Entries move only after the key area has, into room the checks above have secured.
  std::memmove(at + es, at, size_t((count - pos) * es));
  write_entry(blk, leaf, pos, e);
  h.count = int16_t(count + 1);
  h.lowest = uint16_t(lowest);
  write_hdr(blk, h);
  return true;
}

bool delete_in_place(uint8_t* blk, int16_t B, int pos, cmp_fn cmp) {
  (void)B;
  node_hdr h = read_hdr(blk);
  const bool leaf = h.leaf();
  const int es = leaf ? kLeafEntry : kNodeEntry;
  const int count = h.count;
  if (count <= 0 || pos < 0 || pos >= count) return false;
  node_entry e = read_entry(blk, leaf, pos);
  node_entry prev, next;
  if (pos > 0) prev = read_entry(blk, leaf, pos - 1);
  if (pos + 1 < count) next = read_entry(blk, leaf, pos + 1);
  const bool sp = pos > 0 && stored_shared(prev, e);
  const bool sn = pos + 1 < count && stored_shared(e, next);
  // The entries that become neighbours: unless they are already one run, the encoder would
  // share them only if they compare equal, which a sound node does not hold.
  if (!(sp && sn) && pos > 0 && pos + 1 < count &&
      would_share(cmp, blk + prev.off, prev.len, blk + next.off, next.len))
    return false;
  int lowest = h.lowest;
  // The bytes can go only when neither neighbour's entry uses them; inside a run just the entry is
  // removed.
  if (!sp && !sn) {
    // The key's own bytes go: the keys before it move up over them.
    std::memmove(blk + lowest + e.len, blk + lowest, size_t(int(e.off) - lowest));
    // The freed bytes and, below, the vacated last entry are zeroed because encode_node leaves the
    // gap zero and the results must match byte for byte.
    std::memset(blk + lowest, 0, size_t(e.len));
    for (int i = 0; i < pos; ++i) {
      uint8_t* p = blk + kNodeHeader + i * es;
      wr16(p, uint16_t(rd16(p) + e.len));
    }
    lowest += e.len;
  }
  uint8_t* at = blk + kNodeHeader + pos * es;
  std::memmove(at, at + es, size_t((count - pos - 1) * es));
  std::memset(blk + kNodeHeader + (count - 1) * es, 0, size_t(es));
  h.count = int16_t(count - 1);
  h.lowest = uint16_t(lowest);
  write_hdr(blk, h);
  return true;
}

}  // namespace cbt
