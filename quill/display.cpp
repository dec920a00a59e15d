/*
 * Composes window rows in the shared buffers RowChars and RowAttrs and paints them one by one.
 * RedrawAll walks the ring of windows from the current one, drawing text rows and then the status
 * line; when it stops for a key it leaves RedrawPending alone, so a pending redraw starts over in
 * a later idle pass. Position counting and horizontal scrolling draw nothing themselves but ask
 * for a repaint through RedrawPending. TopLine, CurrentLine and CursorRow of a window must agree,
 * because drawing starts from both lines.
 */
#include "quill/display.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "pc/bios.h"
#include "pc/machine.h"
#include "quill/files.h"
#include "quill/keyboard.h"
#include "quill/marks.h"
#include "quill/state.h"
#include "quill/video.h"

namespace quill {

int16_t ScrollStep = 0;
uint32_t RowsDrawn = 0;

namespace {

void Put(int column, std::string_view s) {
  for (size_t i = 0; i < s.size() && column - 1 + int(i) < 80; ++i)
    RowChars[column - 1 + int(i)] = uint8_t(s[i]);
}

// Screen column (1-based) of text column `c` in window w, or 0 when it is not shown.
int ScreenColumn(const WindowRec* w, int c) {
  // With FirstShownCol 11 and an offset of 1, text column 11 lands on screen column 2 and column
  // 89 on 80; column 90 gives 81 and so 0.
  int s = c - w->FirstShownCol + w->ScreenColOffset + 1;
  return s >= w->ScreenColOffset + 1 && s <= 80 ? s : 0;
}

// Colours by column, not by text length, so blanks behind a line's end are marked too. A block
// from column 3 to EndCol 6 on one line colours 3, 4 and 5.
void RowMarkBlock(const WindowRec* w, const LineNode* line) {
  int from = line == BlockMarks.BeginLine ? BlockMarks.BeginCol : 1;
  int to = line == BlockMarks.EndLine ? BlockMarks.EndCol : kMaxLine + 2;  // exclusive
  for (int s = w->ScreenColOffset + 1; s <= 80; ++s) {
    int c = w->FirstShownCol + s - w->ScreenColOffset - 1;
    if (c >= from && c < to) RowAttrs[s - 1] = AttributeTable[1];
  }
}

void RowMarkMarkers(const WindowRec* w, const LineNode* line) {
  for (int i = 0; i < 10; ++i) {
    if (MarkerTable[i].Line != line) continue;
    if (int s = ScreenColumn(w, MarkerTable[i].Column)) {
      // The digit replaces the character in the row buffer only; the line's text stays as it is.
      // Of two markers at one place the higher digit shows.
      RowChars[s - 1] = uint8_t('0' + i);
      RowAttrs[s - 1] = AttributeTable[2];
    }
  }
}

}  // namespace

void DrawStatusLine(WindowRec* w) {
  if (KeyWaiting()) return;
  std::memset(RowChars, ' ', 80);
  std::memset(RowAttrs, AttributeTable[2], 80);
  // Each field at its column, or one blank behind a longer field before it, so that a
  // number of more digits than its room is shown whole.
  int end = 0;
  auto field = [&](int column, const std::string& text) {
    // A line number of 1234567 fills columns 28 to 34, so "Col" moves from 34 to 36 and its value
    // from 38 to 40.
    column = std::max(column, end + 2);
    Put(column, text);
    end = column + int(text.size()) - 1;
  };
  field(5, NameOnly(w->FileName));
  field(23, "Line");
  field(28, std::to_string(w->LineNumber));
  field(34, "Col");
  field(38, std::to_string(w->CursorCol));
  field(42, "Byte");
  field(47, std::to_string(w->ByteOffset));
  field(56, w->InsertOn ? "Insert" : "Over");
  if (w->AutoIndentOn) field(65, "Indent");
  if (w->Modified) field(76, "Save");
  PaintRow(w->StatusRow);
}

void DrawTextRow(WindowRec* w, int row, const LineNode* line) {
  std::memset(RowChars, ' ', 80);
  std::memset(RowAttrs, AttributeTable[0], 80);
  if (line) {
    for (int s = w->ScreenColOffset + 1; s <= 80; ++s) {
      int c = w->FirstShownCol + s - w->ScreenColOffset - 1;
      // Text is indexed from 1, and columns past Capacity must not be read; they keep the blank
      // set above.
      if (c >= 1 && c <= line->Capacity) RowChars[s - 1] = line->Text[c];
    }
    if (line->Flags & kInBlock) RowMarkBlock(w, line);
    // Markers come after the block so that their attribute wins inside it.
    if (line->Flags & kMarkerShown) RowMarkMarkers(w, line);
  }
  PaintTextRow(row);
  ++RowsDrawn;
}

// Returns false when it stopped for a key.
static bool DrawWindowRows(WindowRec* w) {
  int drawn = 0;
  // The keyboard is looked at after every fourth row only.
  auto step = [&] { return ++drawn % 4 != 0 || !KeyWaiting(); };
  int cursor_row = w->FirstTextRow + w->CursorRow - 1;
  // The rows below the cursor are drawn first, then those from the top down to the cursor. Past
  // the end of the text `line` is null, and the row is painted blank to wipe what stood there.
  const LineNode* line = w->CurrentLine ? w->CurrentLine->Next : nullptr;
  for (int row = cursor_row + 1; row <= w->LastRow; ++row) {
    DrawTextRow(w, row, line);
    if (line) line = line->Next;
    if (!step()) return false;
  }
  line = w->TopLine;
  for (int row = w->FirstTextRow; row <= cursor_row && row <= w->LastRow; ++row) {
    DrawTextRow(w, row, line);
    if (line) line = line->Next;
    if (!step()) return false;
  }
  return true;
}

void DrawWindowText(WindowRec* w) { DrawWindowRows(w); }

void RedrawAll() {
  WindowRec* current = CurrentWindow;
  if (!current) return;
  // The cursor line is painted before the first look at the keyboard, so it is brought up to date
  // even if a key cuts off the rest.
  DrawTextRow(current, current->FirstTextRow + current->CursorRow - 1, current->CurrentLine);
  if (KeyWaiting()) return;
  WindowRec* w = current;
  do {
    if (!DrawWindowRows(w) || KeyWaiting()) return;
    DrawStatusLine(w);
    w = w->Next;
  } while (w != current);
  DrawPromptLine();
  RedrawPending = false;
  // The full repaint already shows the final position, so scroll steps still owed are dropped.
  ScrollDelta = 0;
  InterruptibleRedraw = true;
}

void ScrollWindowBios() {
  WindowRec* w = CurrentWindow;
  // A negative ScrollDelta comes from moving down: the text shifts up one row (BIOS function 6)
  // and the bottom row is drawn anew. Otherwise it shifts down and the top row is drawn.
  uint8_t fn = ScrollDelta < 0 ? 0x06 : 0x07;
  pc::bios::scroll(fn, 1, AttributeTable[0], uint8_t(w->FirstTextRow - 1), 0,
                   uint8_t(w->LastRow - 1), 79);
  if (ScrollDelta < 0) {
    const LineNode* line = w->TopLine;
    for (int i = 0; line && i < w->LastRow - w->FirstTextRow; ++i) line = line->Next;
    DrawTextRow(w, w->LastRow, line);
  } else {
    DrawTextRow(w, w->FirstTextRow, w->TopLine);
  }
  if (CursorPending) PlaceCursor();
  // One call settles one step, so -3 becomes -2.
  ScrollDelta = int16_t(ScrollDelta < 0 ? ScrollDelta + 1 : ScrollDelta > 0 ? ScrollDelta - 1 : 0);
}

void HighlightMatch(int first, int last, uint8_t attribute, bool wait) {
  WindowRec* w = CurrentWindow;
  // Keeps one column of context left of the match where there is one: a match at 40 makes 39 the
  // first shown column. The next step puts a match end too far right on screen column 79.
  if (w->FirstShownCol >= first) w->FirstShownCol = int16_t(first < 2 ? first : first - 1);
  if (last >= w->FirstShownCol + 78 - w->ScreenColOffset)
    w->FirstShownCol = int16_t(last + w->ScreenColOffset - 78);
  PlaceCursor();
  if (!GraphicsMode) ClearPrompt();
  RedrawAll();
  int s = ScreenColumn(w, first);
  if (s) {
    int e = last - w->FirstShownCol + w->ScreenColOffset + 1;
    if (e > 80) e = 80;
    // Coloured on the screen directly, after the redraw, which would otherwise paint over it.
    SetAttrDirect(e - s + 1, w->FirstTextRow + w->CursorRow - 1, s, attribute);
  }
  if (wait)
    while (!PollKeyboard() && !AbortFlag) pc::relax();
}

void RedrawAndPause(unsigned ms) {
  RedrawAll();
  // Waiting in slices of 5 ms lets a key or an abort end the pause early.
  for (unsigned waited = 0; waited < ms && !KeyWaiting() && !AbortFlag; waited += 5)
    pc::delay_ms(5);
}

void AdjustHScroll(WindowRec* w) {
  if (w->CursorCol < w->FirstShownCol) {
    w->FirstShownCol = w->CursorCol;
    RedrawPending = true;
  } else if (w->CursorCol > w->FirstShownCol + 78 - w->ScreenColOffset) {
    w->FirstShownCol = int16_t(w->CursorCol + w->ScreenColOffset - 79);
    RedrawPending = true;
  }
}

void AdjustAllHScroll() {
  if (!FirstWindow) return;
  WindowRec* w = FirstWindow;
  do {
    AdjustHScroll(w);
    w = w->Next;
  } while (w != FirstWindow);
}

// Walks from the first line to the cursor line, counting two bytes for each line end. With "abc"
// above and the cursor at column 1 of "de", the line is 2 and the offset 3 + 2 + 1 = 6. A cursor
// behind the line's end counts as the line's length.
static bool CountPosition(WindowRec* w, bool interruptible) {
  int32_t number = 0;
  int32_t offset = 0;
  int counted = 0;
  for (const LineNode* l = FirstLine(w); l; l = l->Next) {
    ++number;
    if (l == w->CurrentLine) {
      int length = LineLength(l);
      offset += w->CursorCol < length ? w->CursorCol : length;
      break;
    }
    offset += LineLength(l) + 2;
    if (interruptible && ++counted % 4 == 0 && KeyWaiting()) return false;
  }
  if (number != w->LineNumber || offset != w->ByteOffset) RedrawPending = true;
  w->LineNumber = number;
  w->ByteOffset = offset;
  // The added 1 keeps a stamp of 0 from matching a change count of 0. HandleKey raises ChangeCount
  // with each key, which makes the stamp stale.
  w->PositionStamp = ChangeCount + 1;
  return true;
}

bool ComputePosition(WindowRec* w) {
  // Nothing moved since the last complete count: the walk over the text is skipped.
  if (w->PositionStamp == ChangeCount + 1) return true;
  return CountPosition(w, true);
}

// Starts with the current window, so its numbers are the first to be right when keys keep coming.
void ComputeAllPositions() {
  if (!CurrentWindow) return;
  WindowRec* w = CurrentWindow;
  do {
    if (!ComputePosition(w)) return;
    w = w->Next;
  } while (w != CurrentWindow);
}

void ComputeAllPositionsNow() {
  if (!CurrentWindow) return;
  WindowRec* w = CurrentWindow;
  do {
    // Goes past the stamp check too, so the text is walked even if nothing changed.
    CountPosition(w, false);
    w = w->Next;
  } while (w != CurrentWindow);
}

// Only ever sets the flag, and only from the current window to others with the same TextId; a
// successful save clears it in all of them.
void PropagateModified() {
  WindowRec* current = CurrentWindow;
  if (!current || !current->Modified) return;
  for (WindowRec* w = current->Next; w != current; w = w->Next)
    if (w->TextId == current->TextId && !w->Modified) {
      w->Modified = true;
      RedrawPending = true;
    }
}

void ChangeLineFlag(LineNode* line, bool on, int16_t bit) {
  int16_t flags = on ? int16_t(line->Flags | bit) : int16_t(line->Flags & ~bit);
  // Setting a flag that is already set asks for no repaint, so flags can be applied again without
  // a redraw each time.
  if (flags != line->Flags) RedrawPending = true;
  line->Flags = flags;
}

}  // namespace quill
