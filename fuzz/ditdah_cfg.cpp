// DITDAH.CFG: the input's first part is the file, its second the TIMEZONE variable read with
// it; its third is a buffer file the configuration may name (BUFFERFILE=T.BFR). The settings
// read are then written back out as "Save params" does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/ditdah_start.h"
#include "fuzz/rig.h"
#include "pc/dos.h"

namespace {

void read_config() {
  fuzzrig::start_ditdah();
  ditdah::GetCWDefinition();
  if (std::FILE* f = pc::dos::fopen("OUT.CFG", "w")) {
    ditdah::write_config(f);
    std::fclose(f);
  }
  fuzzrig::stop_ditdah();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzzrig::split(data, size, 3);
  pc::sim::Config config;
  // An environment value holds no NUL.
  config.env["TIMEZONE"] = std::string(parts[1].substr(0, parts[1].find('\0')));
  fuzzrig::run({{"DITDAH.CFG", parts[0]}, {"T.BFR", parts[2]}}, read_config, {}, config);
  return 0;
}
