/*
 * Keeps the editor's windows as a circular, doubly linked ring in screen order, built from a fixed
 * pool of records. Windows with the same TextId show the same chain of lines, so a chain is freed
 * only after a check that no other window still uses it. Opening, splitting, resizing and closing
 * hand rows from one neighbour to the other. The line operations let the text store change the
 * chain, and move block marks and window pointers around that change in a fixed order. Most
 * functions only request drawing through RedrawPending; the resize loop draws for itself.
 */
#include "quill/window.h"

#include <cstring>

#include "pc/machine.h"

#include "quill/display.h"
#include "quill/install.h"
#include "quill/keyboard.h"
#include "quill/graphics.h"
#include "quill/marks.h"
#include "quill/search.h"
#include "quill/messages.h"
#include "quill/state.h"
#include "quill/video.h"

namespace quill {

// The topmost window, counted as number 1. Null while the ring is empty.
WindowRec* FirstWindow = nullptr;
WindowRec* CurrentWindow = nullptr;
// Spare records, singly linked through Next; their Prev is not used.
WindowRec* FreeWindows = nullptr;
MarkPosition PreviousPosition;
uint32_t ChangeCount = 0;

namespace {

// Window pointers point into this array, so a closed window goes back to the free list and is
// never deleted.
WindowRec Records[kWindowRecords];

// Whether `line` lies from `from` on (following Next), within `limit` steps.
bool Reaches(const LineNode* from, const LineNode* line, long limit = -1) {
  for (const LineNode* l = from; l; l = l->Next) {
    if (l == line) return true;
    // The line is compared before the limit is tested, so a limit of 2 looks at three lines. The
    // negative default walks to the end of the chain.
    if (limit >= 0 && limit-- == 0) return false;
  }
  return false;
}

// Moves the border between window w and its next one: positive `down` grows w.
void MoveBorder(WindowRec* w, int down) {
  WindowRec* below = w->Next;
  // The shrinking window needs three text rows to give one up: with FirstTextRow 3 and LastRow 5
  // the difference is 2 and it may shrink to two rows; at a difference of 1 nothing happens.
  if (down < 0 && w->LastRow - w->FirstTextRow < 2) return;
  if (down > 0 && below->LastRow - below->FirstTextRow < 2) return;
  w->LastRow = int16_t(w->LastRow + down);
  below->StatusRow = int16_t(below->StatusRow + down);
  SetTextTop(below);
  // Only the window that lost a row can have its cursor below its last row.
  ClampWindowRow(down < 0 ? w : below);
  RedrawPending = true;
}

// Every text still shown goes back when the editor ends.
void ReleaseWindows() {
  while (FirstWindow) {
    WindowRec* w = FirstWindow;
    // CloseWindow refuses the last window of the ring, so its text is freed directly; without this
    // case the loop would never end.
    if (w->Next == w) {
      FreeText(w);
      FirstWindow = CurrentWindow = nullptr;
      break;
    }
    CloseWindow(1);
  }
}

}  // namespace

void InitWindows() {
  FirstWindow = CurrentWindow = nullptr;
  FreeWindows = nullptr;
  // Runs from the last record down, so that Records[0] ends up at the head of the free list.
  for (int i = kWindowRecords; i-- > 0;) {
    Records[i] = WindowRec{};
    Records[i].Next = FreeWindows;
    FreeWindows = &Records[i];
  }
  PreviousPosition = {};
  pc::at_exit(ReleaseWindows);
}

// Leaves links, rows, cursor position, lines and TextId alone, which lets OpenWindowRec call it
// after NewEmptyText has already set the text.
void InitWindowRec(WindowRec* w) {
  w->InsertOn = MainDefaultsArea.InsertMode != 0;
  w->AutoIndentOn = MainDefaultsArea.AutoIndentMode != 0;
  w->FileName = "NONAME";
  w->Modified = false;
  w->LineNumber = 1;
  w->ByteOffset = 0;
  w->FirstShownCol = 1;
  w->ScreenColOffset = 0;
  const int16_t settings[6] = {1, 1, 999, 32767, 0, 0};
  std::memcpy(w->WindowSettings, settings, sizeof settings);
  w->PositionStamp = 0;
  w->LinesReadShort = 0;
}

WindowRec* OpenWindowRec(int status_row, int rows, int cursor_row, int cursor_col,
                         std::string_view name) {
  WindowRec* w = FreeWindows;
  if (!w) return nullptr;
  // The text is allocated before the record leaves the free list, so a failure costs no record.
  if (!NewEmptyText(w)) return nullptr;
  FreeWindows = w->Next;
  InitWindowRec(w);
  // The record is returned outside the ring; the caller links it in. The free list has already
  // moved on, so Next may be cleared.
  w->Next = w->Prev = nullptr;
  w->FileName = std::string(name);
  w->StatusRow = int16_t(status_row);
  w->LastRow = int16_t(status_row + rows - 1);
  w->CursorRow = int16_t(cursor_row);
  w->CursorCol = int16_t(cursor_col);
  SetTextTop(w);
  return w;
}

int RingSize() {
  if (!FirstWindow) return 0;
  int n = 0;
  WindowRec* w = FirstWindow;
  do {
    ++n;
    w = w->Next;
  } while (w != FirstWindow);
  return n;
}

WindowRec* WindowByNumber(int n) {
  WindowRec* w = FirstWindow;
  // Numbers past the end wrap around: in a ring of three, 4 gives the first window again. Numbers
  // below 1 also give the first, and an empty ring gives null.
  for (int i = 1; i < n && w; ++i) w = w->Next;
  return w;
}

int CurrentWindowNumber() {
  int n = 1;
  for (WindowRec* w = FirstWindow; w && w != CurrentWindow; w = w->Next) {
    ++n;
    // Back at the start without meeting CurrentWindow: it is not in the ring, and 0 says so. An
    // empty ring yields 1.
    if (w->Next == FirstWindow) return 0;
  }
  return n;
}

void SelectWindow(int n) {
  if (WindowRec* w = WindowByNumber(n)) CurrentWindow = w;
}

bool SplitWindow(int n) {
  WindowRec* w = WindowByNumber(n);
  // Counts the status row too. A window on rows 2 to 25 has r = 24 and h = 12: the new window
  // takes 14 to 25 and the old one keeps 2 to 13. With an odd count the upper window keeps the
  // extra row.
  int r = w->LastRow - w->StatusRow + 1;
  int h = r / 2;
  // Each half needs at least three rows, a status row and two of text, so fewer than six rows
  // cannot be split.
  if (h <= 2) {
    ShowError(22);
    return false;
  }
  // Opened before the old window gives up any rows, so a failure leaves the layout unchanged.
  WindowRec* added = OpenWindowRec(w->LastRow - h + 1, h, 1, 1, "NONAME");
  if (!added) return false;
  w->LastRow = int16_t(w->LastRow - h);
  ClampWindowRow(w);
  added->Prev = w;
  added->Next = w->Next;
  // Must run while w->Next still names the old neighbour. In a ring of one that neighbour is w
  // itself, so w->Prev correctly becomes the new window.
  w->Next->Prev = added;
  w->Next = added;
  RedrawPending = true;
  return true;
}

int ChooseSplitWindow() {
  // A difference of 5 means six rows, the least SplitWindow accepts. The current window is
  // preferred, then the first one large enough; if none is, the current number is returned and
  // SplitWindow reports the error.
  if (CurrentWindow->LastRow - CurrentWindow->StatusRow >= 5) return CurrentWindowNumber();
  int n = 1;
  WindowRec* w = FirstWindow;
  do {
    if (w->LastRow - w->StatusRow > 4) return n;
    ++n;
    w = w->Next;
  } while (w != FirstWindow);
  return CurrentWindowNumber();
}

void CloseWindow(int n) {
  WindowRec* w = WindowByNumber(n);
  if (!w || w->Next == w) return;  // the ring is never left empty
  WindowRec* grown;
  // The first window has none above it, so the next one grows upward into its rows; any other
  // window's rows go to the one above. This keeps the stack without gaps.
  if (w == FirstWindow) {
    FirstWindow = grown = w->Next;
    grown->StatusRow = w->StatusRow;
    SetTextTop(grown);
  } else {
    grown = w->Prev;
    grown->LastRow = w->LastRow;
  }
  if (CurrentWindow == w) CurrentWindow = grown;
  w->Prev->Next = w->Next;
  w->Next->Prev = w->Prev;
  w->Next = w->Prev = nullptr;
  // Unlinked first, so that the text counts as shared only by windows still in the ring.
  bool shared = false;
  for (WindowRec* o = grown;;) {
    if (o->TextId == w->TextId) shared = true;
    o = o->Next;
    if (o == grown) break;
  }
  if (!shared) FreeText(w);
  // A shared text lives on in the other windows, so this record only drops its pointers to it.
  w->TopLine = w->CurrentLine = nullptr;
  w->Next = FreeWindows;
  FreeWindows = w;
  SyncAllWindows();
  RedrawPending = true;
  InterruptibleRedraw = false;
}

void NextWindow() {
  CurrentWindow = CurrentWindow->Next;
  RedrawPending = CursorPending = true;
}

void PrevWindow() {
  CurrentWindow = CurrentWindow->Prev;
  RedrawPending = CursorPending = true;
}

LineNode* FirstLine(const WindowRec* w) {
  // Needs only that TopLine lies somewhere in the text; a window without a text gives null.
  LineNode* l = w->TopLine;
  while (l && l->Prev) l = l->Prev;
  return l;
}

WindowRec* WindowOfLine(const LineNode* line) {
  if (!CurrentWindow || !line) return nullptr;
  // Starting at the current window makes it win when several windows share the text. Each window
  // is searched both ways from its top line, so the line need not be on the screen.
  WindowRec* w = CurrentWindow;
  do {
    for (const LineNode* l = w->TopLine; l; l = l->Next)
      if (l == line) return w;
    for (const LineNode* l = w->TopLine; l; l = l->Prev)
      if (l == line) return w;
    w = w->Next;
  } while (w != CurrentWindow);
  return nullptr;
}

bool TextShared(const WindowRec* w) {
  for (const WindowRec* o = w->Next; o && o != w; o = o->Next)
    if (o->TextId == w->TextId) return true;
  return false;
}

void ShareWindowText(WindowRec* a, WindowRec* b) {
  // Tested before TextId is overwritten, while it still names b's old text. If a and b already
  // share one, it is kept.
  if (!TextShared(b)) FreeText(b);
  b->TextId = a->TextId;
  b->FileName = a->FileName;
  // Copies the first three settings only; the other three stay b's own.
  std::memcpy(b->WindowSettings, a->WindowSettings, 3 * sizeof(int16_t));
  b->Modified = a->Modified;
  b->LinesReadShort = a->LinesReadShort;
  b->FirstShownCol = a->FirstShownCol;
  // The cursor goes to a's top line, not to a's cursor line, which is what makes row 1 correct.
  b->TopLine = b->CurrentLine = a->TopLine;
  b->CursorRow = b->CursorCol = 1;
}

void RenameText(std::string_view name) {
  WindowRec* w = CurrentWindow;
  do {
    if (w->TextId == CurrentWindow->TextId) w->FileName = std::string(name);
    w = w->Next;
  } while (w != CurrentWindow);
  RedrawPending = true;
}

void ResetWindowPos(WindowRec* w) {
  // TopLine is not moved, so line number 1 is right only if the top line is already the first line
  // of the text.
  w->CurrentLine = w->TopLine;
  w->LineNumber = 1;
  w->CursorRow = w->CursorCol = w->FirstShownCol = 1;
}

void SyncWindowRow(WindowRec* w) {
  if (!w->TopLine) return;
  // A cursor line above the top (never reached walking down) becomes the top.
  if (!Reaches(w->TopLine, w->CurrentLine)) w->TopLine = w->CurrentLine;
  int rows = TextRows(w);
  w->CursorRow = 1;
  // Counts rows down to the cursor line; once the window is full, the top moves on one line per
  // step, leaving the cursor on the last row. With 3 rows and the cursor four lines below the top,
  // the row reaches 3 and the top advances two lines.
  for (LineNode* l = w->TopLine; l != w->CurrentLine; l = l->Next) {
    if (w->CursorRow >= rows) w->TopLine = w->TopLine->Next;
    else ++w->CursorRow;
  }
}

void SyncAllWindows() {
  if (!FirstWindow) return;
  WindowRec* w = FirstWindow;
  do {
    SyncWindowRow(w);
    w = w->Next;
  } while (w != FirstWindow);
  RedrawPending = true;
}

void ClampWindowRow(WindowRec* w) {
  // Top line and cursor row move together, so the cursor stays on its line. At row 20 in a window
  // cut to 11 text rows, the top advances nine lines and the row becomes 11.
  while (w->CursorRow > TextRows(w) && w->TopLine && w->TopLine->Next) {
    w->TopLine = w->TopLine->Next;
    --w->CursorRow;
  }
}

void SetTextTop(WindowRec* w) { w->FirstTextRow = int16_t(w->StatusRow + 1); }

// Must be called while the line is still linked, since the replacements come from its Prev and
// Next. It changes window pointers only, not the chain.
void FixWindowsForDelete(LineNode* line) {
  if (!FirstWindow) return;
  WindowRec* w = FirstWindow;
  do {
    if (w->TopLine == line) {
      if (line->Prev) {
        // The previous line takes over the top row, so a cursor further down keeps both its line
        // and its row.
        w->TopLine = line->Prev;
        if (w->CurrentLine == line) {
          w->CurrentLine = line->Prev;
          w->CursorRow = 1;
        }
      } else if (!line->Next) {
        // The text's only line has no neighbour to fall back on, so the window takes the current
        // window's cursor line.
        w->TopLine = w->CurrentLine = CurrentWindow->CurrentLine;
      } else {
        w->TopLine = line->Next;
        if (w->CurrentLine == line) {
          w->CurrentLine = line->Next;
          w->CursorRow = 1;
        } else if (w->CursorRow > 1) {
          // The cursor line stays but moves up one row, because the top line was removed above it.
          --w->CursorRow;
        }
      }
    } else if (w->CurrentLine == line) {
      if (!line->Next) {
        w->CurrentLine = line->Prev;
        if (w->CursorRow > 1) --w->CursorRow;
      } else {
        // The following line slides up into the same row, so CursorRow stays valid.
        w->CurrentLine = line->Next;
      }
    } else if (w->TopLine && Reaches(w->TopLine, line, TextRows(w)) &&
               Reaches(line, w->CurrentLine, TextRows(w))) {
      if (!w->CurrentLine->Next) {
        if (w->CursorRow > 1) --w->CursorRow;
      } else {
        w->CurrentLine = w->CurrentLine->Next;
      }
    }
    w = w->Next;
  } while (w != FirstWindow);
}

void CmdResizeWindow() {
  if (WindowCount <= 1) {
    ShowError(56);
    return;
  }
  std::string text = MessageText(355);
  ShowPrompt(text);
  // Redraws in this loop must run to the end, so the flag is cleared there and put back on
  // leaving.
  bool interruptible = InterruptibleRedraw;
  for (;;) {
    if (RedrawPending) {
      InterruptibleRedraw = false;
      RedrawAll();
      ShowPrompt(text);
    }
    uint8_t k = WaitKeyOrAbort();
    if (AbortFlag || k == 13 || k == kEsc) break;
    // Arrow keys arrive as a zero followed by a scan code, 48h for up and 50h for down; other keys
    // are ignored.
    if (k != 0) continue;
    uint8_t scan = NextKey();
    if (scan != 0x48 && scan != 0x50) continue;
    int down = scan == 0x50 ? 1 : -1;
    WindowRec* w = CurrentWindow;
    // The last window moves its upper border: the border below the window above it.
    if (w->Next == FirstWindow) MoveBorder(w->Prev, down);
    else MoveBorder(w, down);
  }
  InterruptibleRedraw = interruptible;
  RedrawPending = true;
}

// ---- The window side of the text store -----------------------------------------------------

bool NewEmptyText(WindowRec* w) {
  LineNode* line = NewEmptyLine();
  // On failure the window keeps its old lines. On success the old pointers are simply replaced, so
  // any earlier text must be freed or shared elsewhere first.
  if (!line) return false;
  w->TopLine = w->CurrentLine = line;
  w->CursorRow = w->CursorCol = 1;
  w->TextId = NewTextId();
  return true;
}

void FreeText(WindowRec* w) {
  // Does not look for other windows on the same text; callers check that before calling.
  LineNode* first = FirstLine(w);
  if (!first) return;
  // Every freed line drops the marks on it (both block marks go when either lies on it).
  FreeChain(first);
  w->TopLine = w->CurrentLine = nullptr;
}

void JoinAtCursor() {
  WindowRec* w = CurrentWindow;
  LineNode* line = w->CurrentLine;
  LineNode* next = line->Next;
  if (!next) return;
  int c = w->CursorCol;
  // The only step that can fail comes first, so that a refused join leaves everything as it was.
  if (!GrowForJoin(line, c - 1)) return;
  // Marks move before CompleteJoin frees the next line, since freeing a line drops its marks. The
  // next line's column 1 lands at c, so with the cursor at 11 a mark in column 3 moves to 13.
  if (BlockMarks.BeginLine == next) {
    BlockMarks.BeginLine = line;
    BlockMarks.BeginCol = int16_t(BlockMarks.BeginCol + c - 1);
    if (!BlockMarks.Hidden) line->Flags = int16_t(line->Flags | kInBlock);
  }
  if (BlockMarks.EndLine == next) {
    BlockMarks.EndLine = line;
    BlockMarks.EndCol = int16_t(BlockMarks.EndCol + c - 1);
  }
  // Comes before CompleteJoin, while the next line's links can still be followed.
  FixWindowsForDelete(next);
  CompleteJoin(line, c - 1);
  RedrawPending = true;
  InterruptibleRedraw = false;
}

bool BreakLine() {
  WindowRec* w = CurrentWindow;
  LineNode* line = w->CurrentLine;
  int c = w->CursorCol;
  LineNode* added = SplitLine(line, c);
  if (!added) return false;
  int inserted = 0;
  if (w->AutoIndentOn) {
    int i = LineIndent(line);
    // If the blanks cannot be inserted, the break still stands and the new line starts without an
    // indent.
    if (i > 1 && InsertBlanks(added, 1, i - 1)) inserted = i - 1;
  }
  if (BlockMarks.BeginLine == line && BlockMarks.BeginCol >= c) {
    BlockMarks.BeginLine = added;
    // The mark was still on the old line when the blanks went in, so they are counted here.
    // Breaking at column 11 with 4 blanks moves a mark from column 15 to 15 - (10 - 4) = 9.
    BlockMarks.BeginCol = int16_t(BlockMarks.BeginCol - (c - 1 - inserted));
  }
  if (BlockMarks.EndLine == line && BlockMarks.EndCol >= c) {
    BlockMarks.EndLine = added;
    BlockMarks.EndCol = int16_t(BlockMarks.EndCol - (c - 1 - inserted));
  }
  if (!BlockMarks.Hidden && (line->Flags & kInBlock)) added->Flags |= kInBlock;
  w->CurrentLine = added;
  w->CursorCol = int16_t(1 + inserted);
  ++w->CursorRow;
  // The new line may lie one row below the window; this scrolls by one line then.
  ClampWindowRow(w);
  w->Modified = true;
  InterruptibleRedraw = false;
  RedrawPending = true;
  return true;
}

void SaveLineCopy() {
  WindowRec* w = CurrentWindow;
  if (!w || !w->CurrentLine) return;
  LineNode* line = w->CurrentLine;
  // A mark's column is saved only if it lies on this line; 0 stands for a mark elsewhere.
  MarkPosition begin{BlockMarks.BeginLine, 0}, end{BlockMarks.EndLine, 0};
  if (BlockMarks.BeginLine == line) begin.Column = BlockMarks.BeginCol;
  if (BlockMarks.EndLine == line) end.Column = BlockMarks.EndCol;
  quill::SaveLineCopy(line, w->CursorCol, begin, end);
}

void CmdRestoreLine() {
  WindowRec* w = CurrentWindow;
  LineNode* line = w->CurrentLine;
  if (RestoreLineBuffer.Capacity == 0) return;
  const RestoreLineCopy& saved = RestoreLineBuffer;
  bool flags_changed = false;
  auto restore_mark = [&](LineNode*& mark_line, int16_t& mark_col, const MarkPosition& s) {
    if (mark_line == line && s.Line == line) {
      mark_col = s.Column;
    } else if (mark_line != s.Line) {
      mark_line = s.Line;
      mark_col = s.Column;
      flags_changed = true;
    }
  };
  restore_mark(BlockMarks.BeginLine, BlockMarks.BeginCol, saved.BlockBegin);
  restore_mark(BlockMarks.EndLine, BlockMarks.EndCol, saved.BlockEnd);
  if (!BlockMarks.BeginLine || !BlockMarks.EndLine) BlockMarks.Hidden = true;
  // Must precede RestoreSavedLine, which overwrites the flag tested here.
  if ((line->Flags & kMarkerShown) && !(saved.Flags & kMarkerShown)) ClearMarkersOn(line);
  if (!RestoreSavedLine(line)) return;
  // Comes after RestoreSavedLine, because the saved flags it writes back can carry an outdated
  // kInBlock.
  if (flags_changed) ClearBlockFlags();
  w->CursorCol = saved.Column;
  w->FirstShownCol = 1;
  w->Modified = true;
  RedrawPending = true;
}

void CmdUndelete() {
  WindowRec* w = CurrentWindow;
  LineNode* cursor_line = w->CurrentLine;
  LineNode* taken = UndeleteLine(cursor_line);
  if (!taken) return;
  w->Modified = true;
  // The line came back above the cursor line, so the cursor moves up to it. When the two are
  // equal, the single empty line was filled instead and the pointers already fit.
  if (taken != cursor_line) {
    w->CurrentLine = taken;
    if (w->TopLine == cursor_line) w->TopLine = taken;
  }
  // Other windows on this text may have gained a line between top and cursor, so their rows are
  // counted again.
  SyncAllWindows();
  InterruptibleRedraw = false;
}

void PlaceCursor() {
  WindowRec* w = CurrentWindow;
  if (!w) return;
  SetInsertCursor(w->InsertOn);
  // Both terms convert 1-based positions: column 85 with FirstShownCol 41 and no offset appears in
  // screen column 45; cursor row 5 with FirstTextRow 3 appears in screen row 7.
  CursorTo(w->CursorCol + w->ScreenColOffset - w->FirstShownCol + 1,
           w->FirstTextRow + w->CursorRow - 1);
  CursorPending = false;
}

void InitEditorState() {
  InitEditorFlags();
  InAbort = false;
  PromptPosition = 1;
  TypeAhead.PendingStuffed = 0;
  InitMarks();
  InitSearch();
  InitGraphics();
  // Leaves the ring empty, so a window must be opened and linked before anything that follows
  // CurrentWindow unchecked.
  InitWindows();
  ChangeCount = 0;
}

const char* CheckWindows() {
  if (!FirstWindow) return "no window";
  if (FirstWindow->StatusRow != 2) return "first window does not start on row 2";
  WindowRec* w = FirstWindow;
  int n = 0;
  do {
    // The count also ends the walk when damaged links never lead back to the first window.
    if (++n > kMaxWindows) return "more than six windows";
    if (w->Next->Prev != w) return "ring links disagree";
    if (w->FirstTextRow != w->StatusRow + 1) return "text row not below status row";
    if (w->Next != FirstWindow && w->Next->StatusRow != w->LastRow + 1) return "gap between windows";
    if (w->Next == FirstWindow && w->LastRow != 25) return "last window does not end on row 25";
    if (!w->TopLine || !w->CurrentLine) return "window without lines";
    int row = 1;
    const LineNode* l = w->TopLine;
    while (l && l != w->CurrentLine) {
      l = l->Next;
      ++row;
    }
    if (!l) return "cursor line not at or below the top line";
    if (row != w->CursorRow) return "cursor row does not match its line";
    if (row > TextRows(w)) return "cursor row below the window";
    if (const char* fault = CheckText(FirstLine(w))) return fault;
    w = w->Next;
  } while (w != FirstWindow);
  return nullptr;
}

}  // namespace quill
