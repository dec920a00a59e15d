// The B-tree layer of the record store: files of (key, item) pairs kept in fixed-size blocks
// behind one block buffer pool.
//
// One index file holds one tree; several handles may be open on it at once (the ISAM layer keeps
// every index of a database in one file and opens a handle per index). Each handle has its own
// comparison function, cursor and mark; all handles on a file share its control record and the
// pool's buffers, and every cursor and mark follows its pair through insertions, deletions and
// node changes made through any handle on the file.
//
// Results, as everywhere in the record store:
//    1  success                       -1  failure (reason in cberrcode, site in cbconcode)
//    2  found the exact key            3  found the next greater key
//   -2  cursor before the first pair  -3  cursor after the last pair
// No call throws. Calls are not reentrant (one thread, no interrupt handler touches a file).
//
// Crash detection: the first change after an open or a flush writes block 0 with its parity
// word inverted and commits it; a clean cbflush or the last cbclose restores it. A file that was
// being changed when the program died, or whose close failed, is refused by cbopen with error 12,
// and the caller rebuilds it. A cleanly closed file is exactly the stored layout (cbt/node.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace cbt {

// One open view of a B-tree file. Opaque to callers; checked against the list of live handles
// by every call that takes one.
struct btree_handle;

// Comparison of a search key a with a stored key b: exactly -1, 0 or 1. Two keys may compare
// equal only when they have the same length (neighbouring equal keys share their stored bytes).
using cmp_fn = int (*)(const void* a, int16_t len_a, const void* b, int16_t len_b);

// ---- Error globals --------------------------------------------------------------------------
// cberrcode: reason of the last failure (only failures set it; cbcreate, cbopen, cbexit, cbclose
// and cbflush clear it on entry).
enum Error : int16_t {
  kNoError = 0,
  kNotCreated = 1,        // file not created
  kNotBlockFile = 2,      // not openable as a block file
  kNotStarted = 3,        // layer not started
  kStartedTwice = 4,      // started twice / pool not freed cleanly
  kNoMemory = 5,          // out of memory
  kNotFetched = 6,        // block not fetched (also: a corrupt node)
  kNoBuffer = 7,          // no buffer for a new block
  kNotWritten = 8,        // block not written or put back
  kNotReleased = 9,       // block not released
  kFlushFailed = 10,      // cbflush could not write
  kCloseFailed = 11,      // cbclose could not close
  kBadParity = 12,        // control block parity wrong
  kBlockTooBig = 13,      // block size above the pool's buffers
  kControlNotLive = 14,   // control record not live
  kTreeNotLive = 15,      // tree handle not live
  kSlotOutside = 16,      // cursor slot outside its block
  kDuplicateKey = 17,     // duplicate key refused
  kPairPresent = 18,      // pair already present
  kTreeEmpty = 19,        // tree empty
  kFreeBlockMet = 20,     // free block met on a descent
  kPairMissing = 21,      // pair not in the tree
  kNoMark = 22,           // the handle has no mark
};
extern int16_t cberrcode;
// cbfcncode: the call that ran last (1 cbinit, 2 cbexit, 3 cbclose, 4 cbcreate, 5 cbflush,
// 6 cbopen, 8 cbtail, 9 cbnext, 10 cbprev, 11 cbcurr, 12 cbkey, 13 cbkeylen, 14 cbinsert,
// 15 cbdelete, 16 cbmodify, 17 cbfind, 18 cbfinditem, 19 cbmark, 20 cbfindmark, 21 cbbufcnt,
// 22 cbbufsize, 23 cbaddbufs, 24 cbrmbufs, 25 cbmark_changed, 26 cbscan).
extern int16_t cbfcncode;
// cbconcode: the site of the last failure (1..50), for diagnosis only.
extern int16_t cbconcode;

// ---- Starting and ending the layer ----------------------------------------------------------
// Makes the pool: count 0 -> 5, below 4 -> 4; size 0 or below 26 -> 512. Error 4 when started.
int cbinit(int16_t buffer_count, int16_t buffer_size);
// Closes every live handle (all of them, even after a failure), then frees the pool. 1 or -1.
int cbexit();
int16_t cbbufsize();                // the pool's buffer size, 0 when not started
int16_t cbbufcnt();                 // the pool's buffer count, 0 when not started
int16_t cbaddbufs(int16_t n);       // buffers added (error 5 when fewer than n)
int16_t cbrmbufs(int16_t n);        // buffers removed; at least 4 stay

// ---- Files and handles ----------------------------------------------------------------------
// The smallest block size: a node header and one entry. A file whose block-size word is below it
// is not one of ours (or is damaged), and reading with it would overrun the buffer.
constexpr int16_t kMinBlock = 37;

// Creates (truncates) the file with block size B (0 -> 512, below 37 -> 37; above the pool's
// buffer size: error 13). cmp null selects cbkeycmp. Refuses (error 1) a path already open.
btree_handle* cbcreate(std::string_view path, cmp_fn cmp, int16_t block_size);
// Opens an existing file; a second open of the same path shares its control record.
btree_handle* cbopen(std::string_view path, cmp_fn cmp);
// Flushes, frees the handle, and closes the file with its last handle. A failed flush keeps
// the handle open (-1).
int cbclose(btree_handle* tree);
// Writes every dirty block, commits, then writes block 0 with a valid parity and commits again.
int cbflush(btree_handle* tree);

// Marks the file as being changed, as the first change after an open or a flush does: block 0
// goes to the disk with its parity inverted and is committed, until the next clean cbflush or
// the last cbclose. For a caller whose own files change in step with this one (the ISAM layer's
// data file): marked first, a crash in the middle of its change is found at the next cbopen.
// 1, or -1 (block 0 not fetched: 6, not written or committed: 8; site 8).
int cbmark_changed(btree_handle* tree);

// ---- Search and cursor ----------------------------------------------------------------------
// Cursor to the first pair not below (key, item 0): 2 equal key, 3 greater key, -3 none.
int cbfind(btree_handle* tree, const void* key, int16_t len, int32_t* item);
// Cursor to the first pair not below (key, *item): 2 when that is exactly the pair, else 3;
// the item under the cursor is written back; -3 when there is none.
int cbfinditem(btree_handle* tree, const void* key, int16_t len, int32_t* item);
int cbnext(btree_handle* tree, int32_t* item);  // 1, -3 or -1
int cbprev(btree_handle* tree, int32_t* item);  // 1, -2 or -1
int cbtail(btree_handle* tree, int32_t* item);  // cursor to the last pair: 1, -2 or -1
int cbcurr(btree_handle* tree, int32_t* item);  // 1, or the status -2 / -3
// Copies min(key length, size) bytes of the key under the cursor, then a NUL when room is left.
int cbkey(btree_handle* tree, void* buf, int16_t size);
int cbkeylen(btree_handle* tree, int16_t* len);
int cbmark(btree_handle* tree);                    // the mark becomes a copy of the cursor
int cbfindmark(btree_handle* tree, int32_t* item); // the cursor goes back to the mark

// ---- Changes --------------------------------------------------------------------------------
// Adds (key, item). dup 0 refuses a key that compares equal to a stored key (17); an existing
// pair is always refused (18). Keys longer than the file's block size - 28 (or negative
// lengths): -1 with no error number. No cursor moves onto the new pair.
int cbinsert(btree_handle* tree, const void* key, int16_t len, int32_t item, int16_t dup);
// Removes (key, item) (21 when absent, 19 on an empty tree). Cursors and marks on it move to the
// pair that followed it, or after the last pair.
int cbdelete(btree_handle* tree, const void* key, int16_t len, int32_t item);
// Replaces the old pair by the new one. Cursors on the old pair move to the pair that followed it
// (never onto the new pair); when old and new are identical only the caller's cursor steps on.
int cbmodify(btree_handle* tree, const void* old_key, int16_t old_len, int32_t old_item,
             const void* new_key, int16_t new_len, int32_t new_item, int16_t dup);

// Hands every pair of the tree to `visit`, in no set order, until it returns false: a read of
// whole leaves for a caller that needs them all. A file with no change since its open or last
// flush is read straight from the disk in large pieces; otherwise the leaf chain is walked
// through the pool. The key bytes are valid during the call only; no cursor moves. 1 or -1.
using visit_fn = bool (*)(void* ctx, const uint8_t* key, int16_t len, int32_t item);
int cbscan(btree_handle* tree, visit_fn visit, void* ctx);

// The default comparison: bytes unsigned after folding a-z onto A-Z; an empty key is the least;
// a proper prefix is less than the longer key.
int cbkeycmp(const void* a, int16_t len_a, const void* b, int16_t len_b);

// Drops all module state without touching any file: the layer starts afresh when a program
// starts on the rig.
void cbreset();

}  // namespace cbt
