// The window display: status lines and text rows composed in the row buffers and painted one
// row at a time, drawn lazily while no key waits and given up at the first key.
#pragma once

#include <cstdint>

#include "quill/textstore.h"
#include "quill/window.h"

namespace quill {

// Set by CursorUp (1) and CursorDown (-1) when they scrolled the window, else 0.
extern int16_t ScrollStep;
// Counts text rows drawn (for the tests of interrupted redraws).
extern uint32_t RowsDrawn;

void DrawStatusLine(WindowRec* w);
void DrawTextRow(WindowRec* w, int row, const LineNode* line);
void DrawWindowText(WindowRec* w);
void RedrawAll();
void ScrollWindowBios();
void HighlightMatch(int first, int last, uint8_t attribute, bool wait);
void RedrawAndPause(unsigned ms);
void AdjustHScroll(WindowRec* w);
void AdjustAllHScroll();
// Returns false when a key cut the count short (nothing stored then).
bool ComputePosition(WindowRec* w);
void ComputeAllPositions();
// Every window's position counted to its end, whatever keys wait.
void ComputeAllPositionsNow();
void PropagateModified();
void ChangeLineFlag(LineNode* line, bool on, int16_t bit);

}  // namespace quill
