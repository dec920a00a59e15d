// PAKLINK.CFG: the file read as the terminal reads it at start-up, then written back as "Save
// configuration" writes it. What was written must read back to the same settings: the saved
// file, read and saved again, comes out byte for byte the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/rig.h"
#include "paklink/config.h"
#include "pc/dos.h"
#include "terminal/common.h"
#include "window/window.h"

namespace {

std::string g_first, g_second;

std::string read_back(const char* name) {
  std::string bytes;
  if (std::FILE* f = pc::dos::fopen(name, "rb")) {
    for (int c = std::getc(f); c != EOF; c = std::getc(f)) bytes += char(c);
    std::fclose(f);
  }
  return bytes;
}

void start() {
  win::reset();
  paklink::config_reset();
  term::common_start(term::tnc_profile());
}

void read_config() {
  start();
  paklink::LoadTNCconfig();
  paklink::SaveTNCconfig();
  g_first = read_back("PAKLINK.CFG");
  start();
  paklink::LoadTNCconfig();
  paklink::SaveTNCconfig();
  g_second = read_back("PAKLINK.CFG");
  if (g_first != g_second) fuzzrig::fail("a saved PAKLINK.CFG reads back different");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzzrig::split(data, size, 1);
  fuzzrig::run({{"PAKLINK.CFG", parts[0]}}, read_config);
  return 0;
}
