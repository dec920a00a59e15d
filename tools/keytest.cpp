// KEYTEST: a log of the key words read from the BIOS keyboard, newest at the bottom.
#include "tools/keytest.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "pc/bios.h"
#include "pc/keys.h"
#include "pc/machine.h"

namespace keytest {
namespace {

// Attributes hold the background in the high nibble and the foreground in the low one, so kBar is
// black on light grey.
constexpr uint8_t kNormal = 0x07, kBright = 0x0F, kBar = 0x70;
constexpr int kCols = 80;
// Rows 5 to 22 hold 18 entries. Row 23 stays free, so the cursor that run() leaves below a full
// log still lands above the status row.
constexpr int kHeaderRow = 4, kFirstLogRow = 5, kLastLogRow = 22, kStatusRow = 24;  // 0-based

struct Entry {
  unsigned number;
  uint16_t word;
};
// Grows for the whole run and is never trimmed; draw_log() picks out the newest entries that fit.
std::vector<Entry> g_log;
unsigned g_count = 0;

// Writes CP437 bytes as they are, so a typed character shows as its own glyph.
void put_text(int row, int col, std::string_view s, uint8_t attr) {
  // The unsigned type keeps bytes from 0x80 up from sign-extending over the attribute: 0xC4 with
  // attribute 0x07 must give 0x07C4.
  for (unsigned char c : s) {
    // Clips at the right edge; the linear cell number would otherwise run on into the next row.
    if (col >= kCols) break;
    pc::vram::put(unsigned(row * kCols + col), uint16_t(attr << 8 | c));
    ++col;
  }
}

void clear_rows(int top, int bottom, uint8_t attr) {
  // A line count of 0 makes the BIOS scroll blank the whole window. Both row bounds are inclusive,
  // so top equal to bottom clears one row.
  pc::bios::scroll(0x06, 0, attr, uint8_t(top), 0, uint8_t(bottom), kCols - 1);
}

void draw_frame() {
  clear_rows(0, 24, kNormal);
  clear_rows(0, 0, kBar);
  put_text(0, 1, "KEYTEST - the PC key word of every key you press", kBar);
  put_text(2, 1, "Press any key: its key word (scan code, character code) is shown below.",
           kNormal);
  put_text(3, 1, "Press Esc twice in a row to quit.", kBright);
  put_text(kHeaderRow, 1, "  No.  Word  Key", kBright);
}

void draw_status() {
  const bool on = pc::bios::kbd_flags() & pc::bios::kScrollLock;
  clear_rows(kStatusRow, kStatusRow, kBar);
  put_text(kStatusRow, 1, on ? "Scroll Lock: on " : "Scroll Lock: off", kBar);
  put_text(kStatusRow, 20, "(in a terminal window F12 stands for the Scroll Lock key)", kBar);
}

// Entry 3 with word 1E61 becomes "    3  1E61  'a'".
std::string entry_line(const Entry& e) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%5u  %04X  ", e.number, e.word);
  std::string line = buf + key_name(e.word);
  const uint8_t ch = pc::key::chr(e.word);
  // key_name() gives only the hex code for these characters, so the glyph itself is added after
  // it.
  if (ch >= 0x80) {
    line += "  ";
    line += char(ch);
  }
  return line;
}

void draw_log() {
  const int rows = kLastLogRow - kFirstLogRow + 1;
  clear_rows(kFirstLogRow, kLastLogRow, kNormal);
  // With 20 entries and 18 rows this gives 2, so entries 3 to 20 are drawn. The size test comes
  // first because the unsigned subtraction would wrap on a short log.
  const size_t first = g_log.size() > size_t(rows) ? g_log.size() - size_t(rows) : 0;
  int row = kFirstLogRow;
  for (size_t i = first; i < g_log.size(); ++i) put_text(row++, 1, entry_line(g_log[i]), kNormal);
}

// Names keys that carry no character, by scan code. Null sends key_name() on to the Alt letters
// and digits.
const char* extended_name(uint8_t scan) {
  switch (scan) {
    case 0x03: return "Ctrl-@";
    case 0x0F: return "Shift-Tab";
    case 0x47: return "Home";
    case 0x48: return "Up";
    case 0x49: return "PgUp";
    case 0x4B: return "Left";
    case 0x4D: return "Right";
    case 0x4F: return "End";
    case 0x50: return "Down";
    case 0x51: return "PgDn";
    case 0x52: return "Ins";
    case 0x53: return "Del";
    case 0x73: return "Ctrl-Left";
    case 0x74: return "Ctrl-Right";
    case 0x75: return "Ctrl-End";
    case 0x76: return "Ctrl-PgDn";
    case 0x77: return "Ctrl-Home";
    case 0x84: return "Ctrl-PgUp";
    case 0x82: return "Alt--";
    case 0x83: return "Alt-=";
    default: return nullptr;
  }
}

// Keypad keys with Num Lock on carry their own scan codes.
bool keypad_scan(uint8_t scan) {
  // Asked only for words with a printable character; the same scan codes with character 0 are
  // named by extended_name() as Home, Up and so on.
  return scan == 0x37 || scan == 0x4A || scan == 0x4E || (scan >= 0x47 && scan <= 0x53);
}

}  // namespace

std::string key_name(uint16_t word) {
  using namespace pc::key;
  // Whole words are matched first because Enter, Tab and Backspace share characters 13, 9 and 8
  // with Ctrl-M, Ctrl-I and Ctrl-H.
  switch (word) {
    case kEsc: return "Esc";
    case kEnter: return "Enter";
    case kCtrlEnter: return "Ctrl-Enter";
    case kTab: return "Tab";
    case kBackspace: return "Backspace";
    case kCtrlBackspace: return "Ctrl-Backspace";
    case 0x3920: return "Space";
    default: break;
  }
  const uint8_t sc = scan(word), ch = chr(word);
  char buf[32];
  if (ch == 0) {
    for (int n = 1; n <= 10; ++n) {
      // An empty prefix means the plain function key, while null means that no form of F(n)
      // matched; the two must stay distinct.
      const char* prefix = word == F(n)        ? ""
                           : word == ShiftF(n) ? "Shift-"
                           : word == CtrlF(n)  ? "Ctrl-"
                           : word == AltF(n)   ? "Alt-"
                                               : nullptr;
      if (prefix != nullptr) {
        std::snprintf(buf, sizeof buf, "%sF%d", prefix, n);
        return buf;
      }
    }
    if (const char* name = extended_name(sc)) return name;
    // Scan codes follow the keyboard layout, not the alphabet, so each letter's word is tried in
    // turn.
    for (char c = 'A'; c <= 'Z'; ++c) {
      if (word == alt(c)) return std::string("Alt-") + c;
    }
    for (char c = '0'; c <= '9'; ++c) {
      if (word == alt(c)) return std::string("Alt-") + c;
    }
    std::snprintf(buf, sizeof buf, "extended key %02Xh", sc);
    return buf;
  }
  // Character 3 is tested against ctrl('C'). If the whole word differs, it falls through and ends
  // as "character 03h".
  if (ch >= 1 && ch <= 26 && word == ctrl(char('A' + ch - 1))) {
    return std::string("Ctrl-") + char('A' + ch - 1);
  }
  switch (ch) {
    case 0x1C: return "Ctrl-\\";
    case 0x1D: return "Ctrl-]";
    case 0x1E: return "Ctrl-^";
    case 0x1F: return "Ctrl-_";
    default: break;
  }
  if (ch >= 0x20 && ch < 0x7F) {
    std::string name = keypad_scan(sc) ? "keypad '" : "'";
    return name + char(ch) + "'";
  }
  std::snprintf(buf, sizeof buf, "character %02Xh", ch);
  return buf;
}

int run(int, char**) {
  g_log.clear();
  g_count = 0;
  const uint16_t cursor_type = pc::bios::get_cursor().type;
  pc::bios::set_cursor_type(0x2000);  // hidden: nothing to type into
  draw_frame();
  draw_status();
  // No key has word 0 as its Esc, so a first Esc alone cannot quit.
  uint16_t previous = 0;
  for (;;) {
    while (!pc::bios::key_ready()) {
      // Redrawn on every idle pass so that a change of Scroll Lock shows without waiting for a key
      // word.
      draw_status();
      pc::relax();
    }
    const uint16_t word = pc::bios::get_key();
    g_log.push_back({++g_count, word});
    // Drawn before the quit test, so the second Esc also appears in the log.
    draw_log();
    if (word == pc::key::kEsc && previous == pc::key::kEsc) break;
    previous = word;
  }
  const int rows = kLastLogRow - kFirstLogRow + 1;
  const int shown = int(g_log.size() < size_t(rows) ? g_log.size() : size_t(rows));
  // Three entries end at row 7 and put the cursor on row 8; a full log ends at 22 and puts it on
  // 23.
  const int last = kFirstLogRow + shown - 1;
  clear_rows(kStatusRow, kStatusRow, kNormal);
  pc::bios::set_cursor_type(cursor_type);
  pc::bios::set_cursor(uint8_t(last + 1), 0);
  return 0;
}

}  // namespace keytest
