#include "quill/breakguard.h"

#include "pc/dos.h"
#include "pc/machine.h"

namespace quill {

uint8_t SavedBreakState = 0;

namespace {
bool Chained = false;
}

uint8_t GetBreakFlag() { return pc::dos::get_break() ? 1 : 0; }

void SetBreakFlag(uint8_t state) { pc::dos::set_break(state != 0); }

void BreakGuardInit() {
  SavedBreakState = GetBreakFlag();
  SetBreakFlag(0);
  // The exit procedures run at every end (normal return, pc::exit, a fatal end), so the state
  // found at start always comes back.
  pc::at_exit(BreakExitProc);
  Chained = true;
}

void BreakExitProc() {
  if (!Chained) return;
  Chained = false;
  SetBreakFlag(SavedBreakState);
}

}  // namespace quill
