// Block buffer pool, block files and block I/O: the lowest layer of the record store.
//
// A pool holds buffers of one size on a recency list (LRU end to MRU end) with pin counts and
// delayed writing. A block file gives numbered fixed-size blocks of one DOS file through a pool;
// block n occupies bytes n*B .. (n+1)*B-1, and only block 0's first word (B) is read here.
//
// Buffers belong to the identity of the block file that fetched them, not to its DOS handle
// number: DOS hands a closed handle's number to the next file opened, and a buffer keyed by the
// number would serve that file stale blocks or write old ones into it. close_blks orphans every
// buffer of its file, whatever the outcome of the close.
#pragma once

#include <cstdint>
#include <string_view>

#include "cbt/blockio.h"
#include "cbt/member.h"

namespace cbt {

// ---- Pool -----------------------------------------------------------------------------------
struct pool_buf {
  pool_buf* newer;      // towards the MRU end
  pool_buf* older;      // towards the LRU end
  int16_t pins;
  int16_t handle;       // DOS handle of the block held, -1 when free
  int32_t block;        // -1 when free
  int16_t size;         // length of the block held
  int16_t dirty;        // 1: must be written before reuse
  uint32_t owner;       // identity of the block file holding it, 0 when free
  bool checked;         // the layer above has validated the contents since they were read
  uint8_t* data;        // the data area, directly after this header
  pool_buf* hnext;      // next buffer in the same bucket of the block index
};

// Besides the recency list, a pool keeps an index of the blocks it holds (buckets by file and
// block number), so that finding a block costs the same with 5 buffers or 5000. The index is
// sized when buffers are added or removed; fetching and releasing allocate nothing.
struct buf_pool {
  buf_pool* next;
  pool_buf* lru;
  pool_buf* mru;
  int16_t buf_size;
  pool_buf** buckets;
  uint32_t nbuckets;    // a power of two, or 0 before the first buffer
};

struct blk_file {
  blk_file* next;
  pc::dos::Handle handle;
  buf_pool* pool;
  int16_t blk_size;
  uint32_t id;          // identity tagged on the buffers it fetches
  bool unsynced;        // a block was handed back changed since the file's last commit
};

// bufpool_err: 0 ok, 1 not a live pool, 2 out of memory, 3 no unpinned buffer, 4 seek/read/
// write/commit failed (also: a block-size word below 37), 6 a block still pinned at close,
// 7 block size above the pool's buffer size, 8 not an open block file.
extern int16_t bufpool_err;

buf_pool* mk_pool(int16_t buf_size, int16_t count);
int free_pool(buf_pool* pool);
int16_t expand_pool(buf_pool* pool, int16_t count);
int16_t shrink_pool(buf_pool* pool, int16_t count);

blk_file* open_blks(std::string_view path, buf_pool* pool);
int close_blks(blk_file* file);
uint8_t* get_blk(blk_file* file, int32_t block);
uint8_t* empty_blk(blk_file* file, int32_t block);
int put_blk(blk_file* file, uint8_t* data, int16_t write_through);
int rlse_blk(blk_file* file, uint8_t* data);
int flush_blks(blk_file* file);

// Unpins a buffer and forgets its block without writing it (a block that never reached the
// file).
int discard_blk(blk_file* file, uint8_t* data);

// Whether the layer above has validated a buffer's contents since they came from the disk.
bool blk_checked(const uint8_t* data);
void set_blk_checked(uint8_t* data);

// Number of pinned buffers in the pool (0 after every call of the layers above).
int pool_pins(const buf_pool* pool);
int pool_count(const buf_pool* pool);

// Drops every pool and block file without I/O (module reset at program start).
void bufpool_reset();

}  // namespace cbt
