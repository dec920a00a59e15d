// Stored layouts: golden bytes of the control block and of leaves, and node validation.
#include <gtest/gtest.h>

#include <cstring>

#include "cbt/node.h"
#include "rig.h"

using namespace cbt;
using namespace cbt_test;

namespace {

// Encodes AB with item 5 and CD with item 7 as a leaf. The entries only point at the key bytes,
// which must live until the encode; sharing is set to false by hand, which holds as the keys
// differ.
std::vector<uint8_t> two_key_leaf() {
  std::vector<uint8_t> b(512, 0);
  dnode n;
  static const uint8_t k1[] = {0x41, 0x42}, k2[] = {0x43, 0x44};
  n.e.push_back({k1, 2, 5, 0, false});
  n.e.push_back({k2, 2, 7, 0, false});
  encode_node(n, 512, b.data());
  return b;
}

// Low child -1 marks a leaf, both side links are 0, the count is 2 and the lowest key byte is at
// 508, which is 512 less the four key bytes.
const std::vector<uint8_t> kLeafHeader = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0x02, 0x00, 0xFC, 0x01};

}  // namespace

TEST(NodeLayout, NewControlBlockOf512ByteFile) {
  Rig rig;
  ASSERT_EQ(cbinit(0, 0), 1);
  btree_handle* t = cbcreate("NEW.IDX", nullptr, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(cbclose(t), 1);
  std::vector<uint8_t> f = rig.bytes("NEW.IDX");
  // Block 0 alone: a new file has no leaf until something is inserted.
  ASSERT_EQ(f.size(), 512u);
  std::vector<uint8_t> want(512, 0);
  // The block size 0x0200 is stored low byte first. The other control words are 0, so the parity
  // word at 24 has the same value.
  want[1] = 0x02;
  want[25] = 0x02;
  EXPECT_EQ(f, want) << hex(f.data(), 32);
}

TEST(NodeLayout, TwoKeyLeafAndSharedKeyBytes) {
  std::vector<uint8_t> b = two_key_leaf();
  EXPECT_TRUE(std::equal(kLeafHeader.begin(), kLeafHeader.end(), b.begin())) << hex(b.data(), 48);
  // Entries start at 16 and take 8 bytes in a leaf: key offset, length, item. The first key lies
  // at 508 and the second at 510.
  const uint8_t entries[] = {0xFC, 0x01, 2, 0, 5, 0, 0, 0, 0xFE, 0x01, 2, 0, 7, 0, 0, 0};
  EXPECT_EQ(std::memcmp(b.data() + 16, entries, 16), 0) << hex(b.data(), 48);
  const uint8_t keys[] = {0x41, 0x42, 0x43, 0x44};
  EXPECT_EQ(std::memcmp(b.data() + 508, keys, 4), 0);
  EXPECT_EQ(node_fault(b.data(), 512, 1), nullptr);

  // Through the calls: the same leaf, then 43 44 with item 9 shares its neighbour's bytes.
  Rig rig;
  ASSERT_EQ(cbinit(0, 0), 1);
  btree_handle* t = cbcreate("TWO.IDX", nullptr, 0);
  ASSERT_EQ(ins(t, "AB", 5), 1);
  ASSERT_EQ(ins(t, "CD", 7), 1);
  ASSERT_EQ(cbclose(t), 1);
  std::vector<uint8_t> f = rig.bytes("TWO.IDX");
  ASSERT_EQ(f.size(), 1024u);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), f.begin() + 512)) << hex(f.data() + 512, 48);
  t = cbopen("TWO.IDX", nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(ins(t, "CD", 9), 1);
  ASSERT_EQ(cbclose(t), 1);
  f = rig.bytes("TWO.IDX");
  const uint8_t* leaf = f.data() + 512;
  EXPECT_EQ(rd16(leaf + 12), 3);
  // The count grew but the lowest key byte did not move, since the third entry points at 510 again
  // and adds no key bytes.
  EXPECT_EQ(rd16(leaf + 14), 508);
  const uint8_t third[] = {0xFE, 0x01, 2, 0, 9, 0, 0, 0};
  EXPECT_EQ(std::memcmp(leaf + 32, third, 8), 0) << hex(leaf, 48);
  EXPECT_EQ(std::memcmp(leaf + 508, keys, 4), 0);
  // Block 0 of the cleanly closed file: root, highest, first and last leaf 1, height 1.
  const uint8_t ctl[] = {0x00, 0x02, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                         0,    0,    0, 0, 1, 0, 0x01, 0x02};
  // The parity word is the exclusive or of the twelve words before it: 0x0200 with five ones gives
  // 0x0201.
  EXPECT_EQ(std::memcmp(f.data(), ctl, sizeof ctl), 0) << hex(f.data(), 32);
}

TEST(NodeLayout, SharedRunsPackOnceAndDecodeBack) {
  // Keys equal but for case share the first key's bytes and read back with them.
  std::vector<uint8_t> b(64, 0);
  dnode n;
  static const uint8_t a[] = {'a', 'b'}, A[] = {'A', 'B'}, c[] = {'c'};
  n.e.push_back({a, 2, 1, 0, false});
  n.e.push_back({A, 2, 2, 0, false});
  n.e.push_back({c, 1, 3, 0, false});
  // Sharing is settled against the entry before, so this must run before the size is taken or the
  // node encoded.
  for (size_t i = 0; i < n.e.size(); ++i) reshare(n, i, cbkeycmp);
  // Header 16, three leaf entries of 8, and 3 key bytes: ab once and c. Packed at the end of 64
  // bytes, they start at 61.
  EXPECT_EQ(packed_size(n), 16 + 24 + 3);
  encode_node(n, 64, b.data());
  EXPECT_EQ(node_fault(b.data(), 64, 1), nullptr);
  node_entry e0 = read_entry(b.data(), true, 0), e1 = read_entry(b.data(), true, 1);
  EXPECT_EQ(e0.off, 61);
  EXPECT_EQ(e1.off, 61);
  EXPECT_EQ(b[61], 'a');
  EXPECT_EQ(read_entry(b.data(), true, 2).off, 63);
}

TEST(NodeLayout, SearchInEmptyNodes) {
  std::vector<uint8_t> b(64, 0);
  dnode leaf;
  encode_node(leaf, 64, b.data());
  // Starts at 9 so that the 0 after the first search must have been written by it.
  int pos = 9;
  EXPECT_EQ(B_loc_key(cbkeycmp, "A", 1, 0, b.data(), pos), 1);
  EXPECT_EQ(pos, 0);
  node_hdr h;
  h.low = 3;
  // An internal node with a low child and count -1 must be searched like an empty one, giving
  // position 0.
  h.count = -1;
  h.lowest = 64;
  write_hdr(b.data(), h);
  EXPECT_EQ(B_loc_key(cbkeycmp, "A", 1, 0, b.data(), pos), 1);
  EXPECT_EQ(pos, 0);
}

TEST(NodeLayout, DamagedNodesAreRefused) {
  struct Case {
    const char* what;
    int offset;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"count beyond the block", 12, {0xFF, 0x7F}},
      {"negative count", 12, {0xFE, 0xFF}},
      {"lowest key byte inside the entries", 14, {0x10, 0x00}},
      {"lowest key byte past the block", 14, {0x01, 0x02}},
      {"key offset out of order", 16, {0xFE, 0x01}},
      {"key past the block", 26, {0x05, 0x00}},
      {"negative key length", 18, {0xFF, 0xFF}},
      {"right link past the highest block", 8, {0x09, 0x00, 0x00, 0x00}},
      {"low child past the highest block", 0, {0x09, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = two_key_leaf();
    // Each case spoils one field of a good leaf. For instance, offset 26 is the second key's
    // length: 510 plus 5 runs to 515, past the block's 512.
    std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + c.offset);
    EXPECT_NE(node_fault(b.data(), 512, 1), nullptr) << c.what << hex(b.data(), 32);
  }
}

TEST(NodeLayout, DefaultComparison) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // The bracket, 0x5B, sorts above a only if letters fold to upper case, as A is 0x41 but a is
  // 0x61. Byte 0x80 sorts above z only if bytes compare unsigned. Results must be exactly -1, 0 or
  // 1.
  const Case cases[] = {{"", "", 0},       {"", "A", -1},     {"A", "", 1},  {"abc", "ABC", 0},
                        {"ab", "abc", -1}, {"abd", "abc", 1}, {"[", "a", 1}, {"\x80", "z", 1},
                        {"Z", "z", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(cbkeycmp(c.a, int16_t(strlen(c.a)), c.b, int16_t(strlen(c.b))), c.want)
        << c.a << " vs " << c.b;
}
