// Runs a test body inside the editor on the rig: the units start as the editor starts them,
// then the body runs with the program's machine, and the run ends when it returns.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pc/sim.h"
#include "quill/quill.h"

namespace quill::test {

inline std::function<void()>& Body() {
  static std::function<void()> body;
  return body;
}

inline int RunBody(int argc, char** argv) {
  StartEditor(argc, argv);
  Body()();
  return 0;
}

// Starts the editor's units and runs `body` on session `s`; returns the exit code.
inline int InEditor(pc::sim::Session& s, std::function<void()> body,
                    std::vector<std::string> args = {"QUILL"}) {
  Body() = std::move(body);
  int code = s.run(RunBody, std::move(args));
  Body() = nullptr;
  return code;
}

}  // namespace quill::test
