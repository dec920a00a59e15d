// ScreenForm: the GET table, the variable types with their widths and bounds, the built-in
// templates, the picture characters and @-functions, and how a GET is drawn.
#include <algorithm>

#include "formkit/ScreenForm.h"
#include "pc/con.h"
#include "pc/heap.h"

namespace formkit {
namespace {

// Keeps the list of entry fields for the current level and turns each caller's variable into the
// text shown on screen. SayGet checks the variable against the type, fills a GetRec with width,
// template and bounds, appends it and draws it. PICTURE, SetRange and SetEntryProc then change the
// newest record, so they must follow the SayGet they belong to. Drawing goes through ShowGet,
// which takes its text from GetDisplayText and its position from WriteAt. The records point at the
// caller's variables, which must outlive them.
constexpr size_t kGetRecBytes = 74;

// Tells which types the Z function may blank when zero; dates and times are text and stay out.
bool Numeric(uint8_t type) {
  switch (type) {
    case kByteGet: case kRealGet: case kWordGet: case kIntegerGet: case kShortIntGet:
    case kLongIntGet:
      return true;
    default:
      return false;
  }
}

// Which kind of variable each type stores into.
GetVar::Kind KindOf(uint8_t type) {
  // Indexed by GetType, so the order must follow that enum. Dates and times are stored as text,
  // like strings.
  static const GetVar::Kind kKinds[] = {GetVar::kBool, GetVar::kByte, GetVar::kChar,
                                        GetVar::kText, GetVar::kText, GetVar::kReal,
                                        GetVar::kText, GetVar::kWord, GetVar::kInt,
                                        GetVar::kShort, GetVar::kLong};
  // An unknown type gives kNone, which SayGet rejects, so the table is not read past its end.
  return type <= kLongIntGet ? kKinds[type] : GetVar::kNone;
}

std::string DateTemplate() {
  if (Century) {
    switch (DateFormat) {
      case 0: case 2: return "99/99/9999";
      case 1: return "9999.99.99";
      case 3: return "99-99-9999";
      default: return "99.99.9999";
    }
  }
  switch (DateFormat) {
    case 0: case 2: return "99/99/99";
    case 3: return "99-99-99";
    default: return "99.99.99";
  }
}

std::string RealTemplate(int width, int decimals) {
  std::string t(size_t(width), '#');
  // Width 8 with 2 decimals puts the point at index 5, giving five places, the point and two
  // places. The test keeps the index from going below zero when the decimals fill the width.
  if (decimals > 0 && width - decimals >= 1) t[size_t(width - decimals - 1)] = DecimalChar;
  return t;
}

void Bounds(GetRec& g, const char* low, const char* high) {
  g.range = true;
  g.low = low;
  g.high = high;
}

std::string Nines(int n) { return std::string(size_t(n > 0 ? n : 0), '9'); }

// Gives null when the level is out of range or has no GET yet; callers then do nothing.
GetRec* LastGet() {
  if (GetLevel < 1 || GetLevel > kMaxGetLevel || GetTable[GetLevel].empty()) return nullptr;
  return GetTable[GetLevel].back().get();
}

void WriteAt(int x, int y, std::string_view text, uint8_t attr) {
  int l, t, r, b;
  pc::con::get_window(l, t, r, b);
  // FastWrite takes absolute positions, so the window's origin is added here; rows off the screen
  // are dropped before the narrowing casts.
  int row = t - 1 + y;
  long col = l - 1 + x;
  if (row >= 1 && row <= 25 && col >= 1) FastWrite(text, uint8_t(row), uint16_t(col), attr);
}

}  // namespace

std::string GetVar::text() const {
  if (kind != kText || !p) return {};
  if (pstr) {
    auto b = static_cast<const uint8_t*>(p);
    // The length byte comes from the record and may exceed the capacity, so the smaller of the two
    // is used.
    return std::string(reinterpret_cast<const char*>(b + 1), std::min<size_t>(b[0], cap));
  }
  return static_cast<const std::string*>(p)->substr(0, cap);
}

void GetVar::setText(std::string_view s) const {
  if (kind != kText || !p) return;
  // Cutting first keeps both the length byte and the copied characters within the variable's
  // capacity.
  s = s.substr(0, cap);
  if (pstr) {
    auto b = static_cast<uint8_t*>(p);
    b[0] = uint8_t(s.size());
    std::copy(s.begin(), s.end(), b + 1);
  } else {
    static_cast<std::string*>(p)->assign(s);
  }
}

bool IsPictureChar(uint8_t c) { return std::string_view("9#Aa!XxLY").find(char(c)) != std::string_view::npos; }

bool IsLetter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x80 && c <= 0x9A) ||
         (c >= 0xA0 && c <= 0xA7);
}

void SayGet(int x, int y, std::string_view prompt, GetVar v, uint8_t type, uint8_t width,
            int8_t decimals) {
  if (RowColMode) {
    int row0 = x, col0 = y;
    x = col0 + 1;
    y = row0 + 1;
  }
  // The level is tested before it is used as an index, and the message repeats the same test to
  // tell the two failures apart.
  if (GetLevel > kMaxGetLevel || GetLevel < 1 || GetTable[GetLevel].size() >= kMaxGets) {
    pc::con::gotoxy(x, y);
    pc::con::puts(GetLevel > kMaxGetLevel || GetLevel < 1 ? "SayGet nesting limit exceeded"
                                                          : "Too many GETs");
    return;
  }
  bool templated = type == kDateGet || type == kTimeGet || type == kRealGet;
  size_t avail = pc::heap::max_avail();
  if (avail <= kGetRecBytes || avail <= prompt.size() + 1 || (templated && avail <= 12)) {
    pc::con::gotoxy(x, y);
    SetToolError(kInsufficientMemory, "[SayGet]");
    return;
  }
  // A variable of another kind than the type stores into would be overwritten wrongly.
  if (KindOf(type) == GetVar::kNone || v.kind != KindOf(type) || !v.p) {
    pc::con::gotoxy(x, y);
    SetToolError(kInvalidParameter, "[SayGet]");
    return;
  }
  auto& level = GetTable[GetLevel];
  auto rec = std::make_unique<GetRec>();
  GetRec& g = *rec;
  g.row = y;
  g.promptCol = x;
  g.prompt = std::string(prompt.substr(0, 255));
  g.type = type;
  g.var = v;
  g.leftDelim = LeftDelimiter;
  g.rightDelim = RightDelimiter;
  g.stdColor = StdColor;
  g.enhColor = EnhColor;
  // The field follows the prompt directly: a prompt of 6 characters at column 5 puts it at column
  // 11.
  g.fieldCol = x + int(g.prompt.size());
  g.decimals = uint8_t(decimals < 0 ? 0 : decimals);
  g.width = 1;
  g.number = uint8_t(level.size() + 1);

  int w = width;
  switch (type) {
    case kBooleanGet: case kCharGet:
      w = 1;
      break;
    case kByteGet:
      if (w == 0) w = 3;
      // Bounds follow what the width can show: two columns end at 99, three or more at the type's
      // own limit. A width of 1 sets no range.
      if (w == 2) Bounds(g, "0", "99");
      if (w >= 3) Bounds(g, "0", "255");
      break;
    case kDateGet:
      g.picture = DateTemplate();
      w = int(g.picture.size());
      g.hasPicture = true;
      break;
    case kTimeGet:
      w = w == 5 ? 5 : 8;
      g.picture = w == 5 ? "99:99" : "99:99:99";
      g.hasPicture = true;
      // For a time this field is the hours flag, not a digit count, so the caller's value is
      // dropped; PICTURE sets it to 1.
      g.decimals = 0;
      break;
    case kRealGet:
      g.picture = RealTemplate(w, g.decimals);
      g.hasPicture = true;
      break;
    case kStringGet:
      if (w == 0) w = int(v.text().size());
      break;
    case kWordGet:
      if (w == 0) w = 5;
      if (w >= 2 && w <= 4) {
        g.range = true;
        g.low = "0";
        g.high = Nines(w);
      }
      if (w >= 5) Bounds(g, "0", "65535");
      break;
    case kIntegerGet:
      if (w == 0) w = 6;
      if (w == 5) {
        g.range = true;
        // The minus sign takes one column, so width 5 allows -9999 at the low end, while 32767
        // fits in full.
        g.low = "-" + Nines(w - 1);
        g.high = "32767";
      }
      if (w >= 6) Bounds(g, "-32768", "32767");
      break;
    case kShortIntGet:
      if (w == 0) w = 3;
      if (w == 3) Bounds(g, "-99", "127");
      if (w >= 4) Bounds(g, "-128", "127");
      break;
    case kLongIntGet:
      if (w == 0) w = 11;
      if (w == 10) {
        g.range = true;
        g.low = "-" + Nines(w - 1);
        g.high = "2147483647";
      }
      if (w >= 11) Bounds(g, "-2147483648", "2147483647");
      break;
  }
  // A text field never edits more than its variable can hold.
  if (v.kind == GetVar::kText && w > v.cap) w = v.cap;
  g.width = uint8_t(w);
  if (!g.leftDelim.empty()) ++g.fieldCol;
  // Last column inclusive: a field at 11 with width 5 ends at 15.
  g.lastCol = g.fieldCol + w - 1;
  // Must come before ShowGet, which finds the record by its 1-based place in the table.
  level.push_back(std::move(rec));
  ShowGet(int(level.size()), false, false);
  if (g.lastCol < 80) pc::con::gotoxy(g.lastCol + 2, g.row);
}

void PICTURE(std::string_view text) {
  GetRec* g = LastGet();
  if (!g) return;
  // These types keep the template SayGet built; the only changes accepted are a leading H for
  // times and a Z as second character for reals.
  if (g->type == kDateGet || g->type == kTimeGet || g->type == kRealGet) {
    if (g->type == kTimeGet && !text.empty() && (text[0] == 'H' || text[0] == 'h')) {
      g->decimals = 1;
    }
    if (g->type == kRealGet && text.size() >= 2 && (text[1] == 'Z' || text[1] == 'z')) {
      g->function = 'Z';
      ShowGet(g->number, false, false);
    }
    return;
  }
  if (pc::heap::max_avail() <= text.size() + 1 || pc::heap::max_avail() <= size_t(g->width) + 1) {
    pc::con::gotoxy(g->promptCol, g->row);
    SetToolError(kInsufficientMemory, "[PICTURE]");
    return;
  }
  if (text.empty()) return;
  if (text[0] != '@') {
    g->picture = std::string(text.substr(0, 255));
    g->hasPicture = true;
  } else if (text.size() >= 2) {
    uint8_t letter = uint8_t(text[1]);
    g->function = letter;
    // E, K and Z set only the function. Another letter also fills the field with itself as
    // picture, so "@!" on width 5 gives "!!!!!".
    if (letter != 'E' && letter != 'K' && letter != 'Z') {
      g->picture = std::string(g->width, char(letter));
      g->hasPicture = true;
    }
    if (text.size() > 3) {
      // The character after the letter is skipped as a separator: "@! AAA" ends with the picture
      // "AAA".
      g->picture = std::string(text.substr(3, 255));
      g->hasPicture = true;
    }
  }
  if (g->hasPicture) {
    // The cursor covers the picture only where the field has room for it.
    int len = std::min<int>(int(g->picture.size()), g->width);
    g->lastCol = g->fieldCol + len - 1;
  }
  // The field is already on screen, so it is drawn again to let a zero go blank.
  if (g->function == 'Z') ShowGet(g->number, false, false);
}

void SetRange(std::string_view low, std::string_view high) {
  GetRec* g = LastGet();
  if (!g || g->type == kBooleanGet || g->type == kStringGet) return;
  g->range = true;
  // Fourteen characters is just enough for "-2,147,483,648".
  g->low = std::string(low.substr(0, 14));
  g->high = std::string(high.substr(0, 14));
  // Bounds stay as text and are replaced only when they lie outside the type: for a byte, "-5"
  // becomes "0" and "300" becomes "255".
  auto clamp = [&](double lo, double hi, const char* loText, const char* hiText) {
    if (StrToReal(g->low) < lo) g->low = loText;
    if (StrToReal(g->high) > hi) g->high = hiText;
  };
  bool dot = DecimalChar == '.';
  switch (g->type) {
    case kByteGet: clamp(0, 255, "0", "255"); break;
    case kWordGet: clamp(0, 65535, "0", "65535"); break;
    case kIntegerGet: clamp(-32768, 32767, "-32768", "32767"); break;
    case kShortIntGet: clamp(-128, 127, "-128", "127"); break;
    case kLongIntGet:
      // The commas are used only where the point is the decimal sign. With a decimal comma
      // StrToReal would take the first one as the point and read about -2.147.
      clamp(-2147483648.0, 2147483647.0, dot ? "-2,147,483,648" : "-2147483648",
            dot ? "2,147,483,647" : "2147483647");
      break;
    default: break;
  }
}

void SetEntryProc(ProcFunc proc) {
  if (GetRec* g = LastGet()) g->entry = proc;
}

void ClearGets() {
  if (GetLevel >= 1 && GetLevel <= kMaxGetLevel) GetTable[GetLevel].clear();
}

std::string GetDisplayText(const GetRec& g) {
  std::string s;
  const void* p = g.var.p;
  switch (g.type) {
    case kBooleanGet: s = *static_cast<const bool*>(p) ? DisplayTrue : DisplayFalse; break;
    case kByteGet: s = LongToStr(*static_cast<const uint8_t*>(p), g.width); break;
    case kWordGet: s = LongToStr(*static_cast<const uint16_t*>(p), g.width); break;
    case kShortIntGet: s = LongToStr(*static_cast<const int8_t*>(p), g.width); break;
    case kIntegerGet: s = LongToStr(*static_cast<const int16_t*>(p), g.width); break;
    case kLongIntGet: s = LongToStr(*static_cast<const int32_t*>(p), g.width); break;
    case kCharGet: s = std::string(1, *static_cast<const char*>(p)); break;
    case kRealGet:
      s = RealToStr(ToDouble(*static_cast<const Real48*>(p)), g.width, g.decimals);
      break;
    default: {
      s = g.var.text();
      // Pads or cuts to the field width, then lays the template's fixed characters over the text,
      // so an empty date under "99/99/99" shows just its two slashes.
      s.resize(g.width, ' ');
      for (size_t i = 0; i < s.size() && i < g.picture.size(); ++i) {
        if (g.hasPicture && !IsPictureChar(uint8_t(g.picture[i]))) s[i] = g.picture[i];
      }
      return s;
    }
  }
  // The number conversions pad but do not cut to the field, so 1234 in width 3 arrives as four
  // characters and shows as "***".
  if (s.size() > g.width) s.assign(g.width, '*');
  if (g.function == 'Z' && Numeric(g.type) && StrToReal(s) == 0) s.assign(s.size(), ' ');
  return s;
}

void ShowGet(int index, bool highlight, bool useActiveColour) {
  if (GetLevel < 1 || GetLevel > kMaxGetLevel) return;
  auto& level = GetTable[GetLevel];
  if (index < 1 || index > int(level.size())) return;
  const GetRec& g = *level[size_t(index - 1)];
  std::string text = GetDisplayText(g);
  // The plain form redraws the prompt but no delimiters; the highlighted form draws the delimiters
  // and leaves the prompt alone.
  if (!highlight) {
    if (!g.prompt.empty()) WriteAt(g.promptCol, g.row, g.prompt, g.stdColor);
    WriteAt(g.fieldCol, g.row, text, g.stdColor);
    return;
  }
  if (!g.leftDelim.empty()) WriteAt(g.fieldCol - 1, g.row, g.leftDelim, g.stdColor);
  if (!g.rightDelim.empty()) WriteAt(g.lastCol + 1, g.row, g.rightDelim, g.stdColor);
  // An ActiveColor of 0 means not set, and the field's own enhanced colour applies.
  uint8_t attr = useActiveColour && ActiveColor != 0 ? ActiveColor : g.enhColor;
  WriteAt(g.fieldCol, g.row, text, attr);
}

}  // namespace formkit
