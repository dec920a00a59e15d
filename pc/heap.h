// The DOS heap as the programs see it: a budget (PC_HEAP bytes, default a quarter of the
// machine's memory and at least 64 MiB; the rig sets it per run) that answers "largest free
// block" and "memory free". Programs that decide by free memory allocate through here so that
// tests can reach their out-of-memory paths.
#pragma once

#include <cstddef>

namespace pc::heap {
size_t max_avail();                 // largest block that alloc() would grant
size_t mem_avail();                 // total free
void* alloc(size_t n);              // nullptr when over the budget
void free(void* p, size_t n);       // n as allocated
// The same budget for the many small blocks of one kind a program keeps (an editor's lines):
// they come from pages of blocks of their size, not one malloc each. Up to kMaxPooled bytes;
// freed with free_pooled and the size they were allocated with.
constexpr size_t kMaxPooled = 1024;
void* alloc_pooled(size_t n);
void free_pooled(void* p, size_t n);
void set_budget(size_t bytes);      // the rig and PC_HEAP
}  // namespace pc::heap
