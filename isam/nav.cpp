// ISAM navigation: first, last, next, previous, search and mark on an index. A key index's
// position is the cursor of its own tree handle; the physical index's is a slot offset.
#include "isam/internal.h"

namespace isam {

namespace {

// Every call here starts by clearing isam_errno, so an error found afterwards belongs to this
// call. The database is noted in I_db_object before it is checked, unless record_db is false.
bool enter(isam_db* db, isam_index* ix, bool record_db = true) {
  isam_errno = kNoError;
  if (record_db) I_db_object = db;
  return I_check_db(db) && I_check_index(db, ix);
}

// Index 0 has only a slot offset as its position, so the calls that need a tree cursor refuse it
// with error 6.
bool not_physical(isam_index* ix) {
  if (ix->number != 0) return true;
  isam_errno = kNotForIndex;
  return false;
}

// Status and result from the key under the cursor after a move.
int settle(isam_index* ix, int r, int outside) {
  // A successful step may still have left the index, because keys of other indexes lie in the same
  // order, told apart by their first byte. Stepping on from the last key of index 2 can land on a
  // key of index 3: the prefix then differs and the caller's outside value becomes the status.
  if (r == 1) {
    int m = I_mat_prefix(ix->tree, ix->number);
    if (m < 0) return -1;
    ix->status = m == 1 ? 1 : outside;
    return ix->status;
  }
  if (r == -2 || r == -3) {
    ix->status = r;
    return r;
  }
  isam_errno = kCbtError;
  return -1;
}

// Positions the tree just after the index's last key.
int past_end(isam_index* ix) {
  // For index 2 this seeks the single byte 3. Whether that finds a key or runs off the end does
  // not matter, since the caller steps back with cbprev next; only -1 is a failure.
  uint8_t k = uint8_t(ix->number + 1);
  int32_t item = 0;
  int r = cbt::cbfind(ix->tree, &k, 1, &item);
  if (r == -1) {
    isam_errno = kCbtError;
    return -1;
  }
  return 1;
}

}  // namespace

int I_mat_prefix(cbt::btree_handle* tree, int n) {
  uint8_t c = 0;
  int16_t len = 0;
  int r = cbt::cbkeylen(tree, &len);
  // An empty key has no class byte to read, so it skips this call and ends as kCbtError below.
  if (r == 1 && len >= 1) r = cbt::cbkey(tree, &c, 1);
  if (r == -2 || r == -3) {
    isam_errno = kNoCurrentRecord;
    return -1;
  }
  if (r != 1 || len < 1) {
    isam_errno = kCbtError;
    return -1;
  }
  return c == n ? 1 : 0;
}

int I_first_phys(isam_db* db, isam_index* ix) {
  int32_t off = db->data_start;
  while (uint32_t(off) < db->data_size) {
    int len = 0;
    if (I_reclen(db, off, &len) != 1) break;
    if (len > 0) {
      ix->offset = off;
      ix->status = 1;
      return 1;
    }
    // Here len is zero or negative, so subtracting it adds the hole's size: a word of -10 at
    // offset 100 leads to 112.
    off += 2 - len;
  }
  ix->offset = 0;
  ix->status = -3;
  return -3;
}

int I_next_phys(isam_db* db, isam_index* ix) {
  int len = 0;
  if (I_reclen(db, ix->offset, &len) != 1) return -1;
  int32_t off = ix->offset;
  for (;;) {
    // The starting slot may itself be a hole by now, as idelrec calls this after giving the
    // record's slot back, so the step uses the size without its sign.
    off += 2 + (len < 0 ? -len : len);
    if (uint32_t(off) >= db->data_size || I_reclen(db, off, &len) != 1) {
      ix->status = -3;
      return -3;
    }
    if (len > 0) {
      ix->offset = off;
      ix->status = 1;
      return 1;
    }
  }
}

int ifindhead(isam_db* db, isam_index* ix) {
  if (!enter(db, ix)) return -1;
  if (ix->number == 0) return I_first_phys(db, ix);
  // The index number alone is sought as a one-byte key, and result 3 then stands on the next
  // greater key. When the index is empty that key belongs to another index, which the prefix test
  // turns into -3.
  uint8_t k = uint8_t(ix->number);
  int32_t item = 0;
  int r = cbt::cbfind(ix->tree, &k, 1, &item);
  if (r == 2 || r == 3) {
    int m = I_mat_prefix(ix->tree, ix->number);
    if (m < 0) return m;
    ix->status = m == 1 ? 1 : -3;
    return ix->status;
  }
  if (r == -3) {
    ix->status = -3;
    return -3;
  }
  isam_errno = kCbtError;
  return r;
}

int ifindnext(isam_db* db, isam_index* ix) {
  if (!enter(db, ix)) return -1;
  // A new handle starts at -2, so a loop of ifindnext calls alone visits the index from its first
  // record.
  if (ix->status == -2) return ifindhead(db, ix);
  if (ix->status == -3) return -3;
  if (ix->number == 0) return I_next_phys(db, ix);
  int32_t item = 0;
  return settle(ix, cbt::cbnext(ix->tree, &item), -3);
}

int ifindprev(isam_db* db, isam_index* ix) {
  if (!enter(db, ix) || !not_physical(ix)) return -1;
  if (ix->status == -2) return -2;
  // After -3 the cursor may stand on another index's key, so it is set just past this index first;
  // the step back then gives the last record.
  if (ix->status == -3 && past_end(ix) != 1) return -1;
  int32_t item = 0;
  return settle(ix, cbt::cbprev(ix->tree, &item), -2);
}

int ifindtail(isam_db* db, isam_index* ix) {
  if (!enter(db, ix) || !not_physical(ix)) return -1;
  if (past_end(ix) != 1) return -1;
  int32_t item = 0;
  return settle(ix, cbt::cbprev(ix->tree, &item), -2);
}

int ifindkey(isam_db* db, isam_index* ix, const char* const* values) {
  if (!enter(db, ix) || !not_physical(ix)) return -1;
  int len = I_gluekey(ix, values, I_db_key.buf.data(), int(I_db_key.buf.size()));
  if (len < 0) return -1;
  I_db_key.len = len;
  int32_t item = 0;
  int r = cbt::cbfind(ix->tree, I_db_key.buf.data(), int16_t(len), &item);
  if (r == 2) {
    ix->status = 1;
    return 2;
  }
  if (r == 3) {
    // The next greater key may belong to another index. The result is 3 even so, and only the
    // status of -3 shows that there is no current record.
    int m = I_mat_prefix(ix->tree, ix->number);
    if (m < 0) return -1;
    ix->status = m == 1 ? 1 : -3;
    return 3;
  }
  if (r == -2 || r == -3) {
    ix->status = r;
    return 3;
  }
  isam_errno = kCbtError;
  return -1;
}

int imarkrec(isam_db* db, isam_index* ix) {
  // Passing false leaves I_db_object as the previous call set it.
  if (!enter(db, ix, false) || !not_physical(ix)) return -1;
  if (cbt::cbmark(ix->tree) == -1) {
    isam_errno = kCbtError;
    return -1;
  }
  return 1;
}

int ifindmark(isam_db* db, isam_index* ix) {
  if (!enter(db, ix) || !not_physical(ix)) return -1;
  int32_t item = 0;
  int r = cbt::cbfindmark(ix->tree, &item);
  if (r == 1) {
    uint8_t c = 0;
    if (cbt::cbkey(ix->tree, &c, 1) != 1) {
      isam_errno = kCbtError;
      return -1;
    }
    // The marked position can lie on a neighbouring index's key. For index 2, a first byte of 1
    // means before the first record (-2) and 3 means past the last (-3).
    ix->status = c < ix->number ? -2 : c > ix->number ? -3 : 1;
    return ix->status;
  }
  if (r == -2 || r == -3) {
    ix->status = r;
    return r;
  }
  isam_errno = kCbtError;
  return -1;
}

}  // namespace isam
