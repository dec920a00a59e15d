// ScreenForm's small services: colours, cursor, switches, country letters, conversions between
// numbers and texts, and writing at a position.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "formkit/ScreenForm.h"
#include "pc/bios.h"
#include "pc/con.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace formkit {
namespace {

// Supplies the small services the other screen code leans on: colour bytes, cursor switches,
// country letters, number conversion and output at a position. Positions go through ConvertRowCol
// first and ToScreen second, which turns them into the absolute ones the video routines take.
// SetCountry sets DecimalChar, and the parsing and formatting routines read it, so changing the
// country changes how the same text is understood.
constexpr uint16_t kHiddenShape = 0x2020;
constexpr size_t kMaxText = 255;

// Window-relative (X, Y), after the row/column conversion, as an absolute screen position.
void ToScreen(int x, int y, int& row, long& col) {
  int l, t, r, b;
  pc::con::get_window(l, t, r, b);
  row = t - 1 + y;
  col = l - 1 + x;
}

void ConvertRowCol(int& x, int& y) {
  if (!RowColMode) return;
  // Both values are copied before either is written, since they trade places: row 4, column 9
  // becomes x = 10, y = 5.
  int row0 = x, col0 = y;
  x = col0 + 1;
  y = row0 + 1;
}

// Removes leading blanks, one plus sign and the blanks after it, so "+ 12" becomes "12". A minus
// is left for the caller.
std::string StripLeading(std::string s) {
  size_t i = s.find_first_not_of(' ');
  s.erase(0, i == std::string::npos ? s.size() : i);
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  i = s.find_first_not_of(' ');
  s.erase(0, i == std::string::npos ? s.size() : i);
  return s;
}

void EraseAll(std::string& s, char c) { std::erase(s, c); }

void EraseFirst(std::string& s, char c) {
  size_t i = s.find(c);
  if (i != std::string::npos) s.erase(i, 1);
}

void CutAtBlank(std::string& s) {
  size_t i = s.find(' ');
  if (i != std::string::npos) s.resize(i);
}

}  // namespace

// The toolkit's one error entry; the index unit knows it by another name.
void SetToolError(int code, std::string_view text) { SetIndexError(code, text); }

void PaintAttr(int x, int y, int len, uint8_t fg, uint8_t bg) {
  ConvertRowCol(x, y);
  int row;
  long col;
  ToScreen(x, y, row, col);
  if (len <= 0 || row < 1 || col < 1) return;
  ChangeAttr(uint16_t(len), uint8_t(row > 255 ? 255 : row), uint16_t(col), uint8_t(fg + 16 * bg));
}

void SetKey(uint8_t key, ProcFunc proc) {
  // Scan code 59 goes to slot 0 and 113 to slot 54; other keys are ignored.
  if (key >= 59 && key <= 113) KeyProcs[key - 59] = proc;
}

void GetColors(uint8_t& fg, uint8_t& bg, uint8_t& enhFg, uint8_t& enhBg) {
  // The low four bits are the foreground and the high four the background: 0x70 gives 0 and 7.
  fg = StdColor & 0x0F;
  bg = StdColor >> 4;
  enhFg = EnhColor & 0x0F;
  enhBg = EnhColor >> 4;
}

void SetColors(uint8_t fg, uint8_t bg, uint8_t enhFg, uint8_t enhBg) {
  StdColor = uint8_t(fg + 16 * bg);
  EnhColor = uint8_t(enhFg + 16 * enhBg);
  pc::con::set_attr(StdColor);
}

void CursorOff() { PutCursorShape(kHiddenShape); }
void CursorOn() { PutCursorShape(GetInsertMode ? InsertShape : OverwriteShape); }
void EscapeOn() { EscEnabled = true; }
void SetDateFormat(uint8_t n) { DateFormat = n <= 6 ? n : 0; }
void DimGetsOn() { DimGets = true; }
void DimGetsOff() { DimGets = false; }

void SetCountry(uint8_t code) {
  if (code > 6) code = 0;
  CountryCode = code;
  SetDateFormat(code);
  struct Letters {
    const char *yes, *no, *accepted;
    char showFalse, showTrue, decimal;
  };
  static const Letters kTable[7] = {
      {"TY", " FN", "FNTYfnty", 'N', 'Y', '.'}, {nullptr, nullptr, nullptr, 0, 0, 0},
      {"TY", " FN", "FNTYfnty", 'N', 'Y', '.'}, {"SV", " IN", "INSVinsv", 'N', 'S', ','},
      {"OV", " IN", "INOVinov", 'N', 'O', '.'}, {"JR", " FN", "FJNRfjnr", 'N', 'J', ','},
      {"SV", " FN", "FNSVfnsv", 'N', 'S', '.'},
  };
  const Letters& l = kTable[code];
  // The code and date format are already changed at this point; only the letters and the decimal
  // sign stay.
  if (!l.yes) return;  // code 1 keeps what was set
  TrueLetters = l.yes;
  FalseLetters = l.no;
  LogicalLetters = l.accepted;
  DisplayFalse = l.showFalse;
  DisplayTrue = l.showTrue;
  DecimalChar = l.decimal;
}

std::string Replicate(char ch, int n) {
  if (n <= 0) return {};
  return std::string(size_t(n > 255 ? 255 : n), ch);
}

std::string Space(int n) { return Replicate(' ', n); }

// The BIOS timer runs at about 18.2 ticks a second; the fraction is cut, so 100 ticks give 5.
int32_t ClockSeconds() { return int32_t(double(pc::bios::ticks()) / 18.2065); }

std::string LTrim(std::string_view s) {
  size_t i = s.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string() : std::string(s.substr(i));
}

// Reads the leading whole number and gives 0 for text without one. A lone minus or a second one
// also gives 0, and values out of range stop at -32768 or 32767.
int16_t StrToInt(std::string_view text) {
  std::string s = StripLeading(std::string(text));
  // Drops the thousands sign, whichever of the two is not the decimal sign; a decimal sign later
  // ends the number.
  EraseAll(s, DecimalChar == '.' ? ',' : '.');
  EraseFirst(s, '$');
  CutAtBlank(s);
  size_t i = s.find_first_not_of("0123456789-");
  if (i != std::string::npos) s.resize(i);
  if (s.empty()) return 0;
  size_t p = s[0] == '-' ? 1 : 0;
  if (p == s.size() || s.find('-', p) != std::string::npos) return 0;
  // Saturates also for texts too long for a 32-bit number, which DOS would read as 0.
  int64_t v = 0;
  for (; p < s.size(); ++p) {
    v = v * 10 + (s[p] - '0');
    // Holding v at 100000 prevents overflow on long digit strings and still lies beyond both
    // limits.
    if (v > 100000) v = 100000;
  }
  if (s[0] == '-') v = -v;
  return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

double StrToReal(std::string_view text) {
  std::string s = StripLeading(std::string(text));
  if (!s.empty() && s[0] == '-') {
    s.erase(0, 1);
    size_t i = s.find_first_not_of(' ');
    s.erase(0, i == std::string::npos ? s.size() : i);
    // Supplies the missing zero after a minus, so "-.5" becomes "-0.5"; the final check refuses a
    // number that starts with a point.
    if (!s.empty() && s[0] == DecimalChar) s.insert(0, "0");
    s.insert(0, "-");
  }
  if (DecimalChar == '.') {
    EraseAll(s, ',');
  } else {
    // The points must go before the decimal sign is turned into one, or it would be erased too:
    // "1.234,5" becomes "1234.5" with a decimal comma.
    EraseAll(s, '.');
    size_t i = s.find(DecimalChar);
    if (i != std::string::npos) s[i] = '.';
  }
  if (!s.empty() && s[0] == '.') s.insert(0, "0");
  EraseFirst(s, '$');
  CutAtBlank(s);
  size_t i = s.find_first_not_of("0123456789.-");
  if (i != std::string::npos) s.resize(i);
  // The search starts at 1 to spare a leading minus; "5-3" is cut to "5".
  i = s.find('-', 1);
  if (i != std::string::npos) s.resize(i);
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s.empty()) return 0;
  // A number: an optional minus, digits, at most one point with digits after it.
  size_t p = s[0] == '-' ? 1 : 0, digits = 0, points = 0;
  for (size_t k = p; k < s.size(); ++k) {
    if (s[k] == '.') {
      ++points;
    } else {
      ++digits;
    }
  }
  if (digits == 0 || points > 1 || s[p] == '.') return 0;
  return std::strtod(s.c_str(), nullptr);
}

int32_t StrToLong(std::string_view text) {
  double v = StrToReal(text);
  // The limits are tested before the cast because converting an out-of-range double to an integer
  // is undefined. Inside them the fraction is cut toward zero.
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return int32_t(v);
}

std::string RealToStr(double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  // Halves round away from zero, as the 6-byte real's own formatting does.
  long double scaled = std::floor(std::fabs((long double)value) * std::pow(10.0L, decimals) + 0.5L);
  std::string digits;
  // Below this limit the value fits 64 bits; larger ones are printed from the long double.
  if (scaled < 1e18L) {
    digits = std::to_string(uint64_t(scaled));
  } else {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0Lf", scaled);
    digits = buf;
  }
  if (decimals > 0) {
    // Makes sure a digit stands before the point: 0.05 with 2 decimals gives "5", then "005", then
    // "0.05".
    if (digits.size() <= size_t(decimals)) digits.insert(0, size_t(decimals) + 1 - digits.size(), '0');
    digits.insert(digits.size() - size_t(decimals), 1, DecimalChar);
  }
  // A value that rounds to zero loses its sign, so -0.004 with 2 decimals is "0.00".
  if (value < 0 && scaled != 0) digits.insert(0, "-");
  if (width > 255) width = 255;
  // Width is a minimum, so longer numbers come back whole and the caller must handle them.
  if (int(digits.size()) < width) digits.insert(0, size_t(width) - digits.size(), ' ');
  return digits.substr(0, kMaxText);
}

std::string LongToStr(int32_t value, int width) {
  std::string s = std::to_string(value);
  if (width > 255) width = 255;
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), ' ');
  return s;
}

// Tests by opening, so a file that is there but cannot be opened for reading counts as absent.
bool FileExists(std::string_view name) {
  std::string n = RTrim(name);
  if (n.empty()) return false;
  pc::dos::Handle h;
  if (pc::dos::open(n, 0x40, h) != 0) return false;  // read, deny none
  pc::dos::close(h);
  return true;
}

std::string UpperStr(std::string_view text) {
  std::string s(text);
  UpperInPlace(s);
  if (CountryCode == 5) {
    std::string out;
    for (char c : s) {
      if (uint8_t(c) == 0xE1) {
        out += "SS";
      } else {
        out += c;
      }
    }
    // Each replacement adds a character, so the result is cut back to the text limit.
    s = out.substr(0, kMaxText);
  }
  return s;
}

void ClearToEol(int x, int y) {
  ConvertRowCol(x, y);
  int row;
  long col;
  ToScreen(x, y, row, col);
  int l, t, r, b;
  pc::con::get_window(l, t, r, b);
  // LineWidth counts window columns; never past the window's right edge.
  long last = l - 1 + LineWidth;
  if (last > r) last = r;
  if (row >= 1 && row <= 25 && col >= 1) {
    for (long c = col; c <= last; ++c) FastWrite(" ", uint8_t(row), uint16_t(c), StdColor);
  }
  pc::con::gotoxy(x, y);
}

void Say(int x, int y, std::string_view text) {
  ConvertRowCol(x, y);
  if (y < 1) y = 1;
  int row;
  long col;
  ToScreen(x, y, row, col);
  if (row >= 1 && row <= 25 && col >= 1) {
    FastWrite(text.substr(0, kMaxText), uint8_t(row), uint16_t(col), StdColor);
  }
  // Leaves one free column after the text: three letters at column 10 put the cursor at 14.
  pc::con::gotoxy(x + int(text.size()) + 1, y);
}

void WaitKey(std::string_view text) {
  if (!text.empty()) pc::con::puts(text);
  // An extended key arrives as 0 followed by its scan code, so the second half is read too and is
  // not taken for the next key.
  if (pc::con::read_key() == 0) pc::con::read_key();
  pc::bios::flush_keys();
  while (pc::con::key_pressed()) pc::con::read_key();
}

void Beep() {
  for (unsigned i = 0; i < BellCount; ++i) {
    // The pause comes only between tones; a BellCount of 0 makes no sound.
    if (i > 0) pc::delay_ms(BellDuration);
    pc::con::sound(BellFrequency);
    pc::delay_ms(BellDuration);
    pc::con::nosound();
  }
}

}  // namespace formkit
