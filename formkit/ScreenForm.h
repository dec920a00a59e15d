// ScreenForm: the toolkit's screen unit. Its code sits in one file per seam:
//   ScreenVideo.cpp    video primitives and case tables (ScreenVideo.h)
//   ScreenHelpers.cpp  colours, cursor, country letters, conversions, Say, WaitKey, Beep
//   ScreenGets.cpp     the GET table, picture templates, SayGet / PICTURE / SetRange / ShowGet
//   ScreenRead.cpp     field editing and the READ loop
//   ScreenColors.cpp   the colour stack, DrawBox, cursor shapes and the unit's start-up
//
// Positions are 1-based columns (X) and rows (Y) inside the console's current text window; in
// RowColMode the first two arguments of Say, ClearToEol, PaintAttr, SayGet and DrawBox are a
// 0-based row and column instead. Texts are at most 255 characters.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formkit/ScreenVideo.h"
#include "formkit/ToolCore.h"

namespace formkit {

// ---- Colours, cursor, switches ------------------------------------------------------------
inline uint8_t StdColor = 0x07;
inline uint8_t EnhColor = 0x70;
inline uint8_t ActiveColor = 0;  // when not 0, used instead of a field's enhanced colour
inline std::array<ProcFunc, 55> KeyProcs = {};  // scan codes 59..113
inline uint16_t BellCount = 0;
inline uint16_t BellFrequency = 550;
inline uint16_t BellDuration = 100;
inline uint8_t LineWidth = 80;
inline uint16_t OverwriteShape = 0x0607;
inline uint16_t InsertShape = 0x0407;

// Country letters: which typed letters mean true and false, which a logical field accepts,
// and the letters shown for false and true.
inline std::string TrueLetters = "TY";
inline std::string FalseLetters = " FN";
inline std::string LogicalLetters = "FNTYfnty";
inline char DisplayFalse = 'N', DisplayTrue = 'Y';
inline char DecimalChar = '.';

void SetToolError(int code, std::string_view text);
void PaintAttr(int x, int y, int len, uint8_t fg, uint8_t bg);
void SetKey(uint8_t key, ProcFunc proc);
void GetColors(uint8_t& fg, uint8_t& bg, uint8_t& enhFg, uint8_t& enhBg);
void SetColors(uint8_t fg, uint8_t bg, uint8_t enhFg, uint8_t enhBg);
void CursorOff();
void CursorOn();
void EscapeOn();
void SetDateFormat(uint8_t n);
void SetCountry(uint8_t code);
void DimGetsOn();
void DimGetsOff();

// ---- Strings and conversions ----------------------------------------------------------------
std::string Replicate(char ch, int n);
std::string Space(int n);
int32_t ClockSeconds();
std::string LTrim(std::string_view s);
int16_t StrToInt(std::string_view text);
double StrToReal(std::string_view text);
int32_t StrToLong(std::string_view text);
std::string RealToStr(double value, int width, int decimals);
std::string LongToStr(int32_t value, int width);
bool FileExists(std::string_view name);
std::string UpperStr(std::string_view text);

// ---- Screen ---------------------------------------------------------------------------------
void ClearToEol(int x, int y);
void Say(int x, int y, std::string_view text);
void WaitKey(std::string_view text);
void Beep();

// ---- Colour stack, boxes, start-up (ScreenColors.cpp) ----------------------------------------
void PushColors();
void PopColors();
void DrawBox(int x1, int y1, int x2, int y2, uint8_t style, std::string_view title);
void ReadCursorShape(uint16_t& shape);
void PutCursorShape(uint16_t shape);
void ScreenInit();
// The box characters of styles 1..3: top-left, bottom line, top line, top-right, side,
// bottom-left, bottom-right.
extern const char kBorders[4][8];

// ---- GETs (ScreenGets.cpp) ------------------------------------------------------------------
enum GetType : uint8_t {
  kBooleanGet = 0, kByteGet, kCharGet, kDateGet, kTimeGet, kRealGet, kStringGet, kWordGet,
  kIntegerGet, kShortIntGet, kLongIntGet
};

// The caller's variable, typed: a GET stores only as much as the variable holds.
struct GetVar {
  enum Kind : uint8_t { kNone, kBool, kByte, kChar, kText, kReal, kWord, kInt, kShort, kLong };
  Kind kind = kNone;
  void* p = nullptr;
  uint8_t cap = 0;     // characters a text variable holds
  bool pstr = false;   // a length-prefixed record member rather than a std::string

  GetVar() = default;
  GetVar(bool& v) : kind(kBool), p(&v) {}
  GetVar(uint8_t& v) : kind(kByte), p(&v) {}
  GetVar(char& v) : kind(kChar), p(&v) {}
  GetVar(std::string& v, uint8_t capacity = 255) : kind(kText), p(&v), cap(capacity) {}
  template <size_t N>
  GetVar(PString<N>& v) : kind(kText), p(&v), cap(uint8_t(N > 255 ? 255 : N)), pstr(true) {}
  GetVar(Real48& v) : kind(kReal), p(&v) {}
  GetVar(uint16_t& v) : kind(kWord), p(&v) {}
  GetVar(int16_t& v) : kind(kInt), p(&v) {}
  GetVar(int8_t& v) : kind(kShort), p(&v) {}
  GetVar(int32_t& v) : kind(kLong), p(&v) {}

  std::string text() const;
  void setText(std::string_view s) const;  // cut to the capacity
};

struct GetRec {
  std::string prompt;
  std::string picture;  // empty when the GET has none
  bool hasPicture = false;
  uint8_t function = 0xFF;
  uint8_t stdColor = 0x07, enhColor = 0x70;
  int row = 1, promptCol = 1, fieldCol = 1;
  GetVar var;
  int lastCol = 1;
  uint8_t decimals = 0;  // Real: digits after the point; Time: hours flag; String: trim flag
  std::string leftDelim, rightDelim;
  bool range = false;
  std::string low, high;
  uint8_t type = kStringGet;
  ProcFunc entry = nullptr;
  uint8_t number = 0;
  uint8_t width = 1;
};

constexpr int kMaxGetLevel = 2;
constexpr int kMaxGets = 128;
inline int GetLevel = 1;
// Index 1..kMaxGetLevel; each holds GETs 1..count as elements 0..count-1.
inline std::array<std::vector<std::unique_ptr<GetRec>>, kMaxGetLevel + 1> GetTable;
inline std::string LeftDelimiter, RightDelimiter;  // empty; nothing sets them

void SayGet(int x, int y, std::string_view prompt, GetVar v, uint8_t type, uint8_t width,
            int8_t decimals);
void PICTURE(std::string_view text);
void SetRange(std::string_view low, std::string_view high);
void SetEntryProc(ProcFunc proc);
void ClearGets();
void ShowGet(int index, bool highlight, bool useActiveColour);
// The text a GET shows for its variable; also READ's starting edit text.
std::string GetDisplayText(const GetRec& g);
bool IsPictureChar(uint8_t c);
bool IsLetter(uint8_t c);

// ---- READ (ScreenRead.cpp) ------------------------------------------------------------------
inline uint8_t ReadExit = 0;
inline uint8_t LastKey = 0;
inline uint8_t CurrentGet = 0;
inline std::string* EditBuffer = nullptr;
inline bool ReadTerminate = false;
inline bool ReadAccept = false;
inline bool ReadRepaint = false;
inline bool GetInsertMode = false;
inline bool DimGets = true;
inline bool RangeMessages = true;
inline uint16_t ReadTimeout = 0;
// Keys that end READ with 255; an extended key counts as its scan code + 128.
inline std::array<bool, 256> TerminateKeys = {};

void ReadGets();
void ToggleInsert();
bool ValidDate(std::string& text);
bool ValidTime(std::string& text, bool hoursFlag);

}  // namespace formkit
