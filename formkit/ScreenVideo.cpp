/*
 * Reads and writes the cells of the text screen, each a word with the character in its low byte
 * and the attribute in its high byte. Rows and columns become cell indexes through CellOf, and all
 * access goes through Get and Put, which ignore cells off the screen. WriteChars and ChangeAttr
 * read a cell, replace one half and write it back. The case functions add the accented letters in
 * kPairs to a-z.
 */
#include "formkit/ScreenVideo.h"

#include "pc/bios.h"
#include "pc/snow.h"

namespace formkit {
namespace {

// Every access is clipped to the 80 x 25 screen: callers write fields that wrap past column 80
// and boxes whose shadow may lie below row 25.
bool OnScreen(long cell) { return cell >= 0 && cell < long(pc::snow::kCells); }

// Off the screen this gives a blank with attribute 07h.
uint16_t Get(long cell) {
  return OnScreen(cell) ? pc::snow::get(unsigned(cell), FormSnowWait, true) : 0x0720;
}
void Put(long cell, uint16_t w) {
  if (OnScreen(cell)) pc::snow::put(unsigned(cell), w, FormSnowWait, true);
}

// Lower / upper pairs of code page 437 beside a-z.
constexpr uint8_t kPairs[][2] = {{0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}, {0xA4, 0xA5},
                                 {0x82, 0x90}, {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92}};

}  // namespace

void FastWrite(std::string_view text, uint8_t row, uint16_t col, uint8_t attr) {
  long cell = CellOf(row, col);
  for (size_t i = 0; i < text.size(); ++i) {
    // An 'A' with attribute 1Eh becomes 1E41h.
    Put(cell + long(i), uint16_t(attr << 8 | uint8_t(text[i])));
  }
}

void WriteChars(std::string_view text, uint8_t row, uint16_t col) {
  long cell = CellOf(row, col);
  for (size_t i = 0; i < text.size(); ++i) {
    long c = cell + long(i);
    if (!OnScreen(c)) continue;
    Put(c, uint16_t((Get(c) & 0xFF00) | uint8_t(text[i])));
  }
}

void ChangeAttr(uint16_t count, uint8_t row, uint16_t col, uint8_t attr) {
  long cell = CellOf(row, col);
  for (long i = 0; i < count; ++i) {
    long c = cell + i;
    if (!OnScreen(c)) continue;
    Put(c, uint16_t((Get(c) & 0x00FF) | attr << 8));
  }
}

void MoveFromScreen(long sourceCell, uint16_t* dest, uint16_t count) {
  // Cells off the screen arrive as blanks, so dest is always filled and must have room for count
  // words.
  for (long i = 0; i < count; ++i) dest[i] = Get(sourceCell + i);
}

void MoveToScreen(const uint16_t* source, long destCell, uint16_t count) {
  for (long i = 0; i < count; ++i) Put(destCell + i, source[i]);
}

uint16_t ScreenWord(long cell) { return Get(cell); }

uint8_t BiosVideoMode() { return pc::bios::get_mode(); }
bool HasEGA() { return pc::snow::has_ega(); }

uint8_t UpCaseChar(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return uint8_t(ch - 32);
  // Each pair is lower case first, so 84h becomes 8Eh.
  for (const auto& p : kPairs) {
    if (p[0] == ch) return p[1];
  }
  return ch;
}

uint8_t LoCaseChar(uint8_t ch) {
  if (ch >= 'A' && ch <= 'Z') return uint8_t(ch + 32);
  for (const auto& p : kPairs) {
    if (p[1] == ch) return p[0];
  }
  return ch;
}

void UpperInPlace(std::string& text) {
  for (char& c : text) c = char(UpCaseChar(uint8_t(c)));
}

void LowerInPlace(std::string& text) {
  for (char& c : text) c = char(LoCaseChar(uint8_t(c)));
}

}  // namespace formkit
