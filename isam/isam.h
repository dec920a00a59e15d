// The ISAM layer of the record store: databases of typed, variable-length records with several
// named indexes, kept in a data file NAME.DB and one B-tree index file NAME.IDX (cbt/cbt.h).
//
// A record, as callers give and receive it, is a null-terminated array of pointers, one per
// field in field order, each to the field's value in its stored form (strings with their NUL,
// numbers little-endian). Spec lists, value lists and field-name lists are null-terminated
// arrays of strings.
//
// Results: 1 success, -1 failure (reason in isam_errno), -2 before the first record, -3 past the
// last; searches give 2 for an exact key and 3 for the next greater key. No call throws, and the
// calls are not reentrant: they share one key work buffer, one fetched record and the name lists
// they return.
#pragma once

#include <cstdint>

namespace isam {

struct isam_db;     // an open database; checked against the open databases by every call
struct isam_index;  // an index of an open database; checked against the database's indexes

// Error numbers, as isam_errno holds them; isammsg gives each one's text.
enum Error : int {
  kNoError = 0,
  kBadDbHandle = 1,
  kBadIndexHandle = 2,
  kDbInUse = 3,
  kNoCurrentRecord = 4,
  kOutOfMemory = 5,
  kNotForIndex = 6,
  kFileIo = 7,
  kUnknownIndex = 8,
  kCbtError = 9,
  kFileNotFound = 10,
  kKeyTooLong = 11,
  kIndexCorrupt = 12,
  kTooManyIndexes = 13,
  kNoMarkedRecord = 14,
  kCannotRename = 15,
  kBadFileName = 16,
  kDuplicateIndex = 17,
  kUnknownField = 18,
  kCopyToSelf = 19,
  kBlockTooBig = 20,
  kIndexFileExists = 21,
  kAlreadyInit = 22,
  kFieldTooLong = 23,
  kBadFieldNumber = 24,
  kBadKeyNumber = 25,
  kErrorCount  // not an error: the size of the message table
};

// Error number of the last call (0 at the start of each call); isammsg gives its text.
extern int isam_errno;
// Called with the running record count while an index is being filled; null unless set.
extern void (*I_progress)(int32_t count);
// The name of index number 0: the records in data-file order.
extern const char* iphysical;

// ---- Start, exit, errors --------------------------------------------------------------------
int isaminit(int buffer_count, int buffer_size);
int isamexit();
const char* isammsg(int number);
void iprterr();

// ---- Databases ------------------------------------------------------------------------------
isam_db* icreate_db(const char* name, int block_size, const char* const* specs);
// On an unusable index file the database comes back with only the physical index and
// isam_errno still set (12 as a rule): the caller may rebuild with inew_index_file.
isam_db* iopen_db(const char* name);
int iclose_db(isam_db* db);
int iflush_db(isam_db* db);
isam_db* idbhandle(const char* name);
int inew_index_file(isam_db* db, int block_size, int overwrite);
// 1 when the open found the data file shorter than its index file knew (cut behind the store's
// back) and settled it as after a crash: whole records kept, the index file taken as unusable
// (isam_errno 12) so that the caller rebuilds it; 0 otherwise.
int icut_short(isam_db* db);
char** igetfldnames(isam_db* db);

// ---- File names (callers use 78-byte buffers) -----------------------------------------------
char* abs_filename(char* name, char* out, int size);  // replaces '/' by '\' in name
char* chg_extent(char* path, const char* ext);
char* I_mkdata_filename(const char* name, char* out, int size);
char* I_mkindex_filename(const char* name, char* out, int size);

// ---- Indexes --------------------------------------------------------------------------------
int imkindex(isam_db* db, const char* name, const char* const* specs);
isam_index* ihandle(isam_db* db, const char* name);
char** igetindexnames(isam_db* db);  // null db frees the list
const char* match_namelist(const char* name, const char* const* list);
char** igetdesc(isam_db* db, isam_index* ix);  // null db frees the list
int igetdesc_count(isam_db* db, isam_index* ix);
int igetdesc_fldnbr(isam_db* db, isam_index* ix, int n);
int igetdesc_fldstart(isam_db* db, isam_index* ix, int n);
int igetdesc_fldlen(isam_db* db, isam_index* ix, int n);
// The one comparison of every key of an index file.
int I_compare(const void* a, int16_t len_a, const void* b, int16_t len_b);

// ---- Records --------------------------------------------------------------------------------
int iaddrec(isam_db* db, isam_index* ix, const char* const* rec);
int imodrec(isam_db* db, isam_index* ix, const char* const* rec);
int idelrec(isam_db* db, isam_index* ix);
int igetrec(isam_db* db, isam_index* ix, char** ptrs, char* buf, int size);
int igetreclen(isam_db* db, isam_index* ix, int* len);
int igetrec2(isam_db* db, isam_index* ix, char** dest, const int* max_lens);

// ---- Navigation -----------------------------------------------------------------------------
int ifindhead(isam_db* db, isam_index* ix);
int ifindtail(isam_db* db, isam_index* ix);
int ifindnext(isam_db* db, isam_index* ix);
int ifindprev(isam_db* db, isam_index* ix);
int ifindkey(isam_db* db, isam_index* ix, const char* const* values);
int imarkrec(isam_db* db, isam_index* ix);
int ifindmark(isam_db* db, isam_index* ix);

// Drops all module state without touching any file: the layer starts afresh when a program
// starts on the rig (the B-tree layer has its own cbt::cbreset).
void isamreset();

}  // namespace isam
