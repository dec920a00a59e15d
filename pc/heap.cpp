// The DOS heap budget. Fragmentation is not modelled: the largest block is all that is free.
#include "pc/heap.h"

#include <cstdlib>

#include "pc/core.h"

namespace pc {
namespace {

size_t g_budget = 64u << 20;
size_t g_used = 0;

}  // namespace

namespace detail {
size_t heap_from_environment() {
  const char* v = std::getenv("PC_HEAP");
  if (!v || !*v) return 64u << 20;
  char* end = nullptr;
  unsigned long long n = std::strtoull(v, &end, 10);
  if (end == v) return 64u << 20;
  if (*end == 'K' || *end == 'k') n <<= 10;
  if (*end == 'M' || *end == 'm') n <<= 20;
  return size_t(n);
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
  void* p = std::malloc(n ? n : 1);
  if (p) g_used += n;
  return p;
}

void free(void* p, size_t n) {
  if (!p) return;
  std::free(p);
  g_used = n < g_used ? g_used - n : 0;
}

void set_budget(size_t bytes) { g_budget = bytes; }

}  // namespace heap
}  // namespace pc
