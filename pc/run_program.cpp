// A whole program on the machine chosen by PC_BACKEND (live by default).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/backend.h"
#include "pc/core.h"
#include "pc/machine.h"
#include "pc/sim/session_impl.h"

namespace pc {

int run_program(ProgramMain main, int argc, char** argv) {
  // Settings are checked before anything starts: a wrong one is said once and ends the run,
  // rather than being taken as something the user did not mean.
  const char* which = std::getenv("PC_BACKEND");
  const bool sim = which && std::strcmp(which, "sim") == 0;
  if (which && *which && !sim && std::strcmp(which, "live") != 0) {
    std::fprintf(stderr, "%s: PC_BACKEND=%s is not a backend: give live (the default) or sim\n",
                 program_invocation_short_name, which);
    return kExitBadBackend;
  }
  size_t heap = 0;
  std::string error;
  if (!detail::heap_from_environment(heap, error)) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, error.c_str());
    return kExitBadHeap;
  }
  if (sim) return sim::run_from_environment(main, argc, argv, heap);

  detail::Backend* live = detail::make_live_backend();
  if (!live) return 1;
  detail::Setup setup;
  setup.heap = heap;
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
