// Flags shared by the terminal's screen module, its menu actions and each terminal's main loop.
#pragma once

namespace term {
extern int active;    // the main loop runs while non-zero
extern int exitflag;  // exit requested: the main loop asks "Exit to DOS"
}  // namespace term
