// A fresh C: and fresh record-store layers for each test, with small helpers on records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cbt/cbt.h"
#include "tests/cbt/rig.h"
#include "isam/internal.h"
#include "pc/sim.h"

namespace isam_test {

// The B-tree rig's fresh C: and file helpers, with the ISAM layer reset around each test too.
struct Rig : cbt_test::Rig {
  Rig() { isam::isamreset(); }
  ~Rig() {
    isam::isamexit();
    isam::isamreset();
  }
};

using cbt_test::hex;

// A record of string fields, kept alive with its pointer array.
struct Rec {
  std::vector<std::string> f;
  std::vector<const char*> p;
  explicit Rec(std::vector<std::string> fields) : f(std::move(fields)) {
    for (auto& s : f) p.push_back(s.c_str());
    p.push_back(nullptr);
  }
  const char* const* get() const { return p.data(); }
};

// The current record of an index as strings (every field a string), or "" and the result.
inline std::vector<std::string> read(isam::isam_db* db, isam::isam_index* ix, int* result = nullptr) {
  char buf[2048];
  std::vector<char*> ptrs(40, nullptr);
  int r = isam::igetrec(db, ix, ptrs.data(), buf, sizeof buf);
  if (result) *result = r;
  std::vector<std::string> out;
  if (r != 1) return out;
  for (size_t i = 0; ptrs[i] != nullptr; ++i) out.push_back(ptrs[i]);
  return out;
}

// Every record through an index in order, first field of each.
inline std::vector<std::string> walk(isam::isam_db* db, isam::isam_index* ix, size_t field = 0,
                                     bool backward = false) {
  std::vector<std::string> out;
  int r = backward ? isam::ifindtail(db, ix) : isam::ifindhead(db, ix);
  while (r == 1) {
    auto rec = read(db, ix);
    out.push_back(field < rec.size() ? rec[field] : "<cut>");
    r = backward ? isam::ifindprev(db, ix) : isam::ifindnext(db, ix);
  }
  return out;
}

}  // namespace isam_test
