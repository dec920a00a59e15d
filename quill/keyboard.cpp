/*
 * Moves keys from the BIOS buffer into a ring of bytes and builds the prompt line, messages and
 * input fields on top of it. PollKeyboard fills the ring and spots the abort key; NextKey and
 * WaitKeyOrAbort take bytes out, and PushKey and StuffKeys put bytes in front of those waiting. An
 * extended key is two bytes, 0 and its scan code, so whoever reads a 0 must also read the next
 * byte. An abort travels through AbortFlag, which callers test after a wait, since 0 is returned
 * for it as well.
 */
#include "quill/keyboard.h"

#include <algorithm>
#include <cstring>

#include "pc/bios.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "quill/keytable.h"
#include "quill/messages.h"
#include "quill/state.h"
#include "quill/video.h"

namespace quill {

TypeAheadRing TypeAhead;
bool InAbort = false;
bool PromptInsertMode = true;
char PromptText[80];
int16_t PromptPosition = 1;

namespace {

constexpr int kRingSize = 256;

// One slot stays unused, because equal indexes mean an empty ring; at most 255 bytes fit.
int RingFree() { return kRingSize - 1 - TypeAheadUsed(); }

// Does not check for room; the caller must have tested RingFree, or the oldest keys would be lost.
void Store(uint8_t k) {
  TypeAhead.Keys[TypeAhead.WriteIndex] = k;
  TypeAhead.WriteIndex = int16_t((TypeAhead.WriteIndex + 1) % kRingSize);
}

bool RingEmpty() { return TypeAhead.WriteIndex == TypeAhead.ReadIndex; }

// The scan codes of the extended editing keys, in the order of the control keys they stand for.
constexpr char kEditScans[] = "sMtSGOKRwu";
// Matched to kEditScans by position: 'M' at index 1 gives 'D', which ReadEditKey returns as
// control-D, one step right.
constexpr char kEditKeys[] = "ADFGBESVXY";

}  // namespace

void InitKeyboard() {
  TypeAhead = {};
  InAbort = false;
  PromptInsertMode = true;
  std::memset(PromptText, ' ', sizeof PromptText);
  PromptPosition = 1;
}

// Adding the ring size keeps a wrapped difference positive: write 3 and read 250 give 9.
int TypeAheadUsed() {
  return (TypeAhead.WriteIndex - TypeAhead.ReadIndex + kRingSize) % kRingSize;
}

void EmptyTypeAhead() {
  TypeAhead.ReadIndex = TypeAhead.WriteIndex;
  TypeAhead.PendingStuffed = 0;
}

// Looks at a key before removing it, so one that does not fit stays in the BIOS buffer, and the
// two bytes of an extended key are never split.
bool PollKeyboard() {
  int moved = 0;
  uint16_t word;
  while (moved < kPollBytes && pc::bios::key_ready(&word)) {
    uint8_t c = pc::key::chr(word);
    int bytes = c == 0 ? 2 : 1;
    if (moved + bytes > kPollBytes || RingFree() < bytes) break;
    pc::bios::get_key();
    moved += bytes;
    // Only a key's own byte can be the abort key: an extended key's scan code never is.
    if (c != 0 && c == AbortKey && (Abortable || TypeAhead.PendingStuffed > 0)) {
      AbortCommand();
      continue;
    }
    Store(c);
    if (c == 0) Store(pc::key::scan(word));
  }
  return !RingEmpty();
}

void AbortCommand() {
  // The message below waits for a key through PollKeyboard, which can meet the abort key again;
  // this guard stops the recursion.
  if (InAbort) return;
  InAbort = true;
  // Must be off during the message, or WaitKeyOrAbort would return at once and the message would
  // not wait for Esc.
  AbortFlag = false;
  ShowError(37);
  AbortFlag = true;
  InAbort = false;
}

bool KeyWaiting() {
  if (!InterruptibleRedraw) return false;
  if (!RingEmpty()) return true;
  return PollKeyboard();
}

void PollKeys() { PollKeyboard(); }

// Returns 0 for an empty ring as well as for the first byte of an extended key.
uint8_t NextKey() {
  if (RingEmpty()) return 0;
  uint8_t k = TypeAhead.Keys[TypeAhead.ReadIndex];
  TypeAhead.ReadIndex = int16_t((TypeAhead.ReadIndex + 1) % kRingSize);
  // Stuffed bytes stand in front of typed ones, so the count runs down with the first reads.
  if (TypeAhead.PendingStuffed > 0) --TypeAhead.PendingStuffed;
  return k;
}

void PushKey(uint8_t k) {
  if (RingFree() < 1) {
    ShowError(21);
    return;
  }
  // Steps the read index back, wrapping 0 to 255, so that this key is the next one read.
  TypeAhead.ReadIndex = int16_t((TypeAhead.ReadIndex + kRingSize - 1) % kRingSize);
  TypeAhead.Keys[TypeAhead.ReadIndex] = k;
}

// All or nothing: a string that does not fit is refused before any byte goes in.
void StuffKeys(std::string_view s) {
  if (int(s.size()) > RingFree()) {
    ShowError(21);
    return;
  }
  // Pushed last to first, since each push goes in front: for "ab", b and then a, which reads back
  // as a, b.
  for (size_t i = s.size(); i-- > 0;) PushKey(uint8_t(s[i]));
  TypeAhead.PendingStuffed = int16_t(TypeAhead.PendingStuffed + int(s.size()));
}

uint8_t WaitKeyOrAbort() {
  while (!PollKeyboard()) {
    if (AbortFlag) return 0;
    pc::relax();
  }
  // PollKeyboard can meet the abort key and still store keys typed after it, so the flag is tested
  // again before one is taken.
  if (AbortFlag) return 0;
  return NextKey();
}

// ---- Cursor -------------------------------------------------------------------------------

void CursorTo(int column, int row) {
  pc::bios::set_cursor(uint8_t(row - 1), uint8_t(column - 1));
}

void SetInsertCursor(bool on) {
  uint8_t flags = pc::bios::kbd_flags();
  if (on) {
    SetCursorShape(InsertCursor);
    pc::bios::set_kbd_flags(uint8_t(flags | pc::bios::kInsertState));
  } else {
    SetCursorShape(NormalCursor);
    pc::bios::set_kbd_flags(uint8_t(flags & ~pc::bios::kInsertState));
  }
}

// ---- Prompt line --------------------------------------------------------------------------

void ClearPrompt() {
  // In graphics mode the old text stays, which keeps the status line through a clear.
  if (!GraphicsMode) std::memset(PromptText, ' ', sizeof PromptText);
  PromptPosition = 1;
  CursorPending = true;
}

// Fills only the buffer; DrawPromptLine puts it on the screen. Position 81 means full, and further
// characters are dropped.
void PromptAppend(std::string_view s) {
  for (char c : s) {
    if (PromptPosition > 80) break;
    PromptText[PromptPosition - 1] = c;
    ++PromptPosition;
  }
  CursorTo(std::min<int>(PromptPosition, 80), PromptRow);
}

void DrawPromptLine() {
  std::memcpy(RowChars, PromptText, 80);
  std::memset(RowAttrs, AttributeTable[3], 80);
  PaintRow(PromptRow);
}

void ShowPrompt(std::string_view s) {
  ClearPrompt();
  PromptAppend(s);
  DrawPromptLine();
}

void ResetKeySequence() {
  KeySequence.Count = 0;
  ClearPrompt();
  RedrawPending = CursorPending = true;
}

// Skipped when more keys are already waiting, so fast typing does not flash the prefix. Control
// code 11 shows as ^K (11 + 64 is 'K').
void ShowPendingKeys() {
  if (!RingEmpty()) return;
  std::string text;
  for (int i = 0; i < KeySequence.Count; ++i) {
    uint8_t k = KeySequence.Keys[i];
    if (k == 0) {
      text += '+';
      ++i;  // the scan code is not shown
    } else if (k < 32) {
      text += '^';
      text += char(k + 64);
    } else {
      text += char(k);
    }
  }
  ShowPrompt(text);
}

// Keys are compared after ToControlKey, so `set` must hold its characters in that form. An abort
// also ends the loop, with a result that is no answer.
uint8_t AskKey(std::string_view text, std::string_view set) {
  ShowPrompt(text);
  uint8_t k;
  do {
    k = WaitKeyOrAbort();
    if (k == 0 && !AbortFlag) {
      NextKey();  // an extended key answers nothing, and its scan code is no answer either
      continue;
    }
    k = ToControlKey(k);
  } while (!AbortFlag && set.find(char(k)) == std::string_view::npos);
  return k;
}

void ShowError(uint16_t n) { ShowErrorText(MessageText(n)); }

void ShowErrorText(std::string_view text) {
  // Drops typed and stuffed keys, so that none of them can dismiss the message unseen.
  EmptyTypeAhead();
  ErrorFlag = true;
  AskKey(std::string(text) + "-" + MessageText(305), std::string_view("\x1b", 1));
  EmptyTypeAhead();
  CursorPending = true;
  ClearPrompt();
}

void ShowWorking() { ShowPrompt(MessageText(327)); }

// False means No or a cancel; AbortFlag tells the two apart.
bool AskYesNoEsc(std::string_view text) {
  Abortable = true;
  const char set[] = {char(ToControlKey('Y')), char(ToControlKey('N')), char(kEsc)};
  uint8_t k = AskKey(text, std::string_view(set, 3));
  if (k == kEsc) AbortFlag = true;
  return k == ToControlKey('Y');
}

// ---- Line editor --------------------------------------------------------------------------

uint8_t ReadEditKey() {
  uint8_t k = WaitKeyOrAbort();
  if (k != 0 || AbortFlag) return k;
  uint8_t scan = NextKey();
  const char* at = std::strchr(kEditScans, char(scan));
  // strchr also finds the terminating zero, so a scan code of 0 has to be ruled out separately.
  if (scan == 0 || !at) return 0;
  return ToControlKey(uint8_t(kEditKeys[at - kEditScans]));
}

namespace {

void DrawField(int column, int row, int width, const std::string& text, int position) {
  for (int i = 0; i < width; ++i) {
    int col = column + i;
    if (i < int(text.size())) {
      uint8_t c = uint8_t(text[size_t(i)]);
      if (c < 0x20)
        WriteDirect(std::string(1, char(c + 64)), row, col, ControlAttribute);
      else
        WriteDirect(std::string(1, char(c)), row, col, AttributeTable[3]);
    } else {
      // Blanks fill the field to its width and wipe what a longer text left behind.
      WriteDirect(" ", row, col, AttributeTable[3]);
    }
  }
  CursorTo(std::min(column + position - 1, int(ScreenWidth)), row);
  SetCursorShape(PromptInsertMode ? InsertCursor : NormalCursor);
}

bool IsBlank(char c) { return c == ' '; }

}  // namespace

// Edits a copy and stores it in `s` at the end; Esc or an abort leaves `s` empty with AbortFlag
// set.
void EditField(int column, int row, int width, int max_length, bool visible, std::string& s) {
  if (max_length < 0) max_length = 0;
  const std::string offered = s.substr(0, size_t(max_length));
  std::string text = offered;
  int pos = int(text.size()) + 1;  // 1-based edit position
  auto draw = [&] {
    if (visible) DrawField(column, row, width, text, pos);
  };
  auto enter = [&](char c) {
    int len = int(text.size());
    if (len < max_length) {
      if (PromptInsertMode || pos > len)
        text.insert(size_t(pos - 1), 1, c);
      else
        text[size_t(pos - 1)] = c;
      ++pos;
    } else if (!PromptInsertMode && pos <= len) {
      text[size_t(pos - 1)] = c;
    }
  };
  draw();
  bool first = true;
  for (;;) {
    uint8_t k = ReadEditKey();
    if (AbortFlag) k = kEsc;
    // A character as the first key replaces the offered text, while an editing key keeps it: with
    // "30" offered, 5 gives "5", but control-E and then 5 gives "305".
    if (first && (k == 0x10 || k > 26)) {
      text.clear();
      pos = 1;
    }
    first = false;
    int len = int(text.size());
    bool done = false;
    switch (k) {
      // `pos` is 1-based, so text[pos - 2] is the character before the cursor. In "ab cd" the end,
      // 6, goes to 4, the c.
      case 0x01:  // word left
        while (pos > 1 && IsBlank(text[size_t(pos - 2)])) --pos;
        while (pos > 1 && !IsBlank(text[size_t(pos - 2)])) --pos;
        break;
      case 0x02: pos = 1; break;
      case 0x04: if (pos <= len) ++pos; break;
      case 0x05: pos = len + 1; break;
      case 0x06:  // word right
        while (pos <= len && !IsBlank(text[size_t(pos - 1)])) ++pos;
        while (pos <= len && IsBlank(text[size_t(pos - 1)])) ++pos;
        break;
      case 0x07: if (pos <= len) text.erase(size_t(pos - 1), 1); break;
      case 0x08:
      case 0x7F:
        if (pos > 1) {
          text.erase(size_t(pos - 2), 1);
          --pos;
        }
        break;
      case 0x0D: done = true; break;
      // Enters the next key as a control code instead of obeying it: M (4Dh) becomes 0Dh and does
      // not end the edit.
      case 0x10: {
        uint8_t c = WaitKeyOrAbort();
        if (AbortFlag) {
          text.clear();
          done = true;
          break;
        }
        if (c == 0) {
          NextKey();  // an extended key has no character to enter
          break;
        }
        enter(char(c & 0x1F));
        break;
      }
      case 0x12:
        text = offered;
        pos = int(text.size()) + 1;
        break;
      case 0x13: if (pos > 1) --pos; break;
      case 0x16: PromptInsertMode = !PromptInsertMode; break;
      case 0x18: text.clear(); pos = 1; break;
      // `pos` is at most the length plus 1, so at the end of the text this erases nothing.
      case 0x19: text.erase(size_t(pos - 1)); break;
      case kEsc:
        text.clear();
        AbortFlag = true;
        done = true;
        break;
      default:
        if (k > 26) enter(char(k));
        break;
    }
    draw();
    if (done) break;
  }
  s = text;
}

void PromptString(std::string_view label, int width, std::string& s) {
  if (AbortFlag) return;
  Abortable = true;
  // With stuffed keys pending the answer is read without showing the prompt.
  bool visible = TypeAhead.PendingStuffed == 0;
  if (visible) ShowPrompt(label);
  int label_length = int(label.size());
  // A 20-character label with width 30 gives a field at column 22 that takes 28 characters. A very
  // long label can make the limit negative, which EditField raises to 0.
  int field = std::min(width, 80 - label_length);
  EditField(label_length + 2, PromptRow, field, field - 2, visible, s);
  if (visible) {
    ClearPrompt();
    DrawPromptLine();
  }
}

bool ParseInt(std::string_view text, int16_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  int32_t n = 0;
  bool ok = i < text.size();
  for (; ok && i < text.size(); ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
    if (d < 0) ok = false;
    else n = n * (hex ? 16 : 10) + d;
    // Hexadecimal is a 16-bit pattern; decimal must fit a signed 16-bit value.
    if (hex ? n > 0xFFFF : n > (negative ? 32768 : 32767)) ok = false;
  }
  if (!ok) {
    value = 0;
    ShowError(36);
    return false;
  }
  // Reads the pattern as signed: $FFFF is 65535 and becomes -1.
  if (hex) n = int16_t(uint16_t(n));
  value = int16_t(negative ? -n : n);
  return true;
}

// A sign makes the answer relative to the default: with 100, "+5" gives 105, "-5" gives 95 and
// "20" gives 20. An abort, an empty answer and a bad number give 0.
int32_t PromptNumber(std::string_view label, int32_t default_value) {
  std::string answer = std::to_string(default_value);
  PromptString(label, 30, answer);
  if (AbortFlag || answer.empty()) return 0;
  size_t plus = answer.find('+');
  if (plus != std::string::npos) answer.erase(plus, 1);
  size_t minus = answer.find('-');
  if (minus != std::string::npos) answer.erase(minus, 1);
  int16_t n;
  if (!ParseInt(answer, n)) return 0;
  if (n > 0 && plus != std::string::npos) return default_value + n;
  if (n > 0 && minus != std::string::npos) return default_value - n;
  return n;
}

void PromptRange(int32_t& value, uint16_t message, int32_t low, int32_t high, bool& empty) {
  empty = false;
  std::string answer = std::to_string(value);
  PromptString(MessageText(message), 10, answer);
  if (AbortFlag) return;
  if (answer.empty()) {
    empty = true;
    return;
  }
  int16_t n;
  // A number out of range leaves `value` as it was, without a message.
  if (ParseInt(answer, n) && n >= low && n <= high) value = n;
}

}  // namespace quill
