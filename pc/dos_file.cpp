// DOS handle I/O on POSIX descriptors, errno to DOS error numbers, and the critical-error
// handler.
//
// Handles 0-4 are the standard ones (0 input, 1 output, 2 error output, 3 AUX, 4 the printer);
// files get the lowest free number from 5. Read-only is the owner's write bit, checked here
// because root passes every EACCES check.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>

#include "pc/dos.h"
#include "pc/dos_internal.h"

namespace pc::dos {
namespace detail {
namespace {

constexpr int kMaxHandles = 255;

enum class Kind { kFile, kNull, kConIn, kConOut, kPrinter };

// A print job ends when the last handle on it is closed.
struct Job {
  int id = 0;
  ~Job() {
    if (id > 0) printer_close_job(id);
  }
};

struct Rec {
  Kind kind = Kind::kFile;
  int fd = -1;
  int drive = 0;
  bool readable = true, writable = true;
  bool written = false;
  bool regular = true;  // a block read of a pipe or device returns what has arrived
  std::string dos;  // full DOS name, for the rig's injected faults
  std::shared_ptr<Job> job;
  // Shared by a handle and its duplicates: closing a duplicate is how DOS programs commit a
  // file, so that close reaches the disk.
  std::shared_ptr<int> open_file;
};

// Never destroyed, so no print job is ended during the C library's exit.
std::map<Handle, Rec>& g_handles = *new std::map<Handle, Rec>;
CritHandler g_crit = nullptr;

Rec device_rec(Kind kind, bool readable, bool writable, const char* name) {
  Rec r;
  r.kind = kind;
  r.readable = readable;
  r.writable = writable;
  r.regular = false;
  r.dos = name;
  return r;
}

void standard_handles() {
  g_handles.clear();
  g_handles[0] = device_rec(Kind::kConIn, true, false, "CON");
  g_handles[1] = device_rec(Kind::kConOut, false, true, "CON");
  g_handles[2] = device_rec(Kind::kConOut, false, true, "CON");
  g_handles[3] = device_rec(Kind::kNull, true, true, "AUX");
  g_handles[4] = device_rec(Kind::kPrinter, false, true, "PRN");
}

Rec* find(Handle h) {
  auto it = g_handles.find(h);
  return it == g_handles.end() ? nullptr : &it->second;
}

int add(Rec rec, Handle& h) {
  for (Handle n = 5; n < kMaxHandles; ++n)
    if (!g_handles.count(n)) {
      g_handles[n] = std::move(rec);
      h = n;
      return kOk;
    }
  if (rec.fd >= 0) ::close(rec.fd);
  return kTooManyOpen;
}

// A pipe or socket whose reader has gone raises SIGPIPE on write, which would end the program
// without its exit procedures; the write fails instead. The signal is held back for the write
// and taken out again if the write raised it.
ssize_t write_no_sigpipe(int fd, const void* buf, size_t n) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  bool was_pending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  ssize_t k = ::write(fd, buf, n);
  int e = errno;
  if (k < 0 && e == EPIPE && !was_pending) {
    timespec zero{};
    while (::sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = e;
  return k;
}

bool read_only(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

// An errno from the host: a device fault goes through the critical-error handler.
int fault(int e, int drive, bool writing) {
  if (is_critical_errno(e)) return critical(critical_code(e, writing), drive, writing);
  return map_errno(e, writing);
}

// Writes to a file or pipe, at `at` or (at < 0) the current position. A full disk is not an
// error: the caller sees the short count.
int put_bytes(Rec& r, const void* buf, size_t n, off_t at, size_t& put) {
  r.written = true;
  auto* p = static_cast<const unsigned char*>(buf);
  if (r.regular) n = injected_room(n);
  while (put < n) {
    ssize_t k = at >= 0       ? ::pwrite(r.fd, p + put, n - put, at + off_t(put))
                : r.regular ? ::write(r.fd, p + put, n - put)
                            : write_no_sigpipe(r.fd, p + put, n - put);
    if (k > 0) {
      put += size_t(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return kOk;
    return fault(errno, r.drive, true);
  }
  return kOk;
}

// Reads from a file or pipe, at `at` or (at < 0) the current position. A block read from a file
// is complete up to the count or the end of the file; a pipe gives what has arrived.
int get_bytes(Rec& r, void* buf, size_t n, off_t at, size_t& got) {
  auto* p = static_cast<unsigned char*>(buf);
  while (got < n) {
    ssize_t k =
        at >= 0 ? ::pread(r.fd, p + got, n - got, at + off_t(got)) : ::read(r.fd, p + got, n - got);
    if (k > 0) {
      got += size_t(k);
      if (!r.regular) break;
      continue;
    }
    if (k == 0) break;
    if (errno == EINTR) continue;
    return fault(errno, r.drive, false);
  }
  return kOk;
}

int injected_fault(const Rec& r, bool writing) {
  if (r.kind != Kind::kFile) return kOk;
  if (auto code = injected_critical(r.dos)) return critical(*code, r.drive, writing);
  return kOk;
}

int open_device(Device dev, uint8_t access, Handle& h) {
  Rec rec;
  rec.readable = access != kWrite;
  rec.writable = access != kRead;
  switch (dev) {
    case Device::kCon:
      rec.kind = access == kRead ? Kind::kConIn : Kind::kConOut;
      rec.dos = "CON";
      break;
    case Device::kNul:
      rec.kind = Kind::kNull;
      rec.dos = "NUL";
      break;
    case Device::kPrn:
    case Device::kLpt1:
    case Device::kLpt2:
    case Device::kLpt3: {
      int id = printer_open_job();
      if (id < 0) return -id;
      rec.kind = Kind::kPrinter;
      rec.readable = false;
      rec.dos = "PRN";
      rec.job = std::make_shared<Job>();
      rec.job->id = id;
      break;
    }
    default:
      // The serial ports belong to the serial driver, not to file handles.
      return kAccessDenied;
  }
  return add(std::move(rec), h);
}

int open_host(const Resolved& r, int flags, uint8_t access, Handle& h) {
  int fd;
  for (int attempt = 0;; ++attempt) {
    // Non-blocking only for the open itself, so a FIFO without a writer does not hang us.
    fd = ::open(r.host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0) break;
    int e = errno;
    if (e == EINTR) continue;
    if (!is_critical_errno(e)) return map_errno(e, access != kRead);
    bool retry = false;
    int err = critical(critical_code(e, access != kRead), r.drive, access != kRead,
                       attempt < kCritRetries ? &retry : nullptr);
    if (!retry) return err;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kAccessDenied;
  }
  Rec rec;
  rec.regular = S_ISREG(st.st_mode);
  rec.open_file = std::make_shared<int>(0);
  rec.fd = fd;
  rec.drive = r.drive;
  rec.readable = access != kWrite;
  rec.writable = access != kRead;
  rec.dos = r.dos;
  return add(std::move(rec), h);
}

}  // namespace

int map_errno(int e, bool writing) {
  switch (e) {
    case 0: return kOk;
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpen;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case ENOSPC:
    case EDQUOT: return kAccessDenied;
    case EBADF: return kInvalidHandle;
    case ENOMEM: return kNoMemory;
    case EINVAL: return kInvalidAccess;
    case EXDEV: return kNotSameDevice;
    case EROFS: return kWriteProtect;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return kNotReady;
    case EIO: return writing ? kWriteFault : kReadFault;
    default: return kGeneralFailure;
  }
}

bool is_critical_errno(int e) { return e == EROFS || e == ENXIO || e == ENOMEDIUM || e == EIO; }

uint8_t critical_code(int e, bool writing) {
  switch (e) {
    case EROFS: return 0;
    case ENXIO:
    case ENOMEDIUM: return 2;
    default: return writing ? 10 : 11;
  }
}

int critical(uint8_t code, int drive, bool writing, bool* retry) {
  CritAction a = kFail;
  if (g_crit) a = g_crit(CritErr{code, uint8_t(drive), writing});
  // Ignore would make the call pretend it worked; the call fails whatever the answer, unless
  // a retry was asked for and the caller can make one.
  if (retry) *retry = a == kRetry;
  return code <= 12 ? 19 + code : kGeneralFailure;
}

void close_all_handles() {
  for (auto& [h, rec] : g_handles)
    if (rec.fd >= 0) ::close(rec.fd);
  g_handles.clear();
  standard_handles();
}

void reset_files() {
  g_crit = nullptr;
  close_all_handles();
}

}  // namespace detail

using namespace detail;

CritHandler set_crit_handler(CritHandler handler) {
  CritHandler old = g_crit;
  g_crit = handler;
  return old;
}

int open(std::string_view name, uint8_t mode, Handle& h) {
  ensure_started();
  uint8_t access = mode & 7;
  if (access > kReadWrite) return kInvalidAccess;
  Device dev = device_of(name);
  if (dev != Device::kNone) return open_device(dev, access, h);
  Resolved r;
  if (int err = resolve(name, r, false, access != kRead)) return err;
  if (!r.exists) return kFileNotFound;
  if (r.is_dir) return kAccessDenied;
  struct stat st;
  if (access != kRead && ::stat(r.host.c_str(), &st) == 0 && read_only(st)) return kAccessDenied;
  int flags = access == kRead ? O_RDONLY : access == kWrite ? O_WRONLY : O_RDWR;
  return open_host(r, flags, access, h);
}

int create(std::string_view name, Handle& h) {
  ensure_started();
  Device dev = device_of(name);
  if (dev != Device::kNone) return open_device(dev, kReadWrite, h);
  Resolved r;
  if (int err = resolve(name, r, false, true)) return err;
  if (r.is_dir) return kAccessDenied;
  struct stat st;
  if (r.exists && ::stat(r.host.c_str(), &st) == 0 && read_only(st)) return kAccessDenied;
  return open_host(r, O_RDWR | O_CREAT | O_TRUNC, kReadWrite, h);
}

int create_new(std::string_view name, Handle& h) {
  ensure_started();
  Device dev = device_of(name);
  if (dev != Device::kNone) return open_device(dev, kReadWrite, h);
  Resolved r;
  if (int err = resolve(name, r, false, true)) return err;
  if (r.exists) return kFileExists;
  // O_EXCL: a file (or a link) made between the look and the open is not taken over.
  int err = open_host(r, O_RDWR | O_CREAT | O_EXCL, kReadWrite, h);
  struct stat st;
  if (err == kAccessDenied && ::lstat(r.host.c_str(), &st) == 0) return kFileExists;
  return err;
}

int read(Handle h, void* buf, size_t n, size_t& got) {
  got = 0;
  Rec* r = find(h);
  if (!r) return kInvalidHandle;
  if (!r->readable) return kAccessDenied;
  if (int err = injected_fault(*r, false)) return err;
  switch (r->kind) {
    case Kind::kConIn:
    case Kind::kNull: return kOk;
    case Kind::kConOut:
    case Kind::kPrinter: return kAccessDenied;
    case Kind::kFile: break;
  }
  return get_bytes(*r, buf, n, -1, got);
}

int write(Handle h, const void* buf, size_t n, size_t& put) {
  put = 0;
  Rec* r = find(h);
  if (!r) return kInvalidHandle;
  if (!r->writable) return kAccessDenied;
  if (int err = injected_fault(*r, true)) return err;
  switch (r->kind) {
    case Kind::kNull: put = n; return kOk;
    case Kind::kConIn: return kAccessDenied;
    case Kind::kConOut:
      write_stdout(std::string_view(static_cast<const char*>(buf), n));
      put = n;
      return kOk;
    case Kind::kPrinter:
      if (!r->job) {
        int id = printer_open_job();
        if (id < 0) return -id;
        r->job = std::make_shared<Job>();
        r->job->id = id;
      }
      return printer_write(r->job->id, buf, n, put);
    case Kind::kFile: break;
  }
  // A write of nothing sets the end of the file at the current position, as DOS does.
  if (n == 0) return truncate(h);
  return put_bytes(*r, buf, n, -1, put);
}

int read_at(Handle h, uint32_t off, void* buf, size_t n, size_t& got) {
  got = 0;
  Rec* r = find(h);
  if (!r) return kInvalidHandle;
  if (!r->readable) return kAccessDenied;
  if (r->kind != Kind::kFile || !r->regular) return kInvalidFunction;
  if (int err = injected_fault(*r, false)) return err;
  return get_bytes(*r, buf, n, off_t(off), got);
}

int write_at(Handle h, uint32_t off, const void* buf, size_t n, size_t& put) {
  put = 0;
  Rec* r = find(h);
  if (!r) return kInvalidHandle;
  if (!r->writable) return kAccessDenied;
  if (r->kind != Kind::kFile || !r->regular) return kInvalidFunction;
  if (int err = injected_fault(*r, true)) return err;
  if (n == 0) return kOk;
  return put_bytes(*r, buf, n, off_t(off), put);
}

int seek(Handle h, int32_t off, int whence, uint32_t& pos) {
  pos = 0;
  Rec* r = find(h);
  if (!r) return kInvalidHandle;
  if (r->kind != Kind::kFile) return kOk;
  int w = whence == kSeekSet ? SEEK_SET : whence == kSeekCur ? SEEK_CUR : whence == kSeekEnd ? SEEK_END : -1;
  if (w < 0) return kInvalidFunction;
  off_t p = ::lseek(r->fd, off_t(off), w);
  if (p < 0) return errno == ESPIPE ? kOk : map_errno(errno);
  pos = uint32_t(p);
  return kOk;
}

int close(Handle h) {
  Rec* r = find(h);
  if (!r) return kInvalidHandle;
  int err = kOk;
  if (r->fd >= 0 && r->regular && r->open_file.use_count() > 1 && ::fsync(r->fd) != 0 &&
      errno != EINVAL && errno != EROFS)
    err = fault(errno, r->drive, true);
  if (r->fd >= 0 && ::close(r->fd) != 0 && errno != EINTR && !err) err = fault(errno, r->drive, true);
  g_handles.erase(h);
  return err;
}

int commit(Handle h) {
  Rec* r = find(h);
  if (!r) return kInvalidHandle;
  if (r->kind != Kind::kFile) return kOk;
  if (::fsync(r->fd) != 0 && errno != EINVAL && errno != EROFS) return fault(errno, r->drive, true);
  return kOk;
}

int lock_exclusive(Handle h) {
  Rec* r = find(h);
  if (!r) return kInvalidHandle;
  if (r->kind != Kind::kFile || r->fd < 0) return kOk;
  if (::flock(r->fd, LOCK_EX | LOCK_NB) == 0) return kOk;
  return errno == EWOULDBLOCK ? kSharingViolation : map_errno(errno);
}

int dup(Handle h, Handle& out) {
  Rec* r = find(h);
  if (!r) return kInvalidHandle;
  Rec copy = *r;
  if (r->fd >= 0) {
    copy.fd = ::fcntl(r->fd, F_DUPFD_CLOEXEC, 0);
    if (copy.fd < 0) return map_errno(errno);
  }
  return add(std::move(copy), out);
}

int device_info(Handle h, uint16_t& dx) {
  dx = 0;
  Rec* r = find(h);
  if (!r) return kInvalidHandle;
  switch (r->kind) {
    case Kind::kConIn: dx = 0x80 | 0x01; return kOk;
    case Kind::kConOut: dx = 0x80 | 0x02; return kOk;
    case Kind::kNull: dx = 0x80 | 0x04; return kOk;
    case Kind::kPrinter: dx = 0x80; return kOk;
    case Kind::kFile: break;
  }
  struct stat st;
  if (::fstat(r->fd, &st) != 0) return map_errno(errno);
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    dx = 0x80;
    return kOk;
  }
  dx = uint16_t(r->drive & 0x3F) | (r->written ? 0 : 0x40);
  return kOk;
}

int file_size(Handle h, uint32_t& size) {
  size = 0;
  Rec* r = find(h);
  if (!r) return kInvalidHandle;
  if (r->kind != Kind::kFile) return kOk;
  struct stat st;
  if (::fstat(r->fd, &st) != 0) return map_errno(errno);
  size = st.st_size > off_t(0xFFFFFFFF) ? 0xFFFFFFFFu : uint32_t(st.st_size);
  return kOk;
}

int truncate(Handle h) {
  Rec* r = find(h);
  if (!r) return kInvalidHandle;
  if (r->kind != Kind::kFile) return kOk;
  if (!r->writable) return kAccessDenied;
  off_t p = ::lseek(r->fd, 0, SEEK_CUR);
  if (p < 0 || ::ftruncate(r->fd, p) != 0) return fault(errno, r->drive, true);
  r->written = true;
  return kOk;
}

int erase(std::string_view name) {
  ensure_started();
  if (device_of(name) != Device::kNone) return kAccessDenied;
  Resolved r;
  if (int err = resolve(name, r, false, true)) return err;
  if (!r.exists) return kFileNotFound;
  if (r.is_dir) return kAccessDenied;
  struct stat st;
  if (::stat(r.host.c_str(), &st) == 0 && read_only(st)) return kAccessDenied;
  if (::unlink(r.host.c_str()) != 0) return fault(errno, r.drive, true);
  return kOk;
}

int rename(std::string_view from, std::string_view to) {
  ensure_started();
  if (device_of(from) != Device::kNone || device_of(to) != Device::kNone) return kAccessDenied;
  Resolved a, b;
  if (int err = resolve(from, a, false, true)) return err;
  if (!a.exists) return kFileNotFound;
  if (int err = resolve(to, b, false, true)) return err;
  if (a.drive != b.drive) return kNotSameDevice;
  if (b.exists) return kAccessDenied;
  // RENAME_NOREPLACE closes the gap between the check above and the rename.
  if (::renameat2(AT_FDCWD, a.host.c_str(), AT_FDCWD, b.host.c_str(), RENAME_NOREPLACE) == 0)
    return kOk;
  if (errno == EINVAL || errno == ENOSYS) {
    if (::access(b.host.c_str(), F_OK) == 0) return kAccessDenied;
    if (::rename(a.host.c_str(), b.host.c_str()) == 0) return kOk;
  }
  return fault(errno, a.drive, true);
}

int create_temp(std::string_view target, Handle& h, std::string& temp) {
  ensure_started();
  if (device_of(target) != Device::kNone) return kAccessDenied;
  size_t cut = target.find_last_of("\\/:");
  std::string dir(cut == std::string_view::npos ? std::string_view{} : target.substr(0, cut + 1));
  for (int n = 0; n < 10000; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "~TMP%04d.$$$", n);
    temp = dir + name;
    int err = create_new(temp, h);
    if (err != kFileExists) return err;
  }
  return kFileExists;
}

namespace {

int replace_keeping(std::string_view temp, std::string_view target,
                    std::optional<std::string_view> backup) {
  ensure_started();
  Resolved t, d, b;
  int err = resolve(temp, t, false, true);
  if (err == kOk && !t.exists) return kFileNotFound;
  auto give_up = [&](int e) {
    if (t.exists) ::unlink(t.host.c_str());
    return e;
  };
  if (err) return err;
  if (device_of(target) != Device::kNone) return give_up(kAccessDenied);
  if ((err = resolve(target, d, false, true))) return give_up(err);
  if (t.drive != d.drive) return give_up(kNotSameDevice);
  std::string dest = d.host;
  struct stat st;
  if (d.exists) {
    // A link is kept: the file it names is the one replaced.
    if (char* real = ::realpath(d.host.c_str(), nullptr)) {
      dest = real;
      std::free(real);
    }
    if (::stat(dest.c_str(), &st) != 0) return give_up(fault(errno, d.drive, true));
    // Only a regular file is replaced: a link to a device or a pipe is not renamed over.
    if (!S_ISREG(st.st_mode) || read_only(st)) return give_up(kAccessDenied);
    if (::chmod(t.host.c_str(), st.st_mode & 07777) != 0) return give_up(fault(errno, d.drive, true));
  }
  if (backup && d.exists) {
    if ((err = resolve(*backup, b, false, true))) return give_up(err);
    if (b.drive != d.drive) return give_up(kNotSameDevice);
    if (b.is_dir) return give_up(kAccessDenied);
  }
  // The new text reaches the disk before its name does, so a crash leaves one whole version.
  int fd = ::open(t.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return give_up(fault(errno, t.drive, true));
  int synced = ::fsync(fd);
  int sync_errno = errno;
  ::close(fd);
  if (synced != 0 && sync_errno != EINVAL && sync_errno != EROFS)
    return give_up(fault(sync_errno, t.drive, true));
  if (backup && d.exists) {
    if (::rename(dest.c_str(), b.host.c_str()) != 0) return give_up(fault(errno, d.drive, true));
    if (::rename(t.host.c_str(), dest.c_str()) != 0) {
      int e = errno;
      ::rename(b.host.c_str(), dest.c_str());  // the old file goes back under its name
      return give_up(fault(e, d.drive, true));
    }
  } else if (::rename(t.host.c_str(), dest.c_str()) != 0) {
    return give_up(fault(errno, d.drive, true));
  }
  std::string parent = dest.substr(0, dest.find_last_of('/') + 1);
  if (parent.empty()) parent = ".";
  if ((fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return kOk;
}

}  // namespace

int replace(std::string_view temp, std::string_view target) {
  return replace_keeping(temp, target, std::nullopt);
}

int replace(std::string_view temp, std::string_view target, std::string_view backup) {
  return replace_keeping(temp, target, backup);
}

int mkdir(std::string_view name) {
  ensure_started();
  if (device_of(name) != Device::kNone) return kAccessDenied;
  Resolved r;
  if (int err = resolve(name, r, false, true)) return err == kFileNotFound ? kPathNotFound : err;
  if (r.exists) return kAccessDenied;
  if (::mkdir(r.host.c_str(), 0777) != 0) return fault(errno, r.drive, true);
  return kOk;
}

int rmdir(std::string_view name) {
  ensure_started();
  Resolved r;
  if (int err = resolve(name, r, false, true)) return err == kFileNotFound ? kPathNotFound : err;
  if (!r.exists || !r.is_dir) return kPathNotFound;
  if (r.host == *drive_root(r.drive)) return kAccessDenied;
  // DOS keeps the drive's current directory; removing it would leave every relative name
  // pointing nowhere.
  if (r.host == host_cwd(r.drive)) return kCurrentDirectory;
  if (::rmdir(r.host.c_str()) != 0) return fault(errno, r.drive, true);
  return kOk;
}

int get_attr(std::string_view name, uint8_t& attr) {
  ensure_started();
  attr = 0;
  if (device_of(name) != Device::kNone) return kOk;
  Resolved r;
  if (int err = resolve(name, r)) return err;
  if (!r.exists) return kFileNotFound;
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0) return map_errno(errno);
  attr = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (!(st.st_mode & S_IWUSR)) attr |= kAttrReadOnly;
  return kOk;
}

}  // namespace pc::dos
