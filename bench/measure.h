// What every benchmark needs: the wall time of a piece of work, and a cheap random generator so
// that making the test data costs little next to storing it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace bench {

inline double seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Rng {
  uint64_t x;
  explicit Rng(uint64_t seed) : x(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t operator()() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return uint32_t(x >> 11);
  }
};

}  // namespace bench
