// A fresh C: and a fresh B-tree layer for each test, and small helpers on the files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cbt/cbt.h"
#include "pc/sim.h"
#include "tests/pc/file_bytes.h"

namespace cbt_test {

// The session is a member, so it exists before cbreset() runs and is destroyed only after the
// destructor body: cbexit() and the second cbreset() still run with the simulated PC in place.
struct Rig {
  pc::sim::Session session;
  Rig() { cbt::cbreset(); }
  ~Rig() {
    cbt::cbexit();
    cbt::cbreset();
  }
  std::filesystem::path host(const std::string& dos_name) const {
    return session.drive('C') / dos_name;
  }
  std::vector<uint8_t> bytes(const std::string& name) const {
    return pctest::file_bytes(session, name);
  }
  void write_bytes(const std::string& name, const std::vector<uint8_t>& b) const {
    pctest::write_file_bytes(session, name, b);
  }
};

inline std::string hex(const uint8_t* p, size_t n) { return pctest::hex_dump(p, n); }

// The key goes in as pointer and length, so a zero byte inside it counts as data; the length must
// fit 16 bits.
inline int ins(cbt::btree_handle* t, const std::string& k, int32_t item, int16_t dup = 1) {
  return cbt::cbinsert(t, k.data(), int16_t(k.size()), item, dup);
}
inline int del(cbt::btree_handle* t, const std::string& k, int32_t item) {
  return cbt::cbdelete(t, k.data(), int16_t(k.size()), item);
}
// The buffer is one byte longer than the key, and that last byte is cut off again: a 3-byte key is
// read through 4 bytes.
inline std::string curkey(cbt::btree_handle* t) {
  int16_t len = 0;
  if (cbt::cbkeylen(t, &len) != 1) return "<none>";
  std::string s(size_t(len) + 1, '\0');
  cbt::cbkey(t, s.data(), int16_t(len + 1));
  s.resize(size_t(len));
  return s;
}

}  // namespace cbt_test
