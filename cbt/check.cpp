/*
 * Checks a B-tree file in three passes that share one table of block states. The first descends
 * from the root, testing each node by itself and against the key range its parent allows, while
 * noting the blocks met at each depth. The second uses those per-depth lists to verify sibling
 * links and the end leaves. The last follows the free chain and then looks for blocks that neither
 * pass reached. Each check returns at the first fault, so later passes can rely on what earlier
 * ones established.
 */
#include "cbt/check.h"

#include <cstring>
#include <optional>

#include "cbt/btree.h"

namespace cbt {

namespace {

struct bound {
  std::string key;
  int32_t item;
};

struct walker {
  btree_handle* t;
  btree_ctl* c;
  int16_t B;
  std::vector<char> seen;  // 0 unseen, 1 live, 2 free
  // Block numbers by depth, in the order visited. Children are visited low child first, so each
  // list runs left to right.
  std::vector<std::vector<int32_t>> levels;
  std::vector<stored_pair>* pairs;
  std::optional<stored_pair> last;
  std::string fault;

  // Keeps only the first reason, so callers can pass false upwards without replacing it.
  bool fail(std::string why) {
    if (fault.empty()) fault = std::move(why);
    return false;
  }

  // Copies the block and unpins it at once, so the recursion in node holds no buffer however deep
  // the tree is.
  bool read(int32_t blk, std::vector<uint8_t>& out) {
    if (blk < 1 || blk > c->cb.highest) return fail("block " + std::to_string(blk) + " out of range");
    uint8_t* d = get_blk(c->file, blk);
    if (d == nullptr) return fail("block " + std::to_string(blk) + " cannot be read");
    out.assign(d, d + B);
    rlse_blk(c->file, d);
    return true;
  }

  int cmp_pair(const uint8_t* k, int16_t l, int32_t i, const bound& b) {
    return B_key_item_cmp(t->cmp, k, l, i, b.key.data(), int16_t(b.key.size()), b.item);
  }

  bool node(int32_t blk, int depth, const bound* lo, const bound* hi) {
    std::string where = "block " + std::to_string(blk) + ": ";
    if (depth >= c->cb.height) return fail(where + "deeper than the height");
    if (blk < 1 || blk > c->cb.highest) return fail(where + "out of range");
    // Marked before the descent, so a child pointer leading back to an ancestor or to a shared
    // block ends here instead of recursing again.
    if (seen[size_t(blk)] != 0) return fail(where + "reached twice");
    seen[size_t(blk)] = 1;
    std::vector<uint8_t> d;
    if (!read(blk, d)) return false;
    if (const char* why = node_fault(d.data(), B, c->cb.highest)) return fail(where + why);
    node_hdr h = read_hdr(d.data());
    bool want_leaf = depth == c->cb.height - 1;
    if (h.low == 0) return fail(where + "free block in the tree");
    if (h.leaf() != want_leaf) return fail(where + "leaf at the wrong depth");
    if (h.leaf() && h.count < 1) return fail(where + "empty leaf");
    if (!h.leaf() && h.count < 0) return fail(where + "internal node without children");
    if (!h.leaf() && depth == 0 && h.count < 1) return fail(where + "root with one child");
    levels[size_t(depth)].push_back(blk);
    dnode n;
    decode_node(d.data(), B, n);
    for (size_t i = 0; i < n.e.size(); ++i) {
      const dentry& e = n.e[i];
      if (i > 0) {
        const dentry& p = n.e[i - 1];
        if (B_key_item_cmp(t->cmp, p.key, p.len, p.item, e.key, e.len, e.item) >= 0)
          return fail(where + "entries out of order at " + std::to_string(i));
        bool equal = t->cmp(e.key, e.len, p.key, p.len) == 0;
        // Two empty keys have no bytes to share, so either state of the flag is accepted for them.
        if (equal != e.shared && !(e.len == 0 && p.len == 0))
          return fail(where + (equal ? "equal keys not shared at " : "unequal keys shared at ") +
                      std::to_string(i));
      }
      // The lower bound is inclusive and tested on leaf pairs only; the upper bound is exclusive
      // and tested at every level.
      if (lo != nullptr && cmp_pair(e.key, e.len, e.item, *lo) < 0 && h.leaf())
        return fail(where + "pair below its routing bound at " + std::to_string(i));
      if (hi != nullptr && cmp_pair(e.key, e.len, e.item, *hi) >= 0)
        return fail(where + "pair not below the next entry at " + std::to_string(i));
    }
    if (h.leaf()) {
      for (const dentry& e : n.e) {
        // The pair owns its key bytes, because last and pairs outlive this call's copy of the
        // block.
        stored_pair sp{std::string(reinterpret_cast<const char*>(e.key), size_t(e.len)), e.item};
        if (last && B_key_item_cmp(t->cmp, last->first.data(), int16_t(last->first.size()),
                                   last->second, e.key, e.len, e.item) >= 0)
          return fail(where + "leaf order broken across leaves");
        last = sp;
        if (pairs != nullptr) pairs->push_back(sp);
      }
      return true;
    }
    std::vector<bound> keys;
    for (const dentry& e : n.e)
      keys.push_back({std::string(reinterpret_cast<const char*>(e.key), size_t(e.len)), e.item});
    // With entries k0 and k1, the low child gets lo..k0, the child of k0 gets k0..k1 and the child
    // of k1 gets k1..hi; a null bound is open.
    for (int i = -1; i < int(n.e.size()); ++i) {
      const bound* clo = i < 0 ? lo : &keys[size_t(i)];
      const bound* chi = i + 1 < int(n.e.size()) ? &keys[size_t(i + 1)] : hi;
      int32_t child = i < 0 ? n.low : n.e[size_t(i)].child;
      if (!node(child, depth + 1, clo, chi)) return false;
    }
    return true;
  }
};

}  // namespace

int cbpins() { return pool_pins(B_cbtpool); }

tree_shape shape_of(btree_handle* t) {
  const control_block& cb = t->ctl->cb;
  return {cb.root, cb.highest, cb.first_leaf, cb.last_leaf, cb.free_head, cb.height,
          cb.block_size};
}

// Pairs are appended without clearing the vector, and after a fault it keeps those gathered so
// far.
std::string check_tree(btree_handle* t, std::vector<stored_pair>* pairs) {
  if (!is_member(B_valid_trees, t) || !is_member(B_ctl_list, t->ctl)) return "handle not live";
  walker w{t, t->ctl, t->ctl->cb.block_size, {}, {}, pairs, std::nullopt, {}};
  const control_block& cb = w.c->cb;
  if (cbpins() != 0) return "buffers pinned: " + std::to_string(cbpins());
  if (cb.block_size != w.c->file->blk_size) return "block size differs from the file's";
  bool empty = cb.root == 0;
  if (empty != (cb.height == 0) || empty != (cb.first_leaf == 0) || empty != (cb.last_leaf == 0))
    return "root, height and leaf ends disagree";
  uint32_t size = 0;
  if (pc::dos::file_size(w.c->file->handle, size) != 0) return "file size unknown";
  // Block 0 counts too: highest 3 with 512-byte blocks needs 4 * 512 = 2048 bytes. The product is
  // taken in 64 bits so that it cannot overflow.
  if (int64_t(size) != (int64_t(cb.highest) + 1) * cb.block_size)
    return "file is " + std::to_string(size) + " bytes, not (highest + 1) * B";
  w.seen.assign(size_t(cb.highest) + 1, 0);
  w.levels.assign(size_t(cb.height), {});
  if (!empty && !w.node(cb.root, 0, nullptr, nullptr)) return w.fault;
  for (size_t d = 0; d < w.levels.size(); ++d) {
    const std::vector<int32_t>& lv = w.levels[d];
    for (size_t k = 0; k < lv.size(); ++k) {
      std::vector<uint8_t> blk;
      if (!w.read(lv[k], blk)) return w.fault;
      node_hdr h = read_hdr(blk.data());
      // For a level holding 4, 7, 2, block 7 must have left 4 and right 2; the outer ends must
      // hold 0.
      int32_t want_left = k == 0 ? 0 : lv[k - 1];
      int32_t want_right = k + 1 == lv.size() ? 0 : lv[k + 1];
      if (h.left != want_left || h.right != want_right)
        return "block " + std::to_string(lv[k]) + ": level links broken at depth " +
               std::to_string(d);
    }
  }
  if (!empty) {
    const std::vector<int32_t>& leaves = w.levels.back();
    if (leaves.empty() || leaves.front() != cb.first_leaf || leaves.back() != cb.last_leaf)
      return "first or last leaf wrong";
  }
  // Marking each block 2 bounds the loop, since a second visit is reported. A free block has 0 in
  // its first word and the next free block at offset 4.
  for (int32_t f = cb.free_head, n = 0; f != 0; ++n) {
    if (f < 1 || f > cb.highest) return "free chain leaves the file at " + std::to_string(f);
    if (w.seen[size_t(f)] == 1) return "live block " + std::to_string(f) + " on the free chain";
    if (w.seen[size_t(f)] == 2) return "free chain loops at " + std::to_string(f);
    w.seen[size_t(f)] = 2;
    std::vector<uint8_t> blk;
    if (!w.read(f, blk)) return w.fault;
    if (rd32(blk.data()) != 0) return "block " + std::to_string(f) + " on the free chain is live";
    f = rd32(blk.data() + 4);
  }
  for (int32_t b = 1; b <= cb.highest; ++b)
    if (w.seen[size_t(b)] == 0) return "block " + std::to_string(b) + " neither live nor free";
  if (cbpins() != 0) return "buffers pinned after the walk";
  return "";
}

}  // namespace cbt
