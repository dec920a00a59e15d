// The echo ring of the transmit area: the last rows shown there, 80 characters and a NUL
// each. The Morse terminal's timer handler reads the cells and advances the sent position
// while the main program writes the typed position and the cells, so all of them are atomic.
#pragma once

#include <atomic>
#include <cstdint>

namespace term {

constexpr int kMaxEchoRows = 100;  // the Morse terminal's ring; the TNC terminal uses 20
constexpr int kEchoCols = 81;

extern int xbuff_rows;  // rows in use, set by the terminal's profile at start
extern std::atomic<char> xbuff[kMaxEchoRows][kEchoCols];
extern std::atomic<int16_t> xinrow, xincol;    // where the next echoed character is stored
extern std::atomic<int16_t> xoutrow, xoutcol;  // the sent position

void echo_ring_reset(int rows);  // empties every row, all positions 0

}  // namespace term
