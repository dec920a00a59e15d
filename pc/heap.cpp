// The DOS heap budget. Fragmentation is not modelled: the largest block is all that is free.
#include "pc/heap.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "pc/core.h"

namespace pc {
namespace {

size_t g_budget = detail::kDefaultHeap;
size_t g_used = 0;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPools = false;  // one malloc each, so the sanitizer sees every block
#else
constexpr bool kPools = true;
#endif

// Blocks of 8, 16, ... kMaxPooled bytes, each size carved from pages of its own and kept on a
// free list when freed. Pages are never handed back: a run's freed lines serve the next run.
constexpr size_t kGrain = 8;
constexpr size_t kPageBytes = 64 * 1024;
struct Pool {
  void* free_list = nullptr;  // each free block holds the next
  char* next = nullptr;       // the unused rest of the newest page
  char* end = nullptr;
};
Pool g_pools[heap::kMaxPooled / kGrain + 1];

size_t pool_index(size_t n) { return (n + kGrain - 1) / kGrain; }

void* pool_take(size_t n) {
  Pool& pool = g_pools[pool_index(n)];
  if (pool.free_list) {
    void* p = pool.free_list;
    pool.free_list = *static_cast<void**>(p);
    return p;
  }
  const size_t block = pool_index(n) * kGrain;
  if (pool.next == nullptr || size_t(pool.end - pool.next) < block) {
    auto* page = static_cast<char*>(std::malloc(kPageBytes));
    if (!page) return nullptr;
    pool.next = page;
    pool.end = page + kPageBytes / block * block;
  }
  void* p = pool.next;
  pool.next += block;
  return p;
}

void pool_give(void* p, size_t n) {
  Pool& pool = g_pools[pool_index(n)];
  *static_cast<void**>(p) = pool.free_list;
  pool.free_list = p;
}

}  // namespace

namespace detail {
std::optional<size_t> parse_heap_size(std::string_view text) {
  size_t i = 0, n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const size_t d = size_t(text[i] - '0');
    // n * 10 + d fits exactly when n <= (SIZE_MAX - d) / 10, so the test comes before the
    // multiply.
    if (n > (SIZE_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  if (i == 0) return std::nullopt;
  int shift = 0;
  // A suffix counts only as the last character: "640K" gives 640 << 10 = 655360, while "640KB" is
  // refused.
  if (i + 1 == text.size()) {
    switch (text[i]) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      default: return std::nullopt;
    }
  } else if (i != text.size()) {
    return std::nullopt;
  }
  if (n > (SIZE_MAX >> shift)) return std::nullopt;
  return n << shift;
}

size_t default_heap() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page <= 0) return kDefaultHeap;
  const uint64_t quarter = uint64_t(pages) / 4 * uint64_t(page);
  return quarter > kDefaultHeap && quarter < SIZE_MAX ? size_t(quarter) : kDefaultHeap;
}

bool heap_from_environment(size_t& bytes, std::string& error) {
  bytes = default_heap();
  const char* v = std::getenv("PC_HEAP");
  if (!v || !*v) return true;
  if (std::optional<size_t> n = parse_heap_size(v)) {
    bytes = *n;
    return true;
  }
  error = "PC_HEAP=" + std::string(v) +
          " is not a heap size: give a number of bytes, or one with K, M or G after it "
          "(640K, 64M, 1G)";
  return false;
}

void heap_reset(size_t budget) {
  g_budget = budget;
  g_used = 0;
}
}  // namespace detail

namespace heap {

size_t max_avail() { return g_used < g_budget ? g_budget - g_used : 0; }
size_t mem_avail() { return max_avail(); }

void* alloc(size_t n) {
  if (n > max_avail()) return nullptr;
  // malloc(0) may return null, which a caller would take for a full heap, so an empty request gets
  // one byte and is charged 0.
  void* p = std::malloc(n ? n : 1);
  if (p) g_used += n;
  return p;
}

void free(void* p, size_t n) {
  if (!p) return;
  std::free(p);
  g_used = n < g_used ? g_used - n : 0;
}

void* alloc_pooled(size_t n) {
  if (!kPools || n > kMaxPooled) return alloc(n);
  if (n > max_avail()) return nullptr;
  void* p = pool_take(n ? n : 1);
  if (p) g_used += n;
  return p;
}

void free_pooled(void* p, size_t n) {
  if (!kPools || n > kMaxPooled) return free(p, n);
  if (!p) return;
  pool_give(p, n ? n : 1);
  g_used = n < g_used ? g_used - n : 0;
}

void set_budget(size_t bytes) { g_budget = bytes; }

}  // namespace heap
}  // namespace pc
