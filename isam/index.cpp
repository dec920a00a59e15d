// ISAM indexes and key comparison. Every index of a database lives in its one index file; the
// first byte of each key says what the key is:
//
//   first byte  key                     bytes after the first                       item
//   00h         index descriptor        index name, NUL, then one NUL-terminated     index number
//                                       field spec per key field
//   01h-FDh     key of index number n   the key fields in the index's order          slot offset
//   FEh         hole by offset          the slot offset, 4 bytes, high byte first    hole length
//   FFh         hole by size            the hole length, 2 bytes, high byte first    slot offset
//
// Key field encoding: S and C fields their characters and a NUL (a slice: the sliced
// characters and a NUL); I and U 2 bytes, L and F 4, D 8, little-endian; B the declared length.
// The hole keys are written high byte first but compared as little-endian signed numbers:
// stored index files are ordered that way, so the order is part of the format.
#include <cmath>
#include <cstring>

#include "cbt/member.h"
#include "isam/internal.h"
#include "pc/le.h"

namespace isam {

namespace {

// The comparison's cache: the index of the last typed comparison.
isam_db* g_cache_db = nullptr;
// No key has class -1, since index_of gets its number from one byte, so this marks the cache as
// empty.
int g_cache_class = -1;
isam_index* g_cache_ix = nullptr;

// These three hold what igetindexnames and igetdesc return, so a result lasts only until the next
// call of the same function.
std::vector<char*> g_index_names;
std::vector<std::string> g_desc_texts;
std::vector<char*> g_desc_ptrs;

int sign(long long d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Only ASCII letters are folded; bytes from 80h up compare by value.
uint8_t fold(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

// Floating point in a total order: a NaN after every number, so the tree stays ordered.
template <class T>
int cmp_float(T a, T b) {
  // Two NaNs count as equal whatever their bits; without this, every < test on a NaN would be
  // false and it would equal any number.
  bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) return na == nb ? 0 : na ? 1 : -1;
  return a < b ? -1 : a > b ? 1 : 0;
}

template <class T>
T load(const uint8_t* p) {
  // Key fields are packed with no alignment, so the value is copied out rather than read through a
  // cast pointer.
  T v;
  std::memcpy(&v, p, sizeof v);  // the machine's own little-endian form
  return v;
}

// Gives 0 for strings, which end at a NUL, and for kRaw, whose length the callers take from
// I_raw_len.
int fixed_size(uint8_t type) {
  switch (type) {
    case kInt: case kUns: return 2;
    case kLong: case kFloat: return 4;
    case kDouble: return 8;
    default: return 0;
  }
}

// Finds the open index a key belongs to. The comparison is handed only two keys, so the database
// comes from I_db_object, which must be set before any tree call that compares index keys. A miss
// is not cached.
isam_index* index_of(int n) {
  isam_db* db = I_db_object;
  if (db == nullptr) return nullptr;
  if (g_cache_db == db && g_cache_class == n) return g_cache_ix;
  for (isam_index* p = db->indexes; p != nullptr; p = p->next) {
    if (p->number == n) {
      g_cache_db = db;
      g_cache_class = n;
      g_cache_ix = p;
      return p;
    }
  }
  return nullptr;
}

// Plain byte order, for keys that cannot be read by type; when one key is the start of the other,
// the shorter is less.
int cmp_bytes(const uint8_t* a, int la, const uint8_t* b, int lb) {
  int n = la < lb ? la : lb;
  int c = n > 0 ? std::memcmp(a, b, size_t(n)) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  return sign(la - lb);
}

// Compares field by field in the index's order, starting at 1 to skip the class byte. A key that
// ends early is less than a longer one with the same leading fields, so a partial key from
// I_gluekey sorts just before all keys that begin with its values.
int cmp_typed(isam_index* ix, const uint8_t* a, int la, const uint8_t* b, int lb) {
  const isam_db* db = ix->db;
  int pa = 1, pb = 1;
  for (int k = 0; k < ix->key_count; ++k) {
    bool ea = pa >= la, eb = pb >= lb;
    if (ea || eb) return ea && eb ? 0 : ea ? -1 : 1;
    int f = ix->fields[size_t(k)];
    uint8_t type = db->types[size_t(f)];
    const uint8_t* x = a + pa;
    const uint8_t* y = b + pb;
    int ra = la - pa, rb = lb - pb;
    if (type == kStr || type == kCase) {
      // One pass up to the first NUL (or the key's end) of either: the shorter string is less.
      // Equal bytes need no folding, and only unequal ones can end one string alone.
      const bool nocase = type == kStr;
      const int both = ra < rb ? ra : rb;
      int i = 0;
      for (;; ++i) {
        if (i < both) {
          uint8_t cx = x[i], cy = y[i];
          if (cx == cy) {
            if (cx == 0) break;
            continue;
          }
          if (cx == 0 || cy == 0) return cx == 0 ? -1 : 1;
          if (nocase) {
            // Folding comes before the order is decided: "apple" is less than "Banana" in a kStr
            // field (41h against 42h), but greater in a kCase field (61h against 42h).
            cx = fold(cx);
            cy = fold(cy);
            if (cx == cy) continue;
          }
          return cx < cy ? -1 : 1;
        }
        // At least one key has run out here. The end of a key counts as a NUL, so "AB" cut off
        // before its NUL still equals a complete "AB".
        const bool end_a = i >= ra || x[i] == 0, end_b = i >= rb || y[i] == 0;
        if (end_a != end_b) return end_a ? -1 : 1;
        break;
      }
      // Steps over the NUL too. When the string ended with the key, the position lands one past
      // the key's length, which the >= tests at the top of the loop allow for.
      pa += i + 1;
      pb += i + 1;
      continue;
    }
    int size = type == kRaw ? I_raw_len(db, f) : fixed_size(type);
    // A field cut short cannot be loaded by type, so all that remains of both keys is compared as
    // bytes.
    if (ra < size || rb < size) return cmp_bytes(x, ra, y, rb);
    int c = 0;
    switch (type) {
      case kInt: c = sign(load<int16_t>(x) - load<int16_t>(y)); break;
      case kUns: c = sign(int(load<uint16_t>(x)) - int(load<uint16_t>(y))); break;
      // Widened first, because a difference such as 2147483647 - (-1) does not fit in 32 bits.
      case kLong: c = sign((long long)load<int32_t>(x) - load<int32_t>(y)); break;
      case kFloat: c = cmp_float(load<float>(x), load<float>(y)); break;
      case kDouble: c = cmp_float(load<double>(x), load<double>(y)); break;
      default: c = sign(std::memcmp(x, y, size_t(size))); break;
    }
    if (c != 0) return c;
    pa += size;
    pb += size;
  }
  return 0;
}

// Accepts decimal digits only, and at least one; a sign or a space is refused.
bool parse_number(const char* p, const char* end, int* v) {
  if (p == end) return false;
  long n = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    // Stops growing once past kMaxSlot, so a long run of digits cannot overflow, while the
    // remaining characters are still checked. "99999" comes out as 32767.
    if (n <= kMaxSlot) n = n * 10 + (*p - '0');
  }
  *v = int(n > kMaxSlot ? kMaxSlot : n);
  return true;
}

int field_by_name(isam_db* db, const std::string& name) {
  for (int i = 0; i < db->field_count; ++i)
    if (same_name(db->field_names[size_t(i)], name.c_str())) return i;
  return -1;
}

// Hands out the lowest number not in use. 0 belongs to the physical index, and 254 and 255 are the
// class bytes of the hole keys, so 1 to 253 remain.
int I_free_number(isam_db* db) {
  for (int n = 1; n <= 253; ++n) {
    bool used = false;
    for (isam_index* p = db->indexes; p != nullptr; p = p->next) used |= p->number == n;
    if (!used) return n;
  }
  return -1;
}

// An index is unique when ",U" or ",u" occurs anywhere in its name, as in "BYNAME,U"; the mark
// stays part of the stored name. The new index is not yet in the database's list.
isam_index* I_new_index(isam_db* db, int number, const char* name) {
  isam_index* ix = new isam_index;
  ix->name = name;
  ix->number = number;
  ix->db = db;
  for (const char* p = name; *p; ++p)
    if (p[0] == ',' && (p[1] == 'U' || p[1] == 'u')) ix->unique = true;
  return ix;
}

void link_index(isam_db* db, isam_index* ix) {
  cbt::add_member(db->indexes, ix);
  ++db->index_count;
}

// Adds a key for each record met in a walk of the physical index. A record that fails turns the
// result to -1 but does not end the walk.
int I_build_index(isam_db* db, isam_index* ix) {
  isam_index* phys = I_find_physical(db);
  if (phys == nullptr) {
    isam_errno = kIndexCorrupt;
    return -1;
  }
  int result = 1;
  int32_t count = 0;
  int r = ifindhead(db, phys);
  I_db_object = db;
  Fetched rec;
  while (r == 1) {
    // The error so far is carried across the step to the next record and put back below if that
    // step leaves kNoError, so an early failure is still reported at the end.
    int e = isam_errno;
    if (I_fetchrec(db, phys->offset, rec) != 1 ||
        I_up1index(ix, rec.fields.data(), phys->offset) != 1) {
      result = -1;
      e = isam_errno;
    }
    if (I_progress != nullptr) I_progress(++count);
    r = ifindnext(db, phys);
    // Set again before the next key goes in, since the comparison looks up its index through this
    // global.
    I_db_object = db;
    if (isam_errno == kNoError) isam_errno = e;
  }
  if (r == -1) result = -1;
  return result;
}

}  // namespace

// Must run whenever an index is freed, or index_of could return a pointer to freed memory.
void I_clear_cache() {
  g_cache_db = nullptr;
  g_cache_class = -1;
  g_cache_ix = nullptr;
}

// The order of the whole index file. The class byte decides first, which keeps the keys of one
// index together.
int I_compare(const void* va, int16_t la, const void* vb, int16_t lb) {
  const uint8_t* a = static_cast<const uint8_t*>(va);
  const uint8_t* b = static_cast<const uint8_t*>(vb);
  if (la <= 0 || lb <= 0) return la <= 0 && lb <= 0 ? 0 : la <= 0 ? -1 : 1;
  if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
  // A key of the class byte alone sorts before every longer key of its class; I_drop_class relies
  // on this to reach the first one.
  if (la == 1 || lb == 1) return la == lb ? 0 : la == 1 ? -1 : 1;
  uint8_t cls = a[0];
  if (cls == I_pfx_index) {
    for (int i = 1;; ++i) {
      // Bytes past the end read as NUL, and the loop stops at the NUL after the name. Field specs
      // therefore never count: two descriptors whose names differ only in case are equal.
      uint8_t x = i < la ? fold(a[i]) : 0, y = i < lb ? fold(b[i]) : 0;
      if (x != y) return x < y ? -1 : 1;
      if (x == 0) return 0;
    }
  }
  if (cls == I_pfx_offset || cls == I_pfx_size) {
    int size = cls == I_pfx_offset ? 4 : 2;
    if (la < 1 + size || lb < 1 + size) return cmp_bytes(a, la, b, lb);
    // Offset 256 is stored as 00 00 01 00 and read back as 65536, offset 1 as 00 00 00 01 and read
    // as 16777216, so 256 sorts before 1. Do not look for holes in numeric order.
    long long x = size == 4 ? int32_t(pc::le::get32(a + 1)) : int16_t(pc::le::get16(a + 1));
    long long y = size == 4 ? int32_t(pc::le::get32(b + 1)) : int16_t(pc::le::get16(b + 1));
    return sign(x - y);
  }
  isam_index* ix = index_of(cls);
  // With no open index of this number the field types are unknown. Byte order can differ from the
  // typed order the keys were stored in, so a wrong I_db_object can make a search miss.
  if (ix == nullptr) return cmp_bytes(a, la, b, lb);
  return cmp_typed(ix, a, la, b, lb);
}

// Returns the length written, or -1 when it does not fit. "BYNAME" with the spec "NAME:10" takes 1
// + 7 + 8 = 16 bytes, the NULs included.
int I_mkdesc(const char* name, const char* const* specs, uint8_t* buf, int size) {
  int len = 0;
  auto put = [&](const char* s) {
    int n = int(std::strlen(s)) + 1;
    if (len + n > size) return false;
    std::memcpy(buf + len, s, size_t(n));
    len += n;
    return true;
  };
  bool ok = size >= 1;
  if (ok) buf[len++] = I_pfx_index;
  ok = ok && put(name);
  for (const char* const* s = specs; ok && s != nullptr && *s != nullptr; ++s) ok = put(*s);
  if (!ok) {
    isam_errno = kKeyTooLong;
    return -1;
  }
  return len;
}

bool I_parse_spec(isam_db* db, const char* spec, int* field, Slice* slice, bool* sliced) {
  *sliced = false;
  *slice = Slice{};
  // The whole spec is tried as a name first, so a field whose own name holds a colon can still be
  // used.
  int f = field_by_name(db, spec);
  if (f >= 0) {
    *field = f;
    return true;
  }
  const char* colon = std::strrchr(spec, ':');
  if (colon == nullptr) return false;
  f = field_by_name(db, std::string(spec, colon));
  if (f < 0 || (db->types[size_t(f)] != kStr && db->types[size_t(f)] != kCase)) return false;
  const char* end = colon + std::strlen(colon);
  const char* comma = std::strchr(colon, ',');
  Slice s;
  // "NAME:10" gives start 0 and length 10; "NAME:3,5" gives start 3 and length 5, with the start
  // counted from 0.
  if (comma == nullptr) {
    if (!parse_number(colon + 1, end, &s.len)) return false;
  } else if (!parse_number(colon + 1, comma, &s.start) || !parse_number(comma + 1, end, &s.len)) {
    return false;
  }
  *field = f;
  // A length of 0 means no slice: the spec is accepted and stands for the whole field.
  if (s.len != 0) {
    *slice = s;
    *sliced = true;
  }
  return true;
}

// Turns a descriptor back into an open index and links it into the database. Linking comes last,
// so a failure only has to delete the object and the list never holds a half-opened index.
isam_index* I_iopen(isam_db* db, const uint8_t* desc, int len, int number) {
  const char* text = reinterpret_cast<const char*>(desc);
  if (len < 2 || std::memchr(text + 1, 0, size_t(len - 1)) == nullptr) {
    isam_errno = kIndexCorrupt;
    return nullptr;
  }
  isam_index* ix = I_new_index(db, number, text + 1);
  // The physical index has every field in record order and no tree; its null tree is what I_iclose
  // tests for.
  if (number == 0) {
    ix->key_count = db->field_count;
    for (int i = 0; i < db->field_count; ++i) ix->fields.push_back(i);
    link_index(db, ix);
    return ix;
  }
  int pos = 1 + int(ix->name.size()) + 1;
  std::vector<Slice> slices;
  bool any_slice = false;
  while (pos < len) {
    const void* z = std::memchr(text + pos, 0, size_t(len - pos));
    // A last spec without its NUL runs to the end of the descriptor.
    int n = z ? int(static_cast<const char*>(z) - (text + pos)) : len - pos;
    std::string spec(text + pos, size_t(n));
    int f = 0;
    Slice s;
    bool sliced = false;
    if (!I_parse_spec(db, spec.c_str(), &f, &s, &sliced)) {
      delete ix;
      isam_errno = kIndexCorrupt;
      return nullptr;
    }
    ix->fields.push_back(f);
    // One entry per key field, sliced or not, so that slices[k] always belongs to fields[k]; the
    // list is kept only if some field is sliced.
    slices.push_back(s);
    any_slice |= sliced;
    pos += n + 1;
  }
  ix->key_count = int(ix->fields.size());
  if (any_slice) ix->slices = slices;
  ix->tree = cbt::cbopen(db->index_path, I_compare);
  if (ix->tree == nullptr) {
    delete ix;
    isam_errno = kCbtError;
    return nullptr;
  }
  link_index(db, ix);
  return ix;
}

void I_iclose(isam_db* db, isam_index* ix) {
  if (ix->tree != nullptr) cbt::cbclose(ix->tree);
  // The count drops only if the index really was in the list. The cache is cleared before the
  // delete because it may point to this index.
  if (cbt::del_member(db->indexes, ix)) --db->index_count;
  I_clear_cache();
  delete ix;
}

isam_index* I_physical_index(isam_db* db) {
  uint8_t key[32];
  int len = I_mkdesc(iphysical, nullptr, key, sizeof key);
  return I_iopen(db, key, len, 0);
}

isam_index* I_find_physical(isam_db* db) {
  for (isam_index* p = db->indexes; p != nullptr; p = p->next)
    if (p->number == 0) return p;
  return nullptr;
}

namespace {

// One key field: bytes appended, 0 when they do not fit in the room.
int I_nextfield(isam_index* ix, int k, const char* value, uint8_t* out, int room) {
  // A string field gives at least its NUL, which leaves 0 free to mean that there was no room.
  int f = ix->fields[size_t(k)];
  uint8_t type = ix->db->types[size_t(f)];
  if (type == kStr || type == kCase) {
    int n = int(std::strlen(value));
    const char* p = value;
    if (!ix->slices.empty() && ix->slices[size_t(k)].len != 0) {
      Slice s = ix->slices[size_t(k)];
      // With slice 1,3 the value "ABCDEF" gives "BCD"; a slice that starts at or past the end of
      // the value gives an empty string.
      if (s.start >= n) {
        n = 0;
      } else {
        p += s.start;
        n -= s.start;
        if (n > s.len) n = s.len;
      }
    }
    if (n + 1 > room) return 0;
    std::memcpy(out, p, size_t(n));
    out[n] = 0;
    return n + 1;
  }
  int size = type == kRaw ? I_raw_len(ix->db, f) : fixed_size(type);
  if (size > room) return 0;
  // Other types are copied as stored, so the value must point to at least size bytes and may
  // contain NULs.
  std::memcpy(out, value, size_t(size));
  return size;
}

// With by_field, vals is a whole record indexed by field number; without it, vals follows the
// key's own order. For an index on fields 3 and 1, I_mkkey takes vals[3] then vals[1], I_gluekey
// vals[0] then vals[1].
int build_key(isam_index* ix, const char* const* vals, int nvals, bool by_field, uint8_t* buf,
              int size) {
  if (size < 1) {
    isam_errno = kKeyTooLong;
    return -1;
  }
  buf[0] = uint8_t(ix->number);
  int len = 1;
  for (int k = 0; k < ix->key_count; ++k) {
    int at = by_field ? ix->fields[size_t(k)] : k;
    // The key ends at the first missing value, which makes a shorter, partial key and not an
    // error.
    if (at >= nvals) break;
    int n = I_nextfield(ix, k, vals[at], buf + len, size - len);
    if (n == 0) {
      isam_errno = kKeyTooLong;
      return -1;
    }
    len += n;
  }
  return len;
}

int count_values(const char* const* vals, int max) {
  int n = 0;
  while (vals != nullptr && n < max && vals[n] != nullptr) ++n;
  return n;
}

}  // namespace

int I_mkkey(isam_index* ix, const char* const* rec, uint8_t* buf, int size) {
  return build_key(ix, rec, count_values(rec, ix->db->field_count), true, buf, size);
}

int I_gluekey(isam_index* ix, const char* const* values, uint8_t* buf, int size) {
  return build_key(ix, values, count_values(values, ix->key_count), false, buf, size);
}

// Searches for the bare class byte, which leads to the first key of the class, deletes that key
// and searches again until the key found has another class or none follows. I_db_object must be
// the tree's database, as these searches compare typed keys.
int I_drop_class(cbt::btree_handle* tree, int n) {
  uint8_t start = uint8_t(n);
  std::vector<uint8_t> key(size_t(cbt::cbbufsize()) + 1);
  for (;;) {
    int32_t item = 0;
    int r = cbt::cbfind(tree, &start, 1, &item);
    if (r == -3) return 1;
    int16_t len = 0;
    if ((r != 2 && r != 3) || cbt::cbkeylen(tree, &len) != 1 || size_t(len) > key.size() ||
        cbt::cbkey(tree, key.data(), int16_t(key.size())) != 1)
      return -1;
    if (key[0] != start) return 1;
    if (cbt::cbcurr(tree, &item) != 1 || cbt::cbdelete(tree, key.data(), len, item) != 1)
      return -1;
  }
}

// Returns the list's own spelling of the name, or null when it is not there.
const char* match_namelist(const char* name, const char* const* list) {
  for (; name != nullptr && list != nullptr && *list != nullptr; ++list)
    if (same_name(name, *list)) return *list;
  return nullptr;
}

char** igetindexnames(isam_db* db) {
  isam_errno = kNoError;
  if (db == nullptr) {
    g_index_names.clear();
    g_index_names.shrink_to_fit();
    return nullptr;
  }
  if (!I_check_db(db)) return nullptr;
  g_index_names.clear();
  // The pointers lead into the indexes' own name strings, so closing an index makes its entry
  // invalid.
  for (isam_index* p = db->indexes; p != nullptr; p = p->next) g_index_names.push_back(p->name.data());
  g_index_names.push_back(nullptr);
  return g_index_names.data();
}

isam_index* ihandle(isam_db* db, const char* name) {
  isam_errno = kNoError;
  if (!I_check_db(db)) return nullptr;
  I_db_object = db;
  for (isam_index* p = db->indexes; p != nullptr && name != nullptr; p = p->next)
    if (same_name(p->name.c_str(), name)) return p;
  // An empty index_path means the index file is not open, which is reported differently from a
  // name that is not found.
  isam_errno = db->index_path.empty() ? kIndexCorrupt : kUnknownIndex;
  return nullptr;
}

int imkindex(isam_db* db, const char* name, const char* const* specs) {
  isam_errno = kNoError;
  I_db_object = db;
  if (!I_check_db(db)) return -1;
  if (name == nullptr || match_namelist(name, igetindexnames(db)) != nullptr) {
    isam_errno = kDuplicateIndex;
    return -1;
  }
  // All specs are checked before anything is written, so a bad one leaves the index file
  // untouched. The results are dropped; I_iopen parses the specs again from the descriptor.
  for (const char* const* s = specs; s != nullptr && *s != nullptr; ++s) {
    int f = 0;
    Slice sl;
    bool sliced = false;
    if (!I_parse_spec(db, *s, &f, &sl, &sliced)) {
      isam_errno = kUnknownField;
      return -1;
    }
  }
  if (db->desc_tree == nullptr) {
    isam_errno = kIndexCorrupt;
    return -1;
  }
  std::vector<uint8_t> desc(I_db_key.buf.size());
  int len = I_mkdesc(name, specs, desc.data(), int(desc.size()));
  if (len < 0) return -1;
  int number = I_free_number(db);
  if (number < 0) {
    isam_errno = kTooManyIndexes;
    return -1;
  }
  // The index number is stored as the descriptor's item.
  int r = cbt::cbinsert(db->desc_tree, desc.data(), int16_t(len), number, 0);
  if (r == -1) {
    isam_errno = kCbtError;
    return -1;
  }
  // Results other than 1 and -1 go to the caller unchanged, before any index handle is made.
  if (r != 1) return r;
  isam_index* ix = I_iopen(db, desc.data(), len, number);
  int result = ix == nullptr ? -1 : I_build_index(db, ix);
  // Only -1 counts as failure here, so an index over a database without records is still made.
  if (result == 1) result = ifindhead(db, ix) == -1 ? -1 : 1;
  if (result != 1) {
    // A half-made index would share its number with the next one defined: remove it whole.
    int e = isam_errno;
    I_db_object = db;
    // The keys go while the index is still linked, so that they are compared by type, in the order
    // they were inserted; I_iclose has to come after this.
    I_drop_class(db->desc_tree, number);
    cbt::cbdelete(db->desc_tree, desc.data(), int16_t(len), number);
    if (ix != nullptr) I_iclose(db, ix);
    isam_errno = e != 0 ? e : kCbtError;
    return -1;
  }
  return 1;
}

char** igetdesc(isam_db* db, isam_index* ix) {
  isam_errno = kNoError;
  if (db == nullptr) {
    g_desc_texts.clear();
    g_desc_texts.shrink_to_fit();
    g_desc_ptrs.clear();
    g_desc_ptrs.shrink_to_fit();
    return nullptr;
  }
  if (!I_check_db(db) || !I_check_index(db, ix)) return nullptr;
  g_desc_texts.clear();
  for (int k = 0; k < ix->key_count; ++k) {
    std::string t = db->field_names[size_t(ix->fields[size_t(k)])];
    if (!ix->slices.empty() && ix->slices[size_t(k)].len != 0) {
      Slice s = ix->slices[size_t(k)];
      t += ":";
      // A start of 0 is left out, giving "NAME:10" or "NAME:3,5", the same forms I_parse_spec
      // reads.
      if (s.start != 0) t += std::to_string(s.start) + ",";
      t += std::to_string(s.len);
    }
    g_desc_texts.push_back(t);
  }
  g_desc_ptrs.clear();
  // Pointers are taken only once all texts are in place, since growing the vector moves its
  // strings and would leave earlier pointers dangling.
  for (std::string& t : g_desc_texts) g_desc_ptrs.push_back(t.data());
  g_desc_ptrs.push_back(nullptr);
  return g_desc_ptrs.data();
}

int igetdesc_count(isam_db* db, isam_index* ix) {
  isam_errno = kNoError;
  if (!I_check_db(db) || !I_check_index(db, ix)) return -1;
  return ix->key_count;
}

namespace {
// Here what selects the field number (0), the slice start (1) or the slice length (2); n counts
// key fields from 0. A length of 0 means the whole field is in the key.
int desc_part(isam_db* db, isam_index* ix, int n, int what) {
  isam_errno = kNoError;
  if (!I_check_db(db) || !I_check_index(db, ix)) return -1;
  if (n < 0 || n >= ix->key_count) {
    isam_errno = kBadKeyNumber;
    return -1;
  }
  if (what == 0) return ix->fields[size_t(n)];
  if (ix->slices.empty()) return 0;
  return what == 1 ? ix->slices[size_t(n)].start : ix->slices[size_t(n)].len;
}
}  // namespace

int igetdesc_fldnbr(isam_db* db, isam_index* ix, int n) { return desc_part(db, ix, n, 0); }
int igetdesc_fldstart(isam_db* db, isam_index* ix, int n) { return desc_part(db, ix, n, 1); }
int igetdesc_fldlen(isam_db* db, isam_index* ix, int n) { return desc_part(db, ix, n, 2); }

}  // namespace isam
