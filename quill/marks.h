// The block and the ten place markers: the marks the other units keep valid while lines
// change. The block and marker commands are in quill/blocks.
#pragma once

#include <cstdint>

#include "quill/textstore.h"

namespace quill {

struct BlockMarkState {
  LineNode* BeginLine = nullptr;
  int16_t BeginCol = 0;
  LineNode* EndLine = nullptr;
  int16_t EndCol = 0;  // behind the block's last character
  bool Hidden = true;
};
extern BlockMarkState BlockMarks;

struct Marker {
  LineNode* Line = nullptr;
  int16_t Column = 0;
};
extern Marker MarkerTable[10];
extern bool MarkersHidden;

void InitMarks();
// Hooks the marks into the text store's line changes.
void InstallMarkHooks();

bool NoBlock();
void FlagBlockLines();
void ClearBlockFlags();
void DropEmptyBlock();
// Block columns on `line` greater than `column` move by `n` (negative: left).
void ShiftBlockCols(LineNode* line, int column, int n);
// Markers on `line` at or behind `column` move by `n`, not below column 1.
void ShiftMarkers(LineNode* line, int column, int n);
// Clears every marker on `line` (and the line's shown-marker flag).
void ClearMarkersOn(LineNode* line);

}  // namespace quill
