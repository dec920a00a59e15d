// Block I/O: whole blocks at n * size of a DOS file, the commit, and the one place where the
// record store's files meet pc::dos (so that tests can fail any call or copy the files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "pc/dos.h"

namespace cbt {

int readblk(pc::dos::Handle h, int32_t block, int16_t size, void* buf);
int writeblk(pc::dos::Handle h, int32_t block, int16_t size, const void* buf);
// Pushes the file to the disk (DOS commit). Used by the ISAM layer for its data file too.
int flush_sys(pc::dos::Handle h);

// The DOS calls of the record store's files, all in one place so that tests can fail the k-th
// one or copy the files after each write. Each returns a DOS error number.
enum class IoOp { kOpen, kCreate, kRead, kWrite, kSeek, kClose, kCommit };
int io_open(std::string_view path, pc::dos::Handle& h);
int io_create(std::string_view path, pc::dos::Handle& h);
int io_read(pc::dos::Handle h, void* buf, size_t n, size_t& got);
int io_write(pc::dos::Handle h, const void* buf, size_t n, size_t& put);
int io_seek(pc::dos::Handle h, int32_t off, uint32_t& pos);
// Positioned read and write (no seek; the hook sees them as kRead and kWrite).
int io_read_at(pc::dos::Handle h, uint32_t off, void* buf, size_t n, size_t& got);
int io_write_at(pc::dos::Handle h, uint32_t off, const void* buf, size_t n, size_t& put);
int io_close(pc::dos::Handle h);
int io_commit(pc::dos::Handle h);

// Test hook: called before each call with after = false (returning false fails the call with a
// write or read fault, without doing it) and after each successful call with after = true.
using IoHook = std::function<bool(IoOp op, pc::dos::Handle h, bool after)>;
void set_io_hook(IoHook hook);

}  // namespace cbt
