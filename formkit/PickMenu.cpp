/*
 * Shows a pop-up box of items on the text screen, lets the user move a highlight with the
 * keyboard, and returns the choice. PickWindow stores the box in shared settings and must run
 * before PickList, whose List object copies them. Item text comes from a callback, which takes
 * either an item number or, in table mode, a step that moves the table's record pointer. Run saves
 * the screen state, fills the box, loops over keys and puts everything back before returning.
 */
#include "formkit/PickMenu.h"

#include "formkit/DbfTable.h"
#include "formkit/ScreenForm.h"
#include "formkit/WindowStack.h"
#include "pc/bios.h"
#include "pc/con.h"

namespace formkit {
namespace {

uint16_t g_savedShape = 0x0607;

enum : int { kUp = 5, kDown = 24, kPgUp = 18, kPgDn = 3, kHome = 1, kEnd = 255, kEnter = 13,
             kEsc = 27, kLeft = 19, kRight = 4 };

// Extended keys arrive as a 0 byte followed by a scan code, so a second read is needed. They are
// folded onto control codes, which means a typed Ctrl-E (5) acts just like the Up arrow.
int PickKey() {
  uint8_t c = pc::con::read_key();
  if (c != 0) return c;
  switch (pc::con::read_key()) {
    case 72: return kUp;
    case 80: return kDown;
    case 73: return kPgUp;
    case 81: return kPgDn;
    case 71: return kHome;
    case 79: return kEnd;
    case 75: return kLeft;
    case 77: return kRight;
    default: return 0;
  }
}

// One running list. Rows and columns are 0-based screen positions (RowColMode is on).
class List {
 public:
  List(ItemFunction f, int low, int high, bool tableMode)
      : f_(f), low_(low), high_(high), table_(tableMode), b_(PickSettings) {
    // Counts only the rows between the borders: top 4 and bottom 10 leave 5.
    height_ = b_.bottom - b_.top - 1;
  }

  int32_t Run(int start);

 private:
  std::string Fetch(int n);
  void Fill(bool first);
  void Write(int item, int row) { Say(row, b_.left + 1, Fetch(item)); }
  void Paint(bool on) {
    int row = b_.top + (cur_ - first_) + 1;
    if (on) {
      PaintAttr(row, b_.left + 1, b_.innerWidth, hiFg_, hiBg_);
    } else {
      PaintAttr(row, b_.left + 1, b_.innerWidth, PickColors[0], PickColors[1]);
    }
  }
  // The console window counts from 1 while the box counts from 0, so column left + 1 becomes left
  // + 2, and the last inner column, right - 1, becomes right.
  void InnerWindow() { pc::con::window(b_.left + 2, b_.top + 2, b_.right, b_.bottom); }
  void Prev();
  void Next();
  void Home();
  void Marks();
  void LetterSearch(uint8_t k);
  bool Matches(int n, uint8_t k) {
    std::string t = LTrim(Fetch(n));
    return !t.empty() && UpCaseChar(uint8_t(t[0])) == k;
  }

  ItemFunction f_;
  int low_, high_;
  bool table_;
  PickBox b_;
  int height_;
  // In table mode pos_ is the item number the record pointer stands on; it can differ from cur_
  // until Fetch(cur_) runs.
  int cur_ = 0, first_ = 0, last_ = 0, pos_ = 0, firstCurrent_ = 0;
  uint8_t hiFg_ = 0, hiBg_ = 7;
};

// In table mode the callback only understands relative steps, so the distance from pos_ is walked
// one record at a time and the last text is kept. With pos_ 3 and n 5 it is called twice with +1.
std::string List::Fetch(int n) {
  std::string text;
  if (!table_) {
    int16_t i = int16_t(n);
    text = f_(i);
  } else if (n > pos_) {
    int p = pos_;
    for (int k = 0; k < n - pos_; ++k) {
      int16_t step = 1;
      text = f_(step);
      // The real length of a table is discovered here. With pos_ 7 and n 9, if the second step
      // hits the end, one step back is made, high_ becomes 8 and a blank line is returned.
      if (DbEof()) {
        int16_t back = -1;
        f_(back);
        text = std::string(size_t(b_.innerWidth > 0 ? b_.innerWidth : 0), ' ');
        high_ = p;
        pos_ = high_;
        return text;
      }
      ++p;
    }
    pos_ = n;
  } else if (n < pos_) {
    for (int k = 0; k < pos_ - n; ++k) {
      int16_t step = -1;
      text = f_(step);
    }
    pos_ = n;
  } else {
    int16_t step = 0;
    text = f_(step);
  }
  if (int(text.size()) > b_.innerWidth) text.resize(size_t(b_.innerWidth > 0 ? b_.innerWidth : 0));
  return text;
}

// The first fill of a table finds the item number of the current record by counting from the top.
// The page is then centred on the current item: with 5 rows and item 10, it runs from 8 to 12.
void List::Fill(bool firstFill) {
  if (table_ && firstFill) {
    SKIP(0);
    int32_t remembered = RecNo();
    GoTop();
    int item = low_;
    // Counting stops at the end of the table: the record the list started on may be hidden.
    while (RecNo() != remembered && !DbEof()) {
      ++item;
      SKIP(1);
    }
    if (DbEof()) {
      GoTop();
      item = low_;
    }
    firstCurrent_ = item;
    pos_ = item;
  }
  first_ = firstCurrent_ - height_ / 2;
  if (first_ < low_) first_ = low_;
  last_ = first_ + height_ - 1;
  if (last_ > high_) last_ = high_;
  // high_ is tested again after each row because Write, through Fetch, can lower it.
  for (int i = first_;; ++i) {
    Write(i, b_.top + (i - first_) + 1);
    if (i + 1 > last_ || i + 1 > high_) break;
  }
}

void List::Prev() {
  Paint(false);
  if (cur_ > low_) --cur_;
  if (cur_ < first_) {
    // Scrolling is confined to the interior so that the border stays in place; the full-screen
    // window is set again before the new row is written.
    InnerWindow();
    pc::con::gotoxy(1, 1);
    pc::con::insline();
    pc::con::window(1, 1, 80, 25);
    if (--first_ < low_) first_ = low_;
    last_ = first_ + height_ - 1;
    if (last_ > high_) last_ = high_;
    Write(first_, b_.top + 1);
    cur_ = first_;
  }
  Paint(true);
}

void List::Next() {
  Paint(false);
  if (cur_ < high_) ++cur_;
  if (cur_ > last_) {
    int next = last_ + 1 > high_ ? high_ : last_ + 1;
    // The text is read before scrolling, because reading is what reveals the end of a table; the
    // page then stays as it is.
    std::string text = Fetch(next);
    // Only the end of a table stops the scroll; a blank item of a list is an item like any other.
    bool tableEnd = table_ && RTrim(text).empty();
    if (!tableEnd) {
      InnerWindow();
      pc::con::gotoxy(1, 1);
      pc::con::delline();
      pc::con::window(1, 1, 80, 25);
      Say(b_.bottom - 1, b_.left + 1, text);
      last_ = next;
    }
    if (last_ > high_) last_ = high_;
    first_ = last_ - height_ + 1;
    if (first_ < low_) first_ = low_;
    cur_ = last_;
  }
  Paint(true);
}

void List::Home() {
  Paint(false);
  firstCurrent_ = low_;
  DrawBox(b_.top + 1, b_.left + 1, b_.bottom - 1, b_.right - 1, 0, "");
  Fill(false);
  cur_ = low_;
  Paint(true);
}

void List::Marks() {
  if (high_ - low_ + 1 <= height_) return;
  static const char kLine[4] = {' ', '\xC4', '\xCD', '\xDC'};
  char line = kLine[(b_.style & 0x7F) <= 3 ? (b_.style & 0x7F) : 1];
  // In table mode this relies on Fetch(cur_) having just run, as it does in the main loop.
  int ref = table_ ? pos_ : cur_;
  std::string mark = "\x18\x19";
  if (ref == low_) mark = std::string(1, line) + "\x19";
  else if (ref == high_) mark = std::string("\x18") + line;
  Say(b_.bottom, b_.right - 3, mark);
}

// Starts at the item after the current one, so repeating a letter moves on to the next match. Past
// the end it wraps to the first item and stops at a match or back at the start. Any key press
// during the forward pass cancels the search and is discarded.
void List::LetterSearch(uint8_t k) {
  int start = cur_;
  for (;;) {
    Next();
    std::string t = LTrim(Fetch(cur_));
    bool match = !t.empty() && UpCaseChar(uint8_t(t[0])) == k;
    if (pc::con::key_pressed()) {
      pc::bios::flush_keys();
      while (pc::con::key_pressed()) pc::con::read_key();
      return;
    }
    if (match) return;
    if (cur_ >= high_) break;
  }
  Home();
  for (;;) {
    if (cur_ == start || Matches(cur_, k)) return;
    if (cur_ >= high_) return;
    Next();
  }
}

// Returns the item number, or the record number in table mode, on Enter; 0 on Esc, -1 for Left, -2
// for Right, and -3 if the screen under the box could not be saved.
int32_t List::Run(int start) {
  pc::bios::Cursor cursor = pc::bios::get_cursor();
  bool mode = RowColMode;
  RowColMode = true;
  PushColors();
  SetColors(PickColors[0], PickColors[1], PickColors[2], PickColors[3]);
  uint8_t fg, bg, efg, ebg;
  GetColors(fg, bg, efg, ebg);
  hiFg_ = efg;
  hiBg_ = ebg;
  // Identical normal and enhanced colors would hide the highlight, so it is shown in reverse.
  if (efg == fg && ebg == bg) {
    hiFg_ = bg;
    hiBg_ = fg;
  }
  int wl, wt, wr, wb;
  pc::con::get_window(wl, wt, wr, wb);
  pc::con::window(1, 1, 80, 25);
  auto restore = [&] {
    RowColMode = mode;
    pc::con::window(wl, wt, wr, wb);
    pc::bios::set_cursor(cursor.row0, cursor.col0);
    PopColors();
  };
  if (low_ > high_) std::swap(low_, high_);
  if (!table_) cur_ = start < low_ ? low_ : start > high_ ? high_ : start;

  SavedRect under;
  bool shadow = b_.style & 0x80;
  SaveRect(uint8_t(b_.left + 1), uint8_t(b_.top + 1), uint8_t(b_.right + 1 + (shadow ? 3 : 0)),
           uint8_t(b_.bottom + 1 + (shadow ? 1 : 0)), under);
  if (under.Size == 0) {
    restore();
    return -3;
  }
  DrawBox(b_.top, b_.left, b_.bottom, b_.right, b_.style, b_.title);
  firstCurrent_ = cur_;
  Fill(true);
  cur_ = firstCurrent_;
  SaveCursorShape();
  CursorOff();
  Paint(true);
  int key = 0;
  for (;;) {
    // Called for its side effect: painting can leave the table on another record, and Enter
    // returns RecNo().
    Fetch(cur_);
    Marks();
    key = PickKey();
    switch (key) {
      case kUp: Prev(); break;
      case kDown: Next(); break;
      case kPgUp:
        for (int i = 0; i < height_; ++i) Prev();
        break;
      case kPgDn:
        for (int i = 0; i < height_; ++i) Next();
        break;
      case kHome: Home(); break;
      case kEnd:
        while (cur_ < high_ && !pc::con::key_pressed()) Next();
        break;
      default: break;
    }
    // Upper-casing moves a-z into the tested range, while the navigation codes lie below 33 or at
    // 255 and so never start a search.
    uint8_t k = UpCaseChar(uint8_t(key));
    if (PickLetterSearch && key != kEnd && ((k >= 33 && k <= 96) || (k >= 123 && k <= 126))) {
      LetterSearch(k);
    }
    if (key == kEnter || key == kEsc) break;
    if (PickArrowsExit && (key == kLeft || key == kRight)) break;
  }
  int32_t result = 0;
  if (key == kEnter) result = table_ ? RecNo() : cur_;
  if (key == kLeft) result = -1;
  if (key == kRight) result = -2;
  RestoreRect(under);
  RestoreCursorShape();
  restore();
  return result;
}

}  // namespace

void InitPickList() {
  PickSettings = PickBox{};
  PickColors = {7, 0, 0, 7};
  PickArrowsExit = false;
  PickLetterSearch = true;
}

// With RowColMode on, the arguments are top, left, bottom, right from 0; otherwise they are left,
// top, right, bottom from 1. In the second form 10, 5, 40, 15 gives top 4, left 9, bottom 14,
// right 39 and an inner width of 29.
void PickWindow(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t style, std::string_view title) {
  PickBox& p = PickSettings;
  int top, left, bottom, right;
  if (RowColMode) {
    top = a;
    left = b > 79 ? 0 : b;
    bottom = c;
    right = d > 79 ? 79 : d;
  } else {
    left = a < 1 ? 1 : a;
    top = b;
    right = c > 80 ? 80 : c;
    bottom = d;
    --left;
    --top;
    --right;
    --bottom;
  }
  if (top > bottom) std::swap(top, bottom);
  if (left > right) std::swap(left, right);
  // Rows stay on the screen: the box and the rectangle saved under it are drawn there.
  if (bottom > 24) bottom = 24;
  if (top < 0) top = 0;
  p.top = uint8_t(top);
  p.left = uint8_t(left);
  p.bottom = uint8_t(bottom);
  p.right = uint8_t(right);
  // The high bit asks for a shadow and is kept; an unknown border number becomes 1.
  p.style = (style & 0x7F) <= 3 ? style : 1;
  p.title = std::string(title.substr(0, 255));
  p.innerWidth = p.right - p.left - 1;
  // A long title widens the box to the right: left 10 and 30 characters give right 41, with column
  // 79 as the limit.
  if (int(p.title.size()) > p.innerWidth) {
    int r = p.left + int(p.title.size()) + 1;
    p.right = uint8_t(r > 79 ? 79 : r);
    p.innerWidth = p.right - p.left - 1;
  }
}

int32_t PickList(ItemFunction item, int32_t low, int32_t high, int32_t start) {
  // A start of 0 selects table mode, so a plain list cannot ask to start at item 0.
  List list(item, int16_t(low), int16_t(high), start == 0);
  return list.Run(int16_t(start));
}

void SaveCursorShape() {
  g_savedShape = pc::bios::get_cursor().type;
  if (GetVideoMode() == 7 && g_savedShape == 0x0607) g_savedShape = 0x0C0D;
}

void RestoreCursorShape() { pc::bios::set_cursor_type(g_savedShape); }

}  // namespace formkit
