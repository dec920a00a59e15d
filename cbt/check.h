// The B-tree checker: walks the whole tree of a file and reports the first broken invariant.
// Tests run it after every step; it reads through the pool and leaves nothing pinned.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cbt/cbt.h"

namespace cbt {

using stored_pair = std::pair<std::string, int32_t>;

// "" when the tree is sound: control fields, file length, every node valid and at its depth,
// entries ascending, keys packed and shared exactly between equal neighbours, every leaf pair
// between its routing bounds, level links end to end, first and last leaf, the free chain
// acyclic and made of free blocks, every block live or free, no buffer pinned. The leaf pairs
// in order go to `pairs` when given.
std::string check_tree(btree_handle* tree, std::vector<stored_pair>* pairs = nullptr);

// Buffers pinned in the layer's pool (0 after every call).
int cbpins();

// The root, height, highest block and free head as the control record holds them.
struct tree_shape {
  int32_t root, highest, first_leaf, last_leaf, free_head;
  int16_t height, block_size;
};
tree_shape shape_of(btree_handle* tree);

}  // namespace cbt
