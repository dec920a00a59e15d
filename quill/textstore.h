// The text store: every open text is a chain of separately allocated lines. Line buffers, the
// 999-character limit, the memory reserve every allocation keeps free, the primitive line
// operations, the undo stack of deleted lines and the restore-line copy.
//
// A line's characters stand at Text[1..Capacity] (Text[0] is not used); every position past
// the line's last non-blank character holds a blank, so trailing blanks are never text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quill {

struct LineNode {
  LineNode* Next = nullptr;
  LineNode* Prev = nullptr;
  uint8_t* Text = nullptr;  // Capacity + 1 bytes
  int16_t Flags = 0;        // kMarkerShown, kInBlock
  int16_t Capacity = 0;
};

constexpr int16_t kMarkerShown = int16_t(0x8000);
constexpr int16_t kInBlock = 0x4000;
constexpr int kMaxLine = 999;
constexpr int kNodeBytes = 16;  // what the reserve test counts for a node

constexpr int16_t kReserveNormal = 4000;
constexpr int16_t kReserveBulk = 5998;       // reading a file, copying a block over lines
constexpr int16_t kReserveBlockDelete = 2002;
constexpr int16_t kReserveBlockMove = 4;

extern bool ExactLineSize;
extern int16_t MemoryReserve;

// What the other units do when lines change under them. Each hook may be left empty.
struct LineHooks {
  // The line left its text for good (RetireLine): markers on it are cleared.
  void (*Retired)(LineNode* line) = nullptr;
  // The line's memory is about to be given back: every reference to it must be forgotten
  // (previous position, markers, block marks, windows).
  void (*Freed)(LineNode* line) = nullptr;
  // Markers on `from` at column >= `from_column` move to `to`, their column plus `shift`.
  void (*MarkersMoved)(LineNode* from, int from_column, LineNode* to, int shift) = nullptr;
  // Block columns on `line` at or behind `column` move right by `n`.
  void (*BlockShifted)(LineNode* line, int column, int n) = nullptr;
  // Whether a text id is shown by a window now.
  bool (*TextIdInUse)(int16_t id) = nullptr;
};
extern LineHooks TextHooks;

int RoundLineSize(int n);
bool MemoryAvailable(size_t size, size_t reserve);
size_t FreeHeapBytes();

LineNode* AllocLine(int n);  // nullptr after message 41 or 35
void FreeLine(LineNode* line);
bool GrowLine(LineNode* line, int n, bool keep = true);
void LinkAfter(LineNode* line, LineNode* added);
void Unlink(LineNode* line);
int LineLength(const LineNode* line);
int LineIndent(const LineNode* line);

LineNode* SplitLine(LineNode* line, int column);  // the new line, or nullptr
// Joining is two steps so that a caller can move its own marks in between, after the only
// step that can fail: GrowForJoin makes room for the following line's text behind column a;
// CompleteJoin moves it there and frees the following line.
bool GrowForJoin(LineNode* line, int a);
void CompleteJoin(LineNode* line, int a);
bool JoinNextLine(LineNode* line, int a);
bool InsertBlanks(LineNode* line, int a, int n);

// A chain of lines from `first` along Next is freed.
void FreeChain(LineNode* first);
LineNode* NewEmptyLine();  // one empty line, allocated for 1 character
int16_t NewTextId();

// ---- Undo ---------------------------------------------------------------------------------
struct UndoStackState {
  LineNode* Newest = nullptr;
  LineNode* Oldest = nullptr;
  int16_t Count = 0;
  int16_t Limit = 0;
};
extern UndoStackState UndoStack;

// The one way a line removed from its text (already unlinked) leaves it: onto the undo stack,
// or freed when undo is off.
void RetireLine(LineNode* line);
// Undo's core: the newest deleted line goes back above `cursor_line`, or into it when the text
// is that single empty line. Returns the line that now holds the text (nullptr: nothing done).
LineNode* UndeleteLine(LineNode* cursor_line);
void SetUndoLimit(int16_t limit);  // also into the main defaults' memory copy

// ---- Restore line -------------------------------------------------------------------------
struct MarkPosition {
  LineNode* Line = nullptr;
  int16_t Column = 0;
};
struct RestoreLineCopy {
  LineNode* Buffer = nullptr;  // allocated at start for 999 characters
  int16_t Capacity = 0;        // 0: no copy has been taken yet
  int16_t Flags = 0;
  int16_t Column = 1;
  MarkPosition BlockBegin, BlockEnd;
};
extern RestoreLineCopy RestoreLineBuffer;

void SaveLineCopy(const LineNode* line, int column, MarkPosition block_begin,
                  MarkPosition block_end);
// Puts the saved characters and flags back into `line`, growing it when the saved text is
// longer than it holds. False (nothing changed) when there is no copy or it cannot grow.
bool RestoreSavedLine(LineNode* line);

void InitTextStore();
// Undo stack empty with the limit of the main defaults, reserve 4000, text ids from 0.
void InitTextStoreState();

// Checks a text chain: links consistent both ways, every line with a buffer and a capacity
// within 0..999. Returns a description of the first fault, or nullptr.
const char* CheckText(const LineNode* first);

}  // namespace quill

namespace quill {
void CmdUndoLimit();   // command 133
void CmdShowMemory();  // command 105
}  // namespace quill
