// The controlling terminal of a live program: its descriptors, the modes it had when the
// program started, and the way back to them on every exit path.
#pragma once

#include <string>

namespace pc::detail::live {

class Display;

// Finds the terminal: standard input and output when both are one, else /dev/tty. False
// with `error` set when the program has none.
bool tty_open(std::string& error);
int tty_in_fd();
int tty_out_fd();
// The terminal in the mode DOS programs expect: no line editing, no echo, and Ctrl-C, Ctrl-S,
// Ctrl-Q, Ctrl-Z, CR delivered as keys. Call after curses has started (curses sets its own).
void tty_raw();
// Back to the modes recorded at open (async-signal-safe).
void tty_restore();
// Closes what tty_open opened.
void tty_close();

// ---- Signals (pc/live/signals.cpp) ----
// SIGTERM, SIGHUP, SIGINT, SIGQUIT and the fatal signals tear the devices down, restore the
// terminal (leaving `display`'s last rows on the normal screen) and end the process with the
// signal; SIGTSTP gives the terminal back and stops; SIGWINCH and SIGCONT are noted for the
// next frame; SIGXFSZ is ignored, so a write past the file-size limit is a short count. Install
// before curses starts, so curses keeps its hands off these signals.
void install_signal_handlers(const Display* display);
void remove_signal_handlers();
bool take_window_changed();  // SIGWINCH arrived since the last call
bool take_continued();       // SIGCONT arrived since the last call (the shell may have reset modes)
// The restore the signal path does, also used by a std::exit that bypasses the teardown.
void emergency_restore();
// With orderly ends on, SIGTERM and SIGHUP idle the devices at once and leave the rest of the
// end to the program's thread, which sees take_end_request() at its next poll and ends the
// program the normal way (exit procedures included: tables get their record counts). A
// program that does not get there within a grace time ends as before.
void set_orderly_end(bool on);
int take_end_request();  // the signal asking for the end, once, or 0
// The end `sig` would ask for, asked for by the program itself (its terminal went away while
// SIGHUP is held off).
void request_end(int sig);
// After an orderly end: the signal's own default action, so the parent sees how it ended.
void finish_orderly_end(int sig);

}  // namespace pc::detail::live
