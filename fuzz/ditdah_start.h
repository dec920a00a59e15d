// The Morse terminal's state as it starts, for the targets that feed its readers.
#pragma once

#include "ditdah/cw_io.h"
#include "ditdah/cw_tables.h"
#include "ditdah/cwasm.h"
#include "ditdah/cwconfig.h"
#include "ditdah/cwemul.h"
#include "ditdah/ditdah.h"
#include "terminal/common.h"
#include "terminal/common_flags.h"
#include "terminal/echo_ring.h"
#include "terminal/status_clock.h"
#include "terminal/xmtbuf.h"
#include "window/window.h"

namespace fuzzrig {

inline void start_ditdah() {
  using namespace ditdah;
  win::reset();
  cw_io_reset();
  cwasm_reset();
  cw_tables_reset();
  term::echo_ring_reset(100);
  term::status_clock_reset();
  term::exitflag = 0;
  term::common_start(terminal_profile());
  cwconfig_reset();
  cwemul_reset();
  term::InitBuffers();
}

inline void stop_ditdah() { term::FreeBuffers(); }

}  // namespace fuzzrig
