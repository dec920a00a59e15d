#include "quill/blocks.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "quill/editing.h"
#include "quill/keyboard.h"
#include "quill/marks.h"
#include "quill/state.h"
#include "quill/window.h"

namespace quill {

namespace {

BlockMarkState& B() { return BlockMarks; }

// Characters first..last (1-based, inclusive) of a line; positions past its buffer are blanks.
std::string Chars(const LineNode* line, int first, int last) {
  std::string s;
  for (int i = first; i <= last; ++i) s += i <= line->Capacity ? char(line->Text[i]) : ' ';
  return s;
}

void PutChars(LineNode* line, int column, const std::string& s) {
  if (!s.empty()) std::memcpy(line->Text + column, s.data(), s.size());
}

bool Reaches(const LineNode* from, const LineNode* to) {
  for (const LineNode* l = from; l; l = l->Next)
    if (l == to) return true;
  return false;
}

void UnsetEnd() {
  B().EndLine = nullptr;
  B().EndCol = 0;
}

// The window whose text holds `line`, the current window preferred.
WindowRec* WindowShowing(const LineNode* line) {
  WindowRec* w = WindowOfLine(line);
  return w ? w : CurrentWindow;
}

void SetMarkerLineFlag(LineNode* line) {
  if (!line) return;
  bool has = false;
  for (const Marker& m : MarkerTable) has = has || m.Line == line;
  if (has && !MarkersHidden) line->Flags = int16_t(line->Flags | kMarkerShown);
  else line->Flags = int16_t(line->Flags & ~kMarkerShown);
  RedrawPending = true;
}

// The lines of the block's text as pieces: the begin line from BeginCol on, whole middle
// lines, the end line up to EndCol - 1 (a single-line block: BeginCol to EndCol - 1).
std::vector<std::string> BlockPieces() {
  std::vector<std::string> pieces;
  for (LineNode* l = B().BeginLine; l; l = l->Next) {
    int first = l == B().BeginLine ? B().BeginCol : 1;
    int last = l == B().EndLine ? B().EndCol - 1 : LineLength(l);
    pieces.push_back(last >= first ? Chars(l, first, last) : std::string());
    if (l == B().EndLine) break;
  }
  return pieces;
}

void SetMark(bool begin, LineNode* line, int column) {
  if (begin) {
    B().BeginLine = line;
    B().BeginCol = int16_t(column);
  } else {
    B().EndLine = line;
    B().EndCol = int16_t(column);
  }
}

void BlockOpDone() {
  CurrentWindow->Modified = true;
  JumpToPosition(B().BeginLine, B().BeginCol);
  SyncAllWindows();
  ClearBlockFlags();
  B().Hidden = false;
}

// Windows on the text of `w` leave the block: their top and cursor go to its begin.
void FixWindowsForBlock(WindowRec* w) {
  WindowRec* o = w;
  do {
    if (o->TextId == w->TextId) {
      if (o->TopLine != B().BeginLine &&
          (InBlock(o->TopLine, 1, true) || o->TopLine == B().EndLine))
        o->TopLine = B().BeginLine;
      if (InBlock(o->CurrentLine, o->CursorCol, true) || o->CurrentLine == B().EndLine) {
        o->CurrentLine = B().BeginLine;
        o->CursorCol = B().BeginCol;
      }
      SyncWindowRow(o);
    }
    o = o->Next;
  } while (o != w);
}

// `line` is joined with its next line behind column a; windows on the next line move first.
void Join(LineNode* line, int a) {
  if (!line->Next) return;
  FixWindowsForDelete(line->Next);
  JoinNextLine(line, a);
}

// Block and cursor on one line: the block's characters change place with those between
// them and the cursor; markers go with their characters.
void MoveWithinLine(LineNode* line, int c) {
  int bc = B().BeginCol, ec = B().EndCol, n = ec - bc;
  if (c >= line->Capacity && !GrowLine(line, c + 1)) return;
  if (ec - 1 > line->Capacity && !GrowLine(line, ec)) return;
  uint8_t* t = line->Text;
  if (c < bc) {
    std::rotate(t + c, t + bc, t + ec);
    for (Marker& m : MarkerTable) {
      if (m.Line != line || m.Column < c || m.Column >= ec) continue;
      m.Column = int16_t(m.Column >= bc ? m.Column - (bc - c) : m.Column + n);
    }
    B().BeginCol = int16_t(c);
    B().EndCol = int16_t(c + n);
  } else {
    std::rotate(t + bc, t + ec, t + c);
    for (Marker& m : MarkerTable) {
      if (m.Line != line || m.Column < bc || m.Column >= c) continue;
      m.Column = int16_t(m.Column >= ec ? m.Column - n : m.Column + (c - ec));
    }
    B().BeginCol = int16_t(c - n);
    B().EndCol = int16_t(c);
  }
}

void MoveAcrossLines(LineNode* cl, int cc) {
  LineNode* bl = B().BeginLine;
  LineNode* el = B().EndLine;
  int bc = B().BeginCol, ec = B().EndCol;
  bool single = bl == el;
  WindowRec* source = WindowShowing(bl);
  source->Modified = true;
  FixWindowsForBlock(source);
  // Split so that every column still refers to the unsplit text: the cursor line first when
  // it is the block's end line, last otherwise.
  LineNode *ct = nullptr, *et = nullptr, *bt = nullptr;
  if (cl == el) {
    if (!(ct = SplitLine(cl, cc))) return;
  }
  if (!(et = SplitLine(el, ec))) {
    if (ct) Join(cl, cc - 1);
    return;
  }
  if (!(bt = SplitLine(bl, bc))) {
    Join(el, ec - 1);
    if (ct) Join(cl, cc - 1);
    return;
  }
  if (cl != el && !(ct = SplitLine(cl, cc))) {
    Join(bl, bc - 1);
    Join(el, ec - 1);
    return;
  }
  LineNode* last = single ? bt : el;
  // The text just in front of the cursor: the end line's tail when the cursor was behind the
  // block on its end line.
  LineNode* anchor = cl == el ? et : cl;
  int anchor_len = cl == el ? cc - ec : cc - 1;
  // The text in front of the block: the cursor line's tail when the cursor stood in front of
  // the block on its begin line.
  LineNode* before = bt->Prev;
  int before_len = before == ct ? bc - cc : bc - 1;
  // Unlink the block's lines and link them in behind the anchor.
  bt->Prev->Next = last->Next;
  last->Next->Prev = bt->Prev;
  bt->Prev = anchor;
  last->Next = anchor->Next;
  anchor->Next->Prev = last;
  anchor->Next = bt;
  int last_len = single ? ec - bc : ec - 1;
  // Text before the block with the text behind it.
  bool anchor_joined = anchor == et;
  Join(before, before_len);
  if (anchor_joined) {
    anchor = before;
    anchor_len += before_len;
  }
  Join(anchor, anchor_len);
  if (single) {
    Join(anchor, anchor_len + last_len);
    SetMark(true, anchor, anchor_len + 1);
    SetMark(false, anchor, anchor_len + 1 + last_len);
  } else {
    Join(last, last_len);
    SetMark(true, anchor, anchor_len + 1);
    SetMark(false, last, ec);
  }
}

}  // namespace

bool BlockIsEmpty() {
  if (!B().BeginLine || !B().EndLine || !Reaches(B().BeginLine, B().EndLine)) return true;
  return B().BeginLine == B().EndLine && B().BeginCol >= B().EndCol;
}

bool InBlock(const LineNode* line, int column, bool inclusive) {
  if (!line || !B().BeginLine || !B().EndLine) return false;
  bool found = false;
  for (const LineNode* l = B().BeginLine; l; l = l->Next) {
    if (l == line) {
      found = true;
      break;
    }
    if (l == B().EndLine) break;
  }
  if (!found) return false;
  if (line == B().BeginLine && (inclusive ? column < B().BeginCol : column <= B().BeginCol))
    return false;
  if (line == B().EndLine && (inclusive ? column > B().EndCol : column >= B().EndCol))
    return false;
  return true;
}

namespace {

void SetBlockMark(bool begin) {
  ClearBlockFlags();
  WindowRec* w = CurrentWindow;
  int column = std::min<int>(w->CursorCol, LineLength(w->CurrentLine) + 1);
  SetMark(begin, w->CurrentLine, column);
  bool other_set = begin ? B().EndLine != nullptr : B().BeginLine != nullptr;
  if (!other_set) {
    B().Hidden = true;
    return;
  }
  B().Hidden = BlockIsEmpty();
  if (B().Hidden) SetMark(!begin, nullptr, 0);
}

}  // namespace

void CmdBlockBegin() { SetBlockMark(true); }
void CmdBlockEnd() { SetBlockMark(false); }
void CmdJumpBlockBegin() { JumpToPosition(B().BeginLine, B().BeginCol); }
void CmdJumpBlockEnd() { JumpToPosition(B().EndLine, B().EndCol); }

void CmdToggleBlock() {
  if (B().Hidden) {
    B().Hidden = BlockIsEmpty();
  } else {
    B().Hidden = true;
    ClearBlockFlags();
  }
  RedrawPending = true;
}

void CmdMarkWord() {
  WindowRec* w = CurrentWindow;
  LineNode* line = w->CurrentLine;
  int length = LineLength(line);
  if (length == 0) return;
  int c = std::min<int>(w->CursorCol, length);
  int begin;
  if (IsWordChar(line->Text[c])) {
    begin = c;
    while (begin > 1 && IsWordChar(line->Text[begin - 1])) --begin;
  } else {
    begin = c;
    while (begin <= length && !IsWordChar(line->Text[begin])) ++begin;
  }
  int end = begin;
  while (end <= length && IsWordChar(line->Text[end])) ++end;
  ClearBlockFlags();
  SetMark(true, line, begin);
  SetMark(false, line, end);
  B().Hidden = false;
  RedrawPending = true;
}

void CmdCopyBlock() {
  if (NoBlock()) return;
  WindowRec* w = CurrentWindow;
  LineNode* cl = w->CurrentLine;
  int c = w->CursorCol;
  if (InBlock(cl, c, false)) return;
  if (B().BeginLine == B().EndLine && B().BeginLine == cl) {
    int n = B().EndCol - B().BeginCol;
    std::string copy = Chars(cl, B().BeginCol, B().EndCol - 1);
    if (!GrowLine(cl, std::max<int>(cl->Capacity, c) + n + 1)) return;
    std::memmove(cl->Text + c + n, cl->Text + c, size_t(cl->Capacity - c - n + 1));
    PutChars(cl, c, copy);
    B().BeginCol = int16_t(c);
    B().EndCol = int16_t(c + n);
    ShiftMarkers(cl, c, n);
    BlockOpDone();
    return;
  }
  std::vector<std::string> pieces = BlockPieces();
  MemoryReserve = kReserveBulk;
  LineNode* tail = SplitLine(cl, c);
  if (!tail) {
    MemoryReserve = kReserveNormal;
    return;
  }
  // The first piece goes into the cursor line, every further one into a new line; a line
  // that cannot be had ends the copy there, and what was copied becomes the block.
  LineNode* last = cl;
  size_t copied = 0;
  if (GrowLine(cl, c + int(pieces[0].size()))) {
    PutChars(cl, c, pieces[0]);
    copied = 1;
    for (size_t i = 1; i < pieces.size(); ++i) {
      LineNode* l = AllocLine(int(pieces[i].size()) + 1);
      if (!l) break;
      PutChars(l, 1, pieces[i]);
      LinkAfter(last, l);
      last = l;
      copied = i + 1;
    }
  }
  ErrorFlag = false;
  if (copied == 0) {
    Join(cl, c - 1);
    MemoryReserve = kReserveNormal;
    return;
  }
  int end_col = last == cl ? c + int(pieces[0].size()) : int(pieces[copied - 1].size()) + 1;
  Join(last, end_col - 1);
  SetMark(true, cl, c);
  SetMark(false, last, end_col);
  MemoryReserve = kReserveNormal;
  BlockOpDone();
}

void CmdMoveBlock() {
  if (NoBlock()) return;
  WindowRec* w = CurrentWindow;
  LineNode* cl = w->CurrentLine;
  int c = w->CursorCol;
  if (InBlock(cl, c, true)) return;
  MemoryReserve = kReserveBlockMove;
  if (B().BeginLine == B().EndLine && B().BeginLine == cl) MoveWithinLine(cl, c);
  else MoveAcrossLines(cl, c);
  ErrorFlag = false;
  MemoryReserve = kReserveNormal;
  BlockOpDone();
}

void CmdDeleteBlock() {
  if (NoBlock()) return;
  LineNode* bl = B().BeginLine;
  LineNode* el = B().EndLine;
  int bc = B().BeginCol, ec = B().EndCol;
  WindowRec* source = WindowShowing(bl);
  FixWindowsForBlock(source);
  ClearBlockFlags();
  if (bl == el) {
    int n = ec - bc;
    if (bc <= bl->Capacity) {
      int from = std::min<int>(ec, bl->Capacity + 1);
      std::memmove(bl->Text + bc, bl->Text + from, size_t(bl->Capacity - from + 1));
      std::memset(bl->Text + bl->Capacity - (from - bc) + 1, ' ', size_t(from - bc));
    }
    if (CurrentWindow->CurrentLine == bl) CurrentWindow->CursorCol = int16_t(bc);
    for (Marker& m : MarkerTable) {
      if (m.Line != bl || m.Column < bc) continue;
      if (m.Column < ec) m = {};
      else m.Column = int16_t(m.Column - n);
    }
    SetMarkerLineFlag(bl);
  } else {
    WindowRec* w = CurrentWindow;
    LineNode* cursor_line = w->CurrentLine;
    int cursor_col = w->CursorCol;
    MemoryReserve = kReserveBlockDelete;
    LineNode* bt = SplitLine(bl, bc);
    if (!bt) {
      MemoryReserve = kReserveNormal;
      return;
    }
    LineNode* et = SplitLine(el, ec);
    if (!et) {
      MemoryReserve = kReserveNormal;
      return;
    }
    // The end mark goes first, so that a freed end line does not take the begin mark with it.
    UnsetEnd();
    // The pieces go to the undo stack as separate lines.
    LineNode* l = bt;
    while (l != et) {
      LineNode* next = l->Next;
      FixWindowsForDelete(l);
      Unlink(l);
      l->Flags = 0;
      RetireLine(l);
      l = next;
    }
    Join(bl, bc - 1);
    MemoryReserve = kReserveNormal;
    SyncAllWindows();
    w->CurrentLine = cursor_line;
    w->CursorCol = int16_t(cursor_col);
    SyncWindowRow(w);
  }
  source->Modified = true;
  UnsetEnd();
  B().Hidden = true;
  RedrawPending = true;
}

void CmdToggleMarkers() {
  MarkersHidden = !MarkersHidden;
  for (const Marker& m : MarkerTable) SetMarkerLineFlag(m.Line);
}

void CmdSetMarker(int n) {
  if (n < 0 || n > 9) {
    ShowError(28);
    return;
  }
  WindowRec* w = CurrentWindow;
  Marker& m = MarkerTable[n];
  LineNode* old = m.Line;
  if (m.Line == w->CurrentLine && m.Column == w->CursorCol) m = {};
  else m = {w->CurrentLine, w->CursorCol};
  SetMarkerLineFlag(old);
  MarkersHidden = true;
  CmdToggleMarkers();
}

void CmdJumpMarker(int n) { JumpToPosition(MarkerTable[n].Line, MarkerTable[n].Column); }

}  // namespace quill
