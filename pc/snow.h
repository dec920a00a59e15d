// Video-memory access for adapters that show "snow" when the CPU touches their memory while
// the beam draws: the EGA question, the CGA retrace wait, and word copies that pay the wait.
// The toolkit's screen units and any later text library share these, so each adapter quirk is
// handled in one place.
//
// Cells are indexes into page 0 of the current mode's buffer (row * 80 + column, 0-based);
// indexes past the 2000 cells of the 80 x 25 screen are ignored (reads give a blank).
#pragma once

#include <cstdint>

namespace pc::snow {

// INT 10h AX = 1200h, BL = 10h with CX = FFFFh: an EGA-class BIOS changes CX.
bool has_ega();
// Only a colour adapter without an EGA BIOS needs the wait.
bool needed(uint16_t segment);
// Port 3DAh: at once during a vertical retrace (bit 3); otherwise waits out a horizontal retrace
// already under way (bit 0) and then for the next one to start.
void wait_retrace();

// One word each. `wait` pays the retrace wait before the access; `mask` keeps interrupts off
// from the status test to the access (the wait and the access must not be split by a handler).
uint16_t get(unsigned cell, bool wait, bool mask);
void put(unsigned cell, uint16_t value, bool wait, bool mask);
// Count words; without `wait` a plain block copy. copy_in fetches each source word before it
// waits, so only the store falls into the retrace.
void copy_out(unsigned cell, uint16_t* dst, unsigned n, bool wait, bool mask);
void copy_in(unsigned cell, const uint16_t* src, unsigned n, bool wait, bool mask);

constexpr unsigned kCells = 80 * 25;

}  // namespace pc::snow
