// BrowseView: window, command parsing, drawing, record and column moves, and the key loop.
// While a browse runs, RowColMode is on: every Say, PaintAttr and DrawBox below takes a
// 0-based (row, column).
#include "formkit/BrowseView.h"

#include <algorithm>
#include <cstring>

#include "formkit/BrowseInternal.h"
#include "formkit/DbfTable.h"
#include "formkit/IndexFiles.h"
#include "formkit/ScreenForm.h"
#include "pc/bios.h"
#include "pc/con.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace formkit {
namespace browse {
namespace {

uint8_t Fg(uint8_t a) { return a & 0x0F; }
uint8_t Bg(uint8_t a) { return a >> 4; }

void Paint(int row, int col, int len, uint8_t attr) {
  if (len > 0) PaintAttr(row, col, len, Fg(attr), Bg(attr));
}

// Cuts or pads to exactly width cells, so a short value wipes what stood there before. A negative
// width counts as 0.
std::string Fit(std::string s, int width) {
  if (width < 0) width = 0;
  s.resize(size_t(width), ' ');
  return s;
}

// Usable area of the window.
void Usable(int& top, int& bottom, int& left, int& right) {
  const BrowseFrame& w = BrowseWindowSettings;
  top = w.y1;
  bottom = w.y2;
  left = w.x1;
  right = w.x2;
  // Only the low seven bits of the style pick the frame. Styles 1 to 3 cost one cell on each side;
  // with the others, a title that is not blank costs the top row alone.
  uint8_t frame = w.style & 0x7F;
  if (frame >= 1 && frame <= 3) {
    ++top;
    --bottom;
    ++left;
    --right;
  } else if (!RTrim(w.title).empty()) {
    ++top;
  }
}

bool IsExitKey(uint8_t c) {
  bool any = std::any_of(BrowseExitKeys.begin(), BrowseExitKeys.end(), [](bool b) { return b; });
  // No exit key at all would leave the user in the browse for good.
  if (!any) return c == 13 || c == 27;
  return BrowseExitKeys[c];
}

std::string KeyText() {
  bool any = std::any_of(BrowseExitKeys.begin(), BrowseExitKeys.end(), [](bool b) { return b; });
  return any ? KeyListText(BrowseExitKeys) : "Enter/Esc";
}

// Gives what the key maker of order 1 returns, cut to 100 characters, or an empty string without a
// master index. RunFollow compares it before and after the callback to notice a changed key.
std::string MasterKey() {
  if (!S.masterIndex) return {};
  KeyMakerFunc km = OrderKeyMaker(1);
  return km ? km().substr(0, 100) : std::string();
}


}  // namespace

// Looks a 1-based column up in the list that ComputeShown built last. The result -1 means the
// column is not on the screen now, and Highlight then does nothing.
int CellX(int column) {
  for (const auto& sh : S.shown) {
    if (sh.column == column) return sh.screenX;
  }
  return -1;
}

// Columns count from 1 in display order, while S.width and S.x are indexed by field number, so a
// column has to be translated here first. There is no range check: the column must exist.
int FieldOf(int column) { return S.columns[size_t(column - 1)].field; }

// A heading may make the column wider than its data. Attributes cover just the data part: a field
// of length 3 under an 8-character heading is painted 3 cells wide.
int CellWidth(int column) {
  int f = FieldOf(column);
  return std::min<int>(S.width[size_t(f)], FieldLen(f));
}

// Byte 0 of the record variable is the deleted flag, 1 when set; the fields follow from byte 1.
bool RecordDeleted() {
  auto p = static_cast<const uint8_t*>(CurrentWorkArea().recordVariable);
  return p && p[0] != 0;
}

// Decodes the field from the record variable, not from the file: C and D are a length byte
// followed by the text, L is one byte, N with decimals is a 6-byte real, and the rest is a 32-bit
// integer. The numbers are copied out with memcpy because the members are packed and may stand at
// an odd address.
std::string FieldToText(int field) {
  const uint8_t* p = static_cast<const uint8_t*>(FieldAddress(field));
  if (!p) return {};
  switch (FieldType(field)) {
    case 'C': case 'D': return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
    case 'L': return std::string(1, p[0] ? DisplayTrue : DisplayFalse);
    case 'N':
      if (FieldDec(field) > 0) {
        Real48 r;
        std::memcpy(r.b, p, 6);
        return RealToStr(ToDouble(r), FieldLen(field), FieldDec(field));
      }
      [[fallthrough]];
    default: {  // N without decimals, and a memo's block number
      int32_t v;
      std::memcpy(&v, p, 4);
      return LongToStr(v, FieldLen(field));
    }
  }
}

// Stacks the rows from both ends of the usable area: menu and heading from the top, prompt and
// status from the bottom, data in between. With rows 0 to 24, no frame or title and all lines on,
// the menu is row 0, the heading 1, data 2 to 22, status 23 and prompt 24. A line switched off
// gives its row to the data.
void Layout() {
  int top, bottom, left, right;
  Usable(top, bottom, left, right);
  S.innerLeft = left;
  S.innerRight = right;
  S.menuRow = top;
  S.headingRow = S.noMenu ? top : top + 1;
  S.firstData = S.headingRow + 1;
  S.promptRow = bottom;
  S.statusRow = S.noStatus ? -1 : (S.noPrompt ? bottom : bottom - 1);
  S.lastData = (S.statusRow >= 0 ? S.statusRow : (S.noPrompt ? bottom + 1 : bottom)) - 1;
  // rawRows keeps the true count, which may be zero or negative, so that BrowseWindow can refuse
  // the window. rows is forced into 1..kMaxRows for the drawing loops, and lastData is then set
  // again to match it.
  S.rawRows = S.lastData - S.firstData + 1;
  S.rows = std::clamp(S.rawRows, 1, kMaxRows);
  S.lastData = S.firstData + S.rows - 1;
}

// Gives each column an x as if the window had no right edge; ComputeShown shifts these to real
// screen positions. A column is as wide as the longer of field and heading, at most the inner
// width, with one blank after it: widths 10, 5 and 8 from x 0 stand at 0, 11 and 17. Layout must
// have run, since the left edge and the inner width come from it.
void ComputeColumns() {
  int n = FieldCount();
  S.width.assign(size_t(n) + 1, 0);
  S.x.assign(size_t(n) + 1, 0);
  int x = S.innerLeft;
  for (const auto& c : S.columns) {
    int f = c.field;
    auto h = S.headings.find(f);
    int hl = int(h != S.headings.end() ? h->second.size() : RTrim(Field(f)).size());
    int w = std::min(std::max<int>(FieldLen(f), hl), S.InnerWidth());
    S.width[size_t(f)] = w;
    S.x[size_t(f)] = x;
    x += w + 1;
  }
}

// Which columns stand where: the locked ones at their own x, then the scrolled ones.
void ComputeShown() {
  S.shown.clear();
  int ncol = int(S.columns.size());
  int L = std::min(S.lock, ncol);
  S.lastShown = 0;
  // A locked column must end before the last usable cell, while a scrolled one below may end on
  // it.
  for (int c = 1; c <= L; ++c) {
    int f = FieldOf(c);
    if (S.x[size_t(f)] + S.width[size_t(f)] > S.innerRight) break;
    S.shown.push_back({c, S.x[size_t(f)]});
    S.lastShown = c;
  }
  if (S.firstScrolled < 1 || S.firstScrolled > ncol) return;
  // The offset moves the first scrolled column to where the scrolled part begins. With columns at
  // x 0, 11 and 17, one locked and column 3 scrolled first, it is 17 - 11 = 6, so column 3 is
  // drawn at 11, right after the locked one.
  int offset = S.lock > 0 && L < ncol ? S.x[size_t(FieldOf(S.firstScrolled))] - S.x[size_t(FieldOf(L + 1))]
                                      : S.x[size_t(FieldOf(S.firstScrolled))] - S.innerLeft;
  if (offset < 0) offset = 0;
  for (int c = S.firstScrolled; c <= ncol; ++c) {
    int f = FieldOf(c);
    int sx = S.x[size_t(f)] - offset;
    if (sx + S.width[size_t(f)] - 1 > S.innerRight) break;
    S.shown.push_back({c, sx});
    S.lastShown = c;
  }
}

// Writes just the parts that change with the record, into the gaps of the template that DrawLines
// puts down; the offsets 42, 46, 60 and 76 are positions in that template and must change with it.
// Each part is dropped when the window is too narrow for it.
void DrawStatus() {
  if (S.statusRow < 0) return;
  int left = S.innerLeft, right = S.innerRight;
  auto at = [&](int off, const std::string& text) {
    Say(S.statusRow, left + off, text);
    Paint(S.statusRow, left + off, int(text.size()), LinesColor);
  };
  if (left + 42 < right - 3 && S.masterIndex) {
    std::string key = MasterKey();
    at(42, LongToStr(int32_t(key.size()), 3));
    if (left + 46 < right - 9) at(46, Fit(key.substr(0, 9), 9));
  }
  if (left + 60 < right - 13) {
    // The trailing blanks wipe the digits left by a longer number, as when 9/1200 follows 10/1200.
    at(60, LongToStr(RecNo(), 0) + "/" + LongToStr(RecCount(), 0) + "     ");
  }
  if (left + 76 <= right - 3) at(76, RecordDeleted() ? "Del" : "   ");
}

void DrawLines() {
  int w = S.InnerWidth();
  if (!S.noMenu) {
    // The menu names only what the switches allow: with noModify set, delete, edit, append and
    // pack all go. Text that does not fit the window is cut at its right edge.
    std::string m;
    if (!S.noModify && !S.noDelete) m += "^U=Delete  ";
    m += KeyText() + "=Quit  ";
    if (!S.noModify) m += "F2=Edit  ";
    if (!S.noModify && !S.noAppend) m += "F3=Append  ";
    if (!S.noModify && !S.noPack) m += "F4=Pack  ";
    m += "F5=GoTo  ";
    if (S.masterIndex) m += "F6=Find  ";
    if (S.command) m += "F7=Command  ";
    Say(S.menuRow, S.innerLeft, Fit(m.substr(0, size_t(w)), w));
    Paint(S.menuRow, S.innerLeft, w, 0x0E);
  }
  // The headings here and the rows drawn later both go by S.shown, so it is rebuilt before either.
  ComputeShown();
  Say(S.headingRow, S.innerLeft, std::string(size_t(w), HeadingFill));
  for (const auto& sh : S.shown) {
    int f = FieldOf(sh.column);
    auto h = S.headings.find(f);
    std::string text = h != S.headings.end() ? h->second : RTrim(Field(f));
    Say(S.headingRow, sh.screenX, text.substr(0, size_t(S.width[size_t(f)])));
  }
  Paint(S.headingRow, S.innerLeft, w, LinesColor);
  if (S.statusRow >= 0) {
    std::string t = "BROWSE \xBA< :>\xBA" + std::string(12, ' ') + "\xBA" + std::string(12, ' ') +
                    "\xBAKL:   \xBA" + std::string(9, ' ') + "\xBARec:" + std::string(15, ' ') + "\xBA";
    Say(S.statusRow, S.innerLeft, t.substr(0, size_t(w)));
    Paint(S.statusRow, S.innerLeft, std::min<int>(w, int(t.size())), LinesColor);
    int left = S.innerLeft, right = S.innerRight;
    auto at = [&](int off, const std::string& text) {
      Say(S.statusRow, left + off, text);
      Paint(S.statusRow, left + off, int(text.size()), LinesColor);
    };
    if (left + 9 <= right) at(9, std::string(1, char('A' + pc::dos::get_drive())));
    if (left + 13 < right - 12) at(13, AliasName().substr(0, 12));
    if (S.masterIndex && left + 26 < right - 12) at(26, IndexFileName(1).substr(0, 12));
    DrawStatus();
  }
}

// Draws the current record in data row r and notes its number in rowRecords; the caller must have
// moved to the record first. NextRecord uses that note to spare a redraw, RedrawKeepTop to find
// the top record again.
void DrawRow(int r) {
  if (r < 0 || r >= S.rows) return;
  S.rowRecords[size_t(r)] = RecNo();
  int row = S.firstData + r;
  bool del = RecordDeleted();
  for (const auto& sh : S.shown) {
    int f = FieldOf(sh.column);
    Say(row, sh.screenX, Fit(FieldToText(f).substr(0, size_t(S.width[size_t(f)])), S.width[size_t(f)]));
    if (del) Paint(row, sh.screenX, CellWidth(sh.column), DeletedColor);
  }
}

// Clears by way of a console window, whose coordinates count from 1, hence the + 1 on each edge.
// The full 80 by 25 window is put back, as the row scrolling and the rest of the browse expect it.
void ClearDataRows() {
  uint8_t attr = pc::con::attr();
  pc::con::set_attr(StdColor);
  pc::con::window(S.innerLeft + 1, S.firstData + 1, S.innerRight + 1, S.lastData + 1);
  pc::con::clrscr();
  pc::con::window(1, 1, 80, 25);
  pc::con::set_attr(attr);
}

bool WhileHolds() { return !WhileCondition || WhileCondition(); }

// Draws downward from the current record, which thus becomes the top row and the cursor row.
// Without the lines ComputeShown is still called, as DrawRow needs its list.
void FullDraw(bool lines) {
  ClearDataRows();
  if (lines) DrawLines();
  else ComputeShown();
  // 0 marks a row that holds no record, so NextRecord cannot mistake a leftover number for the
  // record it is about to show.
  S.rowRecords.fill(0);
  int32_t current = RecNo();
  int r = 0;
  while (!DbEof() && WhileHolds() && r < S.rows) {
    DrawRow(r++);
    SKIP(1);
  }
  // The loop has walked the table away, so the record is fetched again. Row 0 is then drawn once
  // more, which also fills it when the loop stopped before its first row.
  GO(current);
  S.row = 0;
  DrawRow(0);
  DrawStatus();
}

// Redraws after a sideways scroll with the same records on the same rows: S.row stays as it is,
// and drawing starts from the record noted for row 0. That number has to be read before the notes
// are cleared.
void RedrawKeepTop() {
  ClearDataRows();
  DrawLines();
  int32_t current = RecNo();
  int32_t top = S.rowRecords[0];
  S.rowRecords.fill(0);
  if (top > 0) {
    GO(top);
    int r = 0;
    while (!DbEof() && WhileHolds() && r < S.rows) {
      DrawRow(r++);
      SKIP(1);
    }
  }
  GO(current);
  DrawStatus();
}

// Works on the current record, row and column, so it must be switched off before any of them
// changes; otherwise the old cell stays lit. With a frozen field, other columns get the cursor but
// no highlight color.
void Highlight(bool on) {
  int x = CellX(S.cursorCol);
  if (x < 0) return;
  int row = S.firstData + S.row;
  bool del = RecordDeleted();
  if (on) {
    if (!S.freeze || FieldOf(S.cursorCol) == S.freeze) {
      Paint(row, x, CellWidth(S.cursorCol), del ? CurrentDeletedColor : S.enhColor);
    }
    pc::bios::set_cursor(uint8_t(row), uint8_t(x));
  } else {
    Paint(row, x, CellWidth(S.cursorCol), del ? DeletedColor : S.stdColor);
  }
}

// Calls the follow procedure under the caller's own RowColMode, then turns row and column order on
// again for the browse. If the procedure moved to another record, changed the record count or
// altered the master key, the rows on the screen may be out of date, so the grid is drawn anew
// with the current record on top.
void RunFollow() {
  if (!BrowseFollowProc) return;
  int32_t rec = RecNo(), count = RecCount();
  std::string key = MasterKey();
  RowColMode = S.callerRowCol;
  BrowseFollowProc();
  RowColMode = true;
  FollowAfterEdit = false;
  if (RecNo() != rec || RecCount() != count || MasterKey() != key) FullDraw(false);
}

void AfterRecordMove(int32_t before) {
  // A move blocked at either end leaves the record number as it was, and the follow procedure is
  // then not called.
  if (RecNo() == before) return;
  DrawStatus();
  // A saved EnterAction, where 0 means none, lasts until the first real record move and is put
  // back here.
  if (S.savedEnterAction) {
    EnterAction = S.savedEnterAction;
    S.savedEnterAction = 0;
  }
  // The follow procedure can tell a move from a terminate key by this: LastKey is 0 after a move
  // and the key's code after the other.
  LastKey = 0;
  RunFollow();
}

// Moves first and then judges where it landed. A record outside the while condition is left again
// with SKIP(1); at the beginning of the file GoTop settles on the first record.
void PrevRecord() {
  SKIP(-1);
  if (WhileHolds() && !DbBof()) {
    if (S.row > 0) {
      --S.row;
    } else {
      pc::con::set_attr(StdColor);
      pc::con::window(S.innerLeft + 1, S.firstData + 1, S.innerRight + 1, S.lastData + 1);
      pc::con::gotoxy(1, 1);
      pc::con::insline();
      pc::con::window(1, 1, 80, 25);
      // rowRecords must shift together with the screen lines: with 5 rows, entries 0 to 3 move to
      // 1 to 4 and the old last one drops out. The ranges overlap, so the copy runs from the end.
      std::copy_backward(S.rowRecords.begin(), S.rowRecords.begin() + S.rows - 1,
                         S.rowRecords.begin() + S.rows);
      DrawRow(0);
    }
  } else if (!DbBof()) {
    SKIP(1);
  } else {
    GoTop();
  }
}

void NextRecord() {
  SKIP(1);
  if (WhileHolds() && !DbEof()) {
    if (S.row < S.rows - 1) {
      ++S.row;
      // The row below usually shows this record already, so it is drawn only when its noted number
      // differs.
      if (S.rowRecords[size_t(S.row)] != RecNo()) DrawRow(S.row);
    } else {
      pc::con::set_attr(StdColor);
      pc::con::window(S.innerLeft + 1, S.firstData + 1, S.innerRight + 1, S.lastData + 1);
      pc::con::gotoxy(1, 1);
      pc::con::delline();
      pc::con::window(1, 1, 80, 25);
      std::copy(S.rowRecords.begin() + 1, S.rowRecords.begin() + S.rows, S.rowRecords.begin());
      DrawRow(S.rows - 1);
    }
  } else {
    // Past the end or outside the while condition, one step back returns to the last record that
    // may be shown.
    SKIP(-1);
  }
}

void BlankPromptRow() { Say(S.promptRow, S.innerLeft, std::string(size_t(S.InnerWidth()), ' ')); }

void WritePrompt(const std::string& text, bool cut) {
  BlankPromptRow();
  Say(S.promptRow, S.innerLeft, cut ? text.substr(0, size_t(S.InnerWidth())) : text);
}

// The order matters: the switches from the command decide the rows in Layout, Layout gives the
// edges that ComputeColumns needs, and FullDraw relies on both.
void SetUp(std::string_view command) {
  ParseBrowseCommand(command);
  S.masterIndex = !IndexFileName(1).empty();
  Layout();
  DrawBox(BrowseWindowSettings.y1, BrowseWindowSettings.x1, BrowseWindowSettings.y2,
          BrowseWindowSettings.x2, BrowseWindowSettings.style, BrowseWindowSettings.title);
  if (S.columns.empty()) {
    for (int f = 1; f <= FieldCount() && f <= kMaxColumns; ++f) S.columns.push_back({f, true});
  }
  ComputeColumns();
  S.cursorCol = 1;
  S.firstScrolled = std::min<int>(S.lock + 1, int(S.columns.size()));
  // A first field within the locked columns is ignored, since it is in view anyway.
  if (S.firstField > S.lock && S.firstField <= int(S.columns.size())) {
    S.cursorCol = S.firstScrolled = S.firstField;
  }
  FullDraw(true);
}

}  // namespace browse

using namespace browse;

std::string KeyListText(const std::array<bool, 256>& keys) {
  std::string out;
  for (int c = 0; c < 256; ++c) {
    if (!keys[size_t(c)]) continue;
    if (!out.empty()) out += "/";
    // Enter is tested before the control range, or it would come out as ^M. In that range code 1
    // gives 1 + 64, an A.
    if (c == 13) out += "Enter";
    else if (c == 27) out += "ESC";
    else if (c <= 26) out += std::string("^") + char(c + 64);
    else out += char(c);
  }
  return out;
}

void InitBrowse() {
  WhileCondition = nullptr;
  BrowseFollowProc = nullptr;
  EnterAction = 'S';
  S = State{};
  if (GetVideoMode() == 7) {
    DeletedColor = 0x08;
    CurrentDeletedColor = 0x07;
  } else {
    DeletedColor = 0x40;
    CurrentDeletedColor = 0x4E;
  }
  LinesColor = 0x70;
  BrowseWindowSettings = BrowseFrame{};
  bool mode = RowColMode;
  // Row and column order is forced on for the call, so 0, 0, 24, 79 means the whole screen
  // whatever mode the caller has set.
  RowColMode = true;
  BrowseWindow(0, 0, 24, 79, 0, "");
  RowColMode = mode;
  HeadingFill = '-';
  BrowseExitKeys.fill(false);
  BrowseExitKeys[13] = BrowseExitKeys[27] = true;
}

// In RowColMode the numbers are top, left, bottom, right from 0; otherwise they are left, top,
// right, bottom from 1, so 1, 1, 80, 25 becomes columns 0 to 79 and rows 0 to 24. Edges beyond the
// screen are pulled in. A window that fails a check leaves the previous settings in force without
// an error.
void BrowseWindow(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t style, std::string_view title) {
  BrowseFrame w;
  if (RowColMode) {
    if (d < b + 4 || a == c) return;
    w.y1 = a;
    w.x1 = b;
    w.y2 = std::min<uint8_t>(c, 24);  // rows below the screen cannot be shown
    w.x2 = std::min<uint8_t>(d, 79);
  } else {
    if (d < b + 4 || a >= c) return;
    w.x1 = uint8_t(std::max<int>(a, 1) - 1);
    w.y1 = uint8_t(std::max<int>(b, 1) - 1);
    w.x2 = uint8_t(std::min<int>(c, 80) - 1);
    w.y2 = uint8_t(std::min<int>(d, 25) - 1);
  }
  if (w.y1 > w.y2 || w.x1 > w.x2) return;
  w.style = style;
  w.title = std::string(title.substr(0, 80));
  // A window that leaves no data row or no column for cells is refused.
  BrowseFrame before = BrowseWindowSettings;
  // Layout writes into the shared S, so S is set aside for the trial and put back. The test needs
  // rawRows, because rows is at least 1. With menu, status and prompt on and no frame, rows 0 to 4
  // leave one data row, rows 0 to 3 none.
  State saved = S;
  BrowseWindowSettings = w;
  S = State{};
  Layout();
  bool usable = S.rawRows >= 1 && S.InnerWidth() >= 1;
  S = saved;
  if (!usable) BrowseWindowSettings = before;
}

void SetBrowseColors(uint8_t deletedFg, uint8_t deletedBg, uint8_t currentDeletedFg,
                     uint8_t currentDeletedBg, uint8_t linesFg, uint8_t linesBg) {
  // Packs the foreground into the low four bits and the background into the high ones: 14 on 4
  // gives 14 + 64 = 0x4E.
  DeletedColor = uint8_t(deletedFg + 16 * deletedBg);
  CurrentDeletedColor = uint8_t(currentDeletedFg + 16 * currentDeletedBg);
  LinesColor = uint8_t(linesFg + 16 * linesBg);
}

// Turns the command into columns, headings and switches in S. Keywords work in either case because
// text outside quotes is made upper case, while headings keep theirs. Blanks inside quotes become
// NUL for a while, so that squeezing runs of blanks leaves the headings alone.
void ParseBrowseCommand(std::string_view command) {
  State& s = S;
  std::string cmd(command.substr(0, 255));
  bool quoted = false;
  for (char& c : cmd) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      c = char(UpCaseChar(uint8_t(c)));
    } else if (c == ' ') {
      c = '\0';
    }
  }
  s.headings.clear();
  s.columns.clear();
  s.fieldsList = false;
  size_t fp = cmd.find("FIELDS [");
  if (fp != std::string::npos) {
    size_t close = cmd.find(']', fp);
    std::string list = cmd.substr(fp + 8, close == std::string::npos ? std::string::npos : close - fp - 8);
    // The field list is cut out before the switches are looked up, so a heading such as "PLAIN"
    // cannot set one. Without a closing bracket the list takes the rest of the command.
    cmd.erase(fp, close == std::string::npos ? std::string::npos : close - fp + 1);
    s.fieldsList = true;
    std::replace(list.begin(), list.end(), ',', ' ');
    list = LTrim(RTrim(list)) + " ";
    std::string collapsed;
    for (char c : list) {
      if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
      collapsed += c;
    }
    std::replace(collapsed.begin(), collapsed.end(), '\0', ' ');
    list = collapsed;
    // For NAME "Last name",-CITY this gives NAME, editable and headed Last name, then CITY, not
    // editable.
    size_t i = 0;
    while (i < list.size()) {
      size_t end = list.find(' ', i);
      if (end == std::string::npos) end = list.size();
      std::string word = list.substr(i, end - i);
      bool editable = true;
      if (!word.empty() && word[0] == '-') {
        editable = false;
        word.erase(0, 1);
      }
      // A word with a quote mark is part of a heading and gives 0, as an unknown field name does;
      // neither adds a column. A field named twice keeps its first place.
      int f = word.empty() || word.find('"') != std::string::npos ? 0 : FieldNo(word);
      bool known = std::any_of(s.columns.begin(), s.columns.end(),
                               [&](const Column& c) { return c.field == f; });
      if (f > 0 && !known && int(s.columns.size()) < kMaxColumns) {
        s.columns.push_back({f, editable});
        if (end + 1 < list.size() && list[end + 1] == '"') {
          size_t q = list.find('"', end + 2);
          if (q != std::string::npos) s.headings[f] = list.substr(end + 2, q - end - 2);
        }
      }
      i = end + 1;
    }
  }
  auto has = [&](const char* k) { return cmd.find(k) != std::string::npos; };
  auto wordAfter = [&](const char* k) {
    size_t p = cmd.find(k);
    if (p == std::string::npos) return std::string();
    std::string rest = cmd.substr(p + strlen(k));
    size_t e = rest.find(' ');
    return rest.substr(0, e);
  };
  // PLAIN takes away the three lines and all editing; the key loop also ignores F1 to F10 under
  // it.
  s.plain = has("PLAIN");
  s.noMenu = s.plain || has("NOMENU");
  s.noStatus = s.plain || has("NOSTATUS");
  s.noPrompt = s.plain || has("NOPROMPT");
  s.noModify = s.plain || has("NOMODIFY");
  s.noAppend = has("NOAPPEND");
  s.noPack = has("NOPACK");
  s.noDelete = has("NODELETE");
  s.noFollow = has("NOFOLLOW");
  s.command = has("COMMAND");
  s.freeze = has("FREEZE ") ? FieldNo(wordAfter("FREEZE ")) : 0;
  s.lock = 0;
  if (has("LOCK ")) {
    int n = StrToInt(cmd.substr(cmd.find("LOCK ") + 5));
    s.lock = n < 0 || n > FieldCount() ? 0 : n;
  }
  s.firstField = 0;
  if (has("FIRSTFIELD=")) {
    int f = FieldNo(wordAfter("FIRSTFIELD="));
    std::vector<Column> cols = s.columns;
    if (cols.empty()) {
      for (int k = 1; k <= FieldCount(); ++k) cols.push_back({k, true});
    }
    // firstField is a place in the column list, not a field number: with FIELDS [CITY,NAME],
    // FIRSTFIELD=NAME gives 2. Without a list, all fields in table order stand in, as SetUp will
    // use them.
    for (size_t k = 0; k < cols.size(); ++k) {
      if (f > 0 && cols[k].field == f) s.firstField = int(k + 1);
    }
  }
}

void NotPermitted(std::string_view what) {
  // Keys typed ahead are dropped first, or one of them would dismiss the message before it is
  // read. This happens even when there is no prompt line to show it on.
  pc::bios::flush_keys();
  while (pc::con::key_pressed()) pc::con::read_key();
  if (S.noPrompt) return;
  std::string text = std::string(what) + " not permitted. Press any key...";
  Say(S.promptRow, S.innerLeft, text.substr(0, size_t(S.InnerWidth())));
  PaintAttr(S.promptRow, S.innerLeft, S.InnerWidth(), 14, 0);
  WaitKey("");
  uint8_t attr = StdColor;
  BlankPromptRow();
  PaintAttr(S.promptRow, S.innerLeft, S.InnerWidth(), attr & 0x0F, attr >> 4);
}

void Browse(std::string_view command) {
  if (CheckInUse("Browse")) return;
  // Both early returns come before anything is changed, so there is nothing to restore. Past this
  // point the way out has to run through the end of the function.
  if (RecCount() == 0 || DbEof()) return;
  S = State{};
  S.stdColor = StdColor;
  S.enhColor = EnhColor;
  S.callerRowCol = RowColMode;
  RowColMode = true;
  std::string leftDelim = LeftDelimiter, rightDelim = RightDelimiter;
  LeftDelimiter.clear();
  RightDelimiter.clear();
  uint16_t shape = pc::bios::get_cursor().type;
  if (GetVideoMode() == 7 && shape == 0x0607) shape = 0x0C0D;
  pc::bios::Cursor cursor = pc::bios::get_cursor();
  int wl, wt, wr, wb;
  pc::con::get_window(wl, wt, wr, wb);
  pc::con::window(1, 1, 80, 25);
  S.commandCopy = std::string(command.substr(0, 255));
  SetUp(S.commandCopy);
  Highlight(true);
  CursorOn();
  RunFollow();

  while (!S.ended) {
    Highlight(true);
    uint16_t w = 0;
    while (!pc::bios::key_ready(&w)) pc::relax();
    uint8_t c = uint8_t(w & 0xFF), scan = uint8_t(w >> 8);
    // Enhanced keyboards report the gray cursor keys with 0xE0 in place of 0; both are handled as
    // extended keys.
    if (c == 0xE0) c = 0;
    uint8_t termCode = c != 0 ? c : uint8_t(scan + 128);
    // Terminate keys come before edit and exit keys. They call the follow procedure and keep the
    // browse running.
    if (TerminateKeys[termCode]) {
      pc::bios::get_key();
      LastKey = termCode;
      RunFollow();
      LastKey = 0;
      continue;
    }
    bool insDel = c == 0 && (scan == 82 || scan == 83);
    uint8_t eff = c != 0 ? c : scan == 82 ? 0x16 : scan == 83 ? 0x07 : 0;
    bool starts = (eff >= 0x20 && eff <= 0x7E) || (eff >= 1 && eff <= 26) || eff == 0x81 ||
                  eff == 0x84 || eff == 0x8E || eff == 0x94 || eff == 0x99 || eff == 0x9A || insDel;
    // The codes left out here have their own meaning further down or start no edit, and an exit
    // key wins over editing: with Q as an exit key, typing Q leaves the browse.
    if (starts && eff != 5 && eff != 9 && eff != 13 && eff != 21 && eff != 24 && !IsExitKey(eff)) {
      Highlight(false);
      EditCell(false);
      continue;
    }
    pc::bios::get_key();
    // Adding 256 keeps the two sets apart: the letter H is 72, the Up key 256 + 72. Shift-Tab,
    // Tab, ^E and ^X are folded into left, right, up and down.
    int key;  // a character, or 256 + scan code
    if (c == 0 && scan == 15) key = 256 + 75;
    else if (c == 21) key = 21;
    else if (c == 9) key = 256 + 77;
    else if (c == 5) key = 256 + 72;
    else if (c == 24) key = 256 + 80;
    else if (c != 0) key = c;
    else key = 256 + scan;
    if (S.plain && key >= 256 + 59 && key <= 256 + 68) continue;
    if (key < 256 && IsExitKey(uint8_t(key))) break;
    Highlight(false);
    int32_t before = RecNo();
    switch (key) {
      case 21: DeleteOrRecall(); break;
      case 256 + 72: PrevRecord(); AfterRecordMove(before); break;
      case 256 + 80: NextRecord(); AfterRecordMove(before); break;
      case 256 + 73: {
        // FullDraw puts the record reached on the top row, and one row is kept in view. With 21
        // rows, the cursor on row 4 and record 104, n is 24: record 80 comes on top and the old
        // top, 100, lands on the last row.
        int n = S.row + S.rows - 1;
        if (WhileCondition) {
          int k = 0;
          for (; k < n; ++k) {
            SKIP(-1);
            if (DbBof() || !WhileCondition()) break;
          }
          // The step that broke the while condition is taken back; at the beginning of the file
          // there is nothing to take back.
          if (k < n && !DbBof()) SKIP(1);
        } else {
          SKIP(-n);
        }
        if (RecNo() != before) FullDraw(false);
        AfterRecordMove(before);
        break;
      }
      case 256 + 81: {
        // This reaches the record on the last row, which becomes the new top: with 21 rows and
        // record 104 on row 4, n is 16 and record 120 moves up.
        int n = S.rows - S.row - 1;
        bool stopped = false;
        if (WhileCondition) {
          for (int k = 0; k < n; ++k) {
            SKIP(1);
            if (DbEof() || !WhileCondition()) {
              stopped = true;
              break;
            }
          }
          if (stopped && !DbEof()) SKIP(-1);
        } else {
          SKIP(n);
        }
        if (DbEof()) {
          SKIP(-1);
          if (RecNo() == before) break;  // already on the last record: nothing changes
        }
        FullDraw(false);
        AfterRecordMove(before);
        break;
      }
      case 256 + 71: case 256 + 79:
        if (key == 256 + 71) GoTop();
        else GoBottom();
        // The table's first or last record may lie outside the while condition; the browse then
        // returns to the record it came from.
        if (!WhileHolds()) GO(before);
        FullDraw(false);
        AfterRecordMove(before);
        break;
      case 256 + 75: {  // previous column
        if (S.cursorCol > 1) --S.cursorCol;
        if (S.lock == 0) {
          if (S.cursorCol < S.firstScrolled) {
            S.firstScrolled = S.cursorCol;
            RedrawKeepTop();
          }
        } else if (S.cursorCol > S.lock && S.cursorCol < S.firstScrolled) {
          S.firstScrolled = S.cursorCol;
          RedrawKeepTop();
        }
        break;
      }
      case 256 + 77: {  // next column
        int ncol = int(S.columns.size());
        if (S.cursorCol < ncol) ++S.cursorCol;
        if (S.cursorCol > S.lastShown) {
          // One column on; when the new column still does not fit, the cursor stays on the one
          // before it. The room is what the locked columns leave, so the cursor stays in sight.
          S.firstScrolled = std::min(S.firstScrolled + 1, ncol);
          int room = S.InnerWidth();
          if (S.lock > 0 && S.lock < ncol)
            room = S.innerRight - S.x[size_t(FieldOf(S.lock + 1))] + 1;
          // Each column adds its width and one blank, and the start at -1 takes off the blank
          // after the last: widths 10 and 5 span 16.
          int span = -1;
          for (int k = S.firstScrolled; k <= S.cursorCol; ++k)
            span += S.width[size_t(FieldOf(k))] + 1;
          if (span > room && S.firstScrolled < S.cursorCol) --S.cursorCol;
          RedrawKeepTop();
        }
        break;
      }
      case 256 + 116:  // next page of columns
        if (S.lastShown < int(S.columns.size())) {
          S.firstScrolled = S.cursorCol = S.lastShown + 1;
          RedrawKeepTop();
        }
        break;
      case 256 + 115:  // previous page of columns
        if (S.firstScrolled > S.lock + 1 && S.firstScrolled > 1) {
          // Goes back from the column before the first scrolled one, taking in more while they fit
          // and stopping at the locked ones. With four columns of 30, none locked, an inner width
          // of 80 and column 4 first, columns 3 and 2 span 61 and a third would make 92, so column
          // 2 comes first.
          int p = S.firstScrolled - 1, span = S.width[size_t(FieldOf(p))];
          while (p - 1 > S.lock && p - 1 >= 1 &&
                 span + 1 + S.width[size_t(FieldOf(p - 1))] <= S.InnerWidth()) {
            --p;
            span += 1 + S.width[size_t(FieldOf(p))];
          }
          S.firstScrolled = S.cursorCol = p;
          RedrawKeepTop();
        }
        break;
      case 256 + 60: EditCell(true); break;
      case 256 + 61: AppendRecord(); break;
      case 256 + 62: PackTable(); break;
      case 256 + 63: GoToRecord(); break;
      case 256 + 64: FindRecord(); break;
      case 256 + 65: ChangeCommand(); break;
      default: break;
    }
  }
  // Puts back the caller's console window, cursor, RowColMode and delimiters, whether an exit key
  // or S.ended stopped the loop.
  pc::con::window(wl, wt, wr, wb);
  pc::bios::set_cursor(cursor.row0, cursor.col0);
  RowColMode = S.callerRowCol;
  LeftDelimiter = leftDelim;
  RightDelimiter = rightDelim;
  pc::bios::set_cursor_type(shape);
  S.headings.clear();
}

}  // namespace formkit
