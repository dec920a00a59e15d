// The edit loop: the first window, the command line turned into keystrokes, key handling,
// command dispatch, the idle screen work, and opening and closing windows.
#pragma once

#include <cstdint>

namespace quill {

extern uint8_t ArgsLeft;

void OpenFirstWindow();
void StuffCommandLine(int argc, char** argv);
// True while names of the command line are still to be opened.
bool CommandLinePending();
void EditLoop();
void HandleKey();
void ExecuteCommand(uint8_t c);
void IdleUpdate();
// Idle work until nothing is left to draw or count (the tests' "run until idle").
void RunUntilIdle();
void CmdAddWindow();  // 46
void CloseCurrentWindow();
void RequestQuit();

}  // namespace quill
