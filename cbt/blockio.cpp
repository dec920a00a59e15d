#include "cbt/blockio.h"

#include <utility>

namespace cbt {

namespace {

IoHook g_hook;

// The hook's verdict before a call; a refused call fails as the disk would have failed it.
bool allowed(IoOp op, pc::dos::Handle h) { return !g_hook || g_hook(op, h, false); }
void done(IoOp op, pc::dos::Handle h) {
  if (g_hook) g_hook(op, h, true);
}

}  // namespace

void set_io_hook(IoHook hook) { g_hook = std::move(hook); }

int io_open(std::string_view path, pc::dos::Handle& h) {
  if (!allowed(IoOp::kOpen, -1)) return pc::dos::kAccessDenied;
  int rc = pc::dos::open(path, pc::dos::kReadWrite, h);
  if (rc == 0) done(IoOp::kOpen, h);
  return rc;
}

int io_create(std::string_view path, pc::dos::Handle& h) {
  if (!allowed(IoOp::kCreate, -1)) return pc::dos::kAccessDenied;
  int rc = pc::dos::create(path, h);
  if (rc == 0) done(IoOp::kCreate, h);
  return rc;
}

int io_read(pc::dos::Handle h, void* buf, size_t n, size_t& got) {
  got = 0;
  if (!allowed(IoOp::kRead, h)) return pc::dos::kReadFault;
  int rc = pc::dos::read(h, buf, n, got);
  if (rc == 0) done(IoOp::kRead, h);
  return rc;
}

int io_write(pc::dos::Handle h, const void* buf, size_t n, size_t& put) {
  put = 0;
  if (!allowed(IoOp::kWrite, h)) return pc::dos::kWriteFault;
  int rc = pc::dos::write(h, buf, n, put);
  if (rc == 0) done(IoOp::kWrite, h);
  return rc;
}

int io_seek(pc::dos::Handle h, int32_t off, uint32_t& pos) {
  pos = 0;
  if (!allowed(IoOp::kSeek, h)) return pc::dos::kReadFault;
  int rc = pc::dos::seek(h, off, pc::dos::kSeekSet, pos);
  if (rc == 0) done(IoOp::kSeek, h);
  return rc;
}

int io_read_at(pc::dos::Handle h, uint32_t off, void* buf, size_t n, size_t& got) {
  got = 0;
  if (!allowed(IoOp::kRead, h)) return pc::dos::kReadFault;
  int rc = pc::dos::read_at(h, off, buf, n, got);
  if (rc == 0) done(IoOp::kRead, h);
  return rc;
}

int io_write_at(pc::dos::Handle h, uint32_t off, const void* buf, size_t n, size_t& put) {
  put = 0;
  if (!allowed(IoOp::kWrite, h)) return pc::dos::kWriteFault;
  int rc = pc::dos::write_at(h, off, buf, n, put);
  if (rc == 0) done(IoOp::kWrite, h);
  return rc;
}

int io_close(pc::dos::Handle h) {
  // A refused close still gives the handle back: DOS never keeps a handle whose close failed.
  bool ok = allowed(IoOp::kClose, h);
  int rc = pc::dos::close(h);
  if (!ok) return pc::dos::kInvalidHandle;
  if (rc == 0) done(IoOp::kClose, h);
  return rc;
}

int io_commit(pc::dos::Handle h) {
  if (!allowed(IoOp::kCommit, h)) return pc::dos::kWriteFault;
  int rc = pc::dos::commit(h);
  if (rc == 0) done(IoOp::kCommit, h);
  return rc;
}

// The offset is a 32-bit product; a block past it is refused. One positioned call per block.
static bool block_offset(int32_t block, int16_t size, uint32_t& off) {
  if (block < 0 || size <= 0) return false;
  int64_t o = int64_t(block) * size;
  if (o > INT32_MAX) return false;
  off = uint32_t(o);
  return true;
}

int readblk(pc::dos::Handle h, int32_t block, int16_t size, void* buf) {
  uint32_t off = 0;
  size_t got = 0;
  if (!block_offset(block, size, off) || io_read_at(h, off, buf, size_t(size), got) != 0 ||
      got != size_t(size))
    return -1;
  return 1;
}

int writeblk(pc::dos::Handle h, int32_t block, int16_t size, const void* buf) {
  uint32_t off = 0;
  size_t put = 0;
  if (!block_offset(block, size, off) || io_write_at(h, off, buf, size_t(size), put) != 0 ||
      put != size_t(size))
    return -1;
  return 1;
}

// These files are never bound to a stream, so only the commit is left to do.
int flush_sys(pc::dos::Handle h) { return io_commit(h) == 0 ? 1 : -1; }

}  // namespace cbt
