/*
 * Holds a text as a doubly linked chain of lines, each with a blank-padded buffer whose text
 * starts at index 1, and allocates, grows, splits, joins and undeletes these lines. A failed
 * allocation is reported with ShowError and leaves the text as it was. Other units learn of moved
 * markers and of retired or freed lines through TextHooks. Deleted lines pass through RetireLine
 * to the undo stack, from which UndeleteLine takes the newest back.
 */
#include "quill/textstore.h"

#include <cstring>
#include <new>
#include <string>

#include "pc/heap.h"
#include "pc/machine.h"
#include "quill/install.h"
#include "quill/keyboard.h"
#include "quill/messages.h"
#include "quill/state.h"

namespace quill {

bool ExactLineSize = false;
int16_t MemoryReserve = kReserveNormal;
LineHooks TextHooks;
UndoStackState UndoStack;
RestoreLineCopy RestoreLineBuffer;

namespace {

int16_t TextIdCounter = 0;

uint8_t* AllocBuffer(int size) {
  auto* p = static_cast<uint8_t*>(pc::heap::alloc_pooled(size_t(size)));
  if (p) std::memset(p, ' ', size_t(size));
  return p;
}

void FreeBuffer(LineNode* line) {
  // The size handed back is derived from Capacity, so Capacity must still describe this buffer
  // here; GrowLine therefore frees the old buffer before it stores the new capacity.
  if (line->Text) pc::heap::free_pooled(line->Text, size_t(line->Capacity) + 1);
  line->Text = nullptr;
}

// Has to run before the line's memory goes, or the saved block marks would keep pointing at a
// freed line.
void ForgetReferences(LineNode* line) {
  if (RestoreLineBuffer.BlockBegin.Line == line) RestoreLineBuffer.BlockBegin = {};
  if (RestoreLineBuffer.BlockEnd.Line == line) RestoreLineBuffer.BlockEnd = {};
  if (TextHooks.Freed) TextHooks.Freed(line);
}

void MoveMarkers(LineNode* from, int from_column, LineNode* to, int shift) {
  if (TextHooks.MarkersMoved) TextHooks.MarkersMoved(from, from_column, to, shift);
}

// Drops the oldest line of the undo stack and frees it.
void DropOldest() {
  LineNode* old = UndoStack.Oldest;
  if (!old) return;
  UndoStack.Oldest = old->Prev;
  if (UndoStack.Oldest) UndoStack.Oldest->Next = nullptr;
  else UndoStack.Newest = nullptr;
  --UndoStack.Count;
  old->Next = old->Prev = nullptr;
  FreeLine(old);
}

}  // namespace

// Index 0 holds no text, so the size exceeds n by at least one. Rounded, both 8 and 10 give 16
// bytes and a capacity of 15; with exact sizing 10 gives 11 bytes.
int RoundLineSize(int n) { return ExactLineSize ? n + 1 : (n & ~7) + 8; }

bool MemoryAvailable(size_t size, size_t reserve) {
  size_t free_bytes = pc::heap::mem_avail();
  // The first test keeps the unsigned subtraction from wrapping. The largest block is checked too,
  // because enough free memory in total may still be split into pieces that are too small.
  return free_bytes > reserve && free_bytes - reserve > size && pc::heap::max_avail() >= size;
}

size_t FreeHeapBytes() { return pc::heap::mem_avail(); }

LineNode* AllocLine(int n) {
  if (n >= 1000) {
    ShowError(41);
    return nullptr;
  }
  int size = RoundLineSize(n);
  if (!MemoryAvailable(size_t(size) + kNodeBytes, size_t(MemoryReserve))) {
    ShowError(35);
    return nullptr;
  }
  void* node_memory = pc::heap::alloc_pooled(sizeof(LineNode));
  uint8_t* text = node_memory ? AllocBuffer(size) : nullptr;
  if (!text) {
    if (node_memory) pc::heap::free_pooled(node_memory, sizeof(LineNode));
    ShowError(35);
    return nullptr;
  }
  auto* line = new (node_memory) LineNode;
  line->Text = text;
  line->Capacity = int16_t(size - 1);
  return line;
}

// Neighbours are not relinked, so a line still in a chain must be unlinked first. Null is
// accepted.
void FreeLine(LineNode* line) {
  if (!line) return;
  ForgetReferences(line);
  FreeBuffer(line);
  line->~LineNode();
  pc::heap::free_pooled(line, sizeof(LineNode));
}

// After success a Text pointer taken earlier may be stale; after failure the line is unchanged.
// With `keep` false a newly allocated buffer holds blanks.
bool GrowLine(LineNode* line, int n, bool keep) {
  if (n < line->Capacity) return true;
  if (n > kMaxLine) {
    ShowError(41);
    return false;
  }
  int size = RoundLineSize(n);
  if (!MemoryAvailable(size_t(size), size_t(MemoryReserve))) {
    ShowError(35);
    return false;
  }
  uint8_t* text = AllocBuffer(size);
  if (!text) {
    ShowError(35);
    return false;
  }
  if (keep) std::memcpy(text, line->Text, size_t(line->Capacity) + 1);
  FreeBuffer(line);
  line->Text = text;
  line->Capacity = int16_t(size - 1);
  return true;
}

void LinkAfter(LineNode* line, LineNode* added) {
  added->Prev = line;
  added->Next = line->Next;
  if (line->Next) line->Next->Prev = added;
  line->Next = added;
}

void Unlink(LineNode* line) {
  if (line->Prev) line->Prev->Next = line->Next;
  if (line->Next) line->Next->Prev = line->Prev;
  line->Next = line->Prev = nullptr;
}

int LineLength(const LineNode* line) {
  int n = line->Capacity;
  while (n > 0 && line->Text[n] == ' ') --n;
  return n;
}

int LineIndent(const LineNode* line) {
  for (int i = 1; i <= line->Capacity; ++i)
    if (line->Text[i] != ' ') return i;
  return 0;
}

// `c` is the first column to move: "hello world" split at 7 gives k = 5, moves "world" and passes
// a marker shift of -6, so column 7 becomes 1. A `c` behind the text yields an empty new line.
LineNode* SplitLine(LineNode* line, int c) {
  int length = LineLength(line);
  int k = length < c - 1 ? 0 : length - c + 1;
  LineNode* added = AllocLine(k);
  if (!added) return nullptr;
  LinkAfter(line, added);
  if (k > 0) {
    std::memcpy(added->Text + 1, line->Text + c, size_t(k));
    std::memset(line->Text + c, ' ', size_t(k));
  }
  MoveMarkers(line, c, added, -(c - 1));
  return added;
}

// This is the part of a join that can fail. CompleteJoin does not check for room and relies on
// space for `a` plus the next line's length.
bool GrowForJoin(LineNode* line, int a) {
  if (!line->Next) return true;
  return GrowLine(line, a + LineLength(line->Next));
}

void CompleteJoin(LineNode* line, int a) {
  LineNode* next = line->Next;
  if (!next) return;
  int b = LineLength(next);
  // Markers must leave `next` before it is freed; its column 1 becomes a + 1.
  MoveMarkers(next, 1, line, a);
  if (b > 0) std::memcpy(line->Text + a + 1, next->Text + 1, size_t(b));
  Unlink(next);
  FreeLine(next);
}

bool JoinNextLine(LineNode* line, int a) {
  if (!line->Next) return true;
  if (!GrowForJoin(line, a)) return false;
  CompleteJoin(line, a);
  return true;
}

// "abc" with a = 2 and n = 2 becomes "a  bc": two bytes move right, and memmove is needed because
// the ranges can overlap. With `a` behind the text no bytes move.
bool InsertBlanks(LineNode* line, int a, int n) {
  int length = LineLength(line);
  if (!GrowLine(line, length < a ? n + a + 1 : n + length + 1)) return false;
  if (length >= a) std::memmove(line->Text + a + n, line->Text + a, size_t(length - a + 1));
  std::memset(line->Text + a, ' ', size_t(n));
  MoveMarkers(line, a, line, n);
  if (TextHooks.BlockShifted) TextHooks.BlockShifted(line, a, n);
  return true;
}

void FreeChain(LineNode* first) {
  while (first) {
    LineNode* next = first->Next;
    first->Next = first->Prev = nullptr;
    FreeLine(first);
    first = next;
  }
}

LineNode* NewEmptyLine() { return AllocLine(1); }

int16_t NewTextId() {
  // A wrapped counter could hand out an id that a window still shows, which would merge two
  // texts; ids in use are passed over.
  for (int tries = 0; tries < 32767; ++tries) {
    int16_t id = TextIdCounter;
    TextIdCounter = int16_t((TextIdCounter + 1) % 32767);
    if (!TextHooks.TextIdInUse || !TextHooks.TextIdInUse(id)) return id;
  }
  return TextIdCounter;
}

void RetireLine(LineNode* line) {
  // Room is made before the line goes in. It takes a loop because the limit may have been lowered:
  // with 8 lines held and a new limit of 5, four are dropped.
  if (UndoStack.Limit > 0)
    while (UndoStack.Count >= UndoStack.Limit && UndoStack.Oldest) DropOldest();
  // The hook still sees the line's chain links. Afterwards they serve the stack, with Next leading
  // to the older line, and the former neighbours are not relinked here.
  if (TextHooks.Retired) TextHooks.Retired(line);
  if (UndoStack.Limit == 0) {
    line->Next = line->Prev = nullptr;
    FreeLine(line);
    return;
  }
  line->Prev = nullptr;
  line->Next = UndoStack.Newest;
  if (UndoStack.Newest) UndoStack.Newest->Prev = line;
  else UndoStack.Oldest = line;
  UndoStack.Newest = line;
  ++UndoStack.Count;
}

LineNode* UndeleteLine(LineNode* cursor_line) {
  if (UndoStack.Limit == 0 || !UndoStack.Newest) return nullptr;
  LineNode* taken = UndoStack.Newest;
  UndoStack.Newest = taken->Next;
  if (UndoStack.Newest) UndoStack.Newest->Prev = nullptr;
  else UndoStack.Oldest = nullptr;
  --UndoStack.Count;
  taken->Next = taken->Prev = nullptr;
  taken->Flags = 0;
  // When the whole text is one empty line, the restored content is copied into it, as inserting
  // would leave that empty line behind. The line returned holds the restored text either way.
  bool single_empty = !cursor_line->Prev && !cursor_line->Next && LineLength(cursor_line) == 0;
  if (!single_empty) {
    taken->Prev = cursor_line->Prev;
    taken->Next = cursor_line;
    if (cursor_line->Prev) cursor_line->Prev->Next = taken;
    cursor_line->Prev = taken;
    return taken;
  }
  int length = LineLength(taken);
  if (length > cursor_line->Capacity && !GrowLine(cursor_line, length)) {
    // Put it back: the line is not lost because the single line could not grow.
    taken->Next = UndoStack.Newest;
    if (UndoStack.Newest) UndoStack.Newest->Prev = taken;
    else UndoStack.Oldest = taken;
    UndoStack.Newest = taken;
    ++UndoStack.Count;
    return nullptr;
  }
  std::memcpy(cursor_line->Text + 1, taken->Text + 1, size_t(length));
  FreeLine(taken);
  return cursor_line;
}

void SetUndoLimit(int16_t limit) {
  UndoStack.Limit = limit;
  MainDefaultsArea.UndoLines = limit;
}

void SaveLineCopy(const LineNode* line, int column, MarkPosition block_begin,
                  MarkPosition block_end) {
  LineNode* buffer = RestoreLineBuffer.Buffer;
  if (!buffer) return;
  int16_t capacity = line->Capacity < buffer->Capacity ? line->Capacity : buffer->Capacity;
  std::memset(buffer->Text + 1, ' ', size_t(buffer->Capacity));
  std::memcpy(buffer->Text + 1, line->Text + 1, size_t(capacity));
  RestoreLineBuffer.Capacity = capacity;
  RestoreLineBuffer.Flags = line->Flags;
  RestoreLineBuffer.Column = int16_t(column);
  RestoreLineBuffer.BlockBegin = block_begin;
  RestoreLineBuffer.BlockEnd = block_end;
}

bool RestoreSavedLine(LineNode* line) {
  LineNode* buffer = RestoreLineBuffer.Buffer;
  if (!buffer || RestoreLineBuffer.Capacity == 0) return false;
  // Capacity is lowered so that LineLength scans just the saved part, then put back at once
  // because FreeBuffer computes the buffer's size from it.
  int16_t saved_capacity = buffer->Capacity;
  buffer->Capacity = RestoreLineBuffer.Capacity;
  int length = LineLength(buffer);
  buffer->Capacity = saved_capacity;
  if (length > line->Capacity && !GrowLine(line, length)) return false;
  std::memset(line->Text + 1, ' ', size_t(line->Capacity));
  std::memcpy(line->Text + 1, buffer->Text + 1, size_t(length));
  line->Flags = RestoreLineBuffer.Flags;
  return true;
}

// Belongs before InitTextStore and before hooks are installed: it clears TextHooks and drops the
// restore buffer's pointer without freeing the buffer.
void InitTextStoreState() {
  ExactLineSize = false;
  MemoryReserve = kReserveNormal;
  TextIdCounter = 0;
  UndoStack = {};
  UndoStack.Limit = MainDefaultsArea.UndoLines;
  TextHooks = {};
  RestoreLineBuffer = {};
}

// The undo stack and the restore-line buffer live for the whole run and go back at its end.
void ReleaseTextStore() {
  while (UndoStack.Oldest) DropOldest();
  FreeLine(RestoreLineBuffer.Buffer);
  RestoreLineBuffer.Buffer = nullptr;
  RestoreLineBuffer.Capacity = 0;
}

void InitTextStore() {
  ExactLineSize = false;
  RestoreLineBuffer = {};
  // If this allocation fails, Buffer stays null; SaveLineCopy then does nothing and
  // RestoreSavedLine returns false.
  RestoreLineBuffer.Buffer = AllocLine(kMaxLine);
  RestoreLineBuffer.Column = 1;
  pc::at_exit(ReleaseTextStore);
}

void CmdUndoLimit() {
  int32_t value = UndoStack.Limit;
  bool empty = false;
  PromptRange(value, 361, 0, 32767, empty);
  if (!empty && !AbortFlag) SetUndoLimit(int16_t(value));
}

void CmdShowMemory() {
  std::string text =
      " " + std::to_string(FreeHeapBytes()) + MessageText(328) + "-" + MessageText(305);
  AskKey(text, std::string_view("\x1b", 1));
  ClearPrompt();
}

// Returns nullptr for a sound chain, otherwise a text naming the first fault met. The count ends
// the walk should the links form a loop.
const char* CheckText(const LineNode* first) {
  if (!first) return "empty text";
  if (first->Prev) return "first line has a predecessor";
  int count = 0;
  for (const LineNode* l = first; l; l = l->Next) {
    if (++count > 10000000) return "chain does not end";
    if (l->Next && l->Next->Prev != l) return "Next/Prev links disagree";
    if (l->Capacity < 0 || l->Capacity > kMaxLine) return "capacity out of range";
    if (!l->Text) return "line without buffer";
  }
  return nullptr;
}

}  // namespace quill
