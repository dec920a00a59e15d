// A terminal skeleton over COMMON: the main loop, keys and menus a terminal builds around the
// shared services, with a fake line in place of a TNC or a Morse keyer. It runs on the rig in
// the tests and, as the program term_skeleton, in a real terminal.
//
// The fake line accepts what XmtChar offers and gives it back as received text, so what is
// typed or sent shows in both areas. The TNC profile's line takes every byte at once; the Morse
// profile's queues 32 characters and sends one every 60 ms, moving the sent position as the
// keyer does.
#pragma once

#include <string>

namespace skeleton {

extern std::string sent;     // every character the fake line has sent
extern int clears;           // ClearXmtBuffer calls
extern int status_draws;     // DispStatus calls
extern int refusals;         // XmtChar calls that were refused
// Nothing queued on the fake line and nothing waiting to be shown.
bool line_quiet();

// The programs: "term_skeleton" runs the TNC profile, "term_skeleton morse [file]" the Morse one.
int run(int argc, char** argv);
int run_tnc(int argc, char** argv);
int run_morse(int argc, char** argv);

}  // namespace skeleton
