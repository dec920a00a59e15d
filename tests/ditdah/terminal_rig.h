// DITDAH on the rig: pieces of the terminal run with COMMON started as DITDAH starts it, and
// the whole program run with its command line.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ditdah/cwconfig.h"
#include "ditdah/cwemul.h"
#include "ditdah/ditdah.h"
#include "tests/ditdah/engine_rig.h"
#include "terminal/common.h"
#include "tests/pc/file_bytes.h"

namespace ditdah::rig {

// Runs `body` with the engine reset, COMMON started on the Morse profile with DITDAH's own
// routines and the ten buffers allocated; with `screen` the screen is built too.
inline int run_terminal(pc::sim::Session& s, std::function<void()> body, bool screen = false) {
  return run_on(s, [&] {
    term::common_start(terminal_profile());
    cwconfig_reset();
    cwemul_reset();
    term::InitBuffers();
    if (screen) {
      term::InitScrollBuffer();
      term::InitScreen();
    }
    body();
    term::FreeScrollBuffers();
    term::FreeBuffers();
  });
}

inline int run_ditdah(pc::sim::Session& s, std::vector<std::string> args = {"DITDAH"}) {
  return s.run(ditdah::run, std::move(args));
}

using pctest::read_file;
using pctest::write_file;

}  // namespace ditdah::rig
