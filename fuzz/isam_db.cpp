// The record store's database files: LOG.DB and LOG.IDX from the input (cut at the separator),
// opened, checked, every index walked both ways with each record read, and searched for the
// value in the input's third part.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cbt/cbt.h"
#include "fuzz/rig.h"
#include "isam/internal.h"
#include "isam/isam.h"

namespace {

// Bounded: a broken chain may not end, and a walk that went on for ever would be its own fault.
constexpr int kMaxSteps = 400;
std::vector<char> g_value;

void walk(isam::isam_db* db, isam::isam_index* ix, bool backward) {
  char buf[2048];
  std::vector<char*> ptrs(300, nullptr);
  int r = backward ? isam::ifindtail(db, ix) : isam::ifindhead(db, ix);
  for (int step = 0; r == 1 && step < kMaxSteps; ++step) {
    int len = 0;
    isam::igetreclen(db, ix, &len);
    isam::igetrec(db, ix, ptrs.data(), buf, sizeof buf);
    r = backward ? isam::ifindprev(db, ix) : isam::ifindnext(db, ix);
  }
}

void read_database() {
  isam::isamreset();
  cbt::cbreset();
  if (isam::isaminit(8, 2048) != 1) return;
  if (isam::isam_db* db = isam::iopen_db("LOG")) {
    (void)isam::check_db(db);
    isam::igetfldnames(db);
    std::vector<std::string> names;
    if (char** list = isam::igetindexnames(db))
      for (char** p = list; *p != nullptr; ++p) names.emplace_back(*p);
    for (const std::string& name : names) {
      isam::isam_index* ix = isam::ihandle(db, name.c_str());
      if (ix == nullptr) continue;
      const int n = isam::igetdesc_count(db, ix);
      for (int k = 0; k < n && k < 64; ++k) {
        isam::igetdesc_fldnbr(db, ix, k);
        isam::igetdesc_fldstart(db, ix, k);
        isam::igetdesc_fldlen(db, ix, k);
      }
      walk(db, ix, false);
      walk(db, ix, true);
      // A search with the input's third part as every key field's value (zero-padded, so a
      // number field reads its width from it).
      std::vector<const char*> values(size_t(n > 0 && n < 64 ? n : 0), g_value.data());
      values.push_back(nullptr);
      isam::ifindkey(db, ix, values.data());
      isam::imarkrec(db, ix);
      isam::ifindnext(db, ix);
      isam::ifindmark(db, ix);
    }
    isam::iclose_db(db);
  }
  isam::isamexit();
  isam::isamreset();
  cbt::cbreset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzzrig::split(data, size, 3);
  g_value.assign(256, '\0');
  parts[2] = parts[2].substr(0, 255);
  std::copy(parts[2].begin(), parts[2].end(), g_value.begin());
  fuzzrig::run({{"LOG.DB", parts[0]}, {"LOG.IDX", parts[1]}}, read_database);
  return 0;
}
