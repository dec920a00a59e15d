// The handed-over screen as a sealed memory file: the parent makes it for one spawn, the child
// reads it once at machine start. Sealed, its bytes cannot change under the child's reader,
// and a stray number in the environment cannot make the child read or close one of its own
// descriptors (only a sealed memory file is taken).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "pc/screen_handoff.h"

namespace pc::detail {
namespace {

constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

bool parse_fd(const char* text, int& fd) {
  if (text == nullptr || *text == '\0') return false;
  long v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) return false;
  }
  fd = int(v);
  return true;
}

}  // namespace

int make_screen_handoff_fd() {
  ScreenState s;
  screen_snapshot(s);
  const auto bytes = encode_screen_handoff(s);
  const int fd = ::memfd_create("pc-screen", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += size_t(n);
  }
  if (::fcntl(fd, F_ADD_SEALS, kSeals | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool take_parent_screen(const char* fd_text) {
  int fd;
  if (!parse_fd(fd_text, fd)) return false;
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & kSeals) != kSeals) return false;
  // One byte more than the layout, so a longer file is seen as wrong.
  uint8_t buf[kScreenHandoffSize + 1];
  ssize_t n;
  while ((n = ::pread(fd, buf, sizeof buf, 0)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  ScreenState s;
  if (n < 0 || !decode_screen_handoff(buf, size_t(n), s)) return false;
  screen_restore(s);
  return true;
}

}  // namespace pc::detail
