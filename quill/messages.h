// The numbered message table (every text the editor shows on row 1), the version display and
// the critical-error record. DOS error numbers double as message numbers; numbers below 256 are
// errors (shown with "Press <Esc> to continue"), numbers from 256 on are prompts and notes.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill {

struct MessageEntry {
  uint16_t Number;
  std::string_view Text;
};

// The entry's text, or nothing when the table has no such number.
std::optional<std::string_view> FindMessage(uint16_t n);
// The entry's text, or " Message " and the number; followed by one blank in both cases.
std::string MessageText(uint16_t n);
int MessageCount();

constexpr const char* kVersion = "4.00A";
void CmdShowVersion();  // command 104

// ---- Critical errors ----------------------------------------------------------------------
// Written by the critical-error handler while a DOS call runs, read after it returned.
extern std::atomic<bool> CritErrSeen;
extern std::atomic<uint8_t> CritErrCode;

void InstallCritErr();
void RestoreCritErr();

// The file unit records the result (a DOS error number, 0 for success, or an I/O result such
// as 100/101) of each operation; IoResultEx hands it out once, with a critical error since the
// last check in its high byte (13 when the code was 0), and clears both.
void RecordIoResult(uint16_t result);
uint16_t IoResultEx();

}  // namespace quill
