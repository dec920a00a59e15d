// ISAM records: add, change, delete and read, keeping the data file, the free space and every
// index of the database in step. A change or delete that fails part-way leaves the record and
// its keys as they were before the call.
#include <cstring>

#include "isam/internal.h"

namespace isam {

namespace {

int fixed_len(uint8_t type) {
  switch (type) {
    case kInt: case kUns: return 2;
    case kLong: case kFloat: return 4;
    case kDouble: return 8;
    default: return 0;
  }
}

// The record's length in stored bytes, or -1 (error 7) when it cannot have a slot of its own.
int I_calc_reclen(isam_db* db, const char* const* rec) {
  long total = 0;
  for (int f = 0; f < db->field_count; ++f) {
    if (rec[f] == nullptr) {
      isam_errno = kFileIo;
      return -1;
    }
    total += I_field_len(db, f, rec[f]);
  }
  // A length word holds at most 32767; a longer record would read back as a hole.
  if (total < 1 || total > kMaxSlot) {
    isam_errno = kFileIo;
    return -1;
  }
  return int(total);
}

std::vector<char> encode_record(isam_db* db, const char* const* rec, int len) {
  std::vector<char> out(static_cast<size_t>(len));
  size_t at = 0;
  for (int f = 0; f < db->field_count; ++f) {
    int n = I_field_len(db, f, rec[f]);
    std::memcpy(out.data() + at, rec[f], size_t(n));
    at += size_t(n);
  }
  return out;
}

// In a hole the fields go first and the length word last, so a write cut short never makes old
// bytes a record. At the end of the file the slot is written in one piece: a piece cut short
// reaches past the end of the file, and the open that follows a crash cuts it off.
int I_putrec(isam_db* db, int32_t off, int slot_len, const std::vector<char>& body) {
  if (uint32_t(off) == db->data_size) {
    std::vector<char> slot(body.size() + 2);
    slot[0] = char(slot_len & 0xFF);
    slot[1] = char((slot_len >> 8) & 0xFF);
    std::memcpy(slot.data() + 2, body.data(), body.size());
    return I_write_at(db, off, slot.data(), slot.size());
  }
  if (I_write_at(db, off + 2, body.data(), body.size()) != 1) return -1;
  return I_putlen(db, off, slot_len);
}

// The current record's offset, or the status (-2, -3) when the index stands on none.
int current(isam_db* db, isam_index* ix, int32_t* off) {
  if (ix->status != 1) return ix->status;
  if (ix->number == 0) {
    if (ix->offset == 0) {
      isam_errno = kNoCurrentRecord;
      return -1;
    }
    *off = ix->offset;
    return 1;
  }
  int32_t item = 0;
  int r = cbt::cbcurr(ix->tree, &item);
  if (r == -2 || r == -3) {
    ix->status = r;
    return r;
  }
  if (r != 1) {
    isam_errno = kCbtError;
    return -1;
  }
  (void)db;
  *off = item;
  return 1;
}

bool enter(isam_db* db, isam_index* ix) {
  isam_errno = kNoError;
  I_db_object = db;
  return I_check_db(db) && I_check_index(db, ix);
}

struct KeyPair {
  isam_index* ix;
  std::vector<uint8_t> old_key, new_key;
  int old_len = 0, new_len = 0;
};

// Old and new keys of every key index, built before anything changes.
bool build_keys(isam_db* db, const char* const* old_rec, const char* const* new_rec,
                std::vector<KeyPair>& keys) {
  int size = int(I_db_key.buf.size());
  for (isam_index* p = db->indexes; p != nullptr; p = p->next) {
    if (p->number == 0) continue;
    KeyPair k{p, std::vector<uint8_t>(size_t(size)), std::vector<uint8_t>(size_t(size))};
    k.old_len = I_mkkey(p, old_rec, k.old_key.data(), size);
    k.new_len = k.old_len < 0 ? -1 : I_mkkey(p, new_rec, k.new_key.data(), size);
    if (k.new_len < 0) return false;
    keys.push_back(std::move(k));
  }
  return true;
}

int modify_key(const KeyPair& k, bool forward, int32_t old_off, int32_t new_off) {
  int16_t dup = k.ix->unique ? 0 : 1;
  if (forward)
    return cbt::cbmodify(k.ix->tree, k.old_key.data(), int16_t(k.old_len), old_off,
                         k.new_key.data(), int16_t(k.new_len), new_off, dup);
  return cbt::cbmodify(k.ix->tree, k.new_key.data(), int16_t(k.new_len), new_off,
                       k.old_key.data(), int16_t(k.old_len), old_off, dup);
}

void set_physical(isam_db* db, int32_t off) {
  for (isam_index* p = db->indexes; p != nullptr; p = p->next) {
    if (p->number == 0) {
      p->offset = off;
      p->status = 1;
    }
  }
}

}  // namespace

int I_field_len(const isam_db* db, int field, const char* value) {
  uint8_t type = db->types[size_t(field)];
  if (type == kStr || type == kCase) return int(std::strlen(value)) + 1;
  if (type == kRaw) return I_raw_len(db, field);
  return fixed_len(type);
}

void I_split_fields(isam_db* db, char* buf, int len, char** ptrs) {
  int at = 0;
  bool fits = true;
  for (int f = 0; f < db->field_count; ++f) {
    int n = 0;
    uint8_t type = db->types[size_t(f)];
    if (fits && (type == kStr || type == kCase)) {
      const void* z = at < len ? std::memchr(buf + at, 0, size_t(len - at)) : nullptr;
      if (z == nullptr) fits = false;
      else n = int(static_cast<char*>(const_cast<void*>(z)) - (buf + at)) + 1;
    } else if (fits) {
      n = type == kRaw ? I_raw_len(db, f) : fixed_len(type);
      if (at + n > len) fits = false;
    }
    ptrs[f] = fits ? buf + at : nullptr;
    at += n;
  }
  ptrs[db->field_count] = nullptr;
}

int I_fetchrec(isam_db* db, int32_t off, Fetched& rec) {
  int len = 0;
  if (I_reclen(db, off, &len) != 1) return -1;
  if (len < 0) {  // a key that leads into free space
    isam_errno = kFileIo;
    return -1;
  }
  rec.data.assign(size_t(len) + 1, '\0');
  if (I_read_at(db, off + 2, rec.data.data(), size_t(len)) != 1) return -1;
  rec.slot_len = len;
  rec.fields.assign(size_t(db->field_count) + 1, nullptr);
  I_split_fields(db, rec.data.data(), len, rec.fields.data());
  for (int f = 0; f < db->field_count; ++f) {
    if (rec.fields[size_t(f)] == nullptr) {
      isam_errno = kFileIo;
      return -1;
    }
  }
  return 1;
}

int I_adddata(isam_db* db, const char* const* rec, int32_t* off) {
  int len = I_calc_reclen(db, rec);
  if (len < 0) return -1;
  std::vector<char> body = encode_record(db, rec, len);
  int slot = len;
  int32_t o = I_emptyrec(db, &slot);
  if (o == 0) return -1;
  if (I_putrec(db, o, slot, body) != 1) {
    I_giveback(db);
    return -1;
  }
  *off = o;
  return 1;
}

int I_up1index(isam_index* ix, const char* const* rec, int32_t off) {
  int len = I_mkkey(ix, rec, I_db_key.buf.data(), int(I_db_key.buf.size()));
  if (len < 0) return -1;
  I_db_key.len = len;
  if (cbt::cbinsert(ix->tree, I_db_key.buf.data(), int16_t(len), off, ix->unique ? 0 : 1) != 1) {
    isam_errno = kCbtError;
    return -1;
  }
  return 1;
}

int I_sync_status(isam_index* ix) {
  int32_t item = 0;
  int r = cbt::cbcurr(ix->tree, &item);
  if (r == -2 || r == -3) {
    ix->status = r;
    return 1;
  }
  if (r != 1) {
    isam_errno = kCbtError;
    return -1;
  }
  int m = I_mat_prefix(ix->tree, ix->number);
  if (m < 0) return -1;
  ix->status = m == 1 ? 1 : -3;
  return 1;
}

int I_del1index(isam_index* ix, const char* const* rec, int32_t off) {
  int len = I_mkkey(ix, rec, I_db_key.buf.data(), int(I_db_key.buf.size()));
  if (len < 0) return -1;
  I_db_key.len = len;
  if (cbt::cbdelete(ix->tree, I_db_key.buf.data(), int16_t(len), off) != 1) {
    isam_errno = kCbtError;
    return -1;
  }
  return I_sync_status(ix);
}

int I_deldata(isam_db* db, int32_t off, int len) { return I_add_hole(db, off, len); }

int iaddrec(isam_db* db, isam_index* ix, const char* const* rec) {
  isam_errno = kNoError;
  I_db_object = db;
  if (!I_check_db(db)) return -1;
  if (ix != nullptr && !I_check_index(db, ix)) return -1;
  if (rec == nullptr) {
    isam_errno = kFileIo;
    return -1;
  }
  int32_t off = 0;
  if (I_begin_change(db) != 1 || I_adddata(db, rec, &off) != 1) return -1;
  std::vector<isam_index*> done;
  for (isam_index* p = db->indexes; p != nullptr; p = p->next) {
    if (p->number == 0) continue;
    if (I_up1index(p, rec, off) != 1) {
      int e = isam_errno;
      int16_t ce = cbt::cberrcode;
      for (isam_index* q : done) I_del1index(q, rec, off);
      int slot = 0;
      if (I_reclen(db, off, &slot) == 1 && slot > 0) I_deldata(db, off, slot);
      isam_errno = e;
      cbt::cberrcode = ce;
      return -1;
    }
    done.push_back(p);
  }
  if (ix == nullptr) return 1;
  ix->status = 1;
  if (ix->number == 0) {
    ix->offset = off;
    return 1;
  }
  int len = I_mkkey(ix, rec, I_db_key.buf.data(), int(I_db_key.buf.size()));
  int32_t item = off;
  if (len < 0 || cbt::cbfinditem(ix->tree, I_db_key.buf.data(), int16_t(len), &item) != 2) {
    if (isam_errno == kNoError) isam_errno = kCbtError;
    return -1;
  }
  return 1;
}

int imodrec(isam_db* db, isam_index* ix, const char* const* rec) {
  if (!enter(db, ix)) return -1;
  int32_t off = 0;
  int r = current(db, ix, &off);
  if (r != 1) return r;
  Fetched old;
  if (I_fetchrec(db, off, old) != 1 || I_begin_change(db) != 1) return -1;
  int new_len = rec == nullptr ? -1 : I_calc_reclen(db, rec);
  if (new_len < 0) {
    isam_errno = kFileIo;
    return -1;
  }
  std::vector<KeyPair> keys;
  if (!build_keys(db, old.fields.data(), rec, keys)) return -1;
  std::vector<char> body = encode_record(db, rec, new_len);
  bool in_place = new_len <= old.slot_len;
  int32_t noff = off;
  if (in_place) {
    // The old length word stays until the keys are in step, so the old record can be put back.
    if (I_write_at(db, off + 2, body.data(), body.size()) != 1) return -1;
  } else {
    int slot = new_len;
    noff = I_emptyrec(db, &slot);
    if (noff == 0) return -1;
    if (I_note_move(db, off, old.slot_len, noff, slot, true) != 1 ||
        I_putrec(db, noff, slot, body) != 1) {
      I_giveback(db);
      I_forget_move(db);
      return -1;
    }
  }
  size_t failed = keys.size();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (modify_key(keys[i], true, off, noff) != 1) {
      failed = i;
      break;
    }
    I_sync_status(keys[i].ix);
  }
  if (failed < keys.size()) {
    int16_t ce = cbt::cberrcode;
    for (size_t i = 0; i < failed; ++i) {
      modify_key(keys[i], false, off, noff);
      I_sync_status(keys[i].ix);
    }
    if (in_place) {
      I_write_at(db, off + 2, old.data.data(), size_t(old.slot_len));
    } else {
      // The keys lead to the old slot again; should the new one stay a record, the note now
      // says which of the two is the record.
      int slot = 0;
      if (I_reclen(db, noff, &slot) == 1 && slot > 0 && I_deldata(db, noff, slot) == 1)
        I_forget_move(db);
      else
        I_note_move(db, off, old.slot_len, noff, slot, false);
    }
    set_physical(db, off);
    isam_errno = kCbtError;
    cbt::cberrcode = ce;
    return -1;
  }
  set_physical(db, noff);
  int result = 1;
  if (!in_place) {
    // The keys already lead to the new slot; an old slot that stays a record would come back
    // as a second copy at the next rebuild, so its failure is the call's failure, and the note
    // stays for the next open to settle.
    if (I_deldata(db, off, old.slot_len) != 1) result = -1;
    else I_settled_move(db);
  } else if (new_len + 2 < old.slot_len) {
    // The rest of the slot becomes a hole. Its word is written while the old length still
    // covers it, the slot shrinks onto it, and only then may it merge with what follows: the
    // slot chain is whole after each write.
    int rest = old.slot_len - new_len - 2;
    int32_t hole = off + 2 + new_len;
    if (I_putlen(db, hole, -rest) != 1 || I_putlen(db, off, new_len) != 1) return -1;
    if (I_add_hole(db, hole, rest) != 1) result = -1;
  }
  return result;
}

int idelrec(isam_db* db, isam_index* ix) {
  if (!enter(db, ix)) return -1;
  int32_t off = 0;
  int r = current(db, ix, &off);
  if (r != 1) {
    if (r != -1) isam_errno = kNoCurrentRecord;
    return -1;
  }
  Fetched rec;
  if (I_fetchrec(db, off, rec) != 1 || I_begin_change(db) != 1) return -1;
  // The keys go first: a key never points into free space, even when a deletion fails.
  std::vector<isam_index*> done;
  for (isam_index* p = db->indexes; p != nullptr; p = p->next) {
    if (p->number == 0) continue;
    if (I_del1index(p, rec.fields.data(), off) != 1) {
      int e = isam_errno;
      int16_t ce = cbt::cberrcode;
      for (isam_index* q : done) {
        I_up1index(q, rec.fields.data(), off);
        I_sync_status(q);
      }
      isam_errno = e;
      cbt::cberrcode = ce;
      return -1;
    }
    done.push_back(p);
  }
  int result = I_deldata(db, off, rec.slot_len) == 1 ? 1 : -1;
  for (isam_index* p = db->indexes; p != nullptr; p = p->next) {
    if (p->number == 0 && p->status == 1) {
      int e = isam_errno;
      if (I_next_phys(db, p) == -1) result = -1;
      if (result == 1) isam_errno = e;
    }
  }
  return result;
}

int igetrec(isam_db* db, isam_index* ix, char** ptrs, char* buf, int size) {
  if (!enter(db, ix)) return -1;
  int32_t off = 0;
  int r = current(db, ix, &off);
  if (r != 1) return r;
  ix->status = 1;
  int len = 0;
  if (I_reclen(db, off, &len) != 1) return -1;
  if (len < 0 || size < 1 || ptrs == nullptr || buf == nullptr) {
    isam_errno = len < 0 ? kFileIo : kNoCurrentRecord;
    return -1;
  }
  int n = len;
  if (len > size) {
    n = size - 1;
    buf[n] = '\0';
  }
  if (n > 0 && I_read_at(db, off + 2, buf, size_t(n)) != 1) return -1;
  I_split_fields(db, buf, n, ptrs);
  return 1;
}

int igetreclen(isam_db* db, isam_index* ix, int* len) {
  if (len != nullptr) *len = 0;
  isam_errno = kNoError;
  if (!I_check_db(db) || !I_check_index(db, ix)) return -1;
  int32_t off = 0;
  int r = current(db, ix, &off);
  if (r != 1) return r;
  int l = 0;
  if (I_reclen(db, off, &l) != 1) return -1;
  if (l < 0) {
    isam_errno = kFileIo;
    return -1;
  }
  if (len != nullptr) *len = l;
  return 1;
}

int igetrec2(isam_db* db, isam_index* ix, char** dest, const int* max_lens) {
  if (!enter(db, ix)) return -1;
  int32_t off = 0;
  int r = current(db, ix, &off);
  if (r != 1) return r;
  Fetched rec;
  if (I_fetchrec(db, off, rec) != 1) return -1;
  for (int f = 0; f < db->field_count; ++f) {
    int n = I_field_len(db, f, rec.fields[size_t(f)]);
    if (max_lens != nullptr && n > max_lens[f]) {
      isam_errno = kFieldTooLong;
      return -1;
    }
    std::memcpy(dest[f], rec.fields[size_t(f)], size_t(n));
  }
  return 1;
}

}  // namespace isam
