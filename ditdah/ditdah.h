// DITDAH, the Morse keyboard terminal: the start-up, the polling main loop with its keys and
// menu bar, and the end. The Morse engine keys typed text, files and buffers on the port's key
// line from the timer interrupt and decodes the receive line; COMMON gives the screen, files,
// buffers and children.
#pragma once

#include "terminal/profile.h"
#include "window/popmenu.h"

namespace ditdah {

// execflag codes of the deferred menu actions.
constexpr int kExecCapture = 1, kExecTransmitFile = 2, kExecReceive = 3, kExecBuffer = 4;

extern const win::MENU mn[];
extern int lasthsel;  // the menu title last used; F10 opens the bar there

int run(int argc, char** argv);

// COMMON's Morse profile with this terminal's own routines and menu bar.
term::Profile terminal_profile();

int CheckCWInput();
bool CheckKbd();
void DoScancode(int key);
void ExecDone();
int Setexitflag();
void QUIT();
int ExecQUIT();

}  // namespace ditdah
