// A file's bytes on a rig drive, read and written from the host side, and a hex dump of them
// for failure messages: what the format tests of every layer compare.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/sim.h"

namespace pctest {

inline std::vector<uint8_t> file_bytes(const pc::sim::Session& s, const std::string& dos_name) {
  std::ifstream f(s.drive('C') / dos_name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void write_file_bytes(const pc::sim::Session& s, const std::string& dos_name,
                             const std::vector<uint8_t>& b) {
  std::ofstream f(s.drive('C') / dos_name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A host file's bytes as text (empty when it cannot be read), and a file written with them.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sixteen bytes a row, each row led by its offset; `base` is the offset of p[0].
inline std::string hex_dump(const uint8_t* p, size_t n, size_t base = 0) {
  std::string out;
  char buf[32];
  for (size_t i = 0; i < n; ++i) {
    if (i % 16 == 0) {
      std::snprintf(buf, sizeof buf, "\n%04zx:", base + i);
      out += buf;
    }
    std::snprintf(buf, sizeof buf, " %02x", p[i]);
    out += buf;
  }
  return out;
}

}  // namespace pctest
