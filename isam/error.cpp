// Errors, start and exit of the ISAM layer, and its module variables.
#include <iterator>

#include "isam/internal.h"
#include "pc/machine.h"

namespace isam {

int isam_errno = kNoError;
void (*I_progress)(int32_t) = nullptr;
const char* iphysical = "Physical Index";
const uint8_t I_pfx_index = 0x00, I_pfx_offset = 0xFE, I_pfx_size = 0xFF;

isam_db* I_db_objs = nullptr;
isam_db* I_db_object = nullptr;
KeyBuf I_db_key;

namespace {

const char* const kMessages[] = {
    "No Isam error",
    "Invalid database handle",
    "Invalid index handle",
    "Database in use; cannot perform operation",
    "No current record",
    "Out of memory",
    "Operation not allowed for this index",
    "Error reading or writing file",
    "Unknown index name",
    "Error from cbt level",
    "File not found",
    "Key too long for current buffer size",
    "Isam index file possibly corrupted",
    "Too many indexes for one database",
    "No marked record",
    "Cannot rename data base",
    "Cannot construct name of file",
    "New index name duplicates existing index name",
    "Field name is not name of existing field",
    "Cannot copy database to itself",
    "Block size too big for buffer pool",
    "Cannot overwrite existing index file",
    "isaminit already called",
    "field longer than specified maximum length",
    "field number >= field count",
    "key number >= key count",
};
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
  if (cbt::cbbufsize() != 0) {
    isam_errno = kAlreadyInit;
    return -1;
  }
  isam_errno = kNoError;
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
    if (iclose_db(db) != 1 && kept == 0) kept = isam_errno;
    if (I_db_objs == db) break;  // cannot happen: iclose_db always unlinks
  }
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
