/*
 * Holds the flags that commands, prompts and display share; InitEditorFlags gives them their
 * starting values, with a redraw and a cursor update already pending so that the screen gets
 * painted.
 */
#include "quill/state.h"

namespace quill {

bool QuitRequested = false;
bool ErrorFlag = false;
bool AbortFlag = false;
bool Abortable = false;
bool LineSaveNeeded = false;
int16_t WindowCount = 0;
bool RedrawPending = true;
bool CursorPending = true;
bool InterruptibleRedraw = true;
int16_t ScrollDelta = 0;

void InitEditorFlags() {
  RedrawPending = CursorPending = InterruptibleRedraw = true;
  ScrollDelta = 0;
  AbortFlag = Abortable = ErrorFlag = QuitRequested = LineSaveNeeded = false;
  WindowCount = 0;
  GraphicsMode = false;
}

}  // namespace quill

namespace quill {
bool GraphicsMode = false;
}  // namespace quill
