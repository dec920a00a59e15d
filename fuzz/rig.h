// What every fuzz target shares: an input runs as a whole program on a fresh simulated PC whose
// drive C: holds only that input's files, so nothing one run leaves (files, module state, the
// heap budget) reaches the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/sim.h"

namespace fuzzrig {

// Inputs that hold several files keep them apart with this line; seeds are made the same way.
inline constexpr std::string_view kSeparator = "\n--8<--\n";

// The input cut at each separator, at most `count` parts (the last takes the rest).
inline std::vector<std::string_view> split(const uint8_t* data, size_t size, size_t count) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const size_t at = rest.find(kSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kSeparator.size());
  }
  parts.push_back(rest);
  parts.resize(count);
  return parts;
}

struct File {
  std::string name;  // DOS name in the root of C:
  std::string_view bytes;
};

// A fault the reader let through that no sanitizer sees: stop the run so it is reported.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline std::function<void()>& body() {
  static std::function<void()> b;
  return b;
}

// Writes the files to a fresh C:, then runs `fn` as the program. `keys` is a key script for
// readers that ask (an unusable one ends the run at once, which is fine for a fuzz run).
inline void run(const std::vector<File>& files, std::function<void()> fn, std::string_view keys = {},
                pc::sim::Config config = {}) {
  pc::sim::Session s(std::move(config));
  for (const File& f : files) {
    std::ofstream out(s.drive('C') / f.name, std::ios::binary | std::ios::trunc);
    out.write(f.bytes.data(), std::streamsize(f.bytes.size()));
  }
  if (!keys.empty()) s.keys(keys);
  body() = std::move(fn);
  s.run(
      [](int, char**) {
        body()();
        return 0;
      },
      {"FUZZ"});
  body() = nullptr;
  // A reader that asks for more keys than were scripted just ends; one that spins, waits with
  // interrupts off or runs past the time limit has hung.
  const std::string why = s.failure();
  if (!why.empty() && why.rfind("script exhausted", 0) != 0) {
    std::fprintf(stderr, "%s\n", why.c_str());
    fail("the run ended abnormally");
  }
}


}  // namespace fuzzrig
