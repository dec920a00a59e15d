// CWKEYS.MAP: loaded as "Load kbd map" does, then saved again.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ditdah/kbdmap.h"
#include "fuzz/ditdah_start.h"
#include "fuzz/rig.h"
#include "pc/dos.h"

namespace {

// OUT.MAP is written even when CWKEYS.MAP cannot be opened, and then reflects the state
// start_ditdah left. stop_ditdah comes last because it frees the terminal buffers that
// start_ditdah initialised.
void read_map() {
  fuzzrig::start_ditdah();
  if (std::FILE* f = pc::dos::fopen("CWKEYS.MAP", "r")) {
    ditdah::read_kbd_map(f);
    std::fclose(f);
  }
  if (std::FILE* f = pc::dos::fopen("OUT.MAP", "w")) {
    ditdah::write_kbd_map(f);
    std::fclose(f);
  }
  fuzzrig::stop_ditdah();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzrig::run({{"CWKEYS.MAP", {reinterpret_cast<const char*>(data), size}}}, read_map);
  return 0;
}
