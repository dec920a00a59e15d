// ISAM free space. Each hole (a slot with length word -S) is kept twice in the index file:
//
//   key                  bytes                                   item         duplicates
//   size key   (FFh)     FFh, S high byte, S low byte             slot offset  yes
//   offset key (FEh)     FEh, O from most to least significant    hole length  no
//
// The comparison reads these bytes little-endian, so the last size key is not in general the
// largest hole and offset neighbours in the tree are not in general neighbours in the file.
// Only the hole under the last size key is ever tried for a new record; that weakness is the
// format's and is kept. A hole key is trusted only when the length word at its offset is -S:
// keys left behind by a crash then cost a little space instead of a live record.
#include <cassert>

#include "cbt/blockio.h"
#include "isam/internal.h"

namespace isam {

void I_size_key(int len, uint8_t out[3]) {
  out[0] = I_pfx_size;
  out[1] = uint8_t((len >> 8) & 0xFF);
  out[2] = uint8_t(len & 0xFF);
}

void I_offset_key(int32_t off, uint8_t out[5]) {
  out[0] = I_pfx_offset;
  for (int i = 0; i < 4; ++i) out[1 + i] = uint8_t((uint32_t(off) >> (24 - 8 * i)) & 0xFF);
}

int I_key_size(const uint8_t* key) { return int(key[1]) << 8 | key[2]; }

int32_t I_key_offset(const uint8_t* key) {
  return int32_t(uint32_t(key[1]) << 24 | uint32_t(key[2]) << 16 | uint32_t(key[3]) << 8 |
                 uint32_t(key[4]));
}

namespace {

bool I_adjacent(int32_t o1, int l1, int32_t o2) { return int64_t(o1) + l1 + 2 == o2; }

int I_ins_size_key(isam_db* db, int len, int32_t off) {
  uint8_t k[3];
  I_size_key(len, k);
  if (cbt::cbinsert(db->hole_tree, k, 3, off, 1) != 1) {
    isam_errno = kCbtError;
    return -1;
  }
  return 1;
}

int I_ins_offset_key(isam_db* db, int32_t off, int len) {
  uint8_t k[5];
  I_offset_key(off, k);
  if (cbt::cbinsert(db->hole_tree, k, 5, len, 0) != 1) {
    isam_errno = kCbtError;
    return -1;
  }
  return 1;
}

// Deletes both keys of a hole: its offset, or 0.
int32_t I_take_hole(isam_db* db, int len, int32_t off) {
  uint8_t s[3], o[5];
  I_size_key(len, s);
  I_offset_key(off, o);
  if (cbt::cbdelete(db->hole_tree, s, 3, off) != 1 || cbt::cbdelete(db->hole_tree, o, 5, len) != 1) {
    isam_errno = kCbtError;
    return 0;
  }
  return off;
}

int32_t I_move_hole(isam_db* db, int old_len, int32_t old_off, int new_len, int32_t new_off) {
  // A hole grows or shrinks at one end only: the other stays where the slot chain has it.
  assert(new_off == old_off || int64_t(new_off) + new_len == int64_t(old_off) + old_len);
  if (I_putlen(db, new_off, -new_len) != 1) return 0;
  // An old word that now lies inside the hole is spoilt before the keys move, so that keys
  // left behind by a failure are never trusted.
  if (old_off > new_off && old_off < new_off + new_len + 2 && I_putlen(db, old_off, 0) != 1)
    return 0;
  uint8_t os[3], ns[3], oo[5], no[5];
  I_size_key(old_len, os);
  I_size_key(new_len, ns);
  I_offset_key(old_off, oo);
  I_offset_key(new_off, no);
  if (cbt::cbmodify(db->hole_tree, os, 3, old_off, ns, 3, new_off, 1) != 1 ||
      cbt::cbmodify(db->hole_tree, oo, 5, old_len, no, 5, new_len, 1) != 1) {
    isam_errno = kCbtError;
    return 0;
  }
  return new_off;
}

// True when the data file still holds the hole the keys describe.
bool hole_is_real(isam_db* db, int32_t off, int len) {
  int word = 0;
  int e = isam_errno;
  bool ok = I_reclen(db, off, &word) == 1 && word == -len;
  isam_errno = e;
  return ok;
}

int read_key(cbt::btree_handle* t, uint8_t* k, int16_t* len) {
  if (cbt::cbkeylen(t, len) != 1) return -1;
  uint8_t buf[8] = {};
  if (cbt::cbkey(t, buf, sizeof buf) != 1) return -1;
  for (int i = 0; i < 8; ++i) k[i] = buf[i];
  return 1;
}

int I_last_hole(cbt::btree_handle* t, int* len, int32_t* off) {
  int32_t item = 0;
  int r = cbt::cbtail(t, &item);
  if (r == -2) return 0;
  uint8_t k[8];
  int16_t kl = 0;
  if (r != 1 || read_key(t, k, &kl) != 1) {
    isam_errno = kCbtError;
    return -1;
  }
  if (k[0] != I_pfx_size || kl != 3) return 0;
  *len = I_key_size(k);
  *off = item;
  return 1;
}

int I_cur_hole(cbt::btree_handle* t, int32_t* off, int* len) {
  *off = 0;
  *len = 0;
  int32_t item = 0;
  int r = cbt::cbcurr(t, &item);
  if (r == -2 || r == -3) return 1;
  uint8_t k[8];
  int16_t kl = 0;
  if (r != 1 || read_key(t, k, &kl) != 1) {
    isam_errno = kCbtError;
    return -1;
  }
  if (k[0] == I_pfx_offset && kl == 5) {
    *off = I_key_offset(k);
    *len = item;
  }
  return 1;
}

int32_t append_offset(isam_db* db) {
  if (db->data_size > uint32_t(INT32_MAX - 2 - kMaxSlot)) {
    isam_errno = kFileIo;
    return 0;
  }
  db->last_slot = {3, int32_t(db->data_size), 0, 0};
  return int32_t(db->data_size);
}

}  // namespace

int32_t I_emptyrec(isam_db* db, int* len) {
  db->last_slot = {};
  if (db->hole_tree == nullptr) return append_offset(db);
  int size = 0;
  int32_t off = 0;
  int r = I_last_hole(db->hole_tree, &size, &off);
  if (r < 0) return 0;
  if (r == 1 && !hole_is_real(db, off, size)) {
    if (I_take_hole(db, size, off) == 0) return 0;
    r = 0;
  }
  if (r == 1 && *len <= size) {
    // A remainder too small to be a hole of at least one byte goes with the record.
    if (*len + db->min_reclen > size || size - *len - 2 < 1) {
      *len = size;
      db->last_slot = {1, off, size, size};
      return I_take_hole(db, size, off);
    }
    if (I_move_hole(db, size, off, size - *len - 2, off + *len + 2) == 0) return 0;
    db->last_slot = {2, off, size, *len};
    return off;
  }
  return append_offset(db);
}

void I_giveback(isam_db* db) {
  auto s = db->last_slot;
  db->last_slot = {};
  int e = isam_errno;
  if (s.kind == 3) {
    // An append cut short: its bytes go, so that the slot chain still ends at the file's end.
    // A short write (a full disk) leaves bytes on the disk without moving data_size, so the
    // file is cut whatever data_size says.
    if (db->data_size > uint32_t(s.off)) db->data_size = uint32_t(s.off);
    I_forget_window(db);
    db->unsynced = true;
    uint32_t pos = 0;
    if (cbt::io_seek(db->data_handle, s.off, pos) == 0 && pos == uint32_t(s.off))
      pc::dos::truncate(db->data_handle);
  } else if (s.kind == 1) {
    I_add_hole(db, s.off, s.size);
  } else if (s.kind == 2) {
    I_move_hole(db, s.size - s.len - 2, s.off + s.len + 2, s.size, s.off);
  }
  isam_errno = e;
}

int I_add_hole(isam_db* db, int32_t off, int len) {
  if (db->hole_tree == nullptr) return I_putlen(db, off, -len);
  uint8_t k[5];
  I_offset_key(off, k);
  int32_t item = 0;
  if (cbt::cbfind(db->hole_tree, k, 5, &item) == -1) {
    isam_errno = kCbtError;
    return -1;
  }
  int32_t on = 0, op = 0;
  int sn = 0, sp = 0;
  if (I_cur_hole(db->hole_tree, &on, &sn) != 1) return -1;
  int r = cbt::cbprev(db->hole_tree, &item);
  if (r == -1) {
    isam_errno = kCbtError;
    return -1;
  }
  if (r == 1 && I_cur_hole(db->hole_tree, &op, &sp) != 1) return -1;
  // Neighbours whose words say otherwise are stale keys: drop them, keep the bytes.
  if (sn != 0 && !hole_is_real(db, on, sn)) {
    if (I_take_hole(db, sn, on) == 0) return -1;
    sn = 0;
  }
  if (sp != 0 && !hole_is_real(db, op, sp)) {
    if (I_take_hole(db, sp, op) == 0) return -1;
    sp = 0;
  }
  bool prev_adj = sp != 0 && I_adjacent(op, sp, off);
  bool next_adj = sn != 0 && I_adjacent(off, len, on);
  if (prev_adj && next_adj && long(sp) + len + sn + 4 <= kMaxSlot) {
    if (I_move_hole(db, sp, op, sp + len + sn + 4, op) == 0) return -1;
    // The next hole's word now lies inside the merged hole: spoil it first, so that its keys,
    // should their deletion fail, are never trusted.
    if (I_putlen(db, on, 0) != 1) return -1;
    return I_take_hole(db, sn, on) == 0 ? -1 : 1;
  }
  if (prev_adj && long(sp) + len + 2 <= kMaxSlot)
    return I_move_hole(db, sp, op, sp + len + 2, op) == 0 ? -1 : 1;
  if (next_adj && long(len) + sn + 2 <= kMaxSlot)
    return I_move_hole(db, sn, on, len + sn + 2, off) == 0 ? -1 : 1;
  if (I_putlen(db, off, -len) != 1) return -1;
  if (I_ins_size_key(db, len, off) != 1) return -1;
  return I_ins_offset_key(db, off, len);
}

}  // namespace isam
