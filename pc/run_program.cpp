// A whole program on the machine chosen by PC_BACKEND (live by default).
#include <cstdlib>
#include <cstring>

#include "pc/backend.h"
#include "pc/core.h"
#include "pc/machine.h"
#include "pc/sim/session_impl.h"

namespace pc {

int run_program(ProgramMain main, int argc, char** argv) {
  const char* which = std::getenv("PC_BACKEND");
  if (which && std::strcmp(which, "sim") == 0) return sim::run_from_environment(main, argc, argv);

  detail::Backend* live = detail::make_live_backend();
  if (!live) return 1;
  detail::Setup setup;
  setup.heap = detail::heap_from_environment();
  detail::set_backend(live);
  detail::machine_start(setup);
  int code = 0;
  try {
    code = main(argc, argv);
  } catch (const detail::RunEnd& e) {
    code = e.code;
  }
  code = detail::finish_run(code);
  live->teardown(code);
  detail::set_backend(nullptr);
  delete live;
  return code & 0xFF;
}

}  // namespace pc
