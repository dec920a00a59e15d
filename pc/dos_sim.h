// Inside pc/: what the rig's DOS side keeps for each Session (pc/sim/session_dos.cpp), read by
// the DOS modules while that session runs a program.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/backend.h"
#include "pc/sim.h"

namespace pc::dos::detail {

struct SimDos {
  std::map<std::string, std::string> env;                    // set_env, applied at each run
  std::vector<std::pair<std::string, uint8_t>> critical;      // DOS prefix (upper case), code
  std::optional<uint64_t> disk_left;                          // limit_disk: bytes still free
  uint64_t fail_in = 0;                                       // fail_write: writes to the failed one
  size_t fail_put = 0;                                        // fail_write: what it gets
  std::function<int(const pc::sim::SpawnRecord&)> on_spawn;
  // What the last run did.
  std::vector<pc::sim::SpawnRecord> spawns;
  std::string printed;
  std::optional<uint8_t> printer_status;                      // scripted BIOS status
};

// The state of the running session (nullptr when no session runs a program).
SimDos* sim_dos();
// The state a Session keeps in its Impl (made on the first DOS setting of the session).
SimDos& attached_state(pc::sim::Session::Impl* impl);
// A run starts on the rig: what the last run did (spawns, printed bytes) is cleared.
void sim_run_started();

// The rig's other programs and printer, for its backend: the test's callback plays each child
// (none: the program is not there), and printed bytes are recorded under the scripted status.
int sim_spawn_wait(std::string_view program, const std::vector<std::string>& argv, int* error);
int sim_exec_replace(std::string_view program, const std::vector<std::string>& argv);
pc::detail::PrinterSink& sim_printer();

}  // namespace pc::dos::detail
