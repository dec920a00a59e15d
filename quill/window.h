// The window ring: up to six windows stacked from row 2 to row 25 in screen order, each a
// status row and its text rows, several of them possibly on one text; the pool of records; and
// the window-bound line operations (break, join, undo, restore line) that must keep every
// window's top line and cursor row valid.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quill/textstore.h"

namespace quill {

struct WindowRec {
  WindowRec* Next = nullptr;
  WindowRec* Prev = nullptr;
  int16_t StatusRow = 2;
  int16_t LastRow = 25;
  int16_t FirstTextRow = 3;
  std::string FileName = "NONAME";  // full path (never cut: a cut path names another file)
  bool InsertOn = true;
  bool AutoIndentOn = true;
  bool Modified = false;
  int16_t WindowSettings[6] = {1, 1, 999, 32767, 0, 0};
  int16_t CursorRow = 1;  // counted from FirstTextRow
  int16_t CursorCol = 1;
  int32_t LineNumber = 1;  // 32 bits: a text may have more than 32767 lines
  int32_t ByteOffset = 0;
  LineNode* TopLine = nullptr;
  LineNode* CurrentLine = nullptr;
  int16_t TextId = 0;
  int16_t FirstShownCol = 1;
  int16_t ScreenColOffset = 0;
  // The change count at which LineNumber and ByteOffset were last computed completely.
  uint32_t PositionStamp = 0;
  // A text whose file was not read whole (memory ran out, a read error, the abort key): the
  // lines that were read; 0 for a text that holds its whole file.
  int32_t LinesReadShort = 0;
};

constexpr int kWindowRecords = 7;
constexpr int kMaxWindows = 6;

extern WindowRec* FirstWindow;
extern WindowRec* CurrentWindow;
extern WindowRec* FreeWindows;
// Where the cursor stood before the last command that moved it (command 21 returns there).
extern MarkPosition PreviousPosition;

// Counts every handled key and every change made outside a key; idle work that walks the text
// is redone only when it moved.
extern uint32_t ChangeCount;

inline int TextRows(const WindowRec* w) { return w->LastRow - w->FirstTextRow + 1; }

// The seven records onto the free list (the ring empty).
void InitWindows();
void InitWindowRec(WindowRec* w);
WindowRec* OpenWindowRec(int status_row, int rows, int cursor_row, int cursor_col,
                         std::string_view name);
bool SplitWindow(int n);
int ChooseSplitWindow();
void CloseWindow(int n);
WindowRec* WindowByNumber(int n);
int CurrentWindowNumber();
int RingSize();
void SelectWindow(int n);
void NextWindow();  // command 49
void PrevWindow();  // command 153
LineNode* FirstLine(const WindowRec* w);
WindowRec* WindowOfLine(const LineNode* line);
bool TextShared(const WindowRec* w);
void ShareWindowText(WindowRec* a, WindowRec* b);
void RenameText(std::string_view name);
void ResetWindowPos(WindowRec* w);
void SyncWindowRow(WindowRec* w);
void SyncAllWindows();
void ClampWindowRow(WindowRec* w);
void SetTextTop(WindowRec* w);
void FixWindowsForDelete(LineNode* line);
void CmdResizeWindow();  // command 47

// ---- The window side of the text store -----------------------------------------------------
bool NewEmptyText(WindowRec* w);
void FreeText(WindowRec* w);
void JoinAtCursor();
bool BreakLine();
void SaveLineCopy();
void CmdRestoreLine();  // command 23
void CmdUndelete();     // command 22
void PlaceCursor();

// Flags, undo stack, prompts, block, markers and the window records as the editor starts.
void InitEditorState();

// Checks every window of the ring: rows cover 2..25 without gaps, the top and cursor lines lie
// in the window's text with the cursor row matching. Returns the first fault, or nullptr.
const char* CheckWindows();

}  // namespace quill
