// Find and replace over the current window's text: a pattern of up to 80 characters matched
// line by line, each line seen with its CR LF so that a pattern can hold a line end.
#pragma once

#include <string>

#include "quill/textstore.h"

namespace quill {

extern std::string SearchPattern;
extern std::string ReplaceText;
extern std::string SearchOptions;
extern bool IgnoreCase, Backward, WholeWords, GlobalSearch, LocalSearch, AskEach;
extern uint8_t LastSearch;  // 0 find, 1 replace, 3 none
extern bool PromptsOn;

void InitSearch();
// Options from SearchOptions (after its prompt while PromptsOn); false on Esc.
bool ParseSearchOptions(uint16_t label);
// The line holding the next match from `line` at `column` (its first position is returned
// in `column`), or nullptr (none, or the abort key).
LineNode* SearchText(int& column, const std::string& pattern, LineNode* line);
void ReplaceAt(int column);

void CmdFind();      // 34
void CmdReplace();   // 35
void CmdFindNext();  // 37

}  // namespace quill
