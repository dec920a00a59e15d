// Runs pieces of the Morse engine as a program on the rig, with its state as DITDAH starts it.
#pragma once

#include <functional>
#include <utility>

#include "ditdah/cw_io.h"
#include "ditdah/cw_tables.h"
#include "ditdah/cwasm.h"
#include "pc/sim.h"
#include "terminal/common_flags.h"
#include "terminal/echo_ring.h"
#include "terminal/status_clock.h"
#include "window/window.h"

namespace ditdah::rig {

inline std::function<void()>& body_slot() {
  static std::function<void()> body;
  return body;
}

inline int engine_program(int, char**) {
  win::reset();
  cw_io_reset();
  cwasm_reset();
  cw_tables_reset();
  term::echo_ring_reset(100);
  term::status_clock_reset();
  term::exitflag = 0;
  if (body_slot()) body_slot()();
  return 0;
}

// Runs `body` as the program of session `s`; returns the exit code.
inline int run_on(pc::sim::Session& s, std::function<void()> body) {
  body_slot() = std::move(body);
  int code = s.run(engine_program, {"DITDAH"});
  body_slot() = nullptr;
  return code;
}

}  // namespace ditdah::rig
