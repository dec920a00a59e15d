// The keyboard: the editor's own type-ahead ring, filled by polling the BIOS keyboard and by
// keystrokes the editor stuffs itself; the abort key; the prompt line on row 1 with its line
// editor; the hardware cursor and the BIOS insert flag.
//
// An extended key is the two ring bytes 0 and its scan code, and it always moves, waits and is
// dropped as one unit: the poll stores both bytes or neither, and every reader that meets the 0
// takes its scan code with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quill {

struct TypeAheadRing {
  uint8_t Keys[256] = {};
  int16_t WriteIndex = 0;
  int16_t ReadIndex = 0;
  int16_t PendingStuffed = 0;  // bytes stuffed by the editor and not yet taken
};
extern TypeAheadRing TypeAhead;
extern bool InAbort;
extern bool PromptInsertMode;
extern char PromptText[80];
extern int16_t PromptPosition;  // 1-based column where the next prompt text goes

constexpr int kPollBytes = 6;
constexpr uint8_t kEsc = 27;

void InitKeyboard();

// ---- Type-ahead ---------------------------------------------------------------------------
int TypeAheadUsed();
bool PollKeyboard();
void AbortCommand();
bool KeyWaiting();
void PollKeys();
uint8_t NextKey();
void PushKey(uint8_t k);
// The whole text goes in front of the ring, or, when it does not fit, none of it (message 21
// once); only what was stored counts as pending stuffed keys.
void StuffKeys(std::string_view s);
uint8_t WaitKeyOrAbort();
void EmptyTypeAhead();

// ---- Cursor -------------------------------------------------------------------------------
void CursorTo(int column, int row);
void SetInsertCursor(bool on);

// ---- Prompt line --------------------------------------------------------------------------
void ClearPrompt();
void PromptAppend(std::string_view s);
void DrawPromptLine();
void ShowPrompt(std::string_view s);
void ResetKeySequence();
void ShowPendingKeys();
uint8_t AskKey(std::string_view text, std::string_view set);
void ShowError(uint16_t n);
// A message of the editor's own making, shown and answered as a numbered one.
void ShowErrorText(std::string_view text);
void ShowWorking();
bool AskYesNoEsc(std::string_view text);

// ---- Prompts with the line editor ----------------------------------------------------------
void EditField(int column, int row, int width, int max_length, bool visible, std::string& s);
uint8_t ReadEditKey();
void PromptString(std::string_view label, int width, std::string& s);
// A 16-bit integer: leading blanks, an optional sign, decimal digits or "$" and hexadecimal
// digits; anything else (an empty text, trailing characters, a decimal out of range) is
// malformed: value 0 and message 36.
bool ParseInt(std::string_view text, int16_t& value);
// Wider than 16 bits so that line numbers past 32767 can be reached.
int32_t PromptNumber(std::string_view label, int32_t default_value);
void PromptRange(int32_t& value, uint16_t message, int32_t low, int32_t high, bool& empty);

}  // namespace quill
