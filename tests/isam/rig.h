// A fresh C: and fresh record-store layers for each test, with small helpers on records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cbt/cbt.h"
#include "isam/internal.h"
#include "pc/sim.h"

namespace isam_test {

struct Rig {
  pc::sim::Session session;
  Rig() {
    cbt::cbreset();
    isam::isamreset();
  }
  ~Rig() {
    isam::isamexit();
    cbt::cbreset();
    isam::isamreset();
  }
  std::filesystem::path host(const std::string& dos_name) const {
    return session.drive('C') / dos_name;
  }
  std::vector<uint8_t> bytes(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void write_bytes(const std::string& name, const std::vector<uint8_t>& b) const {
    std::ofstream out(host(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
};

inline std::string hex(const uint8_t* p, size_t n) {
  std::ostringstream o;
  static const char* d = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    if (i % 16 == 0) o << "\n" << std::hex << i << ":";
    o << ' ' << d[p[i] >> 4] << d[p[i] & 15];
  }
  return o.str();
}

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
