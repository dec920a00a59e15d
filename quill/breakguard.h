// The Ctrl-Break guard: DOS break checking is off while the program runs and is put back as it
// was at every end of the program. Shared by the editor and the configurator.
#pragma once

#include <cstdint>

namespace quill {

extern uint8_t SavedBreakState;

uint8_t GetBreakFlag();
void SetBreakFlag(uint8_t state);
void BreakGuardInit();
void BreakExitProc();

}  // namespace quill
