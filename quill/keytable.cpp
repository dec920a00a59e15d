#include "quill/keytable.h"

#include "quill/install.h"
#include "quill/keyboard.h"

namespace quill {

KeySequenceBuffer KeySequence;
uint8_t AbortKey = kCtrlU;

namespace {

const uint8_t* ListStart = nullptr;
size_t ListBytes = 0;  // up to (not including) the final 0 or the first bad entry

}  // namespace

uint8_t ToControlKey(uint8_t k) {
  if (k >= 'a' && k <= 'z') k = uint8_t(k - 32);
  if (k >= 'A' && k <= 'Z') return uint8_t(k - 64);
  return k;
}

Match MatchKeySequence(int count) {
  if (count < 1 || count > 4 || !ListStart) return {kNoMatch, 0};
  // The 0 byte of an extended key decides nothing: its scan code must be seen with it. A 0
  // that is itself a scan code (after a 0) is an ordinary key byte.
  bool awaiting_scan = false;
  for (int i = 0; i < count;) {
    if (KeySequence.Keys[i] == 0) {
      awaiting_scan = i == count - 1;
      i += 2;
    } else {
      ++i;
    }
  }
  for (size_t p = 0; p < ListBytes;) {
    int n = ListStart[p];
    const uint8_t* keys = ListStart + p + 1;
    uint8_t command = ListStart[p + 1 + n];
    p += size_t(n) + 2;
    if (n < count) continue;
    bool equal = true;
    for (int k = 0; k < count && equal; ++k) equal = keys[k] == KeySequence.Keys[k];
    if (!equal) continue;
    if (n == count) {
      if (awaiting_scan) return {kPrefix, 0};  // a lone 0 in the list waits for the scan too
      return {kFullMatch, command};
    }
    return {kPrefix, 0};
  }
  if (awaiting_scan && count < 4) return {kPrefix, 0};
  return {kNoMatch, 0};
}

Match AddSequenceKey(uint8_t k) {
  int n = KeySequence.Count + 1;
  if (n > 4) return {kNoMatch, 0};
  if (n > 1 && KeySequence.Keys[n - 2] != 0) k = ToControlKey(k);
  KeySequence.Keys[n - 1] = k;
  KeySequence.Count = uint8_t(n);
  Match m = MatchKeySequence(n);
  if (m.result == kNoMatch && k == 0 && (n == 1 || KeySequence.Keys[n - 2] != 0))
    NextKey();
  return m;
}

std::string NextBinding(uint8_t command, size_t& position) {
  while (ListStart && position < ListBytes) {
    int n = ListStart[position];
    const uint8_t* keys = ListStart + position + 1;
    uint8_t c = ListStart[position + 1 + n];
    position += size_t(n) + 2;
    if (c == command) return std::string(reinterpret_cast<const char*>(keys), size_t(n));
  }
  return {};
}

std::string KeysForCommand(uint8_t command, bool second) {
  size_t position = 0;
  std::string keys = NextBinding(command, position);
  if (second && !keys.empty()) keys = NextBinding(command, position);
  return keys;
}

void SetupAbortKey() {
  std::string keys = KeysForCommand(kAbortCommand);
  AbortKey = keys.empty() || keys[0] == 0 ? kCtrlU : uint8_t(keys[0]);
}

void InitKeyTable() {
  ListStart = KeyboardArea.KeyList.data();
  ListBytes = DecodeKeyList(KeyboardArea.KeyList).bytes;
  KeySequence = {};
  SetupAbortKey();
}

size_t ValidKeyListBytes() { return ListBytes; }

}  // namespace quill
