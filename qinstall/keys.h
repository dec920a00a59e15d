// The key-binding editor: every listed editor command gets a primary and a secondary key
// sequence, read from the key list in the keyboard area, edited line by line or on a scrolling
// full screen, checked for sequences that begin other sequences, and written back as a rebuilt
// list in command order.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qinstall {

struct KeyField {
  uint8_t Changed = 0;   // edited in this run
  uint8_t Conflict = 0;  // marked by the last conflict check
  std::string Keys;      // at most 4 key bytes
  uint8_t FirstColumn = 0, LastColumn = 0;
};

struct CommandRecord {
  std::string Name;
  KeyField Primary, Secondary;
};

constexpr int kTableSize = 195;
constexpr uint8_t kSeparator = 193;  // a line between groups on the screen, not a command
constexpr int kDisplayCount = 90;
extern const uint8_t CommandDisplayOrder[kDisplayCount];

extern std::array<CommandRecord, kTableSize> CommandTable;
extern std::array<CommandRecord, kTableSize> RestorePoint;
extern std::array<uint8_t, 769> KeyListBuffer;
extern uint16_t AreaSize;

void InitKeys();  // module state as the program starts

void InstallKeyboard();
uint32_t LoadKeyboardArea();
// A key list that breaks the layout (a length above 4, an entry past the area, no final 0
// inside it): the message that ends the run, or nullptr for a sound list. `size` is AreaSize.
const char* KeyListFault(const uint8_t* list, uint16_t size);
void InitCommandTable(std::array<CommandRecord, kTableSize>& table);
bool IsListedCommand(uint8_t command);
void DistributeKeyList();
void FastKeyEntry();
bool EditKeyFieldInLine(KeyField& field);  // true when Esc ended the entry
void FullScreenKeyEditor();
void EditKeyFieldOnScreen(int row, KeyField& field);
void ShowCommandPage(int first);
void ShowCommandLine(uint8_t command, int row);
void ShowKeyField(uint8_t attribute, int row, const KeyField& field);
bool EditKeySequence(int row, KeyField& field, bool& quit);
std::string KeySequenceText(std::string_view keys);
std::string KeyNameText(uint8_t code);
std::string_view KeyNameEntry(uint8_t code);
bool CheckConflicts();
bool MarkPrefixConflicts(uint8_t a, uint8_t b);
// Rebuilds the list into KeyListBuffer; false, with the buffer unchanged, when the list and its
// final 0 do not fit in AreaSize bytes. `needed` is the list's length with its final 0.
bool BuildKeyList(size_t& needed);
void ShowInstallTitle();

}  // namespace qinstall
