// ISAM database files: the data file NAME.DB, the in-memory database record, and create, open,
// flush, close and rebuild of the index file NAME.IDX.
//
// Data file (all integers little-endian):
//   offset          size       content
//   0               2          names_len: int16, bytes of the field specs, terminators included
//   2               2          field_count: int16
//   4               names_len  field specs, one NUL-terminated string per field ("NAME[,T]")
//   4 + names_len   ...        record slots, one after the other, up to the end of the file
//
// A slot at offset O:
//   O               2          length word L: int16; L > 0 a record, L < 0 a hole of -L bytes
//   O + 2           abs(L)     the record's fields in field order (bytes after the last field of
//                              a record placed in a whole hole are left as they were)
//
// A slot's fields are written before its length word, so a write cut short leaves the old word
// (a hole stays a hole) or, at the end of the file, a zero word that the next open cuts off.
//
// Beside them: NAME.$DB and NAME.$IX while a database is being created (renamed into place when
// whole), and NAME.DB$ while a record moves to a larger slot (I_note_move).
#include <algorithm>
#include <cstring>

#include "cbt/blockio.h"
#include "cbt/member.h"
#include "isam/internal.h"
#include "pc/le.h"

namespace isam {

namespace {

// Lengths and offsets are signed on disk.
void put16(uint8_t* p, int v) { pc::le::put16(p, uint16_t(v)); }
int get16(const uint8_t* p) { return int16_t(pc::le::get16(p)); }

// The move note NAME.DB$ (I_note_move).
std::string move_path(const isam_db* db) { return db->data_path + "$"; }

constexpr size_t kNoteBytes = 13;

void close_note(isam_db* db) {
  if (db->note_handle >= 0) cbt::io_close(db->note_handle);
  db->note_handle = -1;
}

struct TypeInfo {
  uint8_t type;
  int min_bytes;
  int raw;  // declared length of a B field
};

// The field spec's type letter, its minimum stored bytes and, for B, its declared length.
TypeInfo parse_type(const char* spec) {
  const char* comma = std::strchr(spec, ',');
  if (comma == nullptr || comma[1] == '\0') return {kStr, 1, 0};
  switch (ascii_upper(comma[1])) {
    case 'S': return {kStr, 1, 0};
    case 'C': return {kCase, 1, 0};
    case 'I': return {kInt, 2, 0};
    case 'U': return {kUns, 2, 0};
    case 'L': return {kLong, 4, 0};
    case 'F': return {kFloat, 4, 0};
    case 'D': return {kDouble, 8, 0};
    case 'B': {
      const char* p = comma + 2;
      if (*p == ':') ++p;
      long n = 0;
      while (*p >= '0' && *p <= '9') {
        if (n <= kMaxSlot) n = n * 10 + (*p - '0');
        ++p;
      }
      if (n == 0) n = 1;
      if (n > kMaxSlot) n = kMaxSlot;
      return {kRaw, int(n), int(n)};
    }
    default: return {kStr, 0, 0};
  }
}

isam_db* find_open(const std::string& data_path) {
  for (isam_db* p = I_db_objs; p != nullptr; p = p->next)
    if (p->data_path == data_path) return p;
  return nullptr;
}

bool make_names(const char* name, std::string& data, std::string& index) {
  char d[78], x[78];
  if (I_mkdata_filename(name, d, sizeof d) == nullptr ||
      I_mkindex_filename(name, x, sizeof x) == nullptr) {
    isam_errno = kBadFileName;
    return false;
  }
  data = d;
  index = x;
  return true;
}

bool pool_ready() {
  if (cbt::cbbufsize() != 0) return true;
  return isaminit(5, 512) == 1;
}

// Frees the record and its indexes; the files must already be closed.
void free_db(isam_db* db) {
  while (db->indexes != nullptr) I_iclose(db, db->indexes);
  if (db->index_lock >= 0) pc::dos::close(db->index_lock);
  cbt::del_member(I_db_objs, db);
  if (I_db_object == db) I_db_object = nullptr;
  delete db;
}

int I_put_header(isam_db* db, const char* const* specs) {
  std::vector<uint8_t> h(4);
  int count = 0;
  for (const char* const* s = specs; *s != nullptr; ++s, ++count)
    h.insert(h.end(), *s, *s + std::strlen(*s) + 1);
  int names_len = int(h.size()) - 4;
  // A database without fields would write empty records, whose zero length word ends the file.
  if (count == 0 || names_len > kMaxSlot) return -1;
  put16(&h[0], names_len);
  put16(&h[2], count);
  return I_write_at(db, 0, h.data(), h.size());
}

int I_create_data(const std::string& path, const char* const* specs) {
  isam_db tmp;
  if (cbt::io_create(path, tmp.data_handle) != 0) {
    isam_errno = kFileIo;
    return -1;
  }
  int r = I_put_header(&tmp, specs);
  if (r == 1 && cbt::flush_sys(tmp.data_handle) != 1) r = -1;
  if (cbt::io_close(tmp.data_handle) != 0) r = -1;
  if (r != 1) {
    pc::dos::erase(path);
    isam_errno = kFileIo;
    return -1;
  }
  return 1;
}

int I_get_header(isam_db* db) {
  uint8_t h[4];
  if (I_read_at(db, 0, h, 4) != 1) return -1;
  int names_len = get16(h), count = get16(h + 2);
  // The header comes from the disk: it must hold exactly its count of terminated specs.
  if (names_len < 1 || count < 1 || uint32_t(4 + names_len) > db->data_size) {
    isam_errno = kFileIo;
    return -1;
  }
  db->names_text.assign(size_t(names_len), '\0');
  if (I_read_at(db, 4, db->names_text.data(), size_t(names_len)) != 1) return -1;
  if (db->names_text.back() != '\0') {
    isam_errno = kFileIo;
    return -1;
  }
  db->field_names.clear();
  for (size_t i = 0; i < db->names_text.size(); i += std::strlen(&db->names_text[i]) + 1)
    db->field_names.push_back(&db->names_text[i]);
  if (int(db->field_names.size()) != count) {
    isam_errno = kFileIo;
    return -1;
  }
  db->field_names.push_back(nullptr);
  db->field_count = count;
  db->data_start = 4 + names_len;
  db->types.assign(size_t(count), kStr);
  db->raw_lengths.clear();
  std::vector<int> raw(size_t(count), 1);
  bool any_raw = false;
  long min_len = 2;
  for (int i = 0; i < count; ++i) {
    TypeInfo t = parse_type(db->field_names[size_t(i)]);
    db->types[size_t(i)] = t.type;
    min_len += t.min_bytes;
    if (t.type == kRaw) {
      raw[size_t(i)] = t.raw;
      if (t.raw >= 2) any_raw = true;
    }
  }
  if (any_raw) db->raw_lengths = raw;
  db->min_reclen = int(min_len > kMaxSlot ? kMaxSlot : min_len);
  return 1;
}

// The slot chain must end exactly at the end of the file. A tail that does not (an append cut
// short by a crash, whose length word never reached the disk) is cut off, so that later
// appends stay reachable.
int I_cut_torn_tail(isam_db* db) {
  std::vector<uint8_t> win(65536);
  uint32_t wstart = 0, wend = 0;
  uint32_t off = uint32_t(db->data_start);
  while (off < db->data_size) {
    if (off + 2 > db->data_size) break;
    if (off < wstart || off + 2 > wend) {
      size_t n = std::min<size_t>(win.size(), db->data_size - off);
      if (I_read_at(db, int32_t(off), win.data(), n) != 1) return -1;
      wstart = off;
      wend = off + uint32_t(n);
    }
    int len = get16(&win[off - wstart]);
    if (len == 0 || len == -32768) break;
    uint32_t next = off + 2 + uint32_t(len < 0 ? -len : len);
    if (next > db->data_size) break;
    off = next;
  }
  if (off >= db->data_size) return 1;
  uint32_t pos = 0;
  I_forget_window(db);
  db->unsynced = true;
  if (cbt::io_seek(db->data_handle, int32_t(off), pos) != 0 || pos != off ||
      pc::dos::truncate(db->data_handle) != 0) {
    isam_errno = kFileIo;
    return -1;
  }
  db->data_size = off;
  return 1;
}

// Whether the data file ends before a slot that the index file names: a record (every key index
// names every record, so one index is read, and the record at the highest offset is enough:
// slots never overlap) or a hole. Such a file was cut short behind the store's back; its index
// file cannot be trusted.
bool I_cut_behind(isam_db* db) {
  struct Scan {
    uint8_t cls = 0;
    int32_t top = -1;
    uint64_t hole_end = 0;
  } s;
  for (isam_index* ix = db->indexes; ix != nullptr && s.cls == 0; ix = ix->next)
    if (ix->number != 0) s.cls = uint8_t(ix->number);
  auto visit = [](void* ctx, const uint8_t* key, int16_t len, int32_t item) {
    auto* c = static_cast<Scan*>(ctx);
    if (len >= 1 && key[0] == c->cls && c->cls != 0) {
      c->top = std::max(c->top, item);
    } else if (len == 5 && key[0] == I_pfx_offset && item > 0) {
      uint64_t end = uint64_t(uint32_t(I_key_offset(key))) + 2 + uint32_t(item);
      c->hole_end = std::max(c->hole_end, end);
    }
    return true;
  };
  // An index file that cannot be read through is found unusable by its first use.
  if (cbt::cbscan(db->desc_tree, visit, &s) != 1) return false;
  if (s.hole_end > db->data_size) return true;
  if (s.top < 0) return false;
  int e = isam_errno, len = 0;
  bool whole = I_reclen(db, s.top, &len) == 1 && len > 0;
  isam_errno = e;
  return !whole;
}

int I_ifcreate(const std::string& path, int block_size) {
  cbt::btree_handle* t = cbt::cbcreate(path, I_compare, int16_t(block_size));
  if (t == nullptr) {
    isam_errno = cbt::cberrcode == cbt::kBlockTooBig ? kBlockTooBig : kCbtError;
    return -1;
  }
  uint8_t key[64];
  int len = I_mkdesc(iphysical, nullptr, key, sizeof key);
  int r = len < 0 ? -1 : cbt::cbinsert(t, key, int16_t(len), 0, 0);
  if (r != 1) {
    if (isam_errno == kNoError) isam_errno = kCbtError;
    cbt::cbclose(t);
    pc::dos::erase(path);
    return -1;
  }
  if (cbt::cbclose(t) != 1) {
    isam_errno = kCbtError;
    pc::dos::erase(path);
    return -1;
  }
  return 1;
}

int I_ifopen(isam_db* db, const std::string& path) {
  I_db_object = db;
  db->index_path = path;
  db->desc_tree = cbt::cbopen(path, I_compare);
  if (db->desc_tree != nullptr) db->hole_tree = cbt::cbopen(path, I_compare);
  if (db->desc_tree == nullptr || db->hole_tree == nullptr) {
    isam_errno = kIndexCorrupt;
    return -1;
  }
  uint8_t start = I_pfx_index;
  int32_t item = 0;
  int r = cbt::cbfind(db->desc_tree, &start, 1, &item);
  std::vector<uint8_t> key(size_t(cbt::cbbufsize()) + 1);
  while (r == 2 || r == 3 || r == 1) {
    int16_t len = 0;
    if (cbt::cbcurr(db->desc_tree, &item) != 1 || cbt::cbkeylen(db->desc_tree, &len) != 1 ||
        len < 1 || size_t(len) > key.size() ||
        cbt::cbkey(db->desc_tree, key.data(), int16_t(key.size())) != 1) {
      isam_errno = kIndexCorrupt;
      return -1;
    }
    if (key[0] != I_pfx_index) break;
    bool taken = false;
    for (isam_index* p = db->indexes; p != nullptr; p = p->next) taken |= p->number == item;
    if (item < 0 || item > 253 || taken) {
      isam_errno = kIndexCorrupt;
      return -1;
    }
    isam_index* ix = I_iopen(db, key.data(), len, int(item));
    if (ix == nullptr) {
      if (isam_errno != kOutOfMemory) isam_errno = kIndexCorrupt;
      return -1;
    }
    r = cbt::cbnext(db->desc_tree, &item);
  }
  // Every index file holds the physical index's descriptor.
  if (r == -1 || I_find_physical(db) == nullptr) {
    isam_errno = kIndexCorrupt;
    return -1;
  }
  return 1;
}

int I_dfclose(isam_db* db) {
  int r = 1;
  if (db->note_handle >= 0) {
    // A settled note goes with the database; a live one stays for the next open to settle.
    close_note(db);
    if (!db->note_live) pc::dos::erase(move_path(db));
  }
  if (db->data_handle >= 0 && cbt::io_close(db->data_handle) != 0) {
    isam_errno = kFileIo;
    r = -1;
  }
  db->data_handle = -1;
  free_db(db);
  return r;
}

}  // namespace

bool I_check_db(isam_db* db) {
  if (cbt::is_member(I_db_objs, db)) return true;
  isam_errno = kBadDbHandle;
  return false;
}

bool I_check_index(isam_db* db, isam_index* ix) {
  if (ix != nullptr && cbt::is_member(db->indexes, ix)) return true;
  isam_errno = kBadIndexHandle;
  return false;
}

int I_raw_len(const isam_db* db, int field) {
  return db->raw_lengths.empty() ? 1 : db->raw_lengths[size_t(field)];
}

namespace {

constexpr size_t kWindow = 1024;  // a walk reads its length words and records from here
constexpr size_t kHoleWords = 1 << 15;  // at most this many hole words are kept (2 MB at most)

int raw_read(isam_db* db, int32_t off, void* p, size_t n) {
  size_t got = 0;
  if (off < 0 || cbt::io_read_at(db->data_handle, uint32_t(off), p, n, got) != 0 || got != n)
    return -1;
  return 1;
}

}  // namespace

int I_read_at(isam_db* db, int32_t off, void* p, size_t n) {
  if (off >= 0 && uint32_t(off) >= db->window_off &&
      uint64_t(off) + n <= uint64_t(db->window_off) + db->window.size()) {
    std::memcpy(p, db->window.data() + (uint32_t(off) - db->window_off), n);
    return 1;
  }
  if (off >= 0 && n <= kWindow && uint64_t(off) + n <= db->data_size) {
    size_t len = std::min<size_t>(kWindow, db->data_size - uint32_t(off));
    db->window.resize(len);
    if (raw_read(db, off, db->window.data(), len) == 1) {
      db->window_off = uint32_t(off);
      std::memcpy(p, db->window.data(), n);
      return 1;
    }
    db->window.clear();
    isam_errno = kFileIo;
    return -1;
  }
  if (raw_read(db, off, p, n) != 1) {
    isam_errno = kFileIo;
    return -1;
  }
  return 1;
}

namespace {
bool covers_word(int32_t off, size_t n, int32_t word) {
  return int64_t(off) < int64_t(word) + 2 && int64_t(off) + int64_t(n) > int64_t(word);
}
}  // namespace

int I_write_at(isam_db* db, int32_t off, const void* p, size_t n) {
  size_t put = 0;
  if (db->note_stale && (covers_word(off, n, db->note_old) || covers_word(off, n, db->note_new)) &&
      I_forget_move(db) != 1) {
    isam_errno = kFileIo;
    return -1;
  }
  db->unsynced = true;
  if (off < 0 || cbt::io_write_at(db->data_handle, uint32_t(off), p, n, put) != 0 || put != n) {
    I_forget_window(db);  // a short write leaves the file's bytes unknown
    isam_errno = kFileIo;
    return -1;
  }
  // The window keeps what the file now holds.
  uint64_t w0 = db->window_off, w1 = w0 + db->window.size();
  uint64_t b0 = uint64_t(off), b1 = b0 + n;
  if (b0 < w1 && b1 > w0) {
    uint64_t lo = std::max(w0, b0), hi = std::min(w1, b1);
    std::memcpy(db->window.data() + (lo - w0), static_cast<const uint8_t*>(p) + (lo - b0),
                size_t(hi - lo));
  }
  db->hole_words.forget(off > 0 ? uint32_t(off) - 1 : 0, uint32_t(b1));
  if (n == 2 && get16(static_cast<const uint8_t*>(p)) < 0 && db->hole_words.size() < kHoleWords)
    db->hole_words.put(uint32_t(off), int16_t(get16(static_cast<const uint8_t*>(p))));
  if (uint32_t(off) + n > db->data_size) db->data_size = uint32_t(off) + uint32_t(n);
  return 1;
}

namespace {
size_t slot_of(uint32_t key, size_t mask) { return size_t((key * 0x9E3779B1u) >> 7) & mask; }
}  // namespace

HoleWords::Slot* HoleWords::Table::find(uint32_t key) {
  if (used == 0) return nullptr;
  const size_t mask = slots.size() - 1;
  for (size_t i = slot_of(key, mask);; i = (i + 1) & mask) {
    if (slots[i].key == key) return &slots[i];
    if (slots[i].key == kEmpty) return nullptr;
  }
}

HoleWords::Slot* HoleWords::Table::add(uint32_t key) {
  if (Slot* s = find(key)) return s;
  if ((used + dead + 1) * 4 > slots.size() * 3) {
    // Grown (or cleaned of dead slots) to at most half full.
    std::vector<Slot> old;
    old.swap(slots);
    size_t n = 16;
    while (n < (used + 1) * 2) n <<= 1;
    slots.assign(n, Slot{});
    dead = 0;
    const size_t mask = n - 1;
    for (const Slot& o : old) {
      if (o.key >= kTomb) continue;
      size_t i = slot_of(o.key, mask);
      while (slots[i].key != kEmpty) i = (i + 1) & mask;
      slots[i] = o;
    }
  }
  const size_t mask = slots.size() - 1;
  size_t i = slot_of(key, mask);
  while (slots[i].key < kTomb) i = (i + 1) & mask;
  if (slots[i].key == kTomb) --dead;
  slots[i] = Slot{key, 0};
  ++used;
  return &slots[i];
}

void HoleWords::Table::drop(Slot* s) {
  s->key = kTomb;
  --used;
  ++dead;
}

bool HoleWords::find(uint32_t off, int16_t* word) const {
  Slot* s = const_cast<Table&>(words_).find(off);
  if (s == nullptr) return false;
  *word = int16_t(s->value);
  return true;
}

void HoleWords::put(uint32_t off, int16_t word) {
  const size_t before = words_.used;
  words_.add(off)->value = word;
  if (words_.used != before) ++runs_.add(off >> kRunShift)->value;
}

void HoleWords::forget(uint32_t lo, uint32_t hi) {
  if (words_.used == 0 || lo >= hi) return;
  for (uint32_t run = lo >> kRunShift; run <= (hi - 1) >> kRunShift; ++run) {
    Slot* r = runs_.find(run);
    if (r == nullptr) continue;
    const uint32_t from = std::max(lo, run << kRunShift);
    const uint32_t to = std::min(hi, (run + 1) << kRunShift);
    for (uint32_t at = from; at < to && r->value > 0; ++at) {
      if (Slot* w = words_.find(at)) {
        words_.drop(w);
        --r->value;
      }
    }
    if (r->value == 0) runs_.drop(r);
  }
}

void HoleWords::clear() {
  words_ = Table{};
  runs_ = Table{};
}

void I_forget_window(isam_db* db) {
  db->window.clear();
  db->hole_words.clear();
}

// A length word is used only when it describes a slot that lies inside the file.
int I_reclen(isam_db* db, int32_t off, int* len) {
  *len = 0;
  uint8_t w[2];
  if (off < db->data_start || uint32_t(off) + 2 > db->data_size) {
    isam_errno = kFileIo;
    return -1;
  }
  int16_t known = 0;
  int l = 0;
  if (db->hole_words.find(uint32_t(off), &known)) {
    l = known;
  } else {
    if (I_read_at(db, off, w, 2) != 1) return -1;
    l = get16(w);
    if (l < 0 && l != -32768 && db->hole_words.size() < kHoleWords)
      db->hole_words.put(uint32_t(off), int16_t(l));
  }
  if (l == 0 || l == -32768 || uint32_t(off) + 2 + uint32_t(l < 0 ? -l : l) > db->data_size) {
    isam_errno = kFileIo;
    return -1;
  }
  *len = l;
  return 1;
}

int I_putlen(isam_db* db, int32_t off, int len) {
  uint8_t w[2];
  put16(w, len);
  return I_write_at(db, off, w, 2);
}

namespace {

void put32(uint8_t* p, int32_t v) { pc::le::put32(p, uint32_t(v)); }
int32_t get32(const uint8_t* p) { return int32_t(pc::le::get32(p)); }
}  // namespace

// The note file stays open from the first move to the close, and each note is written over the
// last in place: a settled note is all zeros (no slot of length 0 is ever a record), which the
// next open reads as nothing to do.
int I_note_move(isam_db* db, int32_t old_off, int old_len, int32_t new_off, int new_len,
                bool new_wins) {
  uint8_t b[kNoteBytes];
  put32(b, old_off);
  put16(b + 4, old_len);
  put32(b + 6, new_off);
  put16(b + 10, new_len);
  b[12] = new_wins ? 1 : 0;
  size_t put = 0;
  if (db->note_handle < 0 && cbt::io_create(move_path(db), db->note_handle) != 0) {
    db->note_handle = -1;
    isam_errno = kFileIo;
    return -1;
  }
  db->note_live = true;
  db->note_stale = false;
  db->note_old = old_off;
  db->note_new = new_off;
  if (cbt::io_write_at(db->note_handle, 0, b, sizeof b, put) != 0 || put != sizeof b) {
    close_note(db);
    pc::dos::erase(move_path(db));
    isam_errno = kFileIo;
    return -1;
  }
  return 1;
}

void I_settled_move(isam_db* db) {
  db->note_live = false;
  db->note_stale = db->note_handle >= 0;
}

int I_forget_move(isam_db* db) {
  db->note_live = false;
  db->note_stale = false;
  if (db->note_handle >= 0) {
    const uint8_t zero[kNoteBytes] = {};
    size_t put = 0;
    if (cbt::io_write_at(db->note_handle, 0, zero, sizeof zero, put) == 0 && put == sizeof zero)
      return 1;
    close_note(db);
  }
  int e = pc::dos::erase(move_path(db));
  return e == pc::dos::kOk || e == pc::dos::kFileNotFound ? 1 : -1;
}

int I_settle_move(isam_db* db) {
  pc::dos::Handle h = -1;
  if (cbt::io_open(move_path(db), h) != 0) return 1;
  uint8_t b[kNoteBytes];
  size_t got = 0;
  bool whole = cbt::io_read(h, b, sizeof b, got) == 0 && got == sizeof b;
  cbt::io_close(h);
  if (whole) {
    int32_t old_off = get32(b), new_off = get32(b + 6);
    int old_len = get16(b + 4), new_len = get16(b + 10), ow = 0, nw = 0;
    int e = isam_errno;
    // A new slot's word is written after its fields, so a new slot that is a record is whole.
    bool both = old_len > 0 && new_len > 0 && I_reclen(db, old_off, &ow) == 1 && ow == old_len &&
                I_reclen(db, new_off, &nw) == 1 && nw == new_len;
    isam_errno = e;
    if (both && (b[12] == 1 ? I_putlen(db, old_off, -old_len) : I_putlen(db, new_off, -new_len)) != 1)
      return -1;
  }
  I_forget_move(db);
  return 1;
}

int I_begin_change(isam_db* db) {
  if (db->hole_tree == nullptr) return 1;
  // The index file is marked before every data change (the B-tree layer writes the mark once
  // after an open or a flush, whichever handle on the file flushed), so a crash in the middle of
  // a change is found at the next open and the index file rebuilt.
  if (cbt::cbmark_changed(db->hole_tree) != 1) {
    isam_errno = kCbtError;
    return -1;
  }
  return 1;
}

int I_ifclose(isam_db* db) {
  int r = 1;
  db->index_path.clear();
  for (cbt::btree_handle** t : {&db->desc_tree, &db->hole_tree}) {
    if (*t != nullptr && cbt::cbclose(*t) != 1) {
      isam_errno = kCbtError;
      r = -1;
    }
    *t = nullptr;
  }
  while (db->indexes != nullptr) {
    isam_index* ix = db->indexes;
    if (ix->tree != nullptr && cbt::cbclose(ix->tree) != 1) {
      isam_errno = kCbtError;
      r = -1;
    }
    ix->tree = nullptr;
    I_iclose(db, ix);
  }
  return r;
}

namespace {
// Whether another program holds the database file open (its lock is taken).
bool held_elsewhere(const std::string& data_path) {
  pc::dos::Handle h;
  if (pc::dos::open(data_path, pc::dos::kRead, h) != 0) return false;
  const bool held = pc::dos::lock_exclusive(h) == pc::dos::kSharingViolation;
  pc::dos::close(h);
  return held;
}
}  // namespace

int icut_short(isam_db* db) {
  isam_errno = kNoError;
  if (!I_check_db(db)) return -1;
  return db->cut_short ? 1 : 0;
}

isam_db* idbhandle(const char* name) {
  isam_errno = kNoError;
  std::string data, index;
  if (name == nullptr || !make_names(name, data, index)) return nullptr;
  return find_open(data);
}

isam_db* icreate_db(const char* name, int block_size, const char* const* specs) {
  isam_errno = kNoError;
  if (!pool_ready()) return nullptr;
  std::string data, index;
  if (name == nullptr || !make_names(name, data, index)) return nullptr;
  if (find_open(data) != nullptr) {
    isam_errno = kDbInUse;
    return nullptr;
  }
  if (specs == nullptr) {
    isam_errno = kFileIo;
    return nullptr;
  }
  if (held_elsewhere(data)) {
    isam_errno = kDbInUse;
    return nullptr;
  }
  // Both files are made under temporary names and renamed into place once written and
  // committed, the data file last: a data file under its own name is always a whole database,
  // and a creation cut short leaves only temporaries, which the next creation replaces.
  const std::string stem = data.substr(0, data.rfind('.'));
  const std::string new_data = stem + ".$DB", new_index = stem + ".$IX";
  auto give_up = [&] {
    pc::dos::erase(new_data);
    pc::dos::erase(new_index);
    isam_errno = kFileIo;
    return nullptr;
  };
  if (I_create_data(new_data, specs) != 1) return give_up();
  if (I_ifcreate(new_index, block_size) != 1) {
    int e = isam_errno;
    give_up();
    isam_errno = e;
    return nullptr;
  }
  pc::dos::Handle h = -1;
  if (cbt::io_open(new_index, h) != 0) return give_up();
  bool committed = cbt::flush_sys(h) == 1;
  if (cbt::io_close(h) != 0 || !committed) return give_up();
  uint8_t attr = 0;
  for (const std::string& old : {data, index, data + "$"})
    if (pc::dos::get_attr(old, attr) == 0 && pc::dos::erase(old) != 0) return give_up();
  if (pc::dos::rename(new_index, index) != 0 || pc::dos::rename(new_data, data) != 0)
    return give_up();
  return iopen_db(name);
}

isam_db* iopen_db(const char* name) {
  isam_errno = kNoError;
  if (!pool_ready()) return nullptr;
  std::string data, index;
  if (name == nullptr || !make_names(name, data, index)) return nullptr;
  if (find_open(data) != nullptr) {
    isam_errno = kDbInUse;
    return nullptr;
  }
  if (I_db_key.buf.empty()) I_db_key.buf.assign(size_t(cbt::cbbufsize()), 0);
  isam_db* db = new isam_db;
  cbt::add_member(I_db_objs, db);
  db->data_path = data;
  uint32_t size = 0;
  if (cbt::io_open(data, db->data_handle) != 0) {
    db->data_handle = -1;
    free_db(db);
    isam_errno = kFileNotFound;
    return nullptr;
  }
  // One writer at a time: a database that another program holds is refused.
  if (pc::dos::lock_exclusive(db->data_handle) != 0) {
    I_dfclose(db);
    isam_errno = kDbInUse;
    return nullptr;
  }
  if (pc::dos::file_size(db->data_handle, size) != 0) size = 0;
  db->data_size = size;
  if (I_get_header(db) != 1) {
    int e = isam_errno;
    I_dfclose(db);
    isam_errno = e;
    return nullptr;
  }
  // A clean index file means the data file was not being changed either (every change marks
  // the index file first, and a flush commits the data before it clears the mark): only a
  // database whose index file is unusable, or whose data file was cut short behind the
  // store's back, can have a torn tail.
  int opened = I_ifopen(db, index);
  if (opened == 1 && I_cut_behind(db)) {
    db->cut_short = true;
    isam_errno = kIndexCorrupt;
    opened = -1;
  }
  if (opened != 1) {
    int e = isam_errno;
    I_ifclose(db);
    if (I_cut_torn_tail(db) != 1 || I_settle_move(db) != 1) {
      e = isam_errno;
      I_dfclose(db);
      isam_errno = e;
      return nullptr;
    }
    if (I_physical_index(db) == nullptr) {
      I_dfclose(db);
      isam_errno = kOutOfMemory;
      return nullptr;
    }
    isam_errno = e;
  } else if (I_settle_move(db) != 1) {
    // A change that failed half-way may have left a moved record twice.
    int e = isam_errno;
    iclose_db(db);
    isam_errno = e;
    return nullptr;
  }
  int e = isam_errno;
  pc::dos::Handle lock;
  if (pc::dos::open(index, pc::dos::kRead, lock) == 0) {
    db->index_lock = lock;
    if (pc::dos::lock_exclusive(lock) != 0) {
      iclose_db(db);
      isam_errno = kDbInUse;
      return nullptr;
    }
  }
  isam_errno = e;
  return db;
}

int iflush_db(isam_db* db) {
  isam_errno = kNoError;
  if (!I_check_db(db)) return -1;
  int r = 1;
  // The records reach the disk before the index file is marked clean: a clean index file
  // never refers to data that a crash could still take away.
  // (A data file not written since its last commit has nothing to send.)
  if (db->unsynced) {
    if (cbt::flush_sys(db->data_handle) != 1) {
      isam_errno = kFileIo;
      r = -1;
    } else {
      db->unsynced = false;
    }
  }
  // One flush of the index file covers descriptors, hole keys and every index.
  if (r == 1 && db->desc_tree != nullptr) {
    if (cbt::cbflush(db->desc_tree) != 1) {
      isam_errno = kCbtError;
      r = -1;
    }
  }
  return r;
}

int iclose_db(isam_db* db) {
  isam_errno = kNoError;
  if (!I_check_db(db)) return -1;
  int r = iflush_db(db);
  int e = isam_errno;
  if (I_ifclose(db) != 1) {
    r = -1;
    e = isam_errno;
  }
  if (I_dfclose(db) != 1) {
    r = -1;
    e = isam_errno;
  }
  I_clear_cache();
  isam_errno = r == 1 ? kNoError : e;
  return r;
}

int inew_index_file(isam_db* db, int block_size, int overwrite) {
  isam_errno = kNoError;
  if (!I_check_db(db)) return -1;
  std::string data, index;
  if (!make_names(db->data_path.c_str(), data, index)) return -1;
  if (I_ifclose(db) != 1) {
    int e = isam_errno;
    I_physical_index(db);
    isam_errno = e;
    return -1;
  }
  if (I_cut_torn_tail(db) != 1 || I_settle_move(db) != 1) {
    int e = isam_errno;
    I_physical_index(db);
    isam_errno = e;
    return -1;
  }
  uint8_t attr = 0;
  if (overwrite != 1 && pc::dos::get_attr(index, attr) == 0) {
    isam_errno = kIndexFileExists;
    I_physical_index(db);
    return -1;
  }
  if (I_ifcreate(index, block_size) != 1 || I_ifopen(db, index) != 1) {
    int e = isam_errno;
    I_ifclose(db);
    I_physical_index(db);
    isam_errno = e;
    return -1;
  }
  return 1;
}

char** igetfldnames(isam_db* db) {
  isam_errno = kNoError;
  if (!I_check_db(db)) return nullptr;
  return db->field_names.data();
}

void I_forget_all() {
  while (I_db_objs != nullptr) {
    isam_db* db = I_db_objs;
    free_db(db);
  }
}

}  // namespace isam
