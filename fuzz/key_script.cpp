// The rig's key-script language: parsed on its own, then given to a session whose program reads
// every key it releases.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/rig.h"
#include "pc/bios.h"
#include "pc/sim/script.h"

namespace {

void read_keys() {
  for (int n = 0; n < 200; ++n) pc::bios::get_key();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  std::vector<uint16_t> words;
  std::string error;
  const bool ok = pc::sim::parse_key_script(script, words, error);
  if (!ok && error.empty()) fuzzrig::fail("a refused script without a reason");
  if (ok && !script.empty()) fuzzrig::run({}, read_keys, script);
  return 0;
}
