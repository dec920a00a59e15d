// DbfFile: the dBase table file and its records: the format, the codecs, open, create, close,
// reading and writing records. The work-area commands are in DbfCommands.cpp.
//
//
// Table file, dBase III (version 03h; 83h when a field has type M). Little-endian.
//
//   offset        size      meaning
//   0             1         version: 03h, or 83h with a memo field
//   1             1         year of the last update - 1900 (2024 is 124; the seeder writes 24)
//   2             1         month, 1-12
//   3             1         day, 1-31
//   4             4         number of records
//   8             2         header length: 32 + 32 * fields + 1
//   10            2         record length: 1 + the sum of the field lengths
//   12            20        zero
//   32            32 * n    field descriptors, in field order
//   32 + 32n      1         0Dh, end of the descriptors
//   header length rl*count  the records
//   after them    1         1Ah end mark
//
// Field descriptor, dBase III (32 bytes):
//   0   11  name, upper case, padded with 00h (at most 10 characters)
//   11  1   type: C D L M N
//   12  4   zero
//   16  1   field length (C 1-255, D 8, L 1, M 10, N any)
//   17  1   decimals (N only, else 0)
//   18  14  zero
//
// Table file, dBase II (version 02h), read and updated, never created:
//   0   1   02h
//   1   2   number of records (16-bit)
//   3   1   month     4  1  day     5  1  year
//   6   2   record length
//   8   16n field descriptors: 0-10 name (00h-ended), 11 type, 12 length, 13-14 unused,
//           15 decimals; 0Dh after the last
//   records start at 521 whatever the file holds
//
// Record: byte 0 ' ' live or '*' deleted, then the fields, each exactly its length, no
// separators. Record n (from 1) starts at header length + (n - 1) * record length.
//
// Record variable (the caller's packed struct): byte 0 Boolean deleted, then per field:
//   C(L): length byte + L characters (L + 1)   D: length byte + 10 characters (11)
//   L: Boolean (1)   N with decimals: Real48 (6)   N without decimals, M: int32 LE (4)
#include "formkit/DbfTable.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "formkit/DbfInternal.h"
#include "formkit/ToolCore.h"
#include "pc/bios.h"
#include "pc/con.h"
#include "pc/dos.h"
#include "pc/le.h"
#include "pc/machine.h"

namespace formkit {

using namespace dbf;

namespace {

std::string TwoDigits(unsigned x) {
  char b[8];
  std::snprintf(b, sizeof b, "%02u", x % 100);
  return b;
}

int SeekTo(pc::dos::Handle h, uint32_t off) {
  uint32_t pos = 0;
  return IoCode(pc::dos::seek(h, int32_t(off), pc::dos::kSeekSet, pos));
}

// ---- Read-ahead ------------------------------------------------------------------------------
// A table read record after record (a listing, an index build, a walk in file order) is read in
// large pieces: a work area whose read starts where its last one ended gets the next kAhead bytes
// in one DOS read and its following records from memory. A read elsewhere reads just what it
// asks for, so a lookup costs no more than before. A write through an area's handle goes into
// that handle's read-ahead too; any other write, a truncation, an open or a close through the
// toolkit drops every read-ahead, so no area is ever served bytes that changed; a failed
// large read is retried as the plain read asked for, so that read's own error is the one seen.
constexpr size_t kAhead = 16384;

struct Ahead {
  const WorkArea* owner = nullptr;
  pc::dos::Handle file = -1;
  uint32_t off = 0;               // file offset of bytes[0]
  std::vector<uint8_t> bytes;
  uint32_t next = UINT32_MAX;     // where the area's last read ended
};
std::array<Ahead, 4> Aheads;
size_t AheadTurn = 0;

void DropAheads() {
  for (Ahead& a : Aheads) {
    a.owner = nullptr;
    a.file = -1;
    a.bytes.clear();
    a.next = UINT32_MAX;
  }
}

// A write of n bytes at pos through handle h: a read-ahead of the same handle takes the new
// bytes, every other is dropped (another handle may be on the same file), and so is every one
// when where the write went is not known or it failed.
void WroteAt(pc::dos::Handle h, uint32_t pos, const void* p, size_t n, bool ok) {
  for (Ahead& a : Aheads) {
    if (!ok || pos == UINT32_MAX || a.file != h) {
      a.owner = nullptr;
      a.file = -1;
      a.bytes.clear();
      a.next = UINT32_MAX;
      continue;
    }
    uint64_t from = std::max<uint64_t>(pos, a.off);
    uint64_t to = std::min<uint64_t>(uint64_t(pos) + n, uint64_t(a.off) + a.bytes.size());
    if (from < to)
      std::memcpy(a.bytes.data() + (from - a.off), static_cast<const uint8_t*>(p) + (from - pos),
                  size_t(to - from));
  }
}

int WriteRaw(pc::dos::Handle h, const void* p, size_t n) {
  size_t put = 0;
  int e = IoCode(pc::dos::write(h, p, n, put));
  if (e == 0 && put != n) e = kDiskWrite;  // a full disk
  return e;
}

int WriteAll(pc::dos::Handle h, const void* p, size_t n) {
  DropAheads();
  return WriteRaw(h, p, n);
}

int AreaSeek(WorkArea& w, uint32_t off) {
  if (w.position == off) return 0;
  int e = SeekTo(w.file, off);
  w.position = e ? UINT32_MAX : off;
  return e;
}

// The file routines seek with a signed 32-bit offset, so no table reaches past 2^31 - 1 bytes;
// a record lying beyond that is past the end of any file, never a wrapped-round other record.
constexpr uint64_t kReach = 0x7FFFFFFF;

uint64_t RecordOffset(const WorkArea& w, int64_t index) {
  return w.headerLength + uint64_t(index) * w.recordLength;
}

// Seeks to the record with 0-based `index`, or to the end mark after `index` records.
int RecordSeek(WorkArea& w, int64_t index, size_t length) {
  uint64_t off = RecordOffset(w, index);
  if (off + length > kReach) return kUnexpectedEof;
  return AreaSeek(w, uint32_t(off));
}

// A count above this is a damaged header; keeping it below INT32_MAX lets "one past the last
// record" be numbered.
constexpr uint32_t kMaxCount = INT32_MAX - 1;

int AreaWrite(WorkArea& w, const void* p, size_t n) {
  int e = WriteRaw(w.file, p, n);
  WroteAt(w.file, w.position, p, n, e == 0);
  w.position = e || w.position == UINT32_MAX ? UINT32_MAX : w.position + uint32_t(n);
  return e;
}

int AreaRead(WorkArea& w, void* p, size_t n, size_t& got) {
  got = 0;
  int e = IoCode(pc::dos::read(w.file, p, n, got));
  w.position = e || w.position == UINT32_MAX ? UINT32_MAX : w.position + uint32_t(got);
  return e;
}

// Reads n bytes at off as a seek and a read would (got short at the end of the file);
// `seekFailed` tells a failed seek from a failed read.
int AreaReadAt(WorkArea& w, uint32_t off, void* p, size_t n, size_t& got, bool& seekFailed) {
  got = 0;
  seekFailed = false;
  Ahead* a = nullptr;
  for (Ahead& s : Aheads)
    if (s.owner == &w && s.file == w.file) a = &s;
  if (a != nullptr && off >= a->off && uint64_t(off) + n <= uint64_t(a->off) + a->bytes.size()) {
    std::memcpy(p, a->bytes.data() + (off - a->off), n);
    got = n;
    a->next = off + uint32_t(n);
    return 0;
  }
  bool sequential = a != nullptr && a->next == off;
  if (a == nullptr) {
    a = &Aheads[AheadTurn++ % Aheads.size()];
    a->owner = &w;
    a->file = w.file;
    a->bytes.clear();
  }
  a->next = off + uint32_t(n);
  int e = AreaSeek(w, off);
  if (e) {
    seekFailed = true;
    a->bytes.clear();
    return e;
  }
  if (sequential && n < kAhead) {
    a->bytes.resize(kAhead);
    size_t g = 0;
    if (AreaRead(w, a->bytes.data(), kAhead, g) == 0) {
      a->bytes.resize(g);
      a->off = off;
      got = std::min(g, n);
      std::memcpy(p, a->bytes.data(), got);
      return 0;
    }
    a->bytes.clear();
    e = AreaSeek(w, off);
    if (e) {
      seekFailed = true;
      return e;
    }
  }
  a->bytes.clear();
  return AreaRead(w, p, n, got);
}

}  // namespace

namespace dbf {
bool HasExtension(std::string_view path) {
  return LastComponent(path).find('.') != std::string_view::npos;
}
}  // namespace dbf

namespace {

char DateSeparator() {
  switch (DateFormat) {
    case 1: case 4: case 5: case 6: return '.';
    case 3: return '-';
    default: return '/';
  }
}

std::string BlankDate() {
  char s = DateSeparator();
  std::string t = std::string("  ") + s + "  " + s + "  ";
  if (Century) t += "  ";
  return t;
}

std::string PCopy(std::string_view s, size_t pos1, size_t n) {  // Pascal Copy, 1-based
  if (pos1 < 1 || pos1 > s.size()) return {};
  return std::string(s.substr(pos1 - 1, n));
}

}  // namespace

namespace dbf {
// Year, month and day in the date format in force (American, ANSI, or day first).
std::string DateText(const std::string& y, const std::string& m, const std::string& d) {
  switch (DateFormat) {
    case 0: return m + "/" + d + "/" + y;
    case 1: return y + "." + m + "." + d;
    default: {
      char s = DateSeparator();
      return d + s + m + s + y;
    }
  }
}
}  // namespace dbf

namespace {

std::string DecodeDate(const uint8_t* f) {
  std::string t(reinterpret_cast<const char*>(f), 8);
  if (t == "        ") return BlankDate();
  std::string y = Century ? t.substr(0, 4) : t.substr(2, 2), m = t.substr(4, 2), d = t.substr(6, 2);
  return DateText(y, m, d);
}

void EncodeDate(std::string_view member, uint8_t* f) {
  static const char* const kBlank[] = {"",         "        ",   "          ", "  /  /  ",
                                       "  /  /    ", "  -  -  ", "  -  -    ", "  .  .  ",
                                       "  .  .    "};
  for (const char* b : kBlank)
    if (member == b) {
      std::memset(f, ' ', 8);
      return;
    }
  size_t yw = Century ? 4 : 2;
  std::string y, m, d;
  switch (DateFormat) {
    case 0: m = PCopy(member, 1, 2); d = PCopy(member, 4, 2); y = PCopy(member, 7, yw); break;
    case 1:
      y = PCopy(member, 1, yw);
      m = PCopy(member, yw + 2, 2);
      d = PCopy(member, yw + 5, 2);
      break;
    default: d = PCopy(member, 1, 2); m = PCopy(member, 4, 2); y = PCopy(member, 7, yw); break;
  }
  std::string r = y + m + d;
  if (r.size() == 6) {
    // A two-digit year that was not changed keeps the century stored with it; only a new
    // date takes today's.
    std::string old(reinterpret_cast<const char*>(f), 8);
    bool stored = old.substr(2) == r && std::isdigit(uint8_t(old[0])) &&
                  std::isdigit(uint8_t(old[1]));
    r = (stored ? old.substr(0, 2) : CenturyText()) + r;
  }
  r.resize(8, ' ');
  std::memcpy(f, r.data(), 8);
}

int32_t ClampInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

void PutInt32(uint8_t* p, int32_t v) { pc::le::put32(p, uint32_t(v)); }

}  // namespace

// ---- Pure codecs -----------------------------------------------------------------------------

uint16_t MemberSize(const FieldInfo& f) {
  switch (f.type) {
    case 'C': return uint16_t(f.length + 1);
    case 'D': return 11;
    case 'L': return 1;
    case 'N': return f.decimals > 0 ? 6 : 4;
    case 'M': return 4;
    default: return 0;
  }
}

uint16_t RecordVarSizeOf(const std::vector<FieldInfo>& fields) {
  unsigned n = 1;
  for (const auto& f : fields) n += MemberSize(f);
  return uint16_t(n);
}

int DecodeDbfHeader(const uint8_t* p, size_t n, DbfHeaderInfo& out) {
  out = {};
  if (n < 1) return kNotDbf;
  out.version = p[0];
  bool dbase2 = p[0] == 0x02;
  if (!dbase2 && p[0] != 0x03 && p[0] != 0x83) return kNotDbf;
  size_t first, step;
  if (dbase2) {
    if (n < 521) return kNotDbf;
    out.date = TwoDigits(p[3]) + "/" + TwoDigits(p[4]) + "/" + TwoDigits(p[5] % 100);
    out.count = pc::le::get16(p + 1);
    out.headerLength = 521;
    out.recordLength = pc::le::get16(p + 6);
    first = 8;
    step = 16;
  } else {
    if (n < 32) return kNotDbf;
    out.memo = p[0] == 0x83;
    out.date = TwoDigits(p[2]) + "/" + TwoDigits(p[3]) + "/" + TwoDigits(p[1] % 100);
    out.count = pc::le::get32(p + 4);
    out.headerLength = pc::le::get16(p + 8);
    if (n < out.headerLength) return kNotDbf;
    out.recordLength = pc::le::get16(p + 10);
    first = 32;
    step = 32;
  }
  // The descriptors must end with 0Dh inside both the bytes read and the header.
  size_t limit = std::min<size_t>(n, out.headerLength);
  unsigned offset = 1;
  for (size_t pos = first;; pos += step) {
    if (pos >= limit) return kNotDbf;
    if (p[pos] == 0x0D) break;
    if (pos + step > limit) return kNotDbf;
    FieldInfo f;
    size_t len = 0;
    while (len < 11 && p[pos + len] != 0) ++len;
    f.name.assign(std::string_view(reinterpret_cast<const char*>(p + pos), len));
    f.type = char(p[pos + 11]);
    f.length = dbase2 ? p[pos + 12] : p[pos + 16];
    f.decimals = dbase2 ? p[pos + 15] : p[pos + 17];
    f.offset = uint16_t(offset);
    offset += f.length;
    bool valid = std::strchr("CDLMN", f.type) != nullptr && f.type != 0;
    // A date member always holds 8 characters; any other length would be misread.
    if (!valid || (f.type == 'D' && f.length != 8)) {
      out.badName = f.name.str();
      out.badType = f.type;
      return kBadFieldType;
    }
    out.fields.push_back(f);
    if (out.fields.size() > 128) return kNotDbf;
  }
  // Fields reaching past the record length would be read and written outside the buffer.
  if (out.recordLength < 1 || offset > out.recordLength) return kNotDbf;
  return 0;
}

int EncodeDbfHeader(FieldInfo* fields, int count, uint8_t year, uint8_t month, uint8_t day,
                    std::vector<uint8_t>& out) {
  if (count < 1 || count > 128) return kInvalidParameter;
  size_t headerLength = 32 * size_t(count + 1) + 1;
  out.assign(headerLength, 0);
  out[headerLength - 1] = 0x0D;
  pc::le::put16(&out[8], uint16_t(headerLength));
  unsigned recordLength = 1;
  bool memo = false, bad = false;
  for (int i = 0; i < count; ++i) {
    FieldInfo& f = fields[i];
    for (int k = 0; k < f.name.len && k < 10; ++k)
      if (f.name.s[k] >= 'a' && f.name.s[k] <= 'z') f.name.s[k] = char(f.name.s[k] - 32);
    if (f.type >= 'a' && f.type <= 'z') f.type = char(f.type - 32);
    if (f.type == 'L') f.length = 1;
    if (f.type == 'D') f.length = 8;
    if (f.type == 'M') f.length = 10;
    if (f.type != 'N') f.decimals = 0;
    f.offset = uint16_t(recordLength);
    uint8_t* d = &out[32 * size_t(i + 1)];
    std::memcpy(d, f.name.s, std::min<size_t>(f.name.len, 10));
    d[11] = uint8_t(f.type);
    d[16] = f.length;
    d[17] = f.decimals;
    recordLength += f.length;
    if (std::strchr("CDLMN", f.type) == nullptr || f.type == 0) {
      bad = true;
      break;
    }
    if (f.type == 'M') memo = true;
  }
  if (bad) return kBadFieldType;
  if (recordLength > 65535) return kInvalidParameter;
  out[0] = memo ? 0x83 : 0x03;
  out[1] = year;
  out[2] = month;
  out[3] = day;
  pc::le::put16(&out[10], uint16_t(recordLength));
  return 0;
}

double ReadNumber(std::string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && text[a] == ' ') ++a;
  while (b > a && text[b - 1] == ' ') --b;
  if (a == b) return 0.0;
  std::string t(text.substr(a, b - a));
  if (t.find_first_not_of("0123456789+-.eE") != std::string::npos) return 0.0;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return 0.0;
  return v;
}

std::string NumberText(double v, uint8_t length, uint8_t decimals) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%*.*f", int(length), int(decimals), v);
  std::string t = buf;
  if (t.size() <= length) return t;
  // Dropping fraction digits or the point keeps the magnitude; dropping integer digits would
  // store a different number, so such a value fills the field with '*' instead.
  size_t point = t.find('.');
  if (point != std::string::npos && point <= length) return t.substr(0, length);
  return std::string(length, '*');
}

// Always exactly `length` characters: a field may be up to 255 wide.
std::string IntegerText(int64_t v, uint8_t length) {
  std::string t = std::to_string(v);
  if (t.size() > length) return std::string(length, '*');
  return std::string(length - t.size(), ' ') + t;
}

void DecodeRecord(const std::vector<FieldInfo>& fields, const uint8_t* buffer, uint8_t* var) {
  var[0] = buffer[0] == '*' ? 1 : 0;
  size_t at = 1;
  for (const auto& f : fields) {
    const uint8_t* src = buffer + f.offset;
    uint8_t* m = var + at;
    std::string_view text(reinterpret_cast<const char*>(src), f.length);
    switch (f.type) {
      case 'C':
        m[0] = f.length;
        std::memcpy(m + 1, src, f.length);
        break;
      case 'D': {
        std::string d = f.length == 8 ? DecodeDate(src) : BlankDate();
        d.resize(std::min<size_t>(d.size(), 10));
        m[0] = uint8_t(d.size());
        std::memcpy(m + 1, d.data(), d.size());
        break;
      }
      // A foreign header may give a logical field no width: nothing to read then.
      case 'L': m[0] = f.length > 0 && src[0] && std::strchr("TYty", src[0]) ? 1 : 0; break;
      case 'N':
        if (f.decimals > 0) {
          Real48 r = FromDouble(ReadNumber(text));
          std::memcpy(m, r.b, 6);
        } else {
          PutInt32(m, ClampInt(ReadNumber(text)));
        }
        break;
      case 'M': PutInt32(m, ClampInt(ReadNumber(text))); break;
      default: break;
    }
    at += MemberSize(f);
  }
}

void EncodeRecord(const std::vector<FieldInfo>& fields, const uint8_t* var, uint8_t* buffer) {
  buffer[0] = var[0] ? '*' : ' ';
  size_t at = 1;
  for (const auto& f : fields) {
    uint8_t* dst = buffer + f.offset;
    const uint8_t* m = var + at;
    switch (f.type) {
      case 'C': {
        size_t n = std::min<size_t>(m[0], f.length);
        std::memset(dst, ' ', f.length);
        std::memcpy(dst, m + 1, n);
        break;
      }
      case 'D': {
        std::string_view member(reinterpret_cast<const char*>(m + 1), std::min<size_t>(m[0], 10));
        if (f.length == 8) EncodeDate(member, dst);
        break;
      }
      case 'L':
        if (f.length > 0) dst[0] = m[0] ? 'T' : 'F';
        break;
      case 'N': {
        std::string t;
        if (f.decimals > 0) {
          Real48 r;
          std::memcpy(r.b, m, 6);
          t = NumberText(ToDouble(r), f.length, f.decimals);
        } else {
          t = IntegerText(int32_t(pc::le::get32(m)), f.length);
        }
        std::memcpy(dst, t.data(), f.length);
        break;
      }
      case 'M': {
        std::string t = IntegerText(int32_t(pc::le::get32(m)), f.length);
        std::memcpy(dst, t.data(), f.length);
        break;
      }
      default: break;
    }
    at += MemberSize(f);
  }
}

void ClearVariable(const std::vector<FieldInfo>& fields, uint8_t* var) {
  var[0] = 0;
  size_t at = 1;
  std::string blank = BlankDate();
  for (const auto& f : fields) {
    uint8_t* m = var + at;
    switch (f.type) {
      case 'C':
        m[0] = f.length;
        std::memset(m + 1, ' ', f.length);
        break;
      case 'D':
        m[0] = uint8_t(blank.size());
        std::memcpy(m + 1, blank.data(), blank.size());
        break;
      case 'L': m[0] = 0; break;
      case 'N': std::memset(m, 0, f.decimals > 0 ? 6 : 4); break;
      case 'M': std::memset(m, 0, 4); break;
      default: break;
    }
    at += MemberSize(f);
  }
}

// ---- File layer ------------------------------------------------------------------------------

void OpenDbf(WorkArea& w) {
  // `path` is set by USE; a caller that fills only `name` opens that.
  if (w.path.empty()) w.path = w.name;
  if (!HasExtension(w.path)) w.path += ".DBF";
  Assign(w.name, w.path, 64);
  DbError = 0;
  DropAheads();
  pc::dos::Handle h = -1;
  int e = IoCode(pc::dos::open(w.path, TableFileMode, h));
  if (e) return Raise(e, "Failure to open " + w.name + " [OpenDbf]");
  std::vector<uint8_t> head(4129);
  size_t got = 0;
  e = IoCode(pc::dos::read(h, head.data(), head.size(), got));
  if (e) {
    pc::dos::close(h);
    return Raise(e, "Error reading " + w.name);
  }
  DbfHeaderInfo info;
  int r = DecodeDbfHeader(head.data(), got, info);
  if (r == kNotDbf) {
    pc::dos::close(h);
    return Raise(kNotDbf, RTrim(w.name) + " is not a dBASE database.");
  }
  if (r == kBadFieldType) {
    pc::dos::close(h);
    return Raise(kBadFieldType, "Field: " + info.badName + " [" + std::string(1, info.badType) +
                                    "] in " + w.name + " is not a valid field type.");
  }
  w.file = h;
  w.position = uint32_t(got);
  w.memo = info.memo;
  w.date = info.date;
  w.count = int32_t(std::min(info.count, kMaxCount));
  w.headerLength = info.headerLength;
  w.recordLength = info.recordLength;
  w.buffer.assign(w.recordLength, ' ');
  w.state = kClean;
  std::memcpy(w.header, head.data(), 32);
  w.fields = info.fields;
  w.fieldCount = uint8_t(w.fields.size());
  w.eof = w.bof = false;
  if (w.count > 0) {
    w.recno = 1;
  } else {
    w.recno = 0;
    w.eof = w.bof = true;
  }
}

void CreateDbf(WorkArea& w, std::string_view fileName, uint8_t fieldCount, FieldInfo* fields) {
  DbErrorText.clear();
  DbError = 0;
  w.fieldCount = fieldCount;
  pc::dos::Date today = pc::dos::get_date();
  std::vector<uint8_t> head;
  int r = EncodeDbfHeader(fields, fieldCount, uint8_t(today.year - 1900), today.month, today.day,
                          head);
  if (r == kBadFieldType) return Raise(kBadFieldType, ErrorText(kBadFieldType));
  if (r) return Raise(r, "Invalid field count. [CreateDbf]");
  w.path = std::string(fileName);
  Assign(w.name, fileName, 64);
  pc::dos::Handle h = -1;
  int e = IoCode(pc::dos::create(w.path, h));
  if (!e) {
    head.push_back(0);  // CloseDbf turns it into the end mark
    e = WriteAll(h, head.data(), head.size());
    if (e) {
      // A cut-short header would make every later open refuse the name: leave no file.
      pc::dos::close(h);
      pc::dos::erase(w.path);
    }
  }
  if (e) return Raise(e, "Error writing " + std::string(fileName) + ". [CreateDbf]");
  w.file = h;
  w.position = uint32_t(head.size());
  w.state = kAppended;
  w.count = 0;
  w.recno = 0;
  std::memcpy(w.header, head.data(), 32);
  w.memo = head[0] == 0x83;
  w.headerLength = pc::le::get16(&head[8]);
  w.recordLength = pc::le::get16(&head[10]);
  unsigned yy = today.year >= 2000 ? today.year - 2000 : today.year - 1900;
  w.date = TwoDigits(today.month) + "/" + TwoDigits(today.day) + "/" + TwoDigits(yy);
  w.buffer.assign(w.recordLength, ' ');
  w.fields.assign(fields, fields + fieldCount);
  CloseDbf(w);
}

void UpdateDbfHeader(WorkArea& w) {
  pc::dos::Date today = pc::dos::get_date();
  if (w.header[0] == 0x02) {
    w.header[5] = uint8_t(today.year - 1900);
    w.header[3] = today.month;
    w.header[4] = today.day;
    pc::le::put16(w.header + 1, uint16_t(w.count));
  } else {
    w.header[1] = uint8_t(today.year - 1900);
    w.header[2] = today.month;
    w.header[3] = today.day;
    pc::le::put32(w.header + 4, uint32_t(w.count));
  }
  int e = AreaSeek(w, 0);
  if (!e) e = AreaWrite(w, w.header, 8);
  DbError = int16_t(e);
}

namespace dbf {
// The end mark follows the last counted record and ends the file: the bytes of a record not all
// written, or of records a Pack moved down, do not stay behind it. The cut comes first, so that
// a mark that cannot be written still leaves the file ending after a whole record.
int WriteEndMark(WorkArea& w) {
  int e = RecordSeek(w, w.count, 1);
  DropAheads();
  if (!e) e = IoCode(pc::dos::truncate(w.file));
  uint8_t eofMark = 0x1A;
  if (!e) e = AreaWrite(w, &eofMark, 1);
  return e;
}
}  // namespace dbf

void CloseDbf(WorkArea& w) {
  DbError = 0;
  DropAheads();
  if (w.state == kRewritten || w.state == kAppended) {
    UpdateDbfHeader(w);
    if (w.state == kAppended && DbError == 0) DbError = int16_t(WriteEndMark(w));
  }
  if (DbError == 0) DbError = int16_t(IoCode(pc::dos::close(w.file)));
  if (DbError == 0) {
    w.file = -1;
    w.position = UINT32_MAX;
    w.path.clear();
    w.state = kClosed;
    w.buffer.clear();
    w.buffer.shrink_to_fit();
    w.fields.clear();
    return;
  }
  Raise(DbError, "File:  " + w.name + " [CloseDbf]");
}

void GetDbfRecord(WorkArea& w, int32_t n) {
  if (n < 1 || n > w.count)
    return Raise(kBeyondRange, "Invalid record number = " + std::to_string(n) + " (" + w.name +
                                   ")  [GetDbfRecord]");
  SpinStep();
  w.eof = w.bof = false;
  DbErrorText.clear();
  uint64_t off = RecordOffset(w, n - 1);
  int e = off + w.recordLength > kReach ? kUnexpectedEof : 0;
  bool seekFailed = e != 0;
  size_t got = 0;
  if (!e) e = AreaReadAt(w, uint32_t(off), w.buffer.data(), w.recordLength, got, seekFailed);
  if (seekFailed) w.eof = true;
  if (!e && got < w.recordLength) e = kUnexpectedEof;
  DbError = int16_t(e);
  if (e) return Raise(e, "File:  " + w.name + "  [GetDbfRecord]");
  w.recno = n;
}

namespace {
// A new record goes right after the last one; a header counting more records than the file
// holds is damaged, and writing there would leave a run of garbage records counted as real.
int AppendSeek(WorkArea& w) {
  uint64_t off = RecordOffset(w, w.count);
  if (off + w.recordLength > kReach) return kUnexpectedEof;
  if (w.position == off) return 0;
  uint32_t end = 0;
  int e = IoCode(pc::dos::seek(w.file, 0, pc::dos::kSeekEnd, end));
  w.position = e ? UINT32_MAX : end;
  if (e) return e;
  if (end < off) return kUnexpectedEof;
  return AreaSeek(w, uint32_t(off));
}
}  // namespace

void PutDbfRecord(WorkArea& w, int32_t n) {
  // Record 0 and below lie in the header.
  if (n < 1)
    return Raise(kBeyondRange, "Invalid record number = " + std::to_string(n) + " (" + w.name +
                                   ")  [PutDbfRecord]");
  bool append = n > w.count;
  const int32_t recnoBefore = w.recno;
  if (append) {
    int e = AppendSeek(w);
    if (e) {
      DbError = int16_t(e);
      return Raise(e, "File:  " + w.name + " [PutDbfRecord]");
    }
    ++w.count;
    n = w.count;
    w.recno = w.count;
  }
  SpinStep();
  int e = RecordSeek(w, n - 1, w.recordLength);
  DbErrorText.clear();
  if (!e) e = AreaWrite(w, w.buffer.data(), w.recordLength);
  DbError = int16_t(e);
  if (append) {
    // A record not all written (a full disk) is not counted, and its bytes are cut away now: the
    // header and the end mark stay behind the last whole one.
    if (e) {
      --w.count;
      w.recno = recnoBefore;
      WriteEndMark(w);
    }
    w.state = kAppended;
    if (FlushSwitch) FlushAppend(w);
  } else {
    if (w.state != kAppended) w.state = kRewritten;
    if (FlushSwitch && e == 0) FlushFile(w.file);
  }
  if (DbError) Raise(DbError, "File:  " + w.name + " [PutDbfRecord]");
}

void AppendDbfRecord(WorkArea& w) { PutDbfRecord(w, w.count + 1); }

void WriteDeleteFlag(WorkArea& w, int32_t n) {
  if (n < 1 || n > w.count) return;
  int e = RecordSeek(w, n - 1, 1);
  DbErrorText.clear();
  if (!e) e = AreaWrite(w, w.buffer.data(), 1);
  DbError = int16_t(e);
  if (w.state != kAppended) w.state = kRewritten;
  if (!e && FlushSwitch) FlushFile(w.file);
  if (DbError) Raise(DbError, "File:  " + w.name + " [DeleteRec or RecallRec]");
}

void FlushAppend(WorkArea& w) {
  DbError = 0;
  if (w.state == kRewritten || w.state == kAppended) {
    UpdateDbfHeader(w);
    if (w.state == kAppended && DbError == 0) DbError = int16_t(WriteEndMark(w));
  }
  w.state = kClean;
  if (DbError == 0) FlushFile(w.file);
  if (DbError) Raise(DbError, "File:  " + w.name + " [Append]");
}

void FlushFile(pc::dos::Handle h) {
  if (!FlushSwitch) return;
  pc::dos::Handle dup = -1;
  if (pc::dos::dup(h, dup) != 0) {
    SetError(kCannotDupHandle, "Unable to get duplicate file handle [FlushFile]");
    return;
  }
  int e = pc::dos::commit(dup);
  if (pc::dos::close(dup) != 0 || e != 0)
    SetError(kCannotDupHandle, "Unable to close duplicate file handle [FlushFile]");
}

}  // namespace formkit
