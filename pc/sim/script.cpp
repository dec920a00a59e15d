// The rig's key script: plain text (UTF-8, typed as CP437) and <Name> for keys.
#include "pc/sim/script.h"

#include <cstdlib>

#include "pc/cp437.h"
#include "pc/keys.h"

namespace pc::sim {
namespace {

// A 0 in the chosen column reaches the parser as an unknown key, so <Shift-Up> fails the script.
struct Named {
  const char* name;
  uint16_t plain, shift, ctrl;  // 0: no such combination
};

constexpr Named kNamed[] = {
    {"Enter", key::kEnter, 0, key::kCtrlEnter},
    {"Esc", key::kEsc, 0, 0},
    {"Tab", key::kTab, key::kShiftTab, 0},
    {"BS", key::kBackspace, 0, key::kCtrlBackspace},
    {"Space", 0x3920, 0, 0},
    {"Up", key::kUp, 0, 0},
    {"Down", key::kDown, 0, 0},
    {"Left", key::kLeft, 0, key::kCtrlLeft},
    {"Right", key::kRight, 0, key::kCtrlRight},
    {"Home", key::kHome, 0, key::kCtrlHome},
    {"End", key::kEnd, 0, key::kCtrlEnd},
    {"PgUp", key::kPgUp, 0, key::kCtrlPgUp},
    {"PgDn", key::kPgDn, 0, key::kCtrlPgDn},
    {"Ins", key::kIns, 0, 0},
    {"Del", key::kDel, 0, 0},
};

// Matching is case-sensitive, and `s` shrinks only on a match.
bool strip(std::string_view& s, std::string_view prefix) {
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// One <Name>; 0 when it names no key.
uint16_t named_key(std::string_view name) {
  if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    std::string hex(name.substr(2));
    char* end = nullptr;
    unsigned long v = std::strtoul(hex.c_str(), &end, 16);
    // The whole text must be hex and fit 16 bits: 0x12G4 and 0x10000 both give 0.
    return *end == '\0' && v <= 0xFFFF ? uint16_t(v) : 0;
  }
  bool shift = false, ctrl = false, alt = false;
  // Prefixes are taken in whatever order they come, so Ctrl-Shift-F1 sets both flags and is then
  // refused by the count below.
  for (bool more = true; more;) {
    more = false;
    if (strip(name, "Shift-")) more = shift = true;
    if (strip(name, "Ctrl-")) more = ctrl = true;
    if (strip(name, "Alt-")) more = alt = true;
  }
  if (int(shift) + int(ctrl) + int(alt) > 1) return 0;
  if (name.size() >= 2 && name[0] == 'F') {
    int n = std::atoi(std::string(name.substr(1)).c_str());
    // Converting back to text refuses what atoi lets through, such as F05 or F5x. A bare F is too
    // short for this branch, so <Alt-F> reaches the single-character case.
    if (n >= 1 && n <= 10 && std::to_string(n) == name.substr(1)) {
      return shift ? key::ShiftF(n) : ctrl ? key::CtrlF(n) : alt ? key::AltF(n) : key::F(n);
    }
  }
  if (name.size() == 1) {
    if (alt) return key::alt(name[0]);
    if (ctrl) return key::ctrl(name[0]);
    // A lone character needs Alt or Ctrl, so <a> is unknown; plain text types it.
    return 0;
  }
  if (alt) return 0;
  for (const Named& k : kNamed) {
    if (name == k.name) return shift ? k.shift : ctrl ? k.ctrl : k.plain;
  }
  return 0;
}

// Decodes one UTF-8 character at s[i], advancing i; U+FFFD for a malformed sequence.
char32_t next_utf8(std::string_view s, size_t& i) {
  uint8_t b = uint8_t(s[i++]);
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  // The mask keeps the lead byte's payload bits. For C3 A9, extra is 1 and the mask 0x1F, leaving
  // 3; then 3 << 6 | 0x29 gives U+00E9.
  char32_t u = b & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    // The offending byte is not consumed, so the next call starts on it.
    if (i >= s.size() || (uint8_t(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    u = u << 6 | (uint8_t(s[i++]) & 0x3F);
  }
  return u;
}

}  // namespace

// Words are appended to `out` as they are parsed, so on failure it still holds the keys before the
// bad one.
bool parse_key_script(std::string_view script, std::vector<uint16_t>& out, std::string& error) {
  for (size_t i = 0; i < script.size();) {
    if (script[i] == '<') {
      // Tested first, since the general path would look up the name "<" and fail.
      if (script.substr(i, 3) == "<<>") {
        out.push_back(key::of_char('<'));
        i += 3;
        continue;
      }
      size_t close = script.find('>', i);
      if (close == std::string_view::npos) {
        error = "key script: no '>' after '<' at offset " + std::to_string(i);
        return false;
      }
      std::string_view name = script.substr(i + 1, close - i - 1);
      uint16_t w = named_key(name);
      // 0 is both the failure result and a legal raw word; these two spellings are how a script
      // asks for the word 0.
      if (w == 0 && name != "0x0000" && name != "0x0") {
        error = "key script: unknown key <" + std::string(name) + ">";
        return false;
      }
      out.push_back(w);
      i = close + 1;
      continue;
    }
    // next_utf8 moves `i`, so the character's start is kept for the error message.
    size_t at = i;
    char32_t u = next_utf8(script, i);
    std::optional<uint8_t> c = cp437::from_unicode(u);
    if (!c) {
      error = "key script: no CP437 code for the character at offset " + std::to_string(at);
      return false;
    }
    out.push_back(key::of_char(*c));
  }
  return true;
}

}  // namespace pc::sim
