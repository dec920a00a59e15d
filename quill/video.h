// Direct video: the screen is written straight into text video memory, one composed row at a
// time, with a wait for the colour adapter's retrace before every cell on a display that snows.
// The configurator uses the low-level routines too and sets ScreenWidth, ScreenSegment and
// RetraceWait itself.
//
// A cell is a little-endian word, character low and attribute high; cell (row, column), both
// 1-based, lies at ScreenSegment:((row - 1) * ScreenWidth + column - 1) * 2.
#pragma once

#include <cstdint>
#include <string_view>

namespace quill {

extern int16_t ScreenWidth;      // 80
extern int16_t ScreenRows;       // 25
extern int16_t PromptRow;        // 1
extern int16_t FirstWindowRow;   // 2
extern int16_t FirstWindowRows;  // 24
extern uint8_t OriginalMode;     // the display mode found at start
extern bool ColourDisplay;
extern bool EgaPresent;
extern uint16_t ScreenSegment;
extern uint8_t AttributeTable[16];
extern uint8_t ControlAttribute;
extern uint16_t NormalCursor;
extern uint16_t InsertCursor;
extern bool RetraceWait;

// The row being composed: column 1 at index 0.
extern uint8_t RowChars[80];
extern uint8_t RowAttrs[80];

constexpr uint16_t kCgaStatusPort = 0x3DA;

void InitEditorVideo();
bool DetectEga();
void RestoreVideo();
void SetCursorShape(uint16_t shape);

// The byte offset of a cell in ScreenSegment.
uint16_t ScreenCellAddress(int row, int column);

// Writes the characters of `text` from (row, column) on in `attribute`; the text is cut at the
// right edge of the screen, so a field never spills into the next row.
void WriteDirect(std::string_view text, int row, int column, uint8_t attribute);
// Sets the attribute of `count` cells from (row, column), cut at the right edge.
void SetAttrDirect(int count, int row, int column, uint8_t attribute);
// Word copies between memory and the screen; `offset` is a byte offset in ScreenSegment.
void CopyToScreen(const uint16_t* source, uint16_t offset, int count);
void CopyFromScreen(uint16_t offset, uint16_t* destination, int count);

void MergeRow(uint16_t* destination);      // 80 cells from RowChars and RowAttrs
void MergeRowCtrl(uint16_t* destination);  // the same, 00h-1Fh shown as +40h in ControlAttribute
void PaintRow(int row);
void PaintTextRow(int row);

}  // namespace quill
