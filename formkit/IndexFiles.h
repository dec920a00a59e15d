// IndexFiles: index files (.IND) for the tables of DbfTable, and building them (Index_On).
// The file layout is set out at the top of IndexFiles.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formkit/ToolCore.h"

namespace formkit {

// ---- Layout codecs ---------------------------------------------------------------------------
struct IndexHeader {
  char signature[2] = {'1', 'V'};
  int32_t first = 0;      // record number of the first key in index order; 0 when empty
  int32_t last = 0;       // record number of the last key
  uint8_t keyLength = 0;  // L, 1..100
  uint8_t bofFlag = 0;    // the live position flags while the index is open
  uint8_t eofFlag = 0;
  int32_t keyCount = 0;   // equals the table's record count
};
struct IndexNode {
  int32_t recno = 0;  // 0 only in the root of an empty index
  int32_t own = 0;    // this node's number; -1 for the end position
  int32_t right = 0;  // keys >= this key
  int32_t left = 0;   // keys < this key
  int32_t parent = 0;
  std::string key;    // L characters
};
constexpr size_t kIndexHeaderSize = 21;
void EncodeIndexHeader(const IndexHeader& h, uint8_t* out);  // 21 bytes
void DecodeIndexHeader(const uint8_t* in, IndexHeader& h);
void EncodeIndexNode(const IndexNode& n, uint8_t keyLength, uint8_t* out);  // L + 21 bytes
void DecodeIndexNode(const uint8_t* in, uint8_t keyLength, IndexNode& n);

// ---- Interface -------------------------------------------------------------------------------
inline bool FindFound = false;

void SET_INDEX_TO(KeyMakerFunc keyMaker, std::string_view spec, uint8_t order);
void Index_On(KeyMakerFunc keyMaker, std::string_view spec);
bool FIND(std::string_view key);
int32_t FindFirstRec();
int32_t FindLastRec();
int32_t FindNextRec();
int32_t FindPriorRec();
void ResetIndexError();

// IndexHooks (slot order).
bool MasterIndexOpen();
void SyncIndex();
bool IndexEof();
bool IndexBof();
void AddKeys();
std::string IndexFileName(uint8_t order);
void SaveKeys();
void UpdateKeys();
KeyMakerFunc OrderKeyMaker(uint8_t order);
void SetIndexBof();
void CloseIndexes();

void CloseIndex(uint8_t area, uint8_t order);
void CloseAreaIndexes();

void InitIndexUnit();
void IndexExitProc();

// The sort work file of Index_On, in the current directory.
inline constexpr const char* kSortWorkFile = "843~~567.$$$";

}  // namespace formkit
