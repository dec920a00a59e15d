// Inside window/ only: the pieces the library's modules share with each other.
#pragma once

namespace win::detail {

// Start state of the modules that keep state between calls (called by win::reset).
void reset_popmenu();
void reset_msfiles();

// The one-row search box of the pick list and the viewer: asks "Enter Search String " and
// reads up to 30 characters into `text` (31 bytes).
void ask_search(char* text);

// The top window's inner size after a caller's requested size, so that the lists never draw
// outside the window actually opened.
int open_width(int wanted);
int open_height(int wanted);

}  // namespace win::detail
