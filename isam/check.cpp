// The database checker: the hole words kept in memory are the file's, the slot chain covers the
// data file exactly, every hole key describes a hole the data file holds (size and offset keys in
// pairs), and every key index holds exactly one key per record, equal to the key built from it.
#include <cstring>
#include <map>
#include <sstream>

#include "cbt/check.h"
#include "isam/internal.h"

namespace isam {

// Works in two passes and returns the first fault as text, or an empty string if there is none.
// The first pass walks the data file and maps its records and holes by offset. The second sorts
// the index file's keys by their first byte and holds them against those maps, so it relies on a
// walk that ran to the end. Once the handle is accepted, the caller's isam_errno is put back after
// steps that may change it.
std::string check_db(isam_db* db) {
  std::ostringstream err;
  if (!I_check_db(db)) return "not an open database";
  I_db_object = db;
  int saved = isam_errno;
  std::map<int32_t, int> records, holes;
  std::map<int32_t, Fetched> fetched;
  bool words_ok = true;
  // This comes before the walk because I_reclen takes a kept hole word in place of the file's, so
  // a wrong one would lead the walk astray.
  db->hole_words.each([&](uint32_t at, int16_t word) {
    uint8_t w[2];
    if (words_ok && (I_read_at(db, int32_t(at), w, 2) != 1 || int16_t(w[0] | w[1] << 8) != word)) {
      err << "the hole word kept for " << at << " is not the file's";
      words_ok = false;
    }
  });
  if (!words_ok) {
    isam_errno = saved;
    return err.str();
  }
  int32_t off = db->data_start;
  // With data_start 20, a word of 10 is a record and the next slot is at 32; a word of -6 there is
  // a hole and the next is at 40. I_reclen refuses 0, so the walk moves on at each step.
  while (uint32_t(off) < db->data_size) {
    int len = 0;
    if (I_reclen(db, off, &len) != 1) {
      err << "bad length word at " << off;
      isam_errno = saved;
      return err.str();
    }
    if (len > 0) {
      records[off] = len;
      Fetched rec;
      if (I_fetchrec(db, off, rec) != 1) {
        err << "record at " << off << " does not split into its fields";
        isam_errno = saved;
        return err.str();
      }
      fetched.emplace(off, std::move(rec));
    } else {
      holes[off] = -len;
    }
    off += 2 + (len < 0 ? -len : len);
  }
  isam_errno = saved;
  if (uint32_t(off) != db->data_size) {
    err << "slot chain ends at " << off << ", file at " << db->data_size;
    return err.str();
  }
  // A database opened without a usable index file has no tree, and the data file is all there is
  // to check.
  if (db->desc_tree == nullptr) return "";
  std::vector<cbt::stored_pair> pairs;
  std::string t = cbt::check_tree(db->desc_tree, &pairs);
  if (!t.empty()) return "index file: " + t;
  std::map<int32_t, int> by_offset;
  std::multimap<int32_t, int> by_size;
  std::map<int, std::vector<cbt::stored_pair>> keys;
  for (auto& [k, item] : pairs) {
    uint8_t cls = uint8_t(k[0]);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(k.data());
    if (cls == I_pfx_offset) {
      if (k.size() != 5) return "offset key of wrong length";
      by_offset[I_key_offset(b)] = item;
    } else if (cls == I_pfx_size) {
      if (k.size() != 3) return "size key of wrong length";
      // The item of a size key is the hole's offset, so this map also runs from offset to size.
      by_size.emplace(item, I_key_size(b));
    } else if (cls != I_pfx_index) {
      keys[cls].push_back({k, item});
    }
  }
  if (by_offset.size() != by_size.size()) return "size and offset keys do not pair up";
  for (auto& [o, s] : by_size) {
    auto it = by_offset.find(o);
    if (it == by_offset.end() || it->second != s) {
      err << "size key of hole " << o << "/" << s << " has no offset key";
      return err.str();
    }
    // Only keys are tested against holes; a hole that no key names is not reported.
    auto h = holes.find(o);
    if (h == holes.end() || h->second != s) {
      err << "hole key " << o << "/" << s << " is not a hole of the data file";
      return err.str();
    }
  }
  std::vector<uint8_t> buf(I_db_key.buf.size());
  for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next) {
    // Number 0 is the physical index, whose descriptor I_ifcreate stores with item 0.
    if (ix->number == 0) continue;
    auto& list = keys[ix->number];
    if (list.size() != records.size()) {
      err << "index " << ix->name << " has " << list.size() << " keys for " << records.size()
          << " records";
      return err.str();
    }
    for (auto& [k, item] : list) {
      auto r = fetched.find(item);
      if (r == fetched.end()) {
        err << "index " << ix->name << " key points at " << item << ", no record there";
        return err.str();
      }
      int len = I_mkkey(ix, r->second.fields.data(), buf.data(), int(buf.size()));
      isam_errno = saved;
      if (len != int(k.size()) || I_compare(buf.data(), int16_t(len), k.data(), int16_t(k.size())) != 0) {
        err << "index " << ix->name << " key of record " << item << " differs from its fields";
        return err.str();
      }
    }
  }
  keys.erase(0);
  for (auto& [cls, list] : keys) {
    bool known = false;
    for (isam_index* ix = db->indexes; ix != nullptr; ix = ix->next) known |= ix->number == cls;
    // Looking up an index without keys left an empty list here, which is no fault.
    if (!known && !list.empty()) {
      err << list.size() << " keys of class " << cls << " belong to no index";
      return err.str();
    }
  }
  return "";
}

}  // namespace isam
