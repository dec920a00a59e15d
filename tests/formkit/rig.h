// Runs a test body as a whole toolkit program on the simulated PC, and reads what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "formkit/DbfTable.h"
#include "formkit/IndexFiles.h"
#include "formkit/ToolCore.h"
#include "pc/sim.h"
#include "tests/pc/file_bytes.h"

namespace fkt {

// Holds the body for Program, which is passed on as a plain function and can't carry captures.
// There is one slot per process, so runs must not overlap or nest.
inline std::function<int()>& Body() {
  static std::function<int()> body;
  return body;
}

inline int Program(int, char**) {
  formkit::StartToolkitUnits();
  return Body()();
}

// Runs `body` after the toolkit's units have started; returns the exit code.
inline int Run(pc::sim::Session& s, std::function<int()> body) {
  Body() = std::move(body);
  return s.run(Program, {"TEST"});
}

// Sets just the date the simulated clock starts from; other settings keep their defaults.
inline pc::sim::Config Dated(int year, int month = 8, int day = 25) {
  pc::sim::Config c;
  c.start.year = year;
  c.start.month = month;
  c.start.day = day;
  return c;
}

inline std::vector<uint8_t> Bytes(const pc::sim::Session& s, const std::string& name) {
  return pctest::file_bytes(s, name);
}

inline void WriteBytes(const pc::sim::Session& s, const std::string& name,
                       const std::vector<uint8_t>& b) {
  pctest::write_file_bytes(s, name, b);
}

inline std::string Hex(const std::vector<uint8_t>& b, size_t from = 0, size_t n = 4096) {
  // Also keeps the unsigned b.size() - from below from wrapping round.
  if (from >= b.size()) return "";
  return pctest::hex_dump(b.data() + from, std::min(n, b.size() - from), from);
}

inline formkit::FieldInfo F(const char* name, char type, uint8_t len, uint8_t dec = 0) {
  formkit::FieldInfo f;
  f.name.assign(name);
  f.type = type;
  f.length = len;
  f.decimals = dec;
  return f;
}

// Reads a length-prefixed string: the bytes 2, 'A', 'B' give "AB". The untyped pointer lets it
// take a string member of any capacity.
inline std::string Str(const void* member) {
  auto p = static_cast<const uint8_t*>(member);
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// The capacity isn't known here, so the caller must keep v within the member's capacity, at most
// 255. Bytes behind the new text keep their old values.
inline void SetStr(void* member, const std::string& v) {
  auto p = static_cast<uint8_t*>(member);
  p[0] = uint8_t(v.size());
  std::memcpy(p + 1, v.data(), v.size());
}

}  // namespace fkt
