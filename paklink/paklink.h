// PAKLINK, the keyboard terminal for a multimode TNC on a serial port: the start-up, the polling
// main loop (one received byte and one key a pass), the keys, the menu bar and its deferred
// actions, and the exit. Built around COMMON (terminal/) and the window library.
#pragma once

#include "window/popmenu.h"

namespace paklink {

// The program: no arguments; ends with exit status 1 after "Exit to DOS", and with 1 when the
// serial device cannot be opened.
int run(int argc, char** argv);

extern int lasthsel;           // the menu-bar title F10 reopens
extern const win::MENU mn[];   // the menu bar

bool CheckComm();  // true when a received byte was shown
bool CheckKbd();   // true when a key was taken
void DoScancode(int key);
void ExecDone();
int Setexitflag();
int ExecQUIT();
int ClearXmtBuffer();
int DispStatus();

// The message shown when the port's device cannot be opened, three lines: the port and why it
// failed, the variable that names its device with its value, what to do.
const char* missing_device_text();

}  // namespace paklink
