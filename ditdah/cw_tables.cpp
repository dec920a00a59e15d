/*
 * Builds the two lookup tables that XmtChar and RcvChar index. makecode turns each pattern into a
 * code byte, and init_morse derives the decode table by reversing the element order. Both tables
 * start zeroed, so cw_tables_reset has to run before text is sent or decoded, and a later change
 * to to_morse needs init_morse again.
 */
#include "ditdah/cw_tables.h"

#include <cstring>

namespace ditdah {

uint8_t to_morse[128];
char fm_morse[256];

namespace {

char keycode[9];

struct Entry {
  char c;
  const char* pattern;
};

// The compiled table; letters are added in both cases.
constexpr Entry kCompiled[] = {
    {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},    {'E', "."},
    {'F', "..-."},   {'G', "--."},    {'H', "...."},   {'I', ".."},     {'J', ".---"},
    {'K', "-.-"},    {'L', ".-.."},   {'M', "--"},     {'N', "-."},     {'O', "---"},
    {'P', ".--."},   {'Q', "--.-"},   {'R', ".-."},    {'S', "..."},    {'T', "-"},
    {'U', "..-"},    {'V', "...-"},   {'W', ".--"},    {'X', "-..-"},   {'Y', "-.--"},
    {'Z', "--.."},   {'0', "-----"},  {'1', ".----"},  {'2', "..---"},  {'3', "...--"},
    {'4', "....-"},  {'5', "....."},  {'6', "-...."},  {'7', "--..."},  {'8', "---.."},
    {'9', "----."},  {':', "---..."}, {';', "..--.-"}, {'?', "..--.."}, {'[', "-.-..."},
    {'!', "..--"},   {'"', ".-..-."}, {'$', "...-.-"}, {'\'', ".----."}, {'(', "-.--."},
    {')', "-.--.-"}, {'*', "...-."},  {',', "--..--"}, {'-', "-...-"},  {'.', ".-.-.-"},
    {'/', "-..-."},  {'<', ".-..."},  {'>', ".-.-."},  {'_', "-....-"},
};

}  // namespace

int makecode(const char* pattern) {
  size_t n = std::strlen(pattern);
  if (n > 7) return -1;
  int code = 1;
  // Walking backwards leaves the first element in bit 0, which the keyer tests before shifting
  // right: "-." goes 1, 2, 5.
  for (size_t i = n; i-- > 0;) {
    if (pattern[i] == '-') {
      code = (code << 1) | 1;
    } else if (pattern[i] == '.') {
      code <<= 1;
    } else {
      return -1;
    }
  }
  return code;
}

// The result lives in one shared buffer that the next call overwrites; codes 0 and 1 give an empty
// string.
const char* makekey(int code) {
  int n = 0;
  while (code > 1 && n < 8) {
    keycode[n++] = (code & 1) ? '-' : '.';
    code >>= 1;
  }
  keycode[n] = '\0';
  return keycode;
}

void init_morse() {
  std::memset(fm_morse, ' ', sizeof fm_morse);
  // Both cases of a letter share a code and the later character wins, so fm_morse holds lower
  // case.
  for (int c = 0; c < 128; ++c) {
    unsigned code = to_morse[c];
    if (code <= 1) continue;
    unsigned decoded = 1;
    // Taking elements from bit 0 reverses them: 5 for 'N' builds 1, 3, 6.
    while (code > 1) {
      decoded = (decoded << 1) | (code & 1);
      code >>= 1;
    }
    fm_morse[decoded & 0xFF] = char(c);
  }
}

void cw_tables_reset() {
  std::memset(to_morse, 0, sizeof to_morse);
  to_morse[uint8_t('\t')] = 1;
  to_morse[uint8_t('\r')] = 1;
  to_morse[uint8_t(' ')] = 1;
  for (const Entry& e : kCompiled) {
    uint8_t code = uint8_t(makecode(e.pattern));
    to_morse[uint8_t(e.c)] = code;
    if (e.c >= 'A' && e.c <= 'Z') to_morse[uint8_t(e.c - 'A' + 'a')] = code;
  }
  init_morse();
}

}  // namespace ditdah
