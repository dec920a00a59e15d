// PickMenu: a scrolling list in a framed box, picked from with the cursor keys or by a first
// letter. Items come from the caller's item function (item mode) or are the visible records of
// the current table (table mode, Start = 0).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace formkit {

// Item mode: the text of item n. Table mode: n is a step (1 forward one visible record, -1
// back one, 0 stay) and the text is the record reached; the function must not change n.
using ItemFunction = std::string (*)(int16_t& n);

struct PickBox {
  uint8_t top = 10, bottom = 20, left = 10, right = 30;  // 0-based frame rows and columns
  uint8_t style = 1;                                     // bit 7: shadow
  std::string title;
  int innerWidth = 19;
};
inline PickBox PickSettings;
inline std::array<uint8_t, 4> PickColors = {7, 0, 0, 7};  // standard fg, bg; highlight fg, bg
inline bool PickArrowsExit = false;

void InitPickList();
void PickWindow(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t style, std::string_view title);
// The chosen item or record number on Enter; 0 on Esc; -1 / -2 on Left / Right with
// PickArrowsExit; -3 when the screen under the box could not be saved.
int32_t PickList(ItemFunction item, int32_t low, int32_t high, int32_t start);
void SaveCursorShape();
void RestoreCursorShape();

}  // namespace formkit
