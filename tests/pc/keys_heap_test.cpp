// Key words of ordinary keys, and the heap budget that programs ask about.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pc/core.h"
#include "pc/heap.h"
#include "pc/keys.h"
#include "pc/sim.h"

namespace {

// Checks two separate things: the 16-bit words that stand for keys, and the accounting of the
// program heap. The key test compares a table of computed words with fixed ones. The first heap
// tests give a Session a known budget, then allocate and free while watching the free count; the
// caller passes each block's size back when freeing it, so the sums only come out right if the
// sizes agree. The remaining tests call the functions that choose a budget directly, without a
// Session.
TEST(Keys, WordsOfTheUsLayout) {
  // The high byte is the key's scan code and the low byte its character, 0 for Alt and function
  // keys. So 'a' and 'A' share 0x1E, and Ctrl-K is 0x25 with 0x0B, the letter's low five bits.
  // Codes that a key of their own produces use that key: 0x0D is Enter, not Ctrl-M. A character
  // with no key on this layout, 0x82, gets scan code 0.
  struct Case {
    uint16_t got, want;
    const char* what;
  } cases[] = {
      {pc::key::of_char('a'), 0x1E61, "a"},        {pc::key::of_char('A'), 0x1E41, "A"},
      {pc::key::of_char('!'), 0x0221, "!"},        {pc::key::of_char('0'), 0x0B30, "0"},
      {pc::key::of_char('?'), 0x353F, "?"},        {pc::key::of_char(' '), 0x3920, "space"},
      {pc::key::of_char(0x0D), 0x1C0D, "CR"},      {pc::key::of_char(0x1B), 0x011B, "Esc"},
      {pc::key::of_char(0x08), 0x0E08, "BS"},      {pc::key::of_char(0x03), 0x2E03, "Ctrl-C"},
      {pc::key::of_char(0x82), 0x0082, "e acute"}, {pc::key::alt('m'), 0x3200, "Alt-M"},
      {pc::key::alt('0'), 0x8100, "Alt-0"},        {pc::key::alt('9'), 0x8000, "Alt-9"},
      {pc::key::ctrl('k'), 0x250B, "Ctrl-K"},      {pc::key::ctrl('Z'), 0x2C1A, "Ctrl-Z"},
      {pc::key::F(1), 0x3B00, "F1"},               {pc::key::F(10), 0x4400, "F10"},
      {pc::key::ShiftF(1), 0x5400, "Shift-F1"},    {pc::key::CtrlF(10), 0x6700, "Ctrl-F10"},
      {pc::key::AltF(10), 0x7100, "Alt-F10"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Heap, BudgetAnswersFreeMemoryAndRefusesPastIt) {
  pc::sim::Config c;
  c.heap = 1000;
  pc::sim::Session s(c);
  EXPECT_EQ(pc::heap::max_avail(), 1000u);
  void* a = pc::heap::alloc(600);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(pc::heap::mem_avail(), 400u);
  // One byte more than the 400 left. The refusal must cost nothing, because the next request takes
  // exactly those 400.
  EXPECT_EQ(pc::heap::alloc(401), nullptr);
  void* b = pc::heap::alloc(400);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(pc::heap::max_avail(), 0u);
  pc::heap::free(a, 600);
  pc::heap::free(b, 400);
  EXPECT_EQ(pc::heap::max_avail(), 1000u);
  // The budget a test sets holds for the next run.
  s.set_heap(10);
  // The free amount leaves the program as its exit status, so the budget chosen here has to be a
  // small number.
  EXPECT_EQ(s.run([](int, char**) { return int(pc::heap::max_avail()); }, {"T"}), 10);
}

// Pooled blocks count in the budget exactly as allocated, and each keeps its bytes while
// blocks of its own and other sizes come and go (freed ones are taken again).
TEST(Heap, PooledBlocksKeepTheirBytesAndCountExactly) {
  pc::sim::Config c;
  c.heap = 1 << 20;
  pc::sim::Session s(c);
  struct Block {
    unsigned char* p;
    size_t n;
  };
  std::vector<Block> blocks;
  size_t used = 0;
  for (size_t i = 0; i < 3000; ++i) {
    // Sizes run from 1 to kMaxPooled, both ends allowed, in a scattered order that mixes the block
    // sizes.
    const size_t n = 1 + (i * 37) % pc::heap::kMaxPooled;
    auto* p = static_cast<unsigned char*>(pc::heap::alloc_pooled(n));
    ASSERT_NE(p, nullptr) << i;
    // Each block is filled with the low byte of its index, so an overlap with another block shows
    // up later as a wrong byte.
    std::memset(p, int(i & 0xFF), n);
    blocks.push_back({p, n});
    used += n;
    if (i % 3 == 2) {  // every third, an older block goes
      // At i = 2, 5, 8, 11 this picks blocks 1, 2, 4, 5: the index grows every time, so no block
      // is freed twice, and it is always below i.
      Block& gone = blocks[i / 2];
      pc::heap::free_pooled(gone.p, gone.n);
      used -= gone.n;
      // Marks the block as gone for the two loops below, which must neither read it nor free it
      // again.
      gone.p = nullptr;
    }
  }
  // The budget is charged the sizes asked for, with no rounding up to a pool's block size.
  EXPECT_EQ(pc::heap::mem_avail(), (size_t(1) << 20) - used);
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (!blocks[i].p) continue;
    for (size_t k = 0; k < blocks[i].n; ++k)
      ASSERT_EQ(blocks[i].p[k], i & 0xFF) << "block " << i << " byte " << k;
  }
  EXPECT_EQ(pc::heap::alloc_pooled(pc::heap::mem_avail() + 1), nullptr) << "past the budget";
  for (Block& b : blocks)
    if (b.p) pc::heap::free_pooled(b.p, b.n);
  EXPECT_EQ(pc::heap::mem_avail(), size_t(1) << 20);
}

TEST(Heap, SizesPcHeapTakes) {
  const struct {
    const char* text;
    // Empty means the text is refused, which is different from "0", a valid size of zero.
    std::optional<size_t> bytes;
  } cases[] = {
      {"0", 0},
      {"1000", 1000},
      {"640K", 640u << 10},
      {"640k", 640u << 10},
      {"64M", size_t(64) << 20},
      {"1G", size_t(1) << 30},
      {"3g", size_t(3) << 30},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"K", std::nullopt},
      {"1KB", std::nullopt},
      {"1T", std::nullopt},
      {"1.5M", std::nullopt},
      {"18446744073709551616", std::nullopt},  // one past size_t
      {"17179869184G", std::nullopt},          // 2^34 G: past size_t once shifted
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pc::detail::parse_heap_size(c.text), c.bytes) << '"' << c.text << '"';
  }
}

// Without PC_HEAP the budget follows the machine: a quarter of its memory, at least 64M.
TEST(Heap, DefaultBudgetIsAQuarterOfTheMachine) {
  const uint64_t memory = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGE_SIZE));
  const size_t budget = pc::detail::default_heap();
  EXPECT_GE(budget, pc::detail::kDefaultHeap);
  // On a machine with too little memory for a quarter to exceed the minimum, only the lower bound
  // above is checked.
  if (memory / 4 > pc::detail::kDefaultHeap) {
    EXPECT_NEAR(double(budget), double(memory / 4), 4096.0);
  }
  const char* old = std::getenv("PC_HEAP");
  // Copied before unsetenv, since the pointer from getenv may not stay valid once the environment
  // changes. Later, old is only tested for null, so that a variable that was not set stays unset.
  std::string saved = old ? old : "";
  unsetenv("PC_HEAP");
  size_t bytes = 0;
  std::string error;
  EXPECT_TRUE(pc::detail::heap_from_environment(bytes, error));
  EXPECT_EQ(bytes, budget);
  if (old) setenv("PC_HEAP", saved.c_str(), 1);
}

}  // namespace
