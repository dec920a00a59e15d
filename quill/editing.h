// Cursor movement and editing on the current window: character, word, line, page and scroll
// moves, jumps, typing in insert and overwrite mode, tabs, new and inserted lines, deletions.
#pragma once

#include <cstdint>
#include <string_view>

#include "quill/textstore.h"

namespace quill {

bool IsWordChar(uint8_t c);
int CharClass(uint8_t c);  // 1 blank, 2 word character, 3 other

void CursorLeft();          // 0
void CursorRight();         // 1
void WordLeft();            // 2
void WordRight();           // 3
void CursorUp();            // 4
void CursorDown();          // 5
void ScrollUp();            // 6
void ScrollDown();          // 7
void PageDown();            // 8
void PageUp();              // 9
void CursorTextTop();       // 10
void CursorTextEnd();       // 11
void CursorLineStart();     // 12
void CursorLineEnd();       // 13
void CursorWindowTop();     // 14
void CursorWindowBottom();  // 15
void CmdGotoLine();         // 18
void CmdGotoColumn();       // 19
void GotoLine(int32_t n);
void JumpToPosition(LineNode* line, int column);  // 21 and the other jumps

void TypeChar(uint8_t k);
void CmdTab();           // 24
void CmdLiteralChar();   // 25
void NewLine();          // 26
void InsertLine();       // 27
void DeleteChar();       // 28
void DeleteLeft();       // 29
void DeleteWord();       // 30
void DeleteLineRight();  // 31
void DeleteLine();       // 32
void MoveToColumn(int t);

// A line number as typed for Go to line: decimal or "$" and hexadecimal, 32 bits; a "+" or
// "-" makes it relative to `current`. Malformed: message 36 and 0.
int32_t ParseLineNumber(std::string_view answer, int32_t current);

}  // namespace quill
