/*
 * Keeps blocks of files in memory, in pools of equally sized buffers that open files share. A
 * buffer sits on its pool's age list and, while it holds a block, also in a hash index keyed by
 * file id and block number. get_blk and empty_blk hand out a pinned data pointer; put_blk or
 * rlse_blk must give it back, because a pinned buffer cannot be reused. Changed blocks stay dirty
 * in memory until grab_buf needs their buffer or flush_blks, free_pool or a write-through put
 * writes them. Most failures leave their number in bufpool_err.
 */
#include "cbt/bufpool.h"

#include <cstring>
#include <new>

#include "cbt/cbt.h"
#include "pc/heap.h"

namespace cbt {

int16_t bufpool_err = 0;

namespace {

buf_pool* g_pools = nullptr;
blk_file* g_files = nullptr;
// Id 0 marks a buffer that holds no block, so no file may get it; open_blks skips it when the
// counter wraps.
uint32_t g_next_id = 1;

// Header and data are one allocation, and the heap wants the same size back on free, so buf_size
// must not change during a pool's life.
size_t buf_bytes(const buf_pool* pool) { return sizeof(pool_buf) + size_t(pool->buf_size); }

// Valid only for the exact pointer get_blk or empty_blk returned, since the header lies directly
// in front of it.
pool_buf* header_of(const uint8_t* data) {
  return reinterpret_cast<pool_buf*>(const_cast<uint8_t*>(data) - sizeof(pool_buf));
}

// The buffer must be on the list: with both links null it is taken for the sole entry, and both
// ends of the pool become null.
void unlink_buf(buf_pool* pool, pool_buf* b) {
  if (b->newer != nullptr) b->newer->older = b->older; else pool->mru = b->older;
  if (b->older != nullptr) b->older->newer = b->newer; else pool->lru = b->newer;
  b->newer = b->older = nullptr;
}

void link_lru(buf_pool* pool, pool_buf* b) {
  b->older = nullptr;
  b->newer = pool->lru;
  if (pool->lru != nullptr) pool->lru->older = b; else pool->mru = b;
  pool->lru = b;
}

void link_mru(buf_pool* pool, pool_buf* b) {
  b->newer = nullptr;
  b->older = pool->mru;
  if (pool->mru != nullptr) pool->mru->newer = b; else pool->lru = b;
  pool->mru = b;
}

void touch_buf(buf_pool* pool, pool_buf* b) {
  if (pool->mru == b) return;
  unlink_buf(pool, b);
  link_mru(pool, b);
}

// The mask works only for a power of two, and not before an index exists. Folding in the high bits
// first lets them influence the few low bits that the mask keeps.
uint32_t bucket_of(const buf_pool* pool, uint32_t owner, int32_t block) {
  uint32_t h = owner * 0x9E3779B1u ^ uint32_t(block) * 0x85EBCA77u;
  return (h ^ (h >> 15)) & (pool->nbuckets - 1);
}

void index_add(buf_pool* pool, pool_buf* b) {
  pool_buf*& head = pool->buckets[bucket_of(pool, b->owner, b->block)];
  b->hnext = head;
  head = b;
}

// Owner and block must still be those index_add saw, or the wrong chain is searched and the buffer
// stays indexed.
void index_del(buf_pool* pool, pool_buf* b) {
  for (pool_buf** link = &pool->buckets[bucket_of(pool, b->owner, b->block)]; *link != nullptr;
       link = &(*link)->hnext) {
    if (*link == b) {
      *link = b->hnext;
      b->hnext = nullptr;
      return;
    }
  }
}

// The buffer must be out of the index already, as grab_buf leaves it; a second index_add would
// overwrite its chain link.
void tag_buf(buf_pool* pool, pool_buf* b, const blk_file* f, int32_t n) {
  b->handle = int16_t(f->handle);
  b->block = n;
  b->owner = f->id;
  b->size = f->blk_size;
  b->dirty = 0;
  b->checked = false;
  index_add(pool, b);
}

// Sizes the block index for the pool's buffers; false when there is no memory for it.
bool reindex(buf_pool* pool) {
  int count = 0;
  for (pool_buf* b = pool->lru; b != nullptr; b = b->newer) ++count;
  // At least two buckets per buffer, 16 at the least: 8 buffers get 16, while 10 need 20 and so
  // get 32.
  uint32_t want = 16;
  while (want < uint32_t(count) * 2) want <<= 1;
  if (want == pool->nbuckets) return true;
  auto* fresh = static_cast<pool_buf**>(pc::heap::alloc(want * sizeof(pool_buf*)));
  // An existing index of the wrong size still finds every block, only with longer chains, so
  // failure counts only for a pool without one.
  if (fresh == nullptr) return pool->nbuckets != 0;
  if (pool->buckets != nullptr) pc::heap::free(pool->buckets, pool->nbuckets * sizeof(pool_buf*));
  for (uint32_t i = 0; i < want; ++i) fresh[i] = nullptr;
  pool->buckets = fresh;
  pool->nbuckets = want;
  // index_add overwrites each chain link, so the old chains need no unlinking.
  for (pool_buf* b = pool->lru; b != nullptr; b = b->newer)
    if (b->owner != 0) index_add(pool, b);
  return true;
}

void free_index(buf_pool* pool) {
  if (pool->buckets != nullptr) pc::heap::free(pool->buckets, pool->nbuckets * sizeof(pool_buf*));
  pool->buckets = nullptr;
  pool->nbuckets = 0;
}

// Drops the contents without writing them, so callers save a dirty block first if it matters. The
// index entry goes before owner and block are cleared, since they select its chain. The buffer
// keeps its place on the age list.
void make_free(buf_pool* pool, pool_buf* b) {
  if (b->owner != 0) index_del(pool, b);
  b->dirty = 0;
  b->handle = -1;
  b->block = -1;
  b->owner = 0;
  b->checked = false;
}

bool write_buf(pool_buf* b) { return writeblk(b->handle, b->block, b->size, b->data) == 1; }

pool_buf* find_blk(buf_pool* pool, const blk_file* f, int32_t n) {
  if (pool->nbuckets == 0) return nullptr;
  for (pool_buf* b = pool->buckets[bucket_of(pool, f->id, n)]; b != nullptr; b = b->hnext)
    if (b->owner == f->id && b->block == n) return b;
  return nullptr;
}

// The first unpinned buffer from the LRU end, written first when dirty. A buffer whose write
// fails is skipped and stays dirty, to be tried again later.
pool_buf* grab_buf(buf_pool* pool) {
  for (pool_buf* b = pool->lru; b != nullptr; b = b->newer) {
    if (b->pins > 0) continue;
    if (b->dirty != 0 && !write_buf(b)) {
      bufpool_err = 4;
      continue;
    }
    make_free(pool, b);
    return b;
  }
  return nullptr;
}

// Compares the pointer with the list of open files before reading through it, so a closed file
// gives error 8. Success also clears bufpool_err for the calling function.
bool file_ok(const blk_file* f) {
  if (!is_member(g_files, f)) {
    bufpool_err = 8;
    return false;
  }
  if (!is_member(g_pools, f->pool)) {
    bufpool_err = 1;
    return false;
  }
  bufpool_err = 0;
  return true;
}

}  // namespace

buf_pool* mk_pool(int16_t buf_size, int16_t count) {
  if (buf_size <= 0) {
    bufpool_err = 2;
    return nullptr;
  }
  auto* pool = static_cast<buf_pool*>(pc::heap::alloc(sizeof(buf_pool)));
  if (pool == nullptr) {
    bufpool_err = 2;
    return nullptr;
  }
  pool->next = nullptr;
  pool->lru = pool->mru = nullptr;
  pool->buf_size = buf_size;
  pool->buckets = nullptr;
  pool->nbuckets = 0;
  // Registered before it has buffers, because expand_pool refuses a pool that is not on the list.
  add_member(g_pools, pool);
  int16_t made = expand_pool(pool, count);
  if (made < count) {
    shrink_pool(pool, made);
    free_index(pool);
    del_member(g_pools, pool);
    pc::heap::free(pool, sizeof(buf_pool));
    bufpool_err = 2;
    return nullptr;
  }
  bufpool_err = 0;
  return pool;
}

// Pins are ignored and the pool is gone even when -1 reports a failed write. Close its files
// first: afterwards file_ok rejects them with error 1.
int free_pool(buf_pool* pool) {
  if (!is_member(g_pools, pool)) {
    bufpool_err = 1;
    return -1;
  }
  bufpool_err = 0;
  pool_buf* b = pool->lru;
  while (b != nullptr) {
    pool_buf* next = b->newer;
    if (b->dirty != 0 && b->owner != 0 && !write_buf(b)) bufpool_err = 4;
    pc::heap::free(b, buf_bytes(pool));
    b = next;
  }
  free_index(pool);
  del_member(g_pools, pool);
  pc::heap::free(pool, sizeof(buf_pool));
  return bufpool_err == 0 ? 1 : -1;
}

// May return fewer buffers than asked for; those made before memory ran out stay in the pool.
int16_t expand_pool(buf_pool* pool, int16_t count) {
  if (!is_member(g_pools, pool)) {
    bufpool_err = 1;
    return 0;
  }
  bufpool_err = 0;
  int16_t made = 0;
  for (; made < count; ++made) {
    void* mem = pc::heap::alloc(buf_bytes(pool));
    if (mem == nullptr) {
      bufpool_err = 2;
      break;
    }
    std::memset(mem, 0, buf_bytes(pool));
    auto* b = static_cast<pool_buf*>(mem);
    b->pins = 0;
    b->size = pool->buf_size;
    b->data = static_cast<uint8_t*>(mem) + sizeof(pool_buf);
    b->handle = -1;
    b->block = -1;
    link_lru(pool, b);
  }
  if (made > 0 && !reindex(pool)) {
    // No room for the index: the buffers just made go again.
    for (int16_t k = 0; k < made; ++k) {
      // New buffers were linked at the LRU end, so taking that end `made` times removes exactly
      // these and no older ones.
      pool_buf* b = pool->lru;
      unlink_buf(pool, b);
      pc::heap::free(b, buf_bytes(pool));
    }
    made = 0;
    bufpool_err = 2;
  }
  return made;
}

// Stops early when the remaining buffers are pinned or cannot be written. The error is cleared
// even then, so the returned count is the only sign.
int16_t shrink_pool(buf_pool* pool, int16_t count) {
  if (!is_member(g_pools, pool)) {
    bufpool_err = 1;
    return 0;
  }
  int16_t removed = 0;
  while (removed < count) {
    pool_buf* b = grab_buf(pool);
    if (b == nullptr) break;
    unlink_buf(pool, b);
    pc::heap::free(b, buf_bytes(pool));
    ++removed;
  }
  if (pool->lru == nullptr) free_index(pool); else reindex(pool);
  bufpool_err = 0;
  return removed;
}

blk_file* open_blks(std::string_view path, buf_pool* pool) {
  auto* f = static_cast<blk_file*>(pc::heap::alloc(sizeof(blk_file)));
  if (f == nullptr) {
    bufpool_err = 2;
    return nullptr;
  }
  f->next = nullptr;
  f->pool = pool;
  f->id = 0;
  f->unsynced = false;
  if (io_open(path, f->handle) != 0) {
    pc::heap::free(f, sizeof(blk_file));
    bufpool_err = 4;
    return nullptr;
  }
  uint8_t word[2];
  int16_t err = 0;
  if (readblk(f->handle, 0, 2, word) != 1) {
    err = 4;
  } else {
    // The file's first two bytes give its block size, low byte first: 0x00 0x02 reads as 512.
    f->blk_size = int16_t(word[0] | (word[1] << 8));
    // Membership comes first because the next test reads through the pool pointer.
    if (!is_member(g_pools, pool)) err = 1;
    else if (f->blk_size > pool->buf_size) err = 7;
    else if (f->blk_size < kMinBlock) err = 4;
  }
  if (err != 0) {
    io_close(f->handle);
    pc::heap::free(f, sizeof(blk_file));
    bufpool_err = err;
    return nullptr;
  }
  f->id = g_next_id++;
  if (g_next_id == 0) g_next_id = 1;
  add_member(g_files, f);
  bufpool_err = 0;
  return f;
}

int close_blks(blk_file* f) {
  if (!file_ok(f)) return -1;
  int rc = flush_blks(f);
  // The first error is kept and reported; later steps run regardless, and the file is freed even
  // when -1 is returned.
  int16_t err = rc == 1 ? 0 : bufpool_err;
  // Every buffer of the file is orphaned, even a pinned one or one whose write just failed:
  // nothing may later be served from, or written to, a file that is gone.
  for (pool_buf* b = f->pool->lru; b != nullptr; b = b->newer) {
    if (b->owner != f->id) continue;
    if (b->pins > 0) {
      if (err == 0) err = 6;
      b->pins = 0;
    }
    make_free(f->pool, b);
  }
  if (io_close(f->handle) != 0 && err == 0) err = 4;
  del_member(g_files, f);
  pc::heap::free(f, sizeof(blk_file));
  bufpool_err = err;
  return err == 0 ? 1 : -1;
}

uint8_t* get_blk(blk_file* f, int32_t n) {
  if (!file_ok(f)) return nullptr;
  buf_pool* pool = f->pool;
  pool_buf* b = find_blk(pool, f, n);
  if (b == nullptr) {
    b = grab_buf(pool);
    if (b == nullptr) {
      bufpool_err = 3;
      return nullptr;
    }
    if (readblk(f->handle, n, f->blk_size, b->data) != 1) {
      bufpool_err = 4;
      return nullptr;
    }
    // Tagged only after a complete read; after a failed one the buffer stays free and no lookup
    // can find partial data.
    tag_buf(pool, b, f, n);
  }
  // Pins count, so two gets of one block need two puts or releases.
  ++b->pins;
  touch_buf(pool, b);
  return b->data;
}

// Nothing is read from disk, and the zeroed block is not dirty: it reaches the file only after
// put_blk.
uint8_t* empty_blk(blk_file* f, int32_t n) {
  if (!file_ok(f)) return nullptr;
  buf_pool* pool = f->pool;
  // The caller declares the block new: an old copy of it in the pool must not be found again.
  if (pool_buf* old = find_blk(pool, f, n); old != nullptr && old->pins == 0) make_free(pool, old);
  pool_buf* b = grab_buf(pool);
  if (b == nullptr) {
    bufpool_err = 3;
    return nullptr;
  }
  ++b->pins;
  tag_buf(pool, b, f, n);
  std::memset(b->data, 0, size_t(pool->buf_size));
  touch_buf(pool, b);
  return b->data;
}

// The pin is given up even when the write fails, so the caller must not release the block again.
int put_blk(blk_file* f, uint8_t* data, int16_t write_through) {
  if (!file_ok(f)) return -1;
  pool_buf* b = header_of(data);
  if (b->pins > 0) --b->pins;
  // A write-through also needs a commit later, so this is set in both cases.
  f->unsynced = true;
  if (write_through != 0) {
    if (writeblk(f->handle, b->block, f->blk_size, data) != 1) {
      // The change stays in memory, to be written when the buffer is reused or flushed.
      b->dirty = 1;
      bufpool_err = 4;
      return -1;
    }
    b->dirty = 0;
  } else {
    b->dirty = 1;
  }
  touch_buf(f->pool, b);
  bufpool_err = 0;
  return 1;
}

// Leaves the dirty mark alone, so a change put back earlier is still written.
int rlse_blk(blk_file* f, uint8_t* data) {
  if (!file_ok(f)) return -1;
  pool_buf* b = header_of(data);
  if (b->pins > 0) --b->pins;
  touch_buf(f->pool, b);
  return 1;
}

// Pinned blocks are written too, and one failed write does not stop the others.
int flush_blks(blk_file* f) {
  if (!file_ok(f)) return -1;
  int rc = 1;
  for (pool_buf* b = f->pool->lru; b != nullptr; b = b->newer) {
    if (b->owner != f->id || b->dirty == 0) continue;
    if (writeblk(f->handle, b->block, f->blk_size, b->data) == 1) {
      b->dirty = 0;
    } else {
      bufpool_err = 4;
      rc = -1;
    }
  }
  // A file with no change since its last commit has nothing to commit.
  if (f->unsynced) {
    if (flush_sys(f->handle) != 1) {
      bufpool_err = 4;
      rc = -1;
    } else if (rc == 1) {
      // Cleared only if every write succeeded too, so that a later flush commits again.
      f->unsynced = false;
    }
  }
  return rc;
}

// Cancels all pins at once and loses unwritten changes; the next get_blk reads the block from
// disk.
int discard_blk(blk_file* f, uint8_t* data) {
  if (!file_ok(f)) return -1;
  pool_buf* b = header_of(data);
  b->pins = 0;
  make_free(f->pool, b);
  return 1;
}

// The mark lasts while the block stays in its buffer, through puts and releases, and is cleared
// when the buffer is freed or retagged.
bool blk_checked(const uint8_t* data) { return header_of(data)->checked; }
void set_blk_checked(uint8_t* data) { header_of(data)->checked = true; }

// Counts pinned buffers, not pins: a block fetched twice adds one.
int pool_pins(const buf_pool* pool) {
  int n = 0;
  if (pool == nullptr) return 0;
  for (const pool_buf* b = pool->lru; b != nullptr; b = b->newer) n += b->pins > 0 ? 1 : 0;
  return n;
}

int pool_count(const buf_pool* pool) {
  int n = 0;
  if (pool == nullptr) return 0;
  for (const pool_buf* b = pool->lru; b != nullptr; b = b->newer) ++n;
  return n;
}

// Only frees memory: dirty blocks are not written and file handles are not closed.
void bufpool_reset() {
  while (g_pools != nullptr) {
    buf_pool* pool = g_pools;
    pool_buf* b = pool->lru;
    while (b != nullptr) {
      pool_buf* next = b->newer;
      pc::heap::free(b, buf_bytes(pool));
      b = next;
    }
    free_index(pool);
    del_member(g_pools, pool);
    pc::heap::free(pool, sizeof(buf_pool));
  }
  while (g_files != nullptr) {
    blk_file* f = g_files;
    del_member(g_files, f);
    pc::heap::free(f, sizeof(blk_file));
  }
  bufpool_err = 0;
}

}  // namespace cbt
