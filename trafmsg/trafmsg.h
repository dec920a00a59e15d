// TRAFMSG: radiograms kept as the records of one table and shown one at a time in a form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formkit/WindowStack.h"

namespace trafmsg {

// Field numbers; a field's number is also the number of its GET on the form.
enum Field : int {
  MSG_NBR = 1, PRECEDENCE, HANDLING, HANDL_EXT, STATION, ORIGIN, FILE_TIME, FILE_MONTH,
  FILE_DAY, ADDRESSEE, ADDR1, ADDR2, CITY, STATE, ZIP, PHONE, TEXT_1, TEXT_2, TEXT_3, TEXT_4,
  TEXT_5, SIGN, SIGN_ADR1, SIGN_ADR2, SIGN_CITY, SIGN_ST, SIGN_ZIP, SIGN_PHN
};
constexpr int kFieldCount = 28;

struct FieldSpec {
  const char* name;
  uint8_t width;
};
extern const FieldSpec kFields[kFieldCount + 1];  // [0] unused

// The record variable the table is bound to: the deleted flag, then each field as a
// length-prefixed string of its width (width + 1 bytes).
struct MessageRecord {
  uint8_t deleted = 0;
  uint8_t members[638] = {};

  uint8_t* member(int field);  // the length byte of the field's string
  std::string text(int field) const;
  void set(int field, std::string_view value);  // cut to the width
};
static_assert(sizeof(MessageRecord) == 639);

// ---- Program state (reset at every start) -----------------------------------------------------
inline MessageRecord Message;
inline std::string TableName, TableExt;
inline uint8_t MessageArea = 0;
inline bool EditFlag = false, AddFlag = false, FoundFlag = false;
inline std::string SearchNbr;
inline char CommandKey = 0;
inline int32_t GotoRecNo = 0;
inline int16_t CheckCount = 0;
struct EntryScreen {
  formkit::ScreenImage cells{};
  int col = 1, row = 1;
  uint8_t attr = 0x07;
};
inline EntryScreen Entry;

// ---- Table and start-up (table.cpp) -------------------------------------------------------------
// The table's extension from the first argument: 1 to 3 DOS name characters, upper-cased;
// anything else gives DBF.
std::string ExtensionFor(const char* arg);
bool IsDosNameChar(uint8_t c);
// By the directory entry alone, so a file that cannot be read is still there (and is never
// created over).
bool TableExists(std::string_view name);
void ShowBanner();
void RestoreEntryScreen();
void SetFormColors();
void CreateMessageTable(std::string_view name);
void OpenMessageTable();
int run(int argc, char** argv);

// ---- Form (form.cpp) ----------------------------------------------------------------------------
extern const char* const kStates[52][2];      // name shown, code stored
extern const char* const kHandlings[7];       // the text; its first letter is stored
extern const char* const kPrompts[kFieldCount + 1];
int16_t CountWords(const MessageRecord& r);
std::vector<std::string> FormRows();  // rows 3..23 of the form, 69 CP437 characters each
void ShowMessageRecord();
void DrawMessageForm();
void ShowRecordStatus();
void CountCheckWords();
void ShowFieldPrompt();
void ListKeyHandler();
void PickState();
void PickHandling();
void InsertClockTime();

// ---- Command loop (commands.cpp) --------------------------------------------------------------------
extern const char* const kMenuHelp[];   // ends with nullptr
extern const char* const kEditHelp[];
void CommandLoop();
void SearchMsgNbr();
void GotoRecord();
void ShowMenuHelp();
void ShowEditHelp();

// ---- Message file (message.cpp) -------------------------------------------------------------------------
// The lines of the radiogram, without line ends.
std::vector<std::string> RadiogramLines(const MessageRecord& r, int16_t checkCount);
// "MSG" + the trimmed number + ".TXT"; empty when the number holds a character that cannot be
// in a DOS name (a path separator, a wild card, a blank, ...).
std::string MessageFileName(const MessageRecord& r);
void WriteRadiogramText();

}  // namespace trafmsg
