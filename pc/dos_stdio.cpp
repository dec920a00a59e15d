// C streams over DOS handles, in DOS text mode or binary, the line readers the programs use,
// and DOS standard output.
//
// Text mode reads CR LF (and a bare LF) as '\n' and ends the file at Ctrl-Z; it writes '\n'
// as CR LF. A CR not followed by LF is kept.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "pc/backend.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/dos_internal.h"

namespace pc::dos {
namespace {

struct Stream {
  Handle h = -1;
  bool text = true;
  bool append = false;
  // Text reading: raw bytes not yet handed out, and a CR waiting to see whether LF follows.
  unsigned char raw[4096];
  size_t raw_at = 0, raw_len = 0;
  bool pending_cr = false;
  bool ctrl_z = false;
  std::FILE* file = nullptr;
};

// Streams opened and not yet closed: the end of a run closes them (see close_all_streams).
std::vector<Stream*> g_open;

ssize_t stream_read(void* cookie, char* buf, size_t size) {
  auto* s = static_cast<Stream*>(cookie);
  if (!s->text) {
    size_t got;
    if (read(s->h, buf, size, got) != kOk) {
      errno = EIO;
      return -1;
    }
    return ssize_t(got);
  }
  size_t out = 0;
  while (out < size && !s->ctrl_z) {
    if (s->raw_at == s->raw_len) {
      if (out > 0) break;  // hand out what we have rather than wait for more
      size_t got;
      if (read(s->h, s->raw, sizeof s->raw, got) != kOk) {
        errno = EIO;
        return -1;
      }
      s->raw_at = 0;
      s->raw_len = got;
      if (got == 0) {
        if (s->pending_cr) {
          s->pending_cr = false;
          buf[out++] = '\r';
        }
        break;
      }
    }
    unsigned char c = s->raw[s->raw_at];
    if (c == 0x1A) {
      s->ctrl_z = true;
      if (s->pending_cr) {
        s->pending_cr = false;
        buf[out++] = '\r';
      }
      break;
    }
    if (s->pending_cr) {
      s->pending_cr = false;
      if (c == '\n') {
        ++s->raw_at;
        buf[out++] = '\n';
        continue;
      }
      buf[out++] = '\r';
      continue;  // c is looked at again with room checked
    }
    ++s->raw_at;
    if (c == '\r')
      s->pending_cr = true;
    else
      buf[out++] = char(c);
  }
  return ssize_t(out);
}

ssize_t stream_write(void* cookie, const char* buf, size_t size) {
  auto* s = static_cast<Stream*>(cookie);
  if (s->append) {
    uint32_t pos;
    seek(s->h, 0, kSeekEnd, pos);
  }
  if (!s->text) {
    size_t put;
    if (write(s->h, buf, size, put) != kOk) {
      errno = EIO;
      return -1;
    }
    return put == size ? ssize_t(put) : (put ? ssize_t(put) : (errno = ENOSPC, -1));
  }
  std::string out;
  out.reserve(size + size / 8 + 1);
  for (size_t i = 0; i < size; ++i) {
    if (buf[i] == '\n') out += '\r';
    out += buf[i];
  }
  size_t put;
  if (write(s->h, out.data(), out.size(), put) != kOk) {
    errno = EIO;
    return -1;
  }
  if (put == out.size()) return ssize_t(size);
  // A full disk: report how much of the caller's text got out whole.
  size_t done = 0, bytes = 0;
  while (done < size) {
    size_t need = buf[done] == '\n' ? 2 : 1;
    if (bytes + need > put) break;
    bytes += need;
    ++done;
  }
  if (done == 0) {
    errno = ENOSPC;
    return -1;
  }
  return ssize_t(done);
}

int stream_seek(void* cookie, off64_t* offset, int whence) {
  auto* s = static_cast<Stream*>(cookie);
  int64_t off = *offset;
  if (whence == SEEK_CUR) off -= int64_t(s->raw_len - s->raw_at) + (s->pending_cr ? 1 : 0);
  s->raw_at = s->raw_len = 0;
  s->pending_cr = false;
  s->ctrl_z = false;
  int w = whence == SEEK_SET ? kSeekSet : whence == SEEK_CUR ? kSeekCur : kSeekEnd;
  if (off < INT32_MIN || off > INT32_MAX) {
    errno = EINVAL;
    return -1;
  }
  uint32_t pos;
  if (seek(s->h, int32_t(off), w, pos) != kOk) {
    errno = EINVAL;
    return -1;
  }
  *offset = off64_t(pos);
  return 0;
}

int stream_close(void* cookie) {
  auto* s = static_cast<Stream*>(cookie);
  std::erase(g_open, s);
  int err = close(s->h);
  delete s;
  if (err != kOk) {
    errno = EIO;
    return -1;
  }
  return 0;
}

void drop_end_mark(Handle h) {
  uint32_t size = 0, pos;
  if (file_size(h, size) != kOk || size == 0) return;
  unsigned char last = 0;
  size_t got = 0;
  if (seek(h, int32_t(size - 1), kSeekSet, pos) == kOk && read(h, &last, 1, got) == kOk &&
      got == 1 && last == 0x1A && seek(h, int32_t(size - 1), kSeekSet, pos) == kOk)
    truncate(h);
}

// A stream over an open handle (the handle is closed when the stream cannot be made).
std::FILE* stream_on(Handle h, char kind, bool plus, bool binary) {
  auto* s = new Stream;
  s->h = h;
  s->text = !binary;
  s->append = kind == 'a';
  cookie_io_functions_t io{stream_read, stream_write, stream_seek, stream_close};
  char host_mode[4] = {kind, plus ? '+' : '\0', '\0', '\0'};
  // The append position is kept by the stream itself; the C library need not seek.
  if (kind == 'a') host_mode[0] = 'w';
  std::FILE* f = ::fopencookie(s, host_mode, io);
  if (!f) {
    close(h);
    delete s;
    return nullptr;
  }
  s->file = f;
  g_open.push_back(s);
  return f;
}

}  // namespace

std::FILE* fopen(std::string_view name, const char* mode) {
  if (!mode || !*mode) return nullptr;
  char kind = mode[0];
  bool plus = std::strchr(mode, '+') != nullptr;
  bool binary = std::strchr(mode, 'b') != nullptr;
  Handle h;
  int err;
  switch (kind) {
    case 'r':
      err = open(name, plus ? kReadWrite : kRead, h);
      break;
    case 'w':
      err = create(name, h);
      break;
    case 'a':
      // Text append reads the last byte (see drop_end_mark), so it asks for reading too.
      err = open(name, plus || !binary ? kReadWrite : kWrite, h);
      if (err == kAccessDenied && !plus && !binary) err = open(name, kWrite, h);
      if (err == kFileNotFound) err = create(name, h);
      break;
    default:
      return nullptr;
  }
  if (err != kOk) {
    errno = err == kFileNotFound ? ENOENT : err == kTooManyOpen ? EMFILE : EACCES;
    return nullptr;
  }
  // A text file that ends in Ctrl-Z (an editor's end mark) loses it before text is appended:
  // a reader stops at the Ctrl-Z and would never see what comes after it.
  if (kind == 'a' && !binary) drop_end_mark(h);
  return stream_on(h, kind, plus, binary);
}

std::FILE* fopen_temp(std::string_view target, const char* mode, std::string& temp) {
  if (!mode || mode[0] != 'w' || std::strchr(mode, '+')) return nullptr;
  Handle h;
  if (int err = create_temp(target, h, temp)) {
    errno = err == kTooManyOpen ? EMFILE : EACCES;
    return nullptr;
  }
  std::FILE* f = stream_on(h, 'w', false, std::strchr(mode, 'b') != nullptr);
  if (!f) erase(temp);
  return f;
}

int fclose_replace(std::FILE* f, std::string_view temp, std::string_view target) {
  bool whole = std::fflush(f) == 0 && !std::ferror(f);
  whole = std::fclose(f) == 0 && whole;
  if (!whole) {
    erase(temp);
    return kWriteFault;
  }
  return replace(temp, target);
}

void discard_temp(std::FILE* f, std::string_view temp) {
  if (f) std::fclose(f);
  erase(temp);
}

namespace detail {
void close_all_streams() {
  // Newest first, as a program would; fclose flushes and takes the stream off the list.
  while (!g_open.empty()) std::fclose(g_open.back()->file);
}
}  // namespace detail

bool read_line(std::FILE* f, std::string& line, size_t max) {
  line.clear();
  int c = std::getc(f);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    line += char(c);
    if (line.size() >= max) {
      // A line of exactly `max` characters keeps its line feed to itself.
      int next = std::getc(f);
      if (next != '\n' && next != EOF) std::ungetc(next, f);
      break;
    }
    c = std::getc(f);
  }
  return true;
}

std::string get_line(std::FILE* f) {
  std::string line;
  read_line(f, line, 255);
  size_t cr = line.find('\r');
  if (cr != std::string::npos) line.resize(cr);
  return line;
}

bool scan_line(std::FILE* f, std::string& line, size_t max) {
  int c = std::getc(f);
  if (c == EOF) return false;
  std::string text;
  while (c != EOF && c != '\n' && text.size() < max) {
    text += char(c);
    c = std::getc(f);
  }
  // `c` is the character the trailing %*c takes: the line feed, or the first one past the cut.
  line = std::move(text);
  return true;
}

namespace {

void teletype(uint8_t c) {
  bios::Cursor cur = bios::get_cursor();
  int row = cur.row0, col = cur.col0;
  switch (c) {
    case '\a':
      pc::detail::backend().bell();
      return;
    case '\b':
      if (col > 0) --col;
      break;
    case '\r':
      col = 0;
      break;
    case '\n':
      col = 0;
      ++row;
      break;
    case '\t':
      do teletype(' ');
      while (bios::get_cursor().col0 % 8 != 0);
      return;
    default: {
      unsigned cell = unsigned(row) * 80u + unsigned(col);
      vram::put(cell, uint16_t((vram::get(cell) & 0xFF00) | c));
      if (++col == 80) {
        col = 0;
        ++row;
      }
    }
  }
  if (row >= 25) {
    uint8_t attr = uint8_t(vram::get(24u * 80u) >> 8);
    bios::scroll(6, 1, attr ? attr : 0x07, 0, 0, 24, 79);
    row = 24;
  }
  bios::set_cursor(uint8_t(row), uint8_t(col));
}

}  // namespace

void write_stdout(std::string_view s) {
  if (!pc::detail::backend().is_sim() && !::isatty(1)) {
    while (!s.empty()) {
      ssize_t k = ::write(1, s.data(), s.size());
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return;
      s.remove_prefix(size_t(k));
    }
    return;
  }
  for (char c : s) teletype(uint8_t(c));
}

}  // namespace pc::dos
