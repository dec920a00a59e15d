/*
 * Turns message numbers into the text shown on row 1 and keeps the outcome of file operations
 * until someone asks for it. Texts come from one constant table through FindMessage, and
 * MessageText builds on it so that a caller gets a string even for an unlisted number. Outcomes
 * arrive by two routes, RecordIoResult for ordinary results and CritErrHandler from inside a DOS
 * call; IoResultEx merges the two and clears them. Critical errors are recorded only between
 * InstallCritErr and RestoreCritErr.
 */
#include "quill/messages.h"

#include "pc/dos.h"
#include "quill/keyboard.h"
#include "quill/state.h"

namespace quill {

namespace {

constexpr char kResizeText[] = " Use \x18\x19 to resize window, <Enter> to accept";

constexpr MessageEntry kMessageTable[] = {
    {2, " File not found"},
    {3, " Path not found"},
    {5, " File access denied"},
    {21, "  Typeahead buffer overflow"},
    {22, "  Window size too small"},
    {26, "  No block is defined"},
    {28, "  Invalid marker number"},
    {29, "  Marker has not been set"},
    {30, "  Marker is not in a viewable window"},
    {34, "  Cannot read from a device"},
    {35, "  Insufficient memory"},
    {36, "  Invalid integer"},
    {37, "  Command aborted"},
    {38, "  Not found"},
    {41, "  Line too long"},
    {49, "  Default extension may not contain wildcards"},
    {56, "  You only have one window open!"},
    {100, " Disk read error"},
    {101, " Disk write error"},
    {104, "  Unable to create .BAK file"},
    {120, "  Window is too small to divide"},
    {122, "  Invalid directory path"},
    {127, "  Cannot create another window now"},
    {128, "  DOS critical error - Device not ready"},
    {153, "  !Unexpected end of file"},
    {240, "  !Disk write error occurred"},
    {241, "  !File creation error or directory full"},
    {301, " New File"},
    {305, " Press <Esc> to continue"},
    {306, " File modified. Save it? (Y/N)"},
    {310, " Filename to Write to:"},
    {311, " Go to Column number:"},
    {312, " Go to Line number:"},
    {317, " New Drive or Pathname:"},
    {318, " Options (UBWL):"},
    {319, " Overwrite file? (Y/N)"},
    {320, " Pathname of file:"},
    {321, " Read file:"},
    {323, " Search for:"},
    {325, " Reading"},
    {326, " Searching"},
    {327, " Working"},
    {328, " RAM bytes free"},
    {329, " <Y/N/A/Q>:"},
    {337, " Options (UWBGLN):"},
    {338, " Replace with:"},
    {339, " Replace?"},
    {343, " Penwork Version"},
    {355, {kResizeText, sizeof kResizeText - 1}},
    {361, " Undo limit:"},
    {377, " 3 Character Extension:"},
    {386, " File Name to Write to:"},
};

uint16_t LastIoResult = 0;

// Runs in the middle of a DOS call, so it only stores two atomics and does no output. The ignore
// answer lets that call go on; the error comes to light later, in IoResultEx.
pc::dos::CritAction CritErrHandler(const pc::dos::CritErr& e) {
  CritErrSeen.store(true);
  CritErrCode.store(e.code);
  return pc::dos::kIgnore;
}

pc::dos::CritHandler SavedCritHandler = nullptr;

}  // namespace

std::atomic<bool> CritErrSeen{false};
std::atomic<uint8_t> CritErrCode{0};

// A linear scan, so the first entry with the number wins. The view points at a string literal and
// stays valid for the whole run.
std::optional<std::string_view> FindMessage(uint16_t n) {
  for (const MessageEntry& e : kMessageTable)
    if (e.Number == n) return e.Text;
  return std::nullopt;
}

std::string MessageText(uint16_t n) {
  std::optional<std::string_view> text = FindMessage(n);
  // An unlisted number such as 999 becomes " Message 999 ".
  std::string s = text ? std::string(*text) : " Message " + std::to_string(n);
  return s + ' ';
}

int MessageCount() { return int(std::size(kMessageTable)); }

void CmdShowVersion() {
  AskKey(MessageText(343) + kVersion + "-" + MessageText(305), std::string_view("\x1b", 1));
  ClearPrompt();
  DrawPromptLine();
}

void InstallCritErr() {
  SavedCritHandler = pc::dos::set_crit_handler(CritErrHandler);
  CritErrSeen.store(false);
  CritErrCode.store(0);
  LastIoResult = 0;
}

void RestoreCritErr() {
  pc::dos::set_crit_handler(SavedCritHandler);
  // CritErrCode may keep its last value, since IoResultEx reads it only while CritErrSeen is set.
  CritErrSeen.store(false);
}

void RecordIoResult(uint16_t result) { LastIoResult = result; }

uint16_t IoResultEx() {
  uint16_t result = LastIoResult;
  LastIoResult = 0;
  if (CritErrSeen.exchange(false)) {
    uint8_t code = CritErrCode.exchange(0);
    // Result 5 with critical code 2 gives 0x0205. With code 0 the 13 steps in, so result 0 gives
    // 0x0D00 and the high byte still tells of the error.
    result = uint16_t((result & 0xFF) | (code == 0 ? 13 : code) << 8);
  }
  return result;
}

}  // namespace quill
