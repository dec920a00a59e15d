// Flags shared by the terminal's screen module, its menu actions and each terminal's main loop.
// Menu actions only set them; the main loop acts on them once the menu bar has closed, because
// those actions need the whole screen.
#pragma once

#include <cstdio>

namespace term {
extern int active;    // the main loop runs while non-zero
extern int exitflag;  // exit requested: the main loop asks "Exit to DOS"
extern int execflag;  // deferred menu action, run by the terminal's ExecDone (codes are the terminal's)
extern int modeflag;  // requested TNC mode (TNC terminal only)
extern int colorsflag;  // recolour the screen (update_colors)
extern int clrrcvflag;  // clear the receive area
extern int clrxmtflag;  // clear the transmit area

// The capture file (appended) and the receive file (rewritten), open while their flag is 1.
extern int CaptureFlag;
extern std::FILE* CaptureFile;
extern int ReceiveFlag;
extern std::FILE* RcvFile;

extern int RCV_in;  // the last received character, kept by the terminals
extern int kbd_in;  // the last key

extern int errcode;  // result of the last program start: its exit status, or -1 when not started

// All of the above back to their start values (files are forgotten, not closed).
void flags_reset();
}  // namespace term
