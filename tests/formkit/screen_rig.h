// Runs a test body as a whole toolkit program with the screen units started, and reads the
// screen it left.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "formkit/Toolkit.h"
#include "pc/sim.h"

namespace fks {

inline std::function<int()>& Body() {
  static std::function<int()> body;
  return body;
}

inline int Program(int, char**) {
  formkit::StartToolkit();
  return Body()();
}

inline int Run(pc::sim::Session& s, std::function<int()> body) {
  Body() = std::move(body);
  return s.run(Program, {"TEST"});
}

// The 80 x 25 screen's row without trailing blanks.
inline std::string Row(const pc::sim::Session& s, int row) {
  std::string r = s.row(row);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

}  // namespace fks
