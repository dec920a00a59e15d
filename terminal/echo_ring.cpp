/*
 * Stores the echoed characters with a typed and a sent position, all cleared by echo_ring_reset.
 */
#include "terminal/echo_ring.h"

namespace term {

int xbuff_rows = kMaxEchoRows;
std::atomic<char> xbuff[kMaxEchoRows][kEchoCols];
std::atomic<int16_t> xinrow{0}, xincol{0};
std::atomic<int16_t> xoutrow{0}, xoutcol{0};

void echo_ring_reset(int rows) {
  // A count outside 1 to 100 falls back to 100, the rows the array has.
  xbuff_rows = (rows > 0 && rows <= kMaxEchoRows) ? rows : kMaxEchoRows;
  for (auto& row : xbuff) {
    for (auto& cell : row) cell.store(0, std::memory_order_relaxed);
  }
  xinrow = 0;
  xincol = 0;
  xoutrow = 0;
  xoutcol = 0;
}

}  // namespace term
