// The ISAM layer's records and inner steps, shared by its modules and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cbt/cbt.h"
#include "isam/isam.h"
#include "pc/dos.h"

namespace isam {

// Field type codes (the letter after the comma of a field spec).
enum FieldType : uint8_t { kStr = 0, kCase = 1, kInt = 2, kUns = 3, kLong = 4, kFloat = 5,
                           kDouble = 6, kRaw = 7 };

// Key class bytes of the index file.
extern const uint8_t I_pfx_index, I_pfx_offset, I_pfx_size;

constexpr int kMaxSlot = 32767;  // a length word is an int16

// Two-byte words of the data file by offset, in open-addressed tables (two allocations, so
// that a close frees them at once): a word is found by its offset, and a write forgets those it
// touches through the runs of 32 bytes that hold any.
class HoleWords {
 public:
  bool find(uint32_t off, int16_t* word) const;
  void put(uint32_t off, int16_t word);
  void forget(uint32_t lo, uint32_t hi);  // every word that overlaps [lo, hi)
  void clear();
  size_t size() const { return words_.used; }
  template <class F>
  void each(F f) const {
    for (const Slot& s : words_.slots)
      if (s.key < kTomb) f(s.key, int16_t(s.value));
  }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu, kTomb = 0xFFFFFFFEu;
  static constexpr int kRunShift = 5;
  struct Slot {
    uint32_t key = kEmpty;
    int32_t value = 0;
  };
  struct Table {
    std::vector<Slot> slots;  // a power of two long, or empty
    size_t used = 0, dead = 0;
    Slot* find(uint32_t key);
    Slot* add(uint32_t key);  // the key's slot, made when missing (value 0)
    void drop(Slot* s);
  };
  Table words_, runs_;  // offset -> word; run -> words in it
};

struct isam_db {
  isam_db* next = nullptr;
  std::string data_path;
  pc::dos::Handle data_handle = -1;
  pc::dos::Handle index_lock = -1;  // a handle on the .IDX that holds its lock
  int field_count = 0;
  std::vector<char*> field_names;  // into names_text, then null
  std::vector<char> names_text;
  int32_t data_start = 0;
  uint32_t data_size = 0;          // the data file's length, kept as slots are appended
  std::vector<uint8_t> window;     // the last bytes read from the data file, kept in step
  uint32_t window_off = 0;         // with every write
  // Hole length words known to stand in the file, kept in step with every write, so that the
  // checks of hole keys against their words need not read the file.
  HoleWords hole_words;
  bool unsynced = false;           // the data file was written since its last commit
  pc::dos::Handle note_handle = -1;  // NAME.DB$, open from the first move (I_note_move)
  bool note_live = false;            // the note names a move not yet settled
  // The note names a settled move and is written over with zeros only before a write that
  // touches the length word of either of its slots (I_settled_move).
  bool note_stale = false;
  int32_t note_old = 0, note_new = 0;
  bool cut_short = false;            // the open found the data file cut short and cut it back
  std::vector<uint8_t> types;
  std::vector<int> raw_lengths;    // empty: no B field longer than 1
  int min_reclen = 3;
  std::string index_path;          // empty: the index file is not open
  cbt::btree_handle* desc_tree = nullptr;
  cbt::btree_handle* hole_tree = nullptr;
  int index_count = 0;
  isam_index* indexes = nullptr;   // newest first
  struct {
    int kind = 0;                  // 0 appended, 1 a whole hole, 2 a split hole
    int32_t off = 0;
    int size = 0, len = 0;
  } last_slot;                     // what the last I_emptyrec handed out
};

struct Slice {
  int start = 0, len = 0;
};

struct isam_index {
  isam_index* next = nullptr;
  int number = 0;
  std::string name;
  cbt::btree_handle* tree = nullptr;
  isam_db* db = nullptr;
  int key_count = 0;
  std::vector<int> fields;
  bool unique = false;
  std::vector<Slice> slices;       // empty when no key field has a slice
  int status = -2;
  int32_t offset = 0;              // physical index only
};

// ---- Module state (error.cpp) ----
extern isam_db* I_db_objs;
extern isam_db* I_db_object;
struct KeyBuf {
  std::vector<uint8_t> buf;
  int len = 0;
};
extern KeyBuf I_db_key;
void I_clear_cache();  // the comparison's cache; cleared whenever index handles are freed

// ---- Names (path.cpp) ----
char ascii_upper(char c);
std::string upper_copy(const std::string& s);
bool same_name(const char* a, const char* b);  // without regard to ASCII case

// ---- Database files (db.cpp) ----
bool I_check_db(isam_db* db);        // membership; error 1 otherwise
bool I_check_index(isam_db* db, isam_index* ix);  // error 2 otherwise
int I_ifclose(isam_db* db);
// Before every data change the index file is marked as being changed (written once after each
// open or flush), so that a crash after the data write is found at the next open.
int I_begin_change(isam_db* db);
int I_reclen(isam_db* db, int32_t off, int* len);   // a record or hole word inside the file
int I_putlen(isam_db* db, int32_t off, int len);
// A record that grows moves to a new slot, and for a moment both slots are records. The move is
// noted beforehand in NAME.DB$ beside the data file (old offset int32, old length int16, new
// offset int32, new length int16, then one byte: 1 the new slot is the record, 0 the old one),
// so that when both slots are found to be records at the next open (after a crash, or a change
// that failed half-way) the other one is made a hole (I_settle_move). The file stays open while
// the database is; a settled move is written over with zeros (I_forget_move), at the latest
// before a write touches either slot's length word (I_settled_move).
int I_note_move(isam_db* db, int32_t old_off, int old_len, int32_t new_off, int new_len,
                bool new_wins);
int I_forget_move(isam_db* db);  // 1 when no note names a move any more
// The move is settled: the new slot is the record and the old one free. A note read at the next
// open finds only one of its slots a record of the noted length and leaves both alone, as long
// as neither length word changes; I_write_at forgets the note before one would.
void I_settled_move(isam_db* db);
int I_settle_move(isam_db* db);
int I_write_at(isam_db* db, int32_t off, const void* p, size_t n);
// Forgets what is kept of the data file's bytes (after a cut or a write of unknown effect).
void I_forget_window(isam_db* db);
int I_read_at(isam_db* db, int32_t off, void* p, size_t n);
int I_raw_len(const isam_db* db, int field);
void I_forget_all();  // frees every record without touching a file (rig restarts)

// ---- Indexes (index.cpp) ----
isam_index* I_iopen(isam_db* db, const uint8_t* desc, int len, int number);
void I_iclose(isam_db* db, isam_index* ix);
isam_index* I_physical_index(isam_db* db);
isam_index* I_find_physical(isam_db* db);
int I_mkkey(isam_index* ix, const char* const* rec, uint8_t* buf, int size);
int I_gluekey(isam_index* ix, const char* const* values, uint8_t* buf, int size);
int I_mkdesc(const char* name, const char* const* specs, uint8_t* buf, int size);
// One rule for a key field spec, at definition and at open: the whole spec names a field, or
// FIELD:len / FIELD:start,len slices a string field.
bool I_parse_spec(isam_db* db, const char* spec, int* field, Slice* slice, bool* sliced);
// True when every key of index n is gone from the tree (used to undo a failed definition).
int I_drop_class(cbt::btree_handle* tree, int n);

// ---- Records (record.cpp) ----
int I_field_len(const isam_db* db, int field, const char* value);
struct Fetched {
  std::vector<char> data;
  int slot_len = 0;
  std::vector<char*> fields;
};
int I_fetchrec(isam_db* db, int32_t off, Fetched& rec);
void I_split_fields(isam_db* db, char* buf, int len, char** ptrs);
int I_adddata(isam_db* db, const char* const* rec, int32_t* off);
int I_up1index(isam_index* ix, const char* const* rec, int32_t off);
int I_del1index(isam_index* ix, const char* const* rec, int32_t off);
int I_deldata(isam_db* db, int32_t off, int len);
int I_sync_status(isam_index* ix);

// ---- Navigation (nav.cpp) ----
int I_mat_prefix(cbt::btree_handle* tree, int n);
int I_first_phys(isam_db* db, isam_index* ix);
int I_next_phys(isam_db* db, isam_index* ix);

// ---- Free space (space.cpp) ----
int32_t I_emptyrec(isam_db* db, int* len);
// Gives back the slot the last I_emptyrec handed out, when the record could not be written.
void I_giveback(isam_db* db);
int I_add_hole(isam_db* db, int32_t off, int len);
void I_size_key(int len, uint8_t out[3]);
void I_offset_key(int32_t off, uint8_t out[5]);
int I_key_size(const uint8_t* key);
int32_t I_key_offset(const uint8_t* key);

// ---- Checker (check.cpp) ----
// Walks the slot chain, the hole keys and every index against the records; "" when sound.
std::string check_db(isam_db* db);

}  // namespace isam
