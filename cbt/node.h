// B-tree file and node layout. All integers little-endian; block numbers signed 32-bit.
//
// Block size B is the file's first word: chosen at creation (0 selects 512, below 37 becomes 37),
// never above the pool's buffer size. The file is (highest block + 1) * B bytes long.
//
// Control block (block 0):
//   offset size  meaning
//   0      2     block size B (int16)
//   2      4     root: block number of the root node, 0 when the tree is empty
//   6      4     highest block number ever given out, 0 in a new file
//   10     4     first leaf (leftmost), 0 when empty
//   14     4     last leaf (rightmost), 0 when empty
//   18     4     free head: first block of the free chain, 0 when the chain is empty
//   22     2     height: number of levels (int16), 1 when the root is a leaf, 0 when empty
//   24     2     parity: XOR of the twelve 16-bit words at bytes 0..23
//   26     B-26  zero in a new file, never changed
// While a file is being changed, block 0 on disk carries the parity word inverted, so that a
// file left in that state (a crash, a failed close) is refused at the next open.
//
// Node block (blocks 1..highest):
//   offset size  meaning
//   0      4     low child: -1 in a leaf; in an internal node the child holding every pair below
//                the first entry's pair; 0 in a free block
//   4      4     left neighbour on the same level, 0 for none; in a free block the next free
//                block (0 ends the chain)
//   8      4     right neighbour on the same level, 0 for none
//   12     2     count of entries (int16); internal: 0 = only the low child
//   14     2     lowest key byte: offset of the lowest key byte (uint16), B when there is none
//   16     ...   entries, packed: leaf entry 8 bytes, internal entry 12 bytes
//   lowest..B-1  key area: the entries' key bytes
//
// Leaf entry:     0 key offset (uint16), 2 key length (int16), 4 item (int32)
// Internal entry: 0 key offset (uint16), 2 key length (int16), 4 item (int32), 8 child (int32)
//
// Entries ascend by (key, item): keys by the tree's comparison, equal keys by signed item. An
// internal entry holds the first pair of its child's subtree as it was when the entry was made:
// it is <= every pair under the child and > every pair under the previous child. Keys lie in
// entry order at ascending addresses with no gaps, the first at the lowest key byte, the last
// ending at B-1; a run of neighbouring keys that compare equal stores one copy, and all of them
// carry its offset. Bytes between the last entry and the lowest key byte mean nothing. Every
// level is a doubly linked list through left and right; all leaves are at depth height.
#pragma once

#include <cstdint>
#include <vector>

#include "cbt/cbt.h"
#include "pc/le.h"

namespace cbt {

constexpr int kNodeHeader = 16;
constexpr int kLeafEntry = 8;
constexpr int kNodeEntry = 12;
constexpr int kCtlWords = 12;

// Block numbers and items are signed on disk.
inline uint16_t rd16(const uint8_t* p) { return pc::le::get16(p); }
inline int32_t rd32(const uint8_t* p) { return int32_t(pc::le::get32(p)); }
inline void wr16(uint8_t* p, uint16_t v) { pc::le::put16(p, v); }
inline void wr32(uint8_t* p, int32_t v) { pc::le::put32(p, uint32_t(v)); }

// ---- Control block --------------------------------------------------------------------------
struct control_block {
  int16_t block_size = 0;
  int32_t root = 0;
  int32_t highest = 0;
  int32_t first_leaf = 0;
  int32_t last_leaf = 0;
  int32_t free_head = 0;
  int16_t height = 0;
  uint16_t parity = 0;
};

uint16_t B_calc_parity(const uint8_t* words, int count);
// Writes bytes 0..25; the parity is computed (and inverted when `changing`).
void encode_ctl(const control_block& c, uint8_t* blk, bool changing);
// Reads bytes 0..25 as they stand.
control_block decode_ctl(const uint8_t* blk);
// The parity the stored words call for.
uint16_t ctl_parity(const uint8_t* blk);

// ---- Node header and entries ----------------------------------------------------------------
struct node_hdr {
  int32_t low = -1;
  int32_t left = 0;
  int32_t right = 0;
  int16_t count = 0;
  uint16_t lowest = 0;
  bool leaf() const { return low == -1; }
  int esize() const { return leaf() ? kLeafEntry : kNodeEntry; }
};

struct node_entry {
  uint16_t off = 0;
  int16_t len = 0;
  int32_t item = 0;
  int32_t child = 0;
};

inline node_hdr read_hdr(const uint8_t* blk) {
  node_hdr h;
  h.low = rd32(blk + 0);
  h.left = rd32(blk + 4);
  h.right = rd32(blk + 8);
  h.count = int16_t(rd16(blk + 12));
  h.lowest = rd16(blk + 14);
  return h;
}

inline void write_hdr(uint8_t* blk, const node_hdr& h) {
  wr32(blk + 0, h.low);
  wr32(blk + 4, h.left);
  wr32(blk + 8, h.right);
  wr16(blk + 12, uint16_t(h.count));
  wr16(blk + 14, h.lowest);
}

inline node_entry read_entry(const uint8_t* blk, bool leaf, int i) {
  const uint8_t* p = blk + kNodeHeader + i * (leaf ? kLeafEntry : kNodeEntry);
  node_entry e;
  e.off = rd16(p);
  e.len = int16_t(rd16(p + 2));
  e.item = rd32(p + 4);
  e.child = leaf ? 0 : rd32(p + 8);
  return e;
}

inline void write_entry(uint8_t* blk, bool leaf, int i, const node_entry& e) {
  uint8_t* p = blk + kNodeHeader + i * (leaf ? kLeafEntry : kNodeEntry);
  wr16(p, e.off);
  wr16(p + 2, uint16_t(e.len));
  wr32(p + 4, e.item);
  if (!leaf) wr32(p + 8, e.child);
}

// Why a node block read from the file cannot be used, or nullptr when it is sound: the count
// fits the block, every key lies in [lowest, B) in entry order without gaps, shared keys have one
// length, child and neighbour numbers lie in 0..highest. A free block (low child 0) passes when
// its chain link is in range.
const char* node_fault(const uint8_t* blk, int16_t B, int32_t highest);

// ---- Pair comparison and search inside a node -----------------------------------------------
int B_key_item_cmp(cmp_fn cmp, const void* ka, int16_t la, int32_t ia, const void* kb, int16_t lb,
                   int32_t ib);
// Binary search: 0 with the entry's position, -1 with the position of the first greater entry,
// 1 with position count when every entry is smaller (also for an empty node).
int B_loc_key(cmp_fn cmp, const void* key, int16_t len, int32_t item, const uint8_t* blk,
              int& pos);
// The child for a search pair in an internal node, and its position (-1 for the low child).
int32_t B_loc_subtree(cmp_fn cmp, const void* key, int16_t len, int32_t item, const uint8_t* blk,
                      int& child_pos);

// ---- Decoded nodes --------------------------------------------------------------------------
// Splits, joins and moves work on a node decoded into a list of entries whose keys point at the
// bytes they came from, and encode it back packed. `shared` marks an entry whose key compares
// equal to its predecessor's and is stored with its bytes.
struct dentry {
  const uint8_t* key = nullptr;
  int16_t len = 0;
  int32_t item = 0;
  int32_t child = 0;
  bool shared = false;
};

struct dnode {
  int32_t low = -1;   // -1 leaf; else the low child
  int32_t left = 0;
  int32_t right = 0;
  bool has_low = true;  // internal: false while the node has no child at all (count -1)
  std::vector<dentry> e;
  bool leaf() const { return low == -1; }
  int esize() const { return leaf() ? kLeafEntry : kNodeEntry; }
  int16_t count() const { return !leaf() && !has_low ? int16_t(-1) : int16_t(e.size()); }
};

void decode_node(const uint8_t* blk, int16_t B, dnode& n);
// Sets entry i's sharing from the comparison with entry i-1; a shared key takes the run's bytes.
void reshare(dnode& n, size_t i, cmp_fn cmp);
// Sharing for an entry just placed at i: a key equal to a stored neighbour's takes the bytes
// already stored (the following run's or the preceding one's), never the other way round.
void reshare_new(dnode& n, size_t i, cmp_fn cmp);
// Bytes the node would use packed: header, entries and key bytes (shared runs once).
int packed_size(const dnode& n);
// Bytes of entries first..last packed (no header): the measure of a split.
int span_size(const dnode& n, size_t first, size_t last);
// Writes the node into blk (B bytes), keys packed from B-1 downwards, the gap zeroed. The keys
// may point into blk itself.
void encode_node(const dnode& n, int16_t B, uint8_t* blk);

// In-place changes of a packed node: the bytes come out exactly as decoding, changing and
// encoding the node would make them (the shared-key packing included), but only the entries and
// key bytes that move are touched. false when the change needs the whole node re-encoded (it
// would not fit, or the sharing of keys around the place changes in a way not handled here);
// the block is then unchanged. Insertion puts the pair before entry pos; `child` is ignored in
// a leaf.
bool insert_in_place(uint8_t* blk, int16_t B, int pos, const void* key, int16_t len,
                     int32_t item, int32_t child, cmp_fn cmp);
bool delete_in_place(uint8_t* blk, int16_t B, int pos, cmp_fn cmp);

// The largest key the file's nodes can hold: an internal entry and its key fill a node.
inline int16_t key_limit(int16_t B) { return int16_t(B - 28); }

}  // namespace cbt
