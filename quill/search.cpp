/*
 * Finds and replaces text by scanning a flat copy of one line after another. Option letters become
 * flags, these decide the start position and direction, and SearchText walks the line chain from
 * there. Find moves the cursor to the hit; replace loops over search, question and ReplaceAt while
 * GlobalSearch stays set. The pattern, replacement and option texts outlive a command, so a repeat
 * can run without prompts. SearchText returns nullptr for an abort as well as for no match, so
 * callers test AbortFlag afterwards.
 */
#include "quill/search.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "quill/blocks.h"
#include "quill/display.h"
#include "quill/editing.h"
#include "quill/keyboard.h"
#include "quill/keytable.h"
#include "quill/marks.h"
#include "quill/messages.h"
#include "quill/state.h"
#include "quill/video.h"
#include "quill/window.h"

namespace quill {

std::string SearchPattern;
std::string ReplaceText;
std::string SearchOptions;
bool IgnoreCase = false, Backward = false, WholeWords = false, GlobalSearch = false,
     LocalSearch = false, AskEach = true;
uint8_t LastSearch = 3;
bool PromptsOn = true;

namespace {

constexpr size_t kLineBuffer = 4096;
// The underscore is not listed and so belongs to a word: with option W, "max" is not found in
// "max_len".
constexpr std::string_view kWordDelimiters = " \t\r\n',./?;:\"<>[]{}-=\\+|()*%@&^$#!~";

bool Stuffing() { return TypeAhead.PendingStuffed > 0; }

uint8_t Up(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

bool Delimiter(uint8_t c) { return kWordDelimiters.find(char(c)) != std::string_view::npos; }

// A prompt on row 1 whose field takes at most `max` characters.
void PromptField(std::string_view label, int width, int max, std::string& s) {
  if (AbortFlag) return;
  Abortable = true;
  bool visible = !Stuffing();
  if (visible) ShowPrompt(label);
  int label_length = int(label.size());
  // Label and field share 80 columns, and the text stays two short of the field: a label of 20
  // with width 60 and max 80 allows 58 characters.
  int field = std::min(width, 80 - label_length);
  EditField(label_length + 2, PromptRow, field, std::min(max, field - 2), visible, s);
  if (visible) {
    ClearPrompt();
    DrawPromptLine();
  }
}

// The pattern prompt: false on Esc or an empty pattern.
bool PromptPattern() {
  std::string label = MessageText(323);
  PromptField(label, 80 - int(label.size()), 80, SearchPattern);
  return !AbortFlag && !SearchPattern.empty();
}

bool SearchBlockStart() {
  if (NoBlock()) {
    ShowError(26);
    return false;
  }
  if (Backward) JumpToPosition(BlockMarks.EndLine, BlockMarks.EndCol);
  else JumpToPosition(BlockMarks.BeginLine, BlockMarks.BeginCol);
  return true;
}

void SearchGlobalStart() {
  if (Backward) CursorTextEnd();
  else CursorTextTop();
}

// A backward search takes its column as the last position a match may cover. With the cursor at 10
// and a pattern of 3, the first try covers 7 to 9; with the cursor at 1 the result is 0, which
// sends SearchText straight to the previous line.
int SearchStartCol(int column) { return Backward ? column - 1 : column; }

// Where the search starts: the block, the text's top or end, or the cursor; false when
// option L finds no block.
bool SearchStart() {
  if (LocalSearch) return SearchBlockStart();
  if (GlobalSearch) SearchGlobalStart();
  return true;
}

}  // namespace

void InitSearch() {
  SearchPattern.clear();
  ReplaceText.clear();
  SearchOptions.clear();
  IgnoreCase = Backward = WholeWords = GlobalSearch = LocalSearch = false;
  AskEach = true;
  LastSearch = 3;
  PromptsOn = true;
}

bool ParseSearchOptions(uint16_t label) {
  if (PromptsOn) {
    PromptField(MessageText(label), 10, 6, SearchOptions);
    if (AbortFlag) return false;
  }
  // The stored letters are parsed again even when the prompt is skipped, because a replace run may
  // have changed GlobalSearch and AskEach. Unknown letters are ignored.
  IgnoreCase = Backward = WholeWords = GlobalSearch = LocalSearch = false;
  AskEach = true;
  for (char c : SearchOptions) switch (Up(uint8_t(c))) {
      case 'B': Backward = true; break;
      case 'G': GlobalSearch = true; break;
      case 'L': LocalSearch = true; break;
      case 'N': AskEach = false; break;
      case 'U': IgnoreCase = true; break;
      case 'W': WholeWords = true; break;
      default: break;
    }
  return true;
}

LineNode* SearchText(int& column, const std::string& pattern_in, LineNode* line) {
  std::string pattern = pattern_in;
  if (IgnoreCase)
    for (char& c : pattern) c = char(Up(uint8_t(c)));
  const int m = int(pattern.size());
  if (m == 0) return nullptr;
  static uint8_t buffer[kLineBuffer + 1];
  LineNode* far_end = Backward ? BlockMarks.BeginLine : BlockMarks.EndLine;
  bool last_line = LocalSearch && line == far_end;
  while (line) {
    PollKeyboard();
    if (AbortFlag) return nullptr;
    // Two positions past the text stand for the line end: "abc" gives n = 5, with CR at 4 and LF
    // at 5. The last line of the text has blanks there instead.
    int n = LineLength(line) + 2;
    if (column > 0 && n >= column) {
      for (int i = 1; i <= n; ++i) buffer[i] = i <= line->Capacity ? line->Text[i] : ' ';
      if (line->Next) {
        buffer[n - 1] = '\r';
        buffer[n] = '\n';
      }
      if (IgnoreCase)
        for (int i = 1; i <= n; ++i) buffer[i] = Up(buffer[i]);
      auto matches = [&](int s) {
        if (std::memcmp(buffer + s, pattern.data(), size_t(m)) != 0) return false;
        if (WholeWords) {
          // Position 1 and position n count as word boundaries, so the neighbour tests stay inside
          // the copied line.
          if (s > 1 && !Delimiter(buffer[s - 1])) return false;
          if (s + m - 1 < n && !Delimiter(buffer[s + m])) return false;
        }
        return !LocalSearch || InBlock(line, s, true);
      };
      if (!Backward) {
        for (int s = column; s + m - 1 <= n; ++s)
          if (matches(s)) {
            column = s;
            return line;
          }
      } else {
        for (int s = std::min(column, n) - m + 1; s >= 1; --s)
          if (matches(s)) {
            column = s;
            return line;
          }
      }
    }
    if (last_line) return nullptr;
    line = Backward ? line->Prev : line->Next;
    if (!line) break;
    // Going backward the scan begins at the LF position, so a pattern that ends with the line end
    // can match.
    column = Backward ? LineLength(line) + 2 : 1;
    if (LocalSearch && line == far_end) last_line = true;
  }
  return nullptr;
}

// The match must stand on the current line at `column` and have SearchPattern's length. Putting
// "q" for "xyz" in "xyz cd" gives tail = 3 and last = 4, and blanks then cover the leftover
// columns 5 and 6.
void ReplaceAt(int column) {
  WindowRec* w = CurrentWindow;
  LineNode* line = w->CurrentLine;
  const int p = int(SearchPattern.size()), r = int(ReplaceText.size()), d = r - p;
  int length = LineLength(line);
  // The match may take in the line end, which stands past the text as blanks. The line grows
  // only when the new text reaches past its buffer, never for a replacement no longer than
  // its match.
  int end = std::max(length, column + p - 1);
  int tail = std::max(length - (column + p) + 1, 0);
  int last = column + r - 1 + tail;
  // When the line cannot grow it is left unchanged, and clearing GlobalSearch ends the replace
  // loop.
  if (last > line->Capacity && !GrowLine(line, last + 1)) {
    GlobalSearch = false;
    return;
  }
  // Fetched after GrowLine, which may have given the line another buffer.
  uint8_t* t = line->Text;
  // The tail moves before the new text is written, since a longer replacement would overwrite the
  // tail's start.
  if (tail > 0) std::memmove(t + column + r, t + column + p, size_t(tail));
  int blanks = std::min(end, int(line->Capacity)) - (last + 1) + 1;
  if (blanks > 0) std::memset(t + last + 1, ' ', size_t(blanks));
  if (r > 0) std::memcpy(t + column, ReplaceText.data(), size_t(r));
  // A mark on the match's first character stays, and marks behind it move by d. ShiftMarkers
  // includes its bound while ShiftBlockCols does not, hence the + 1.
  ShiftBlockCols(line, column, d);
  ShiftMarkers(line, column + 1, d);
  DropEmptyBlock();
  w->Modified = true;
  RedrawPending = true;
}

void CmdFind() {
  Abortable = true;
  if (PromptsOn && !PromptPattern()) return;
  LastSearch = 0;
  if (!ParseSearchOptions(318)) return;
  if (!SearchStart()) return;
  WindowRec* w = CurrentWindow;
  ShowPrompt(MessageText(326));
  int column = SearchStartCol(w->CursorCol);
  LineNode* hit = SearchText(column, SearchPattern, w->CurrentLine);
  if (hit) {
    int m = int(SearchPattern.size());
    // A hit at 5 with a pattern of 3 puts the cursor at 8 going forward and at 5 going backward,
    // so a repeated search goes on beyond this match.
    JumpToPosition(hit, Backward ? column : column + m);
    if (!Stuffing()) {
      SyncWindowRow(CurrentWindow);
      HighlightMatch(column, column + m - 1, AttributeTable[2], true);
    }
  } else if (!AbortFlag) {
    ShowError(38);
  }
}

void CmdReplace() {
  Abortable = true;
  LastSearch = 3;
  if (PromptsOn) {
    if (!PromptPattern()) return;
    PromptField(MessageText(338), 80 - int(MessageText(338).size()), 80, ReplaceText);
    if (AbortFlag) return;
  }
  LastSearch = 1;
  if (!ParseSearchOptions(337)) return;
  if (LocalSearch) {
    if (!SearchBlockStart()) return;
    // GlobalSearch keeps the loop running through the block, even when option G was not given.
    GlobalSearch = true;
  } else if (GlobalSearch) {
    SearchGlobalStart();
  }
  WindowRec* w = CurrentWindow;
  const int p = int(SearchPattern.size()), r = int(ReplaceText.size());
  int column = SearchStartCol(w->CursorCol);
  bool found = false, first = true, working = false;
  do {
    if (first || AskEach) {
      ShowPrompt(MessageText(326));
      if (!Stuffing()) RedrawAll();
      working = false;
    } else if (!working) {
      // Row 1 keeps saying so; painting it again for every match would cost more than the
      // replacing itself.
      ShowWorking();
      working = true;
    }
    first = false;
    w = CurrentWindow;
    LineNode* hit = SearchText(column, SearchPattern, w->CurrentLine);
    if (AbortFlag) {
      SyncAllWindows();
      return;
    }
    if (!hit) {
      GlobalSearch = false;
      break;
    }
    found = true;
    int at = column;
    if (hit == w->CurrentLine) {
      w->CursorCol = int16_t(Backward ? at : at + p);
    } else {
      JumpToPosition(hit, Backward ? at : at + p);
      w = CurrentWindow;
      SyncWindowRow(w);
    }
    bool replace = true, quit = false;
    if (AskEach) {
      ClearPrompt();
      if (!Stuffing()) HighlightMatch(at, at + p - 1, AttributeTable[2], false);
      const char set[] = {char(ToControlKey('Y')), char(ToControlKey('N')),
                          char(ToControlKey('A')), char(ToControlKey('Q')), char(kEsc)};
      uint8_t k = AskKey(MessageText(339) + MessageText(329), std::string_view(set, 5));
      if (k == kEsc || AbortFlag) {
        SyncAllWindows();
        return;
      }
      if (k == ToControlKey('N')) replace = false;
      if (k == ToControlKey('Q')) replace = false, quit = true;
      // The match just asked about is still replaced, as `replace` stays true; later ones follow
      // without a question.
      if (k == ToControlKey('A')) AskEach = false;
    }
    if (replace) ReplaceAt(at);
    if (quit) break;
    // Stepping over the new text keeps it from being searched again: replacing "a" by "aa" at 3
    // goes on at 5.
    int step = replace ? r : p;
    if (GlobalSearch) {
      if (!Backward) {
        w->CursorCol = int16_t(at + step);
        if (w->CursorCol + p > w->CurrentLine->Capacity) {
          if (w->CurrentLine->Next) {
            JumpToPosition(w->CurrentLine->Next, 1);
          } else {
            CursorLineEnd();
            GlobalSearch = false;
          }
        }
      } else {
        // The next match has to end before this one: a hit at 7 leaves 6 as the last usable
        // column. With fewer than p columns left, the scan moves to the previous line.
        w->CursorCol = int16_t(at - 1);
        if (w->CursorCol < p) {
          if (w->CurrentLine->Prev) {
            JumpToPosition(w->CurrentLine->Prev, LineLength(w->CurrentLine->Prev) + 1);
          } else {
            // The first line's start: the loop ends with the cursor on the text.
            w->CursorCol = std::max<int16_t>(w->CursorCol, 1);
            GlobalSearch = false;
          }
        }
      }
      w = CurrentWindow;
      if (LocalSearch && !InBlock(w->CurrentLine, w->CursorCol, false)) GlobalSearch = false;
      column = w->CursorCol;
    } else if (!Backward) {
      w->CursorCol = int16_t(at + step);
    }
  } while (GlobalSearch);
  if (!found) ShowError(38);
  SyncAllWindows();
}

void CmdFindNext() {
  // With prompts off, the commands reuse the stored texts. A LastSearch of 3 runs neither, and the
  // flag is set again so that a direct command asks.
  PromptsOn = false;
  if (LastSearch == 0) CmdFind();
  else if (LastSearch == 1) CmdReplace();
  PromptsOn = true;
}

}  // namespace quill
