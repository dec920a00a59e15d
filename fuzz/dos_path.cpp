// DOS names as programs take them from users and files: the input is a name (and, after the
// separator, a wildcard pattern), resolved on a fresh C: that holds one directory and one file.
// A name must never resolve to a host path outside its drive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/rig.h"
#include "pc/dos.h"

namespace {

std::string g_name;
std::string g_pattern;
std::string g_root;

bool inside_drive(const std::string& host) {
  if (host == "/dev/null") return true;
  const std::string norm = std::filesystem::path(host).lexically_normal().string();
  return norm == g_root || norm.rfind(g_root + "/", 0) == 0;
}

void resolve_names() {
  namespace dos = pc::dos;
  std::string out;
  dos::full_name(g_name, out);
  dos::valid_name(g_name);
  dos::device_of(g_name);
  dos::wild_match(g_pattern, g_name);
  for (bool create : {false, true})
    if (auto host = dos::to_host(g_name, create); host && !inside_drive(*host))
      fuzzrig::fail("a DOS name resolved outside its drive");
  uint8_t attr = 0;
  dos::get_attr(g_name, attr);
  if (dos::chdir(g_name) == 0) {
    std::string cwd;
    dos::getcwd(0, cwd);
    if (auto host = dos::to_host("."); host && !inside_drive(*host))
      fuzzrig::fail("the current directory left its drive");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzzrig::split(data, size, 2);
  g_name.assign(parts[0].substr(0, 300));
  g_pattern.assign(parts[1].substr(0, 40));
  fuzzrig::run({{"LOG.DB", "x"}}, [] {
    g_root = std::filesystem::path(pc::sim::current()->drive('C')).lexically_normal().string();
    while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
    pc::dos::mkdir("SUB");
    resolve_names();
  });
  return 0;
}
