// Start-up, the message table and its record variable, and the orderly end.
#include <algorithm>
#include <cstring>

#include "formkit/Toolkit.h"
#include "pc/con.h"
#include "pc/dos.h"
#include "trafmsg/trafmsg.h"

namespace trafmsg {

using namespace formkit;

// Indexed by the `Field` enum, so the order here must match it. The widths add up to 610; with one
// length byte for each of the 28 fields that fills the 638 bytes of `members`. The static_assert
// on the record's size does not look at this table, so a changed width needs the array size
// changed by hand.
const FieldSpec kFields[kFieldCount + 1] = {
    {"", 0},
    {"MSG_NBR", 4},     {"PRECEDENCE", 1}, {"HANDLING", 1},   {"HANDL_EXT", 5},
    {"STATION", 10},    {"ORIGIN", 15},    {"FILE_TIME", 4},  {"FILE_MONTH", 3},
    {"FILE_DAY", 2},    {"ADDRESSEE", 25}, {"ADDR1", 25},     {"ADDR2", 25},
    {"CITY", 25},       {"STATE", 2},      {"ZIP", 5},        {"PHONE", 13},
    {"TEXT_1", 65},     {"TEXT_2", 65},    {"TEXT_3", 65},    {"TEXT_4", 65},
    {"TEXT_5", 65},     {"SIGN", 25},      {"SIGN_ADR1", 25}, {"SIGN_ADR2", 25},
    {"SIGN_CITY", 25},  {"SIGN_ST", 2},    {"SIGN_ZIP", 5},   {"SIGN_PHN", 13},
};

namespace {

// Offset of each field's length byte inside `members`.
struct Offsets {
  // Entry 1 is 0, entry 2 is 0 + 4 + 1 = 5, entry 3 is 5 + 1 + 1 = 7. The loop also writes the end
  // of the last field, 638, into entry 29, hence the two extra places.
  uint16_t at[kFieldCount + 2] = {};
  constexpr Offsets() {
    for (int i = 1; i <= kFieldCount; ++i) at[i + 1] = uint16_t(at[i] + kFields[i].width + 1);
  }
};
const Offsets kOffsets;

}  // namespace

// `field` must be 1 to kFieldCount; it is not checked.
uint8_t* MessageRecord::member(int field) { return members + kOffsets.at[field]; }

std::string MessageRecord::text(int field) const {
  const uint8_t* p = members + kOffsets.at[field];
  // The length byte is limited to the field's width, so a larger value in the record cannot make
  // the read run on into the next field.
  size_t n = p[0] <= kFields[field].width ? p[0] : kFields[field].width;
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

// Bytes after the new end keep what they held; `text` stops at the length byte and does not show
// them. "12345" set into MSG_NBR is stored as length 4 and "1234".
void MessageRecord::set(int field, std::string_view value) {
  uint8_t* p = member(field);
  size_t n = value.size() < kFields[field].width ? value.size() : kFields[field].width;
  p[0] = uint8_t(n);
  std::memcpy(p + 1, value.data(), n);
}

bool IsDosNameChar(uint8_t c) {
  // The test for 0 is needed because strchr also finds the set's terminating NUL and would accept
  // it.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         (c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr);
}

// "db1" gives DB1, while ".DBF" has four characters and falls back to DBF, as does "A.B" because a
// dot is no name character.
std::string ExtensionFor(const char* arg) {
  if (arg == nullptr) return "DBF";
  std::string_view a(arg);
  if (a.empty() || a.size() > 3) return "DBF";
  for (char c : a)
    if (c == 0 || !IsDosNameChar(uint8_t(c))) return "DBF";
  return UpperStr(a).substr(0, 3);
}

bool TableExists(std::string_view name) {
  uint8_t attr = 0;
  int r = pc::dos::get_attr(name, attr);
  return r != pc::dos::kFileNotFound && r != pc::dos::kPathNotFound;
}

void ShowBanner() {
  pc::con::puts("TRAFMSG version  1.04\r\n");
  pc::con::puts("Radiogram message keeper\r\n");
  // Saved after the banner is printed, so the screen put back at the end still shows it.
  SaveScreen(Entry.cells);
  Entry.col = pc::con::wherex();
  Entry.row = pc::con::wherey();
  Entry.attr = pc::con::attr();
}

void RestoreEntryScreen() {
  pc::con::window(1, 1, 80, 25);
  RestoreScreen(Entry.cells);
  pc::con::gotoxy(Entry.col, Entry.row);
  pc::con::set_attr(Entry.attr);
}

void SetFormColors() { SetColors(14, 1, 4, 7); }

void CreateMessageTable(std::string_view name) {
  pc::con::puts("Creating " + std::string(name) + "...");
  FieldInfo fields[128] = {};
  for (int i = 1; i <= kFieldCount; ++i) {
    // The array given to CreateDbf counts from 0 and kFields from 1, hence the shift by one.
    fields[i - 1].name.assign(kFields[i].name);
    fields[i - 1].type = 'C';
    fields[i - 1].length = kFields[i].width;
    fields[i - 1].decimals = 0;
  }
  WorkArea w;
  CreateDbf(w, name, kFieldCount, fields);
}

namespace {
std::string FieldText(const std::string& name, char type, int width) {
  return name + " " + type + "(" + std::to_string(width) + ")";
}

// A table whose record has our size but other fields would be read and written as if it were
// ours: it is refused, naming the first field that differs, before anything is written to it.
void CheckMessageFields() {
  const int n = FieldCount();
  // Runs to the larger of the two counts, so a missing or an extra field is caught as well: the
  // side that has run out reads "none" and cannot equal a real description. Name, type and width
  // are compared as one text, such as "ZIP C(5)"; decimals are not looked at.
  for (int i = 1; i <= std::max(n, kFieldCount); ++i) {
    std::string want =
        i <= kFieldCount ? FieldText(kFields[i].name, 'C', kFields[i].width) : "none";
    std::string got = i <= n ? FieldText(formkit::Field(i), FieldType(i), FieldLen(i)) : "none";
    if (got == want) continue;
    SetIndexError(kInvalidSize, "Field " + std::to_string(i) + " of " + DbfName() + " is " + got +
                                    ", not " + want + ": not a message table. [USE]");
    return;
  }
}
}  // namespace

// The order matters: the table must exist before USE binds it to `Message`, and the fields are
// checked before Append, which would add a record to it. The area number is kept so that `run` can
// select it again.
void OpenMessageTable() {
  EscapeOn();
  SafetyOff();
  BrowseWindow(15, 5, 75, 19, 2, "");
  SetFormColors();
  pc::con::clrscr();
  Select(0);
  MessageArea = SelectedArea();
  if (!TableExists(TableName)) CreateMessageTable(TableName);
  USE(TableName, &Message, sizeof Message);
  CheckMessageFields();
  // A new or emptied table gets one record, so that the form has something to show.
  if (RecCount() == 0) Append();
  EditFlag = AddFlag = false;
  SearchNbr.clear();
}

// All shared state is set back first, because these globals would otherwise carry values over from
// an earlier call in the same process. The extension must be known before OpenMessageTable, which
// reads `TableName`.
int run(int argc, char** argv) {
  Message = MessageRecord{};
  EditFlag = AddFlag = FoundFlag = false;
  SearchNbr.clear();
  CommandKey = 0;
  GotoRecNo = 0;
  CheckCount = 0;
  MessageArea = 0;
  Entry = EntryScreen{};

  StartToolkit();
  ShowBanner();
  TableExt = ExtensionFor(argc > 1 ? argv[1] : nullptr);
  TableName = "TRAFMSG." + TableExt;
  OpenMessageTable();
  Select(MessageArea);
  SetKey(59, ShowEditHelp);
  pc::con::clrscr();
  CursorOff();
  CommandLoop();
  CursorOn();
  CloseDatabases();
  // Last, so that it replaces whatever the form and the closing calls left on the screen.
  RestoreEntryScreen();
  return 0;
}

}  // namespace trafmsg
