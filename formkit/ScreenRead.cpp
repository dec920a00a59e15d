// ScreenForm: field editing and the READ loop.
//
// Keys arrive through the console's byte-wise read (an extended key is 0, then its scan code)
// and are translated to the Ctrl-letter codes the editor acts on. Translated End, PgDn and PgUp
// (240-242) and function keys carry a mark, so that the typed characters F0h-F2h stay
// characters and F1 differs from ';'.
#include <cctype>
#include <optional>

#include "formkit/ScreenForm.h"
#include "pc/bios.h"
#include "pc/con.h"
#include "pc/machine.h"

namespace formkit {
namespace {

constexpr int kEndKey = 240, kPgDnKey = 241, kPgUpKey = 242;

// ReadKey returns an empty Key when it sets terminate, so the caller must test terminate before
// using the code.
struct Key {
  int code = 0;             // after translation
  bool translated = false;  // came from an extended key (or Tab)
  bool function = false;    // a scan code 59..113
};

// Date and time fields do not count as numeric: Checked compares them by their parts, and Enter
// does not reformat them.
bool NumericType(uint8_t t) {
  return t == kByteGet || t == kRealGet || t == kWordGet || t == kIntegerGet ||
         t == kShortIntGet || t == kLongIntGet;
}

bool Contains(std::string_view set, uint8_t c) {
  return set.find(char(c)) != std::string_view::npos;
}

// One field being edited.
class FieldEditor {
 public:
  // The text always has the field's full width, but only the first editLen_ characters can be
  // edited. A width of 30 shown in columns 11 to 20 gives editLen_ 10; the other 20 characters are
  // still drawn and stored with the rest. A lastCol left of the field gives 0, not a negative
  // length.
  FieldEditor(GetRec& g) : g_(g) {
    editLen_ = g.lastCol - g.fieldCol + 1;
    if (editLen_ < 0) editLen_ = 0;
    if (editLen_ > g.width) editLen_ = g.width;
    Rebuild();
  }

  // READ's result for this field: the next GET index, or -1 when READ ends.
  int Run(int n, int count);

 private:
  // A position past the end of the picture is not a literal, so a short picture leaves the rest of
  // the field open to typing.
  bool Literal(int i) const {
    return g_.hasPicture && i >= 0 && i < int(g_.picture.size()) &&
           !IsPictureChar(uint8_t(g_.picture[size_t(i)]));
  }
  // Takes the text from the variable again, dropping unsaved edits. Fit has to come before the
  // decimal character is set, so that the index lies inside the text: width 8 with 2 decimals puts
  // it at index 5, leaving 6 and 7 for the digits.
  void Rebuild() {
    text_ = GetDisplayText(g_);
    Fit();
    if (g_.type == kRealGet && g_.decimals > 0 && g_.width > g_.decimals) {
      text_[size_t(g_.width - g_.decimals - 1)] = DecimalChar;
    }
  }
  // Keeps text_ at exactly width characters; the editing methods index up to editLen_ - 1 without
  // looking at the length.
  void Fit() { text_.resize(g_.width, ' '); }
  // An ActiveColor of 0 means that the field uses its own colour.
  uint8_t Colour() const { return ActiveColor != 0 ? ActiveColor : g_.enhColor; }
  void Draw() const;
  void PlaceCursor() const;
  Key ReadKey(bool& terminate);
  void Store();
  bool Checked();  // the range and date/time checks of a leave
  void RangeMessage();
  int EndPosition() const;
  int LastOfRun(int from) const {  // up to the next literal, or the end of the field
    int e = from;
    while (e + 1 < editLen_ && !Literal(e + 1)) ++e;
    return e;
  }
  // Closes the gap inside one group between literals and leaves the length alone: with picture
  // 99-99, deleting at 0 turns "12-34" into "2 -34".
  void DeleteAt(int p) {
    if (p < 0 || p >= editLen_) return;
    int e = LastOfRun(p);
    for (int i = p; i < e; ++i) text_[size_t(i)] = text_[size_t(i + 1)];
    text_[size_t(e)] = ' ';
  }
  bool RunProc(ProcFunc proc, int n);
  bool TypeChar(uint8_t c);  // false when refused
  void ReformatReal(int typedAt);

  GetRec& g_;
  std::string text_;
  int editLen_ = 0;
  // Counts from 0 within text_. Moves may push it to -1 or to editLen_; Run takes either as
  // leaving the field.
  int pos_ = 0;
  // True until a key has been read; with function 'K' it makes the first typed character replace
  // the old value.
  bool firstKey_ = true;
  // Set by typing and deleting and never reset in this editor; Enter reformats a number only when
  // it is set.
  bool changed_ = false;
};

// The GET's position is relative to the window, whose origin counts from 1, hence the - 1. The row
// is tested before it is narrowed to a byte.
void FieldEditor::Draw() const {
  int l, t, r, b;
  pc::con::get_window(l, t, r, b);
  int row = t - 1 + g_.row;
  long col = l - 1 + g_.fieldCol;
  if (row >= 1 && row <= 25) FastWrite(text_, uint8_t(row), uint16_t(col), Colour());
}

void FieldEditor::PlaceCursor() const {
  int l, t, r, b;
  pc::con::get_window(l, t, r, b);
  // Going through the cell index wraps a position past column 80 into the next row: row 3, column
  // 82 is cell 241, which is row 3, column 1 counted from 0.
  long cell = CellOf(t - 1 + g_.row, l - 1 + g_.fieldCol + pos_);
  if (cell >= 0 && cell < 2000) pc::bios::set_cursor(uint8_t(cell / 80), uint8_t(cell % 80));
}

// Waits until a key arrives that means something to the editor; other extended keys are swallowed.
// A timeout or a terminating key stores the field here, without the checks of a leave, and sets
// terminate so that Run returns -1 at once.
Key FieldEditor::ReadKey(bool& terminate) {
  terminate = false;
  for (;;) {
    // With ReadTimeout at 0 or below the wait is left to read_key. The clock starts anew for each
    // key, so the limit is idle time and not the length of the whole READ.
    if (ReadTimeout > 0 && !pc::con::key_pressed()) {
      int32_t start = ClockSeconds();
      for (;;) {
        if (pc::con::key_pressed()) break;
        int32_t d = ClockSeconds() - start;
        // If the wait starts at second 86390 and the clock now shows 5, the difference is -86385,
        // and adding a day gives the true 15.
        if (d < 0) d += 86400;  // midnight passed
        if (d >= ReadTimeout) {
          Store();
          ReadExit = 3;
          terminate = true;
          return {};
        }
        pc::relax();
      }
    }
    uint8_t c = pc::con::read_key();
    uint8_t scan = c == 0 ? pc::con::read_key() : 0;
    LastKey = c;
    // Extended keys are looked up at scan code + 128, so F1 (59) is entry 187. The test comes
    // before translation, so a terminating key need not be one the editor knows.
    if (TerminateKeys[c == 0 ? uint8_t(scan + 128) : c]) {
      LastKey = c == 0 ? scan : c;
      Store();
      ReadExit = 255;
      terminate = true;
      return {};
    }
    // Tab becomes the code of the Down key, so both go on to the next field.
    if (c == 9) {
      LastKey = 24;
      return {24, true, false};
    }
    if (c != 0) return {c, false, false};
    int code = -1;
    // Shift-Tab and Up both become 5, back one field. Codes 26 and 2, from Ctrl-Left and
    // Ctrl-Right, are accepted but do nothing in Run.
    switch (scan) {
      case 15: code = 5; break;
      case 71: code = 11; break;
      case 72: code = 5; break;
      case 73: code = kPgUpKey; break;
      case 75: code = 19; break;
      case 77: code = 4; break;
      case 79: code = kEndKey; break;
      case 80: code = 24; break;
      case 81: code = kPgDnKey; break;
      case 82: code = 22; break;
      case 83: code = 7; break;
      case 115: code = 26; break;
      case 116: code = 2; break;
      case 117: code = 23; break;
      default:
        // The keypad scan codes translated above lie inside this range too; they never get here,
        // so a procedure in their KeyProcs slots is not called by Run.
        if (scan >= 59 && scan <= 113) {
          LastKey = scan;
          return {scan, true, true};
        }
    }
    if (code >= 0) {
      LastKey = uint8_t(code);
      return {code, true, false};
    }
  }
}

// Writes the text to the variable as it stands; validity is the business of Checked, which some
// ways out of READ skip. The type decides the cast, so var.p must point to an object of exactly
// that type.
void FieldEditor::Store() {
  void* p = g_.var.p;
  const std::string& t = text_;
  uint8_t first = t.empty() ? ' ' : uint8_t(t[0]);
  switch (g_.type) {
    case kBooleanGet: {
      // A letter found in neither list leaves the variable as it was.
      uint8_t u = UpCaseChar(first);
      if (Contains(FalseLetters, u)) *static_cast<bool*>(p) = false;
      else if (Contains(TrueLetters, u)) *static_cast<bool*>(p) = true;
      break;
    }
    case kByteGet: {
      // Limited to the range of a byte, so that 300 is stored as 255 and does not wrap round to
      // 44.
      int v = StrToInt(t);
      *static_cast<uint8_t*>(p) = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      break;
    }
    case kCharGet: *static_cast<char*>(p) = char(first); break;
    case kRealGet: *static_cast<Real48*>(p) = FromDouble(StrToReal(t)); break;
    case kWordGet: {
      // Read as a long because the upper half of the word range does not fit a 16-bit integer;
      // 70000 is stored as 65535.
      int32_t v = StrToLong(t);
      *static_cast<uint16_t*>(p) = uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
      break;
    }
    case kIntegerGet: *static_cast<int16_t*>(p) = StrToInt(t); break;
    case kShortIntGet: {
      int32_t v = StrToLong(t);
      *static_cast<int8_t*>(p) = int8_t(v < -128 ? -128 : v > 127 ? 127 : v);
      break;
    }
    case kLongIntGet: *static_cast<int32_t*>(p) = StrToLong(t); break;
    default:
      // For a string field a nonzero decimals is a flag to trim blanks at both ends; other texts
      // are handed over at full field width.
      if (g_.type == kStringGet && g_.decimals != 0) {
        g_.var.setText(LTrim(RTrim(t)));
      } else {
        g_.var.setText(t);
      }
  }
}

struct DateParts {
  std::string y, m, d;
};

// The year, month and day of a date text in the format in force; a part the text is too short
// to hold is empty.
DateParts SplitDate(std::string_view s) {
  auto part = [&](size_t at, size_t n) {
    return std::string(at + n <= s.size() ? s.substr(at, n) : std::string_view());
  };
  DateParts p;
  // The separators are skipped by position and not looked at. With the century, year-first text
  // has its month at 5 and its day at 8. Format 0 puts the month first, all formats other than 0
  // and 1 the day.
  size_t yl = Century ? 4 : 2;
  if (DateFormat == 1) {
    p.y = part(0, yl);
    p.m = part(yl + 1, 2);
    p.d = part(yl + 4, 2);
  } else {
    (DateFormat == 0 ? p.m : p.d) = part(0, 2);
    (DateFormat == 0 ? p.d : p.m) = part(3, 2);
    p.y = part(6, yl);
  }
  return p;
}

// Dates compare as YYMMDD (YYYYMMDD with the century), times as HHMMSS or HHMM.
double DateNumber(std::string_view s) {
  DateParts p = SplitDate(s);
  return StrToReal(p.y + p.m + p.d);
}

// Blanks count as zeros, so " 9:30" becomes 930. Limits must have the same parts as the text:
// 09:30 is 930, but 09:30:00 is 93000.
double TimeNumber(std::string_view s) {
  std::string digits;
  for (char c : s) {
    if (c != ':') digits += c == ' ' ? '0' : c;
  }
  return StrToReal(digits);
}

// Each refusal puts the cursor at 0. Run depends on that, since pos_ may be -1 or editLen_ when a
// leave is tried. Types without a range test of their own pass the first part.
bool FieldEditor::Checked() {
  if (g_.range) {
    bool ok = true;
    if (NumericType(g_.type)) {
      double v = StrToReal(text_);
      ok = v >= StrToReal(g_.low) && v <= StrToReal(g_.high);
    } else if (g_.type == kDateGet) {
      double v = DateNumber(text_);
      ok = v >= DateNumber(g_.low) && v <= DateNumber(g_.high);
    } else if (g_.type == kTimeGet) {
      double v = TimeNumber(text_);
      ok = v >= TimeNumber(g_.low) && v <= TimeNumber(g_.high);
    } else if (g_.type == kCharGet) {
      // For a character field low is the set of allowed characters, not a lower bound, and high is
      // not used.
      ok = !text_.empty() && Contains(g_.low, uint8_t(text_[0]));
    }
    if (!ok) {
      Beep();
      pos_ = 0;
      if (RangeMessages) RangeMessage();
      return false;
    }
  }
  bool valid = true;
  if (g_.type == kDateGet) valid = ValidDate(text_);
  if (g_.type == kTimeGet) {
    // ValidTime may have turned blanks in the text into zeros, so the field is drawn again even
    // when the time is good.
    valid = ValidTime(text_, g_.decimals != 0);
    Draw();
  }
  if (!valid) {
    Beep();
    pos_ = 0;
    return false;
  }
  return true;
}

void FieldEditor::RangeMessage() {
  // With RowColMode on, message rows count from 0 and are moved up by one; the result is then held
  // to 1..25.
  int row = MessageRow + (RowColMode ? 1 : 0);
  if (row < 1) row = 1;
  if (row > 25) row = 25;
  uint16_t saved[80];
  // The row and the cursor must be saved before the message is written, as both are put back once
  // a key is pressed.
  MoveFromScreen(CellOf(row, 1), saved, 80);
  pc::bios::Cursor cur = pc::bios::get_cursor();
  FastWrite(std::string(80, ' '), uint8_t(row), 1, StdColor);
  std::string msg = g_.type == kCharGet
                        ? "Range = " + g_.low + "   Press any key..."
                        : "Range = " + g_.low + " to " + g_.high + "   Press any key...";
  // From column 19 to column 80 there is room for 62 characters; a longer message would run into
  // the next row, which is not saved.
  msg = msg.substr(0, 62);
  FastWrite(msg, uint8_t(row), 19, StdColor);
  // The cursor goes right behind the message, counted from 0. A full 62 characters would give
  // column 80, so it stops at 79.
  pc::bios::set_cursor(uint8_t(row - 1), uint8_t(18 + msg.size() < 80 ? 18 + msg.size() : 79));
  // An extended key takes two reads; the second one removes its scan code.
  if (pc::con::read_key() == 0) pc::con::read_key();
  pc::bios::flush_keys();
  while (pc::con::key_pressed()) pc::con::read_key();
  MoveToScreen(saved, CellOf(row, 1), 80);
  pc::bios::set_cursor(cur.row0, cur.col0);
}

// Finds the place just after the last character that is neither blank nor a literal: "AB   " gives
// 2. A full field gives its last position, a blank one 0, so the result stays inside the field.
int FieldEditor::EndPosition() const {
  if (editLen_ == 0) return 0;
  int p = editLen_ - 1;
  if (text_[size_t(p)] == ' ' || Literal(p)) {
    while (p > 0 && (text_[size_t(p - 1)] == ' ' || Literal(p - 1))) --p;
  }
  while (p > 0 && Literal(p)) --p;
  return p;
}

// Entry and key procedures run one level up with the field's text in EditBuffer. The codes
// of this READ survive a READ of the procedure's own.
bool FieldEditor::RunProc(ProcFunc proc, int n) {
  uint8_t exitBefore = ReadExit, keyBefore = LastKey;
  CurrentGet = uint8_t(n);
  std::string* saved = EditBuffer;
  EditBuffer = &text_;
  // Cleared first, so that what the caller tests afterwards is this procedure's own request. They
  // are not restored as ReadExit and LastKey are.
  ReadTerminate = ReadAccept = ReadRepaint = false;
  // GETs and a READ made by the procedure use the table of the next level, leaving the one being
  // edited here alone.
  ++GetLevel;
  proc();
  --GetLevel;
  EditBuffer = saved;
  ReadExit = exitBefore;
  LastKey = keyBefore;
  Fit();  // a procedure may leave a text of any length
  return true;
}

// Type and picture must both admit the character, then its case is adjusted, then it is stored and
// the cursor moves on. pos_ must be inside the field on entry.
bool FieldEditor::TypeChar(uint8_t c) {
  // Only a character typed as the very first key clears the old value, and literals stay. A cursor
  // key pressed first ends the offer, and the text is then edited in place.
  if (g_.function == 'K' && firstKey_) {
    for (int i = 0; i < editLen_; ++i) {
      if (!Literal(i)) text_[size_t(i)] = ' ';
    }
  }
  bool ok = true;
  bool digit = c >= '0' && c <= '9';
  switch (g_.type) {
    case kBooleanGet: ok = Contains(LogicalLetters, c); break;
    case kByteGet: case kWordGet: ok = digit || c == ' '; break;
    case kIntegerGet: case kShortIntGet: case kLongIntGet: ok = digit || c == ' ' || c == '-'; break;
    case kRealGet: ok = digit || c == ' ' || c == '-' || c == uint8_t(DecimalChar); break;
    default: break;
  }
  char pc = 0;
  // The picture is consulted only if the type has accepted the character, so it can narrow the
  // choice but not widen it.
  if (ok && g_.hasPicture && pos_ < int(g_.picture.size())) {
    pc = g_.picture[size_t(pos_)];
    switch (pc) {
      case '9': ok = digit || c == ' '; break;
      case '#': ok = digit || c == ' ' || c == '-' || c == uint8_t(DecimalChar); break;
      case 'A': case 'a': ok = IsLetter(c); break;
      case 'L': ok = Contains(LogicalLetters, c); break;
      case 'Y': ok = Contains("YNyn", c); break;
      default: break;
    }
  }
  if (!ok) {
    Beep();
    return false;
  }
  // Picture characters 'a' and 'L' leave the case as typed unless the field's function is '!'.
  if (pc == '!' || pc == 'A' || pc == 'Y' || g_.function == '!') c = UpCaseChar(c);
  if (GetInsertMode) {
    // Insertion pushes out the last character of the group and leaves later groups alone: a 9
    // typed at 0 in "12-34" gives "91-34".
    int e = LastOfRun(pos_);
    for (int i = e; i > pos_; --i) text_[size_t(i)] = text_[size_t(i - 1)];
  }
  text_[size_t(pos_)] = char(c);
  changed_ = true;
  int typedAt = pos_;
  // After the last position this reaches editLen_, which Run takes as a forward leave, so a full
  // field goes on by itself.
  ++pos_;
  while (pos_ < editLen_ && Literal(pos_)) ++pos_;
  if (g_.type == kRealGet && c == uint8_t(DecimalChar)) ReformatReal(typedAt);
  return true;
}

// Typing the decimal character ends the whole part: only the text before it counts, and the old
// characters behind it are dropped. With width 8 and 2 decimals, "12" before the point becomes
// 12.00 set in the full width.
void FieldEditor::ReformatReal(int typedAt) {
  std::string before = LTrim(RTrim(text_.substr(0, size_t(typedAt))));
  double v = StrToReal(before);
  std::string s = RealToStr(v, g_.width, g_.decimals);
  // A whole part of "-0" has the value 0, whose text has no sign; it is put back before the first
  // digit, so that -0.5 can be typed.
  if (!before.empty() && before[0] == '-' && s.find('-') == std::string::npos) {
    size_t digit = s.find_first_not_of(' ');
    if (digit != std::string::npos && digit > 0) s[digit - 1] = '-';
  }
  text_ = s;
  Fit();
  pos_ = editLen_ - 1 - g_.decimals;
}

int FieldEditor::Run(int n, int count) {
  auto& gets = GetTable[GetLevel];
  auto endRead = [&](uint8_t code) {
    Store();
    ReadExit = code;
    return -1;
  };
  auto repaintAll = [&] {
    for (int i = 1; i <= int(gets.size()); ++i) ShowGet(i, true, false);
  };
  Draw();
  if (g_.entry) {
    RunProc(g_.entry, n);
    if (ReadTerminate) return endRead(255);
    if (ReadAccept) {
      Store();
      if (n + 1 > count) ReadExit = 0;
      return n + 1 > count ? -1 : n + 1;
    }
    if (ReadRepaint) repaintAll();
    Rebuild();
    Draw();
  }
  if (g_.function == 'E') pos_ = EndPosition();
  int prevCode = 0;
  for (;;) {
    if (g_.hasPicture) {
      while (pos_ < editLen_ - 1 && Literal(pos_)) ++pos_;
    }
    PlaceCursor();
    bool terminate;
    Key k = ReadKey(terminate);
    if (terminate) return -1;
    bool wasFirst = firstKey_;
    firstKey_ = false;

    // Where the key takes the field: 0 stay, +1 forward, -1 backward, or READ ends with a
    // code after the checks, or another field.
    enum { kStay, kForward, kBackward, kEndChecked, kJump } leave = kStay;
    uint8_t endCode = 0;
    int jumpTo = 0;

    if (g_.type == kRealGet && !k.translated && !k.function) {
      int decPos = g_.width - g_.decimals - 1;
      uint8_t c = uint8_t(k.code);
      if (c == uint8_t(DecimalChar) && (g_.decimals == 0 || pos_ > decPos + 1)) continue;
      if (c == '-') {
        size_t minus = text_.find('-');
        if ((g_.decimals > 0 && pos_ > decPos) ||
            (minus != std::string::npos && pos_ >= int(minus) + 2) ||
            (minus == std::string::npos && pos_ != 0)) {
          continue;
        }
      }
    }

    int code = k.code;
    bool control = k.function ? false : (k.translated || code <= 27);
    if (k.function) {
      ProcFunc proc = KeyProcs[size_t(code - 59)];
      if (proc) {
        RunProc(proc, n);
        Draw();
        if (ReadRepaint) {
          repaintAll();
          Draw();
        }
        if (ReadTerminate) return endRead(255);
        if (ReadAccept) {
          Store();
          ShowGet(n, true, false);
          if (n + 1 > count) ReadExit = 0;
          return n + 1 > count ? -1 : n + 1;
        }
      }
    } else if (control && (code <= 27 || k.translated)) {
      switch (code) {
        case 1:
          if (!g_.hasPicture && pos_ > 0) {
            int i = pos_;
            while (i > 0 && text_[size_t(i - 1)] != ' ') --i;
            while (i > 0 && text_[size_t(i - 1)] == ' ') --i;
            while (i > 0 && text_[size_t(i - 1)] != ' ') --i;
            pos_ = i;
          }
          break;
        case 2: case 26: break;
        case 3:
          if (count == 1) {
            leave = kEndChecked;
            endCode = 0;
          } else if (n != count) {
            leave = kJump;
            jumpTo = count;
          }
          break;
        case 4:
          ++pos_;
          while (pos_ < editLen_ && Literal(pos_)) ++pos_;
          break;
        case 5: leave = kBackward; break;
        case 6:
          if (!g_.hasPicture && pos_ < editLen_ - 1) {
            int i = pos_;
            while (i < editLen_ && text_[size_t(i)] != ' ') ++i;
            while (i < editLen_ && text_[size_t(i)] == ' ') ++i;
            if (i < editLen_) {
              pos_ = i;
            } else {
              int last = editLen_ - 1;
              while (last >= 0 && text_[size_t(last)] == ' ') --last;
              pos_ = std::min(last + 1, editLen_ - 1);
            }
          }
          break;
        case 7:
          DeleteAt(pos_);
          changed_ = true;
          break;
        case 8:
          if (pos_ > 0) {
            int p = pos_ - 1;
            while (p > 0 && Literal(p)) --p;
            if (!Literal(p)) {
              pos_ = p;
              DeleteAt(p);
              changed_ = true;
            }
          }
          break;
        case 10: case 13:
          if (NumericType(g_.type) && g_.width > 1 && changed_) {
            // After a cursor move the cursor no longer marks the end of what was typed.
            const bool moved = prevCode == 4 || prevCode == 19 || prevCode == 8 || prevCode == 11 ||
                               prevCode == kEndKey;
            const size_t keep = size_t(moved || pos_ >= editLen_ ? editLen_ : pos_);
            std::string rest = LTrim(RTrim(text_.substr(0, keep)));
            text_ = RealToStr(StrToReal(rest), g_.width, g_.type == kRealGet ? g_.decimals : 0);
            Fit();
          }
          leave = kForward;
          break;
        case 11: pos_ = 0; break;
        case 17: return endRead(1);
        case 18:
          if (count == 1) {
            leave = kEndChecked;
            endCode = 0;
          } else if (n != 1) {
            leave = kJump;
            jumpTo = 1;
          }
          break;
        case 19:
          --pos_;
          while (pos_ >= 0 && Literal(pos_)) --pos_;
          break;
        case 20: {
          if (pos_ < editLen_) {
            bool onBlank = text_[size_t(pos_)] == ' ';
            for (;;) {
              char c = text_[size_t(pos_)];
              bool more = onBlank ? c == ' ' : std::isalnum(uint8_t(c)) != 0;
              if (!more) break;
              std::string before = text_;
              DeleteAt(pos_);
              if (text_ == before) break;
            }
            changed_ = true;
          }
          break;
        }
        case 21:
          Rebuild();
          pos_ = 0;
          break;
        case 22: ToggleInsert(); break;
        case 23:
          leave = kEndChecked;
          endCode = 0;
          break;
        case 24: leave = kForward; break;
        case 25:
          for (int i = pos_; i < editLen_; ++i) {
            if (!Literal(i)) text_[size_t(i)] = ' ';
          }
          changed_ = true;
          break;
        case 27:
          if (EscEnabled) return endRead(2);
          break;
        case kEndKey: pos_ = EndPosition(); break;
        case kPgDnKey:
          leave = kEndChecked;
          endCode = 255;
          break;
        case kPgUpKey:
          leave = kEndChecked;
          endCode = 254;
          break;
        default:
          if (!k.translated) {
            firstKey_ = wasFirst;
            TypeChar(uint8_t(code));
            firstKey_ = false;
          }
      }
    } else {
      firstKey_ = wasFirst;
      TypeChar(uint8_t(code));
      firstKey_ = false;
    }
    prevCode = code;
    Draw();

    if (leave == kStay) {
      if (pos_ >= editLen_) leave = kForward;
      if (pos_ < 0) leave = kBackward;
    }
    if (leave == kStay) continue;
    if (leave == kEndChecked) ReadExit = endCode;
    if (!Checked()) {
      ReadExit = 0;  // a refused leave keeps no ending code
      Draw();
      continue;
    }
    Store();
    ShowGet(n, true, false);
    int next = leave == kForward ? n + 1 : leave == kBackward ? n - 1 : leave == kJump ? jumpTo : 0;
    if (leave == kEndChecked) return -1;
    if (next < 1) {
      ReadExit = 254;
      return -1;
    }
    if (next > count) {
      ReadExit = 0;
      return -1;
    }
    return next;
  }
}

}  // namespace

void ToggleInsert() {
  GetInsertMode = !GetInsertMode;
  CursorOn();
}

// A date left wholly blank is valid, while one filled in only partly is refused, as is a text too
// short for its parts. The parts are compared as two-character strings, so "4" with a blank fails
// before the month test.
bool ValidDate(std::string& text) {
  auto [y, m, d] = SplitDate(text);
  auto blank = [](const std::string& p) { return p.find_first_not_of(' ') == std::string::npos; };
  auto anyBlank = [](const std::string& p) { return p.empty() || p.find(' ') != std::string::npos; };
  if (blank(y) && blank(m) && blank(d)) return true;
  bool bad = anyBlank(y) || anyBlank(m) || anyBlank(d) || m < "01" || m > "12" || d < "01" ||
             d > "31" || (m == "02" && d > "29") ||
             (std::string_view(".04.06.09.11.").find("." + m + ".") != std::string_view::npos &&
              d > "30");
  // February 29 needs a leap year: 2000 passes and 1900 does not. Without the century, "00" is
  // taken as year 0 and passes.
  if (!bad && m == "02" && d > "28") {
    long year = std::strtol(y.c_str(), nullptr, 10);
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    bad = !leap;
  }
  if (bad) Beep();
  return !bad;
}

// Changes the caller's text, turning blanks into zeros. In HH:MM the first pair may pass 59 only
// with hoursFlag, so 75:30 is refused without it. With eight characters only the last two pairs
// are tested, and other lengths pass.
bool ValidTime(std::string& text, bool hoursFlag) {
  for (char& c : text) {
    if (c == ' ') c = '0';
  }
  auto over = [&](size_t at) { return at + 2 <= text.size() && text.substr(at, 2) > "59"; };
  if (text.size() == 5) return !over(3) && (hoursFlag || !over(0));
  if (text.size() == 8) return !over(3) && !over(6);
  return true;
}

// Shows all GETs of this level, edits them one at a time in the order Run dictates, then dims and
// clears them. The result codes are reset before the early returns, so an empty READ reports 0.
void ReadGets() {
  LastKey = 0;
  ReadTerminate = ReadAccept = false;
  ReadExit = 0;
  // The GET table has two levels; a READ from deeper has nothing of its own to edit.
  if (GetLevel < 1 || GetLevel > kMaxGetLevel) return;
  auto& gets = GetTable[GetLevel];
  if (gets.empty()) return;
  int count = int(gets.size());
  for (int i = 1; i <= count; ++i) ShowGet(i, true, false);
  // Saved before CursorOn changes it, and put back at the very end.
  uint16_t shape = pc::bios::get_cursor().type;
  CursorOn();
  int n = 1;
  while (n != -1) {
    pc::con::set_attr(gets[size_t(n - 1)]->stdColor);
    // Each visit gets a new editor, so coming back to a field starts from the stored value with a
    // fresh first key.
    FieldEditor editor(*gets[size_t(n - 1)]);
    n = editor.Run(n, count);
  }
  if (DimGets) {
    int l, t, r, b;
    pc::con::get_window(l, t, r, b);
    for (auto& g : gets) {
      int len = g->lastCol - g->fieldCol + 1;
      int row = t - 1 + g->row;
      if (len > 0 && row >= 1 && row <= 25) {
        ChangeAttr(uint16_t(len), uint8_t(row), uint16_t(l - 1 + g->fieldCol), g->stdColor);
      }
      // Delimiters stand just outside the field and are blanked: in a window starting at column 1,
      // a field in 10 to 19 has them at 9 and 20.
      if (!g->leftDelim.empty() && row >= 1 && row <= 25) {
        FastWrite(" ", uint8_t(row), uint16_t(l - 2 + g->fieldCol), g->stdColor);
      }
      if (!g->rightDelim.empty() && row >= 1 && row <= 25) {
        FastWrite(" ", uint8_t(row), uint16_t(l + g->lastCol), g->stdColor);
      }
    }
  }
  // Comes after the dimming, which still reads the GETs.
  ClearGets();
  pc::con::set_attr(StdColor);
  PutCursorShape(shape);
}

}  // namespace formkit
