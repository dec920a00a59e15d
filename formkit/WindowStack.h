// WindowStack: saves and restores parts of the 80 x 25 text screen, and keeps a stack of saved
// rectangles for pop-up lines and boxes. Coordinates are 1-based screen columns and rows; the
// screen unit's RowColMode does not apply here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace formkit {

constexpr uint16_t ScreenBytes = 4000;
using ScreenImage = std::array<uint16_t, ScreenBytes / 2>;

// One saved rectangle: its rows top to bottom, each as the words stand in video memory.
struct SavedRect {
  uint8_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  std::vector<uint16_t> Buffer;  // empty: nothing saved
  uint16_t Size = 0;             // bytes; 0 when nothing is saved
};

inline uint32_t ScreenBuffer = 0xB8000000;  // segment:offset of the text screen
inline uint32_t RectVideo = 0xB0008000;     // the same memory as SaveRect sees it
inline bool SnowWait = false;
inline std::vector<SavedRect> WindowStackNodes;  // top at the back

void InitWindows();
void SaveRect(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, SavedRect& r);
void RestoreRect(SavedRect& r);
void SaveScreen(ScreenImage& buffer);
void RestoreScreen(const ScreenImage& buffer);
void PushWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
void PopWindow();
void ShowErrorLine(int code, std::string_view text);
// Video memory as cell indexes (row * 80 + column, 0-based).
void CopyFromVideo(unsigned sourceCell, uint16_t* dest, uint16_t count);
void CopyToVideo(const uint16_t* source, unsigned destCell, uint16_t count);
void FillAttrDirect(uint16_t count, uint8_t row, uint16_t col, uint8_t attr);
bool HasEgaBios();

}  // namespace formkit
