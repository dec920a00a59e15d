// The key table: the typed key sequence, its matching against the key list of the keyboard
// install area, the reverse lookup of a command's bindings and the abort key.
//
// Key bytes: a control code 1..31 or 127, a printable character after a first control key, or
// an extended key as the two bytes 0 and its BIOS scan code. An extended key is one unit: a
// sequence that ends in its 0 byte is always undecided until the scan code is in.
#pragma once

#include <cstdint>
#include <string>

namespace quill {

struct KeySequenceBuffer {
  uint8_t Keys[4] = {0, 0, 0, 0};  // positions 1..4 at index 0..3
  uint8_t Count = 0;
};
extern KeySequenceBuffer KeySequence;
extern uint8_t AbortKey;

enum MatchResult : int { kFullMatch = 0, kNoMatch = 1, kPrefix = 2 };
struct Match {
  MatchResult result;
  uint8_t command;
};

constexpr uint8_t kCtrlU = 0x15;

// A letter of either case becomes its control code; every other byte is returned unchanged.
uint8_t ToControlKey(uint8_t k);

// Compares the first `count` bytes of KeySequence with the key list, in list order; the first
// entry of at least `count` bytes whose leading bytes are equal decides. Entries shorter than
// the typed bytes are passed over, and four bytes are always decided.
Match MatchKeySequence(int count);

// Adds one typed byte to KeySequence as the edit loop does and matches: after a non-zero byte
// a letter of either case counts as its control key; after a 0 the scan code is kept as it is.
// On a full match or no match the sequence is over (the caller resets it). A sequence that
// fails on the 0 of an extended key takes that key's scan code from the type-ahead with it,
// so the scan code is never typed as a character.
Match AddSequenceKey(uint8_t k);

// The key bytes of the next entry bound to `command` from list offset `position` (empty at the
// end of the list); `position` moves behind that entry.
std::string NextBinding(uint8_t command, size_t& position);

// The first binding of `command`, or with `second` the one after it; empty when there is none.
std::string KeysForCommand(uint8_t command, bool second = false);

// The first byte of command 192's first binding; Ctrl-U when there is none or it is an
// extended key (whose first byte, 0, cannot stand for a key).
void SetupAbortKey();

// Takes the key list of KeyboardArea (validated: the walk ends at the first entry that breaks
// the list's rules), empties KeySequence and chooses the abort key.
void InitKeyTable();

// The list bytes that InitKeyTable found valid (for tests and the configurator's checks).
size_t ValidKeyListBytes();

}  // namespace quill
