/*
 * Keeps the block ends and the place markers pointing at live lines while the text changes.
 * InstallMarkHooks connects the functions here to the text store, which then reports moved,
 * shifted and freed lines. The tables hold the truth; the line flags kMarkerShown and kInBlock are
 * copies for display, so a change to a table has to be followed by an update of the flags and a
 * redraw request.
 */
#include "quill/marks.h"

#include "quill/keyboard.h"
#include "quill/state.h"
#include "quill/window.h"

namespace quill {

BlockMarkState BlockMarks;
Marker MarkerTable[10];
bool MarkersHidden = false;

namespace {

bool LineHasMarker(const LineNode* line) {
  for (const Marker& m : MarkerTable)
    if (m.Line == line) return true;
  return false;
}

// Derives the flag from MarkerTable, so the table must be updated first. A redraw is requested
// only when the flag really changes.
void SetMarkerFlag(LineNode* line) {
  if (!line) return;
  int16_t flags = line->Flags;
  if (!MarkersHidden && LineHasMarker(line)) line->Flags = int16_t(flags | kMarkerShown);
  else line->Flags = int16_t(flags & ~kMarkerShown);
  if (line->Flags != flags) RedrawPending = true;
}

void MoveMarkers(LineNode* from, int from_column, LineNode* to, int shift) {
  bool moved = false;
  for (Marker& m : MarkerTable) {
    if (m.Line != from || m.Column < from_column) continue;
    m.Line = to;
    // Columns stop at 1: column 12 with a shift of -10 becomes 2, column 3 becomes 1.
    m.Column = int16_t(m.Column + shift < 1 ? 1 : m.Column + shift);
    moved = true;
  }
  if (!moved) return;
  SetMarkerFlag(from);
  SetMarkerFlag(to);
}

// A mark exactly at the column moves too, unlike in ShiftBlockCols: with column 5 and n 2, a mark
// at 5 goes to 7 here and stays at 5 there.
void BlockShifted(LineNode* line, int column, int n) {
  if (BlockMarks.BeginLine == line && BlockMarks.BeginCol >= column)
    BlockMarks.BeginCol = int16_t(BlockMarks.BeginCol + n);
  if (BlockMarks.EndLine == line && BlockMarks.EndCol >= column)
    BlockMarks.EndCol = int16_t(BlockMarks.EndCol + n);
}

// A freed line must leave no reference behind: a block mark on it drops the whole block.
void LineFreed(LineNode* line) {
  ClearMarkersOn(line);
  if (BlockMarks.BeginLine == line || BlockMarks.EndLine == line) {
    BlockMarks.BeginLine = BlockMarks.EndLine = nullptr;
    BlockMarks.BeginCol = BlockMarks.EndCol = 0;
    BlockMarks.Hidden = true;
  }
  if (PreviousPosition.Line == line) PreviousPosition = {};
}

bool TextIdInUse(int16_t id) {
  if (!FirstWindow) return false;
  WindowRec* w = FirstWindow;
  do {
    if (w->TextId == id && w->TopLine) return true;
    w = w->Next;
  } while (w != FirstWindow);
  return false;
}

}  // namespace

void InitMarks() {
  BlockMarks = {};
  for (Marker& m : MarkerTable) m = {};
  MarkersHidden = false;
}

void InstallMarkHooks() {
  TextHooks.Retired = ClearMarkersOn;
  TextHooks.Freed = LineFreed;
  TextHooks.MarkersMoved = MoveMarkers;
  TextHooks.BlockShifted = BlockShifted;
  TextHooks.TextIdInUse = TextIdInUse;
}

bool NoBlock() {
  if (BlockMarks.Hidden || !BlockMarks.BeginLine || !BlockMarks.EndLine) return true;
  // EndCol lies behind the last character, so equal columns on one line enclose nothing.
  return BlockMarks.BeginLine == BlockMarks.EndLine && BlockMarks.BeginCol >= BlockMarks.EndCol;
}

void FlagBlockLines() {
  if (NoBlock()) return;
  int drawn = 0;
  for (LineNode* l = BlockMarks.BeginLine; l; l = l->Next) {
    if (!(l->Flags & kInBlock)) {
      l->Flags = int16_t(l->Flags | kInBlock);
      RedrawPending = true;
    }
    if (l == BlockMarks.EndLine) break;
    // Looks for a key on every fourth line, so a long block does not hold up typing. Lines flagged
    // so far keep their flag, and a later call walks again from the block's start.
    if (++drawn % 4 == 0 && KeyWaiting()) return;
  }
}

void ClearBlockFlags() {
  if (!FirstWindow) return;
  WindowRec* w = FirstWindow;
  do {
    for (LineNode* l = FirstLine(w); l; l = l->Next) l->Flags = int16_t(l->Flags & ~kInBlock);
    w = w->Next;
  } while (w != FirstWindow);
  RedrawPending = true;
}

void DropEmptyBlock() {
  if (BlockMarks.BeginLine && BlockMarks.BeginLine == BlockMarks.EndLine &&
      BlockMarks.BeginCol >= BlockMarks.EndCol) {
    BlockMarks.BeginLine = BlockMarks.EndLine = nullptr;
    ClearBlockFlags();
  }
}

void ShiftBlockCols(LineNode* line, int column, int n) {
  if (BlockMarks.BeginLine == line && BlockMarks.BeginCol > column)
    BlockMarks.BeginCol = int16_t(BlockMarks.BeginCol + n);
  if (BlockMarks.EndLine == line && BlockMarks.EndCol > column)
    BlockMarks.EndCol = int16_t(BlockMarks.EndCol + n);
}

void ShiftMarkers(LineNode* line, int column, int n) {
  for (Marker& m : MarkerTable)
    if (m.Line == line && m.Column >= column)
      m.Column = int16_t(m.Column + n < 1 ? 1 : m.Column + n);
}

void ClearMarkersOn(LineNode* line) {
  bool any = false;
  for (Marker& m : MarkerTable)
    if (m.Line == line) {
      m = {};
      any = true;
    }
  // Unset markers have a null Line and so match a null argument; the test of line keeps that case
  // from being dereferenced.
  if (any && line) {
    line->Flags = int16_t(line->Flags & ~kMarkerShown);
    RedrawPending = true;
  }
}

}  // namespace quill
