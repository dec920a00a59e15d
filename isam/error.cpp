// Errors, start and exit of the ISAM layer, and its module variables.
#include <iterator>

#include "isam/internal.h"
#include "pc/machine.h"

namespace isam {

// Starts, stops and resets the ISAM layer, turns its error numbers into text and defines the
// variables it shares. isaminit starts the cbt buffer pool and registers exit_proc, which runs
// isamexit at exit. isamexit closes the databases on I_db_objs and then the pool, while isamreset
// clears the shared state without calling iclose_db or cbexit itself. Results are left in
// isam_errno, which iprterr passes to isammsg for printing.
int isam_errno = kNoError;
void (*I_progress)(int32_t) = nullptr;
const char* iphysical = "Physical Index";
const uint8_t I_pfx_index = 0x00, I_pfx_offset = 0xFE, I_pfx_size = 0xFF;

isam_db* I_db_objs = nullptr;
// The key comparison gets no database argument and finds its indexes through this pointer, so it
// must be set before a tree is searched or changed.
isam_db* I_db_object = nullptr;
KeyBuf I_db_key;

namespace {

const char* const kMessages[] = {  // indexed by Error
    "No Isam error",                                      // kNoError
    "Invalid database handle",                            // kBadDbHandle
    "Invalid index handle",                               // kBadIndexHandle
    "Database in use; cannot perform operation",          // kDbInUse
    "No current record",                                  // kNoCurrentRecord
    "Out of memory",                                      // kOutOfMemory
    "Operation not allowed for this index",               // kNotForIndex
    "Error reading or writing file",                      // kFileIo
    "Unknown index name",                                 // kUnknownIndex
    "Error from cbt level",                               // kCbtError
    "File not found",                                     // kFileNotFound
    "Key too long for current buffer size",               // kKeyTooLong
    "Isam index file possibly corrupted",                 // kIndexCorrupt
    "Too many indexes for one database",                  // kTooManyIndexes
    "No marked record",                                   // kNoMarkedRecord
    "Cannot rename data base",                            // kCannotRename
    "Cannot construct name of file",                      // kBadFileName
    "New index name duplicates existing index name",      // kDuplicateIndex
    "Field name is not name of existing field",           // kUnknownField
    "Cannot copy database to itself",                     // kCopyToSelf
    "Block size too big for buffer pool",                 // kBlockTooBig
    "Cannot overwrite existing index file",               // kIndexFileExists
    "isaminit already called",                            // kAlreadyInit
    "field longer than specified maximum length",         // kFieldTooLong
    "field number >= field count",                        // kBadFieldNumber
    "key number >= key count",                            // kBadKeyNumber
};
// Catches a missing or extra message but not two in the wrong order, so a new error needs its text
// at the matching position.
static_assert(std::size(kMessages) == kErrorCount, "one message per isam error number");

void exit_proc() { isamexit(); }

}  // namespace

const char* isammsg(int number) {
  if (number < 0 || number >= kErrorCount) return "Unknown isam error number";
  return kMessages[number];
}

void iprterr() {
  pc::dos::write_stdout(isammsg(isam_errno));
  pc::dos::write_stdout("\n");
}

int isaminit(int buffer_count, int buffer_size) {
  // A buffer size other than 0 means cbt is already running; a second start is refused before
  // anything is registered again.
  if (cbt::cbbufsize() != 0) {
    isam_errno = kAlreadyInit;
    return -1;
  }
  isam_errno = kNoError;
  // Registered before cbinit, so isamexit can also run after a failed start; its own cbbufsize
  // test then skips cbexit.
  pc::at_exit(exit_proc);
  if (cbt::cbinit(int16_t(buffer_count), int16_t(buffer_size)) != 1) {
    isam_errno = kCbtError;
    return -1;
  }
  return 1;
}

int isamexit() {
  isam_errno = kNoError;
  igetindexnames(nullptr);
  igetdesc(nullptr, nullptr);
  int kept = 0;
  // Every database is closed even when one before it fails.
  while (I_db_objs != nullptr) {
    isam_db* db = I_db_objs;
    // The close stands before the test of kept, so it runs each time and only the first failure is
    // remembered.
    if (iclose_db(db) != 1 && kept == 0) kept = isam_errno;
    if (I_db_objs == db) break;  // cannot happen: iclose_db always unlinks
  }
  // The pool goes last because closing an index still calls cbt. With kept tested last, cbexit
  // runs even after a failed close.
  if (cbt::cbbufsize() != 0 && cbt::cbexit() != 1 && kept == 0) kept = kCbtError;
  I_db_key.buf.clear();
  I_db_key.buf.shrink_to_fit();
  I_db_key.len = 0;
  isam_errno = kept;
  return kept == 0 ? 1 : -1;
}

void isamreset() {
  igetindexnames(nullptr);
  igetdesc(nullptr, nullptr);
  I_forget_all();
  I_db_object = nullptr;
  I_db_key = KeyBuf{};
  isam_errno = kNoError;
  I_progress = nullptr;
  I_clear_cache();
}

}  // namespace isam
