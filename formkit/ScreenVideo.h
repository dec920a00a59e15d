// ScreenForm's lowest layer: texts and attributes straight into text video memory, word copies
// in and out, the two start-up questions to the video BIOS, and code-page-437 case tables.
// Rows and columns here are absolute screen positions from 1; callers add the window origin.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace formkit {

inline uint16_t ScreenSegment = 0xB800;  // B000h on a monochrome screen (mode 7)
inline bool FormSnowWait = false;        // a CGA without an EGA BIOS: wait for each retrace

// A screen position as an index into video memory: the cell of (Row, Col) is word
// (Row - 1) * 80 + (Col - 1); a column past 80 runs on into the next row.
constexpr long CellOf(int row, long col) { return long(row - 1) * 80 + (col - 1); }

void FastWrite(std::string_view text, uint8_t row, uint16_t col, uint8_t attr);
void WriteChars(std::string_view text, uint8_t row, uint16_t col);
void ChangeAttr(uint16_t count, uint8_t row, uint16_t col, uint8_t attr);
// Source / Dest in video memory are cell indexes; the screen ends at cell 2000.
void MoveFromScreen(long sourceCell, uint16_t* dest, uint16_t count);
void MoveToScreen(const uint16_t* source, long destCell, uint16_t count);
uint16_t ScreenWord(long cell);  // one word, blank off the screen

uint8_t BiosVideoMode();
bool HasEGA();

uint8_t UpCaseChar(uint8_t ch);
uint8_t LoCaseChar(uint8_t ch);
void UpperInPlace(std::string& text);
void LowerInPlace(std::string& text);

}  // namespace formkit
