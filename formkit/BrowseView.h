// BrowseView: the current table as a grid, one record per row and one field per column, with
// a key menu line, a heading line, a status line and a prompt line. A command string chooses
// the columns, their headings and what the user may do. Its commands (edit, append, pack, go
// to, find, change the command, delete) are in BrowseCommands.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "formkit/ToolCore.h"

namespace formkit {

// The browse window, 0-based, frame included.
struct BrowseFrame {
  uint8_t x1 = 0, y1 = 0, x2 = 79, y2 = 24;
  uint8_t style = 0;
  std::string title;
};
inline BrowseFrame BrowseWindowSettings;

inline std::array<bool, 256> BrowseExitKeys = {};  // 13 and 27 at start; empty counts as those
inline char HeadingFill = '-';
inline char EnterAction = 'S';  // after a cell edit: 'S' stay, 'R' next column, 'D' next record
inline FilterFunc WhileCondition = nullptr;
inline ProcFunc BrowseFollowProc = nullptr;
inline bool FollowAfterEdit = false;
inline uint8_t DeletedColor = 0x40, CurrentDeletedColor = 0x4E, LinesColor = 0x70;

void InitBrowse();
void BrowseWindow(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t style, std::string_view title);
void SetBrowseColors(uint8_t deletedFg, uint8_t deletedBg, uint8_t currentDeletedFg,
                     uint8_t currentDeletedBg, uint8_t linesFg, uint8_t linesBg);
void Browse(std::string_view command);
void ParseBrowseCommand(std::string_view command);
void NotPermitted(std::string_view what);
// The members of a key set in code order joined by "/": ^A for 1, Enter, ESC, other codes as
// their characters.
std::string KeyListText(const std::array<bool, 256>& keys);

}  // namespace formkit
