// Key sequence matching against the key list, the reverse lookup and the abort key.
#include "quill/keytable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quill/install.h"
#include "quill/keyboard.h"

namespace quill {
namespace {

void UseShippedList() {
  auto b = ShippedAreaBytes(Area::kKeyboard);
  KeyboardArea = DecodeKeyboardDefaults(std::span<const uint8_t, kKeyboardSize>(b.data(), b.size()));
  InitKeyTable();
}

void UseList(std::vector<uint8_t> list) {
  KeyboardArea = {};
  KeyboardArea.AreaSize = 768;
  std::copy(list.begin(), list.end(), KeyboardArea.KeyList.begin());
  InitKeyTable();
}

// Types the bytes as the edit loop does and returns the results after each byte: "F<command>", "N" or "P".
std::string Type(std::string_view keys) {
  KeySequence = {};
  std::string trace;
  for (size_t i = 0; i < keys.size(); ++i) {
    Match m = AddSequenceKey(uint8_t(keys[i]));
    if (!trace.empty()) trace += ' ';
    if (m.result == kFullMatch) {
      trace += "F" + std::to_string(m.command);
      KeySequence = {};
    } else if (m.result == kNoMatch) {
      trace += "N";
      KeySequence = {};
    } else {
      trace += "P";
    }
  }
  return trace;
}

std::string S(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s += char(c);
  return s;
}

TEST(QuillKeyTable, ToControlKey) {
  struct {
    int in, out;
  } cases[] = {{'a', 1}, {'A', 1}, {'z', 26}, {'Z', 26}, {'5', '5'}, {0x0B, 0x0B},
               {'[', '['}, {'@', '@'}, {0x7F, 0x7F}, {0xE1, 0xE1}, {0, 0}};
  for (auto c : cases) EXPECT_EQ(ToControlKey(uint8_t(c.in)), c.out) << c.in;
}

TEST(QuillKeyTable, ShippedSequences) {
  UseShippedList();
  struct {
    const char* what;
    std::string keys;
    std::string trace;
  } cases[] = {
      {"Ctrl-K 5 sets marker 5", "\x0B" "5", "P F67"},
      {"Ctrl-Q 5 jumps to marker 5", "\x11" "5", "P F77"},
      {"Ctrl-K b", "\x0B" "b", "P F52"},
      {"Ctrl-K B", "\x0B" "B", "P F52"},
      {"Ctrl-K Ctrl-B", "\x0B\x02", "P F52"},
      {"Ctrl-K unbound", "\x0B\x1A", "P N"},
      {"Ctrl-Y alone", "\x19", "F32"},
      {"Enter", "\x0D", "F26"},
      {"Left", S({0, 0x4B}), "P F0"},
      {"Alt-B Alt-C copies the block", S({0, 0x30, 0, 0x2E}), "P P P F56"},
      {"Alt-W Alt-W adds a window", S({0, 0x11, 0, 0x11}), "P P P F46"},
      {"scan code after 0 is not converted", S({0, 0x13}), "P F35"},
      {"Ctrl-K then Left drops both bytes", S({0x0B, 0, 0x4B}), "P P N"},
      {"Alt-B then Ctrl-A", S({0, 0x30, 0x01}), "P P N"},
      {"unbound extended key", S({0, 0x3B}), "P N"},
      {"Ctrl-J Ctrl-V", "\x0A" "v", "P F104"},
  };
  for (const auto& c : cases) EXPECT_EQ(Type(c.keys), c.trace) << c.what;
  EXPECT_EQ(AbortKey, kCtrlU);
}

TEST(QuillKeyTable, ReverseLookup) {
  UseShippedList();
  EXPECT_EQ(KeysForCommand(46), "\x0F\x01");
  EXPECT_EQ(KeysForCommand(46, true), S({0, 0x11, 0, 0x11}));
  EXPECT_EQ(KeysForCommand(6, true), "");
  EXPECT_EQ(KeysForCommand(33), "");
  EXPECT_EQ(KeysForCommand(33, true), "");
  size_t position = 0;
  EXPECT_EQ(NextBinding(29, position), "\x08");
  EXPECT_EQ(NextBinding(29, position), "\x7F");
  EXPECT_EQ(NextBinding(29, position), "");
}

TEST(QuillKeyTable, ListsThatBreakTheRules) {
  // An empty list binds nothing; the abort key falls back to Ctrl-U.
  UseList({0});
  EXPECT_EQ(Type("\x0B"), "N");
  EXPECT_EQ(Type("\x15"), "N");
  EXPECT_EQ(AbortKey, kCtrlU);

  // Command 192 on Ctrl-C: the abort key follows it.
  UseList({1, 0x03, 192, 0});
  EXPECT_EQ(AbortKey, 0x03);

  // Command 192 on an extended key: its 0 byte cannot be the abort key.
  UseList({2, 0, 0x16, 192, 0});
  EXPECT_EQ(AbortKey, kCtrlU);

  // A longer entry ahead of a shorter one that begins it: the first one decides, and the
  // shorter one is never taken for a longer typed sequence.
  UseList({2, 0x0B, 0x02, 52, 1, 0x0B, 9, 0});
  EXPECT_EQ(Type("\x0B\x02"), "P F52");
  EXPECT_EQ(Type("\x0B\x1A"), "P N");

  // An entry of five key bytes ends the list there; entries before it still work.
  UseList({1, 0x19, 32, 5, 1, 2, 3, 4, 5, 7, 1, 0x17, 6, 0});
  EXPECT_EQ(Type("\x19"), "F32");
  EXPECT_EQ(Type("\x17"), "N");
  EXPECT_EQ(ValidKeyListBytes(), 3u);

  // A list without its final 0 inside the area is walked only over its whole entries.
  std::vector<uint8_t> full;
  while (full.size() + 3 <= kKeyListSize - 2) full.insert(full.end(), {1, 0x17, 6});
  full.insert(full.end(), {4, 0x0B});
  UseList(full);
  EXPECT_EQ(Type("\x17"), "F6");
  EXPECT_LE(ValidKeyListBytes(), kKeyListSize);

  // Four bytes are always decided.
  UseList({4, 0x0B, 0x0B, 0x0B, 0x0B, 9, 0});
  EXPECT_EQ(Type("\x0B\x0B\x0B\x0B"), "P P P F9");
  // ... and when the fourth byte is an extended key's 0, its scan code goes with it.
  TypeAhead = {};
  PushKey(0x4B);
  EXPECT_EQ(Type(S({0x0B, 0x0B, 0x0B, 0})), "P P P N");
  EXPECT_EQ(TypeAheadUsed(), 0);
}

}  // namespace
}  // namespace quill
