/*
 * Carries out cursor moves and text edits on the window in CurrentWindow. Its record ties the
 * cursor to a line node, a row, a column and a line number, and the moves change these together
 * with TopLine so that CursorRow stays the distance from TopLine to CurrentLine plus one. Edits
 * work on the line's Text, which starts at index 1 and is padded with blanks up to Capacity, and
 * carry the block marks and markers along with the text. Painting is mostly left to the idle loop
 * through RedrawPending; edits that change the list of lines also call SyncAllWindows.
 */
#include "quill/editing.h"

#include <cstring>
#include <string>

#include "quill/display.h"
#include "quill/keyboard.h"
#include "quill/marks.h"
#include "quill/messages.h"
#include "quill/state.h"
#include "quill/video.h"
#include "quill/window.h"

namespace quill {

namespace {

WindowRec* W() { return CurrentWindow; }
LineNode* Line() { return CurrentWindow->CurrentLine; }
bool Stuffing() { return TypeAhead.PendingStuffed > 0; }

// Echoes a move or a typed character at once by painting the cursor's row and the status line,
// without waiting for the idle redraw.
void ShowCursorRow() {
  WindowRec* w = W();
  AdjustHScroll(w);
  PlaceCursor();
  DrawTextRow(w, w->FirstTextRow + w->CursorRow - 1, w->CurrentLine);
  DrawStatusLine(w);
}

// The first column of the next word on `line` at or after column c (see the tab command).
int NextWordStart(const LineNode* line, int c) {
  int length = LineLength(line);
  if (length == 0) return 0;
  if (c > length) return 1;
  // A word here is a run of non-blanks. On "ab  cd" column 1 gives 5, and column 5 gives 7, one
  // behind the text.
  if (line->Text[c] != ' ')
    while (c <= length && line->Text[c] != ' ') ++c;
  while (c <= length && line->Text[c] == ' ') ++c;
  return c;
}

}  // namespace

bool IsWordChar(uint8_t c) {
  if (c >= 0x80) return c != 0xFF;
  if (c >= '0' && c <= '9') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  // strchr also finds the string's closing zero, so a zero byte has to be excluded by itself.
  return std::strchr("\"%;?@_|", c) != nullptr && c != 0;
}

int CharClass(uint8_t c) { return c == ' ' ? 1 : IsWordChar(c) ? 2 : 3; }

void CursorLeft() {
  if (W()->CursorCol > 1) --W()->CursorCol;
  if (!Stuffing()) ShowCursorRow();
}

void CursorRight() {
  if (W()->CursorCol < kMaxLine) ++W()->CursorCol;
  if (!Stuffing()) ShowCursorRow();
}

void WordLeft() {
  WindowRec* w = W();
  LineNode* line = Line();
  if (w->CursorCol == 1) {
    if (!line->Prev) return;
    CursorUp();
    CursorLineEnd();
    return;
  }
  // CursorCol may lie behind the stored characters, so the scan starts no further right than
  // Capacity, the last index that may be read.
  int c = w->CursorCol < line->Capacity ? w->CursorCol : line->Capacity;
  const uint8_t* t = line->Text;
  // In "ab cd" the cursor on c steps to the blank, skips it and then ab, leaving c at 0 and the
  // cursor on column 1. From d it stops at the blank and lands on column 4.
  if (IsWordChar(t[c])) {
    --c;
    if (c >= 1 && !IsWordChar(t[c]))
      while (c >= 1 && !IsWordChar(t[c])) --c;
  } else {
    while (c >= 1 && !IsWordChar(t[c])) --c;
  }
  while (c >= 1 && IsWordChar(t[c])) --c;
  w->CursorCol = int16_t(c + 1);
}

void WordRight() {
  WindowRec* w = W();
  LineNode* line = Line();
  if (!line->Next && w->CursorCol > LineLength(line)) return;
  int capacity = line->Capacity;
  int c = w->CursorCol < capacity ? w->CursorCol : capacity;
  const uint8_t* t = line->Text;
  if (IsWordChar(t[c])) {
    while (c <= capacity && IsWordChar(t[c])) ++c;
    while (c <= capacity && !IsWordChar(t[c])) ++c;
    if (c > capacity) CursorLineEnd();
    else w->CursorCol = int16_t(c);
    return;
  }
  while (c <= capacity && !IsWordChar(t[c])) ++c;
  if (c <= capacity) {
    w->CursorCol = int16_t(c);
  } else {
    if (line->Next) CursorDown();
    w->CursorCol = 1;
  }
}

void CursorUp() {
  WindowRec* w = W();
  // Cleared before the early return, since ExecuteCommand adds ScrollStep to ScrollDelta even when
  // the cursor could not move.
  ScrollStep = 0;
  if (!w->CurrentLine->Prev) return;
  w->CurrentLine = w->CurrentLine->Prev;
  --w->LineNumber;
  if (w->CursorRow <= 1) {
    w->TopLine = w->CurrentLine;
    ScrollStep = 1;
  } else {
    --w->CursorRow;
  }
}

void CursorDown() {
  WindowRec* w = W();
  ScrollStep = 0;
  if (!w->CurrentLine->Next) return;
  w->CurrentLine = w->CurrentLine->Next;
  ++w->LineNumber;
  // On the bottom row the window moves instead of the cursor: TopLine goes one line down and
  // CursorRow keeps its value.
  if (w->CursorRow >= TextRows(w)) {
    w->TopLine = w->TopLine->Next;
    ScrollStep = -1;
  } else {
    ++w->CursorRow;
  }
}

void ScrollUp() {
  WindowRec* w = W();
  if (!w->TopLine->Prev) return;
  w->TopLine = w->TopLine->Prev;
  // The cursor keeps its line and slides one row down with it. On the bottom row it would leave
  // the window, so it steps to the previous line, which exists because TopLine had one.
  if (w->CursorRow >= TextRows(w)) {
    w->CurrentLine = w->CurrentLine->Prev;
    --w->LineNumber;
  } else {
    ++w->CursorRow;
  }
  ++ScrollDelta;
}

void ScrollDown() {
  WindowRec* w = W();
  if (!w->TopLine->Next) return;
  w->TopLine = w->TopLine->Next;
  if (w->CursorRow <= 1) {
    w->CurrentLine = w->CurrentLine->Next;
    ++w->LineNumber;
  } else {
    --w->CursorRow;
  }
  --ScrollDelta;
}

void PageDown() {
  WindowRec* w = W();
  // One line less than the window shows is paged, so 23 rows move 22 lines. A cursor already on
  // the last line stays there and its row shrinks instead; the row cannot fall below 1, because
  // TopLine still had a next line.
  for (int i = 0; i < TextRows(w) - 1 && w->TopLine->Next; ++i) {
    w->TopLine = w->TopLine->Next;
    if (w->CurrentLine->Next) {
      w->CurrentLine = w->CurrentLine->Next;
      ++w->LineNumber;
    } else {
      --w->CursorRow;
    }
  }
}

void PageUp() {
  WindowRec* w = W();
  int count = TextRows(w) - 1;
  for (; count > 0 && w->TopLine->Prev; --count) {
    w->TopLine = w->TopLine->Prev;
    w->CurrentLine = w->CurrentLine->Prev;
    --w->LineNumber;
  }
  // Near the start of the text the cursor makes up what the window could not move: with 22 to go
  // and 5 lines above TopLine, CursorUp is called 17 times.
  for (; count > 0; --count) CursorUp();
}

void CursorTextTop() {
  WindowRec* w = W();
  w->TopLine = w->CurrentLine = FirstLine(w);
  w->LineNumber = 1;
  w->CursorRow = w->CursorCol = w->FirstShownCol = 1;
}

void CursorTextEnd() {
  while (Line()->Next) CursorDown();
  CursorLineEnd();
}

void CursorLineStart() { W()->CursorCol = 1; }

void CursorLineEnd() {
  int c = LineLength(Line()) + 1;
  W()->CursorCol = int16_t(c > kMaxLine ? kMaxLine : c);
}

void CursorWindowTop() {
  WindowRec* w = W();
  w->LineNumber -= w->CursorRow - 1;
  w->CurrentLine = w->TopLine;
  w->CursorRow = 1;
}

void CursorWindowBottom() {
  WindowRec* w = W();
  while (w->CursorRow < TextRows(w) && w->CurrentLine->Next) {
    w->CurrentLine = w->CurrentLine->Next;
    ++w->CursorRow;
    ++w->LineNumber;
  }
}

int32_t ParseLineNumber(std::string_view answer, int32_t current) {
  std::string s(answer);
  bool plus = false, minus = false;
  // The sign is removed wherever it stands; a second one of the same kind stays in and fails as a
  // digit.
  if (size_t at = s.find('+'); at != std::string::npos) {
    plus = true;
    s.erase(at, 1);
  }
  if (size_t at = s.find('-'); at != std::string::npos) {
    minus = true;
    s.erase(at, 1);
  }
  size_t i = s.find_first_not_of(' ');
  bool hex = i != std::string::npos && s[i] == '$';
  if (hex) ++i;
  int64_t n = 0;
  bool ok = i != std::string::npos && i < s.size();
  for (; ok && i < s.size(); ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9'              ? c - '0'
            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
    if (d < 0) ok = false;
    n = n * (hex ? 16 : 10) + d;
    // Tested at each digit, so the loop ends at the first excess and the 64-bit n itself cannot
    // overflow.
    if (n > INT32_MAX) ok = false;
  }
  if (!ok) {
    ShowError(36);
    return 0;
  }
  if (n > 0 && plus) return int32_t(std::min<int64_t>(INT32_MAX, current + n));
  if (n > 0 && minus) return int32_t(current - n);
  return int32_t(n);
}

void GotoLine(int32_t n) {
  WindowRec* w = W();
  // Counts from the first line, so the old LineNumber does not matter. An n beyond the text stops
  // on the last line, one below 1 on the first.
  LineNode* line = FirstLine(w);
  int32_t number = 1;
  while (number < n && line->Next) {
    line = line->Next;
    ++number;
  }
  w->TopLine = w->CurrentLine = line;
  w->LineNumber = number;
  w->CursorRow = 1;
  InterruptibleRedraw = false;
}

void CmdGotoLine() {
  // The idle count can be cut short by a key, so it is finished here before LineNumber is offered
  // and used as the base of a relative answer.
  ComputeAllPositionsNow();
  std::string answer = std::to_string(W()->LineNumber);
  PromptString(MessageText(312), 30, answer);
  if (AbortFlag || answer.empty()) return;
  int32_t n = ParseLineNumber(answer, W()->LineNumber);
  if (n != 0) GotoLine(n);
}

void CmdGotoColumn() {
  int32_t n = PromptNumber(MessageText(311), W()->CursorCol);
  if (n >= 1 && n <= kMaxLine) W()->CursorCol = int16_t(n);
}

void JumpToPosition(LineNode* line, int column) {
  if (!line) {
    ShowError(29);
    return;
  }
  WindowRec* w = WindowOfLine(line);
  if (!w) {
    ShowError(30);
    return;
  }
  // The line is looked for upward as far as TopLine and then downward to the end of the text, by
  // CursorUp and CursorDown so that row and line number keep pace.
  CurrentWindow = w;
  while (w->CurrentLine != line && w->CurrentLine != w->TopLine) CursorUp();
  while (w->CurrentLine != line && w->CurrentLine->Next) CursorDown();
  // Still not found means that the line lies above the window, which is then set to start with it.
  if (w->CurrentLine != line) {
    w->TopLine = w->CurrentLine = line;
    w->CursorRow = 1;
  }
  w->CursorCol = int16_t(column);
  RedrawPending = CursorPending = true;
}

void TypeChar(uint8_t k) {
  WindowRec* w = W();
  LineNode* line = Line();
  int c = w->CursorCol;
  if (c > kMaxLine - 1) return;
  if (w->InsertOn) {
    int length = LineLength(line);
    if (c < line->Capacity) {
      // The shift below drops the byte at Capacity, so the line first grows until that byte is a
      // padding blank and no text is lost.
      if (length + 1 >= line->Capacity && !GrowLine(line, length + 2)) return;
    } else if (!GrowLine(line, c + 1)) {
      return;
    }
    std::memmove(line->Text + c + 1, line->Text + c, size_t(line->Capacity - c));
    ShiftBlockCols(line, c, 1);
    ShiftMarkers(line, c, 1);
  } else if (c + 1 >= line->Capacity && !GrowLine(line, c + 1)) {
    return;
  }
  line->Text[c] = k;
  ++w->CursorCol;
  w->Modified = true;
  if (!Stuffing()) {
    ShowCursorRow();
    RedrawPending = true;
  }
}

void DeleteChar() {
  WindowRec* w = W();
  LineNode* line = Line();
  int c = w->CursorCol;
  if (c > line->Capacity) return;
  w->Modified = true;
  // Closes the gap up to Capacity; the last position is then refilled to keep the padding blank.
  std::memmove(line->Text + c, line->Text + c + 1, size_t(line->Capacity - c));
  line->Text[line->Capacity] = ' ';
  ShiftBlockCols(line, c, -1);
  DropEmptyBlock();
  ShiftMarkers(line, c, -1);
  RedrawPending = true;
}

void DeleteLeft() {
  WindowRec* w = W();
  if (w->CursorCol > 1) {
    --w->CursorCol;
    DeleteChar();
    return;
  }
  if (!Line()->Prev) return;
  w->Modified = true;
  CursorUp();
  CursorLineEnd();
  JoinAtCursor();
  SyncAllWindows();
  InterruptibleRedraw = false;
}

void DeleteWord() {
  WindowRec* w = W();
  LineNode* line = Line();
  int length = LineLength(line);
  if (w->CursorCol > length) {
    if (line->Next) {
      JoinAtCursor();
      w->Modified = true;
      LineSaveNeeded = true;
      SyncAllWindows();
    }
  } else {
    int c = w->CursorCol;
    if (line->Text[c] != ' ') {
      // c stays fixed while DeleteChar pulls the text towards it. On "foo  bar" at column 1 this
      // removes foo and then both blanks. The padding is blank too, so the LineLength bound is
      // what ends the second loop.
      int cls = CharClass(line->Text[c]);
      while (c <= line->Capacity && CharClass(line->Text[c]) == cls) DeleteChar();
    }
    while (c <= line->Capacity && line->Text[c] == ' ' && c < LineLength(line)) DeleteChar();
  }
  InterruptibleRedraw = false;
  RedrawPending = true;
}

void DeleteLineRight() {
  WindowRec* w = W();
  LineNode* line = Line();
  int c = w->CursorCol;
  if (c > line->Capacity) return;
  std::memset(line->Text + c, ' ', size_t(line->Capacity - c + 1));
  w->Modified = true;
  // A block that began in the erased part now begins on the next line, or is dropped when nothing
  // of it remains.
  if (BlockMarks.BeginLine == line && BlockMarks.BeginCol > c) {
    line->Flags = int16_t(line->Flags & ~kInBlock);
    if (BlockMarks.EndLine == line || !line->Next) {
      BlockMarks.BeginLine = BlockMarks.EndLine = nullptr;
      BlockMarks.Hidden = true;
    } else {
      BlockMarks.BeginLine = line->Next;
      BlockMarks.BeginCol = 1;
    }
  }
  if (BlockMarks.EndLine == line && BlockMarks.EndCol > c) BlockMarks.EndCol = int16_t(c);
  for (Marker& m : MarkerTable)
    if (m.Line == line && m.Column > c) m.Column = int16_t(c);
  RedrawPending = true;
}

void DeleteLine() {
  WindowRec* w = W();
  LineNode* line = Line();
  bool last = !line->Next;
  bool empty_last = last && LineLength(line) == 0;
  if (last) {
    // The last line is replaced by a new empty one, so a text never becomes empty.
    LineNode* fresh = NewEmptyLine();
    if (!fresh) return;
    LinkAfter(line, fresh);
  }
  w->Modified = true;
  LineNode* next = line->Next;
  // The block's marks move off the line.
  if (BlockMarks.BeginLine == line && BlockMarks.EndLine == line) {
    BlockMarks.BeginLine = BlockMarks.EndLine = nullptr;
    BlockMarks.Hidden = true;
  } else {
    if (BlockMarks.BeginLine == line) {
      BlockMarks.BeginLine = next;
      BlockMarks.BeginCol = 1;
    }
    if (BlockMarks.EndLine == line) {
      if (!last) {
        BlockMarks.EndLine = next;
        BlockMarks.EndCol = 1;
      } else {
        // The replacement line was not part of the block, so the block ends behind the text of the
        // previous line.
        BlockMarks.EndLine = line->Prev;
        BlockMarks.EndCol = int16_t(line->Prev ? LineLength(line->Prev) + 1 : 1);
      }
    }
  }
  // The window has to let go of the line before it is unlinked. CursorRow can stay, because the
  // next line moves up into the same row.
  if (w->TopLine == line) w->TopLine = next;
  w->CurrentLine = next;
  FixWindowsForDelete(line);
  Unlink(line);
  if (empty_last) FreeLine(line);
  else RetireLine(line);
  w->CursorCol = 1;
  SyncAllWindows();
  InterruptibleRedraw = false;
}

void MoveToColumn(int t) {
  WindowRec* w = W();
  LineNode* line = Line();
  // Inside the text in insert mode the rest of the line is pushed right to column t; otherwise the
  // cursor moves over without changing the text.
  if (w->InsertOn && w->CursorCol <= LineLength(line)) {
    if (!InsertBlanks(line, w->CursorCol, t - w->CursorCol)) return;
    w->Modified = true;
  }
  w->CursorCol = int16_t(t);
  RedrawPending = true;
}

void CmdTab() {
  WindowRec* w = W();
  LineNode* line = Line();
  // The words of the line above serve as tab stops. A result of 0 means there is no such line or
  // it is empty.
  int t = line->Prev ? NextWordStart(line->Prev, w->CursorCol) : 0;
  if (t > w->CursorCol) {
    MoveToColumn(t);
    return;
  }
  if (t != 0 && w->CursorCol <= LineLength(line)) return;
  t = 0;
  // The first line below that holds text is tried instead, from column 1, so "ab  cd" gives a stop
  // at 5.
  for (const LineNode* l = line->Next; l; l = l->Next)
    if (LineLength(l) > 0) {
      t = NextWordStart(l, 1);
      break;
    }
  if (t > w->CursorCol) MoveToColumn(t);
}

void CmdLiteralChar() {
  ClearPrompt();
  DrawPromptLine();
  Abortable = false;
  uint8_t k = WaitKeyOrAbort();
  if (k == 0) {
    NextKey();  // an extended key is no character
    return;
  }
  TypeChar(k);
}

void NewLine() {
  WindowRec* w = W();
  // Overwrite mode just steps to the next line, except on the last one, where there is none and a
  // line has to be made.
  if (w->InsertOn || !Line()->Next) {
    if (BreakLine()) SyncAllWindows();
  } else {
    CursorDown();
    w->CursorCol = 1;
  }
  w->FirstShownCol = 1;
}

void InsertLine() {
  WindowRec* w = W();
  LineNode* line = w->CurrentLine;
  int16_t column = w->CursorCol, row = w->CursorRow;
  LineNode* top = w->TopLine;
  if (!BreakLine()) return;
  // BreakLine leaves the cursor on the new line; restoring the saved place keeps it on the upper
  // half, in front of the break.
  w->CurrentLine = line;
  w->CursorCol = column;
  w->CursorRow = row;
  w->TopLine = top;
  SyncAllWindows();
}

}  // namespace quill
