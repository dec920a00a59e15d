// Editor-wide state shared by the units: the flags every command and prompt tests, and the
// lazy-redraw requests. Each unit keeps its own state beside its code; these are the ones that
// belong to no single unit.
#pragma once

#include <cstdint>

namespace quill {

extern bool QuitRequested;
extern bool ErrorFlag;        // a step failed (set by ShowError); cleared after every command
extern bool AbortFlag;        // the abort key or Esc in a prompt; cleared after every command
extern bool Abortable;        // the running operation may be stopped by the abort key
extern bool LineSaveNeeded;
extern int16_t WindowCount;

// Redraw requests (the window display acts on them while the editor is idle).
extern bool RedrawPending;
extern bool CursorPending;
extern bool InterruptibleRedraw;  // while false, KeyWaiting reports no key
extern int16_t ScrollDelta;

// Sets the flags above as the editor starts.
void InitEditorFlags();

}  // namespace quill

namespace quill {
// Box-drawing mode shows its status on the prompt line, which ClearPrompt then leaves alone.
extern bool GraphicsMode;
}  // namespace quill
