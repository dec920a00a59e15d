// Stages of a whole-program run on the rig: each runs when the program idles and returns true
// once it has done its part (usually typed keys); until then the clock moves on 10 ms. The last
// stage should end the program.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "pc/sim.h"

namespace pctest {

inline void stages(pc::sim::Session& s, std::vector<std::function<bool(pc::sim::Session&)>> list) {
  auto shared = std::make_shared<std::vector<std::function<bool(pc::sim::Session&)>>>(std::move(list));
  auto at = std::make_shared<size_t>(0);
  s.on_idle([shared, at](pc::sim::Session& ss) {
    if (*at >= shared->size()) return false;
    if ((*shared)[*at](ss)) {
      ++*at;
    } else {
      ss.advance_ms(10);
    }
    return true;
  });
}

}  // namespace pctest
