// Key words of the US layout, as the BIOS reports them.
#include "pc/keys.h"

namespace pc::key {
namespace {

// Scan codes of the letter keys A..Z.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Scan codes of the printable ASCII characters 20h..7Eh (unshifted and shifted alike).
uint8_t printable_scan(uint8_t c) {
  if (c >= 'a' && c <= 'z') return kLetterScan[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetterScan[c - 'A'];
  if (c >= '1' && c <= '9') return uint8_t(0x02 + c - '1');
  switch (c) {
    case '0': case ')': return 0x0B;
    case '!': return 0x02;
    case '@': return 0x03;
    case '#': return 0x04;
    case '$': return 0x05;
    case '%': return 0x06;
    case '^': return 0x07;
    case '&': return 0x08;
    case '*': return 0x09;
    case '(': return 0x0A;
    case '-': case '_': return 0x0C;
    case '=': case '+': return 0x0D;
    case '[': case '{': return 0x1A;
    case ']': case '}': return 0x1B;
    case ';': case ':': return 0x27;
    case '\'': case '"': return 0x28;
    case '`': case '~': return 0x29;
    case '\\': case '|': return 0x2B;
    case ',': case '<': return 0x33;
    case '.': case '>': return 0x34;
    case '/': case '?': return 0x35;
    case ' ': return 0x39;
    default: return 0;
  }
}

}  // namespace

uint16_t alt(char c) {
  c = upper(c);
  if (c >= 'A' && c <= 'Z') return ext(kLetterScan[c - 'A']);
  if (c >= '1' && c <= '9') return ext(uint8_t(0x78 + c - '1'));
  if (c == '0') return ext(0x81);
  if (c == '-') return ext(0x82);
  if (c == '=') return ext(0x83);
  return 0;
}

uint16_t ctrl(char c) {
  c = upper(c);
  if (c < 'A' || c > 'Z') return 0;
  return uint16_t(kLetterScan[c - 'A'] << 8 | (c - 'A' + 1));
}

uint16_t of_char(uint8_t c) {
  switch (c) {
    case 0x00: return 0x0300;  // Ctrl-@
    case 0x08: return kBackspace;
    case 0x09: return kTab;
    case 0x0A: return kCtrlEnter;
    case 0x0D: return kEnter;
    case 0x1B: return kEsc;
    case 0x1C: return 0x2B1C;  // Ctrl-Backslash
    case 0x1D: return 0x1B1D;  // Ctrl-]
    case 0x1E: return 0x071E;  // Ctrl-^
    case 0x1F: return 0x0C1F;  // Ctrl-_
    case 0x7F: return kCtrlBackspace;
    default: break;
  }
  if (c < 0x20) return ctrl(char('A' + c - 1));
  if (c < 0x7F) return uint16_t(printable_scan(c) << 8 | c);
  return c;  // typed with Alt and the keypad: no scan code
}

}  // namespace pc::key
