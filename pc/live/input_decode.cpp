// Escape sequences to PC key words. The classic INT 16h code set is produced: keys the PC
// keyboard of the time could not send (F11, F12, Ctrl-Up, Alt-arrows...) are dropped, as the
// BIOS dropped them.
#include "pc/live/input_decode.h"

#include <optional>

#include "pc/cp437.h"
#include "pc/keys.h"

namespace pc::detail::live {
namespace {

constexpr uint8_t kEscByte = 0x1B;

Decoded key_of(uint16_t word, size_t length) { return {Decoded::kKey, word, length}; }
Decoded dropped(size_t length) { return {Decoded::kDropped, 0, length}; }
Decoded need_more() { return {Decoded::kNeedMore, 0, 0}; }
Decoded key_or_drop(std::optional<uint16_t> word, size_t length) {
  return word ? key_of(*word, length) : dropped(length);
}

// xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
struct Mods {
  bool shift = false, alt = false, ctrl = false;
};
Mods mods_of(int param) {
  Mods m;
  if (param < 2 || param > 16) return m;
  const int bits = param - 1;
  m.shift = bits & 1;
  m.alt = bits & (2 | 8);
  m.ctrl = bits & 4;
  return m;
}

// The BIOS gives Alt precedence over Ctrl, and Ctrl over Shift.
uint16_t function_key(int n, Mods m) {
  if (m.alt) return key::AltF(n);
  if (m.ctrl) return key::CtrlF(n);
  if (m.shift) return key::ShiftF(n);
  return key::F(n);
}

enum class Nav { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel };

// Shift leaves the grey keys as they are; Alt with them, and Ctrl with Up, Down, Ins and Del,
// exist only on the enhanced keyboard.
std::optional<uint16_t> nav_key(Nav k, Mods m) {
  static constexpr uint16_t kPlain[] = {key::kUp,   key::kDown, key::kLeft, key::kRight,
                                        key::kHome, key::kEnd,  key::kPgUp, key::kPgDn,
                                        key::kIns,  key::kDel};
  static constexpr uint16_t kCtrl[] = {0,
                                       0,
                                       key::kCtrlLeft,
                                       key::kCtrlRight,
                                       key::kCtrlHome,
                                       key::kCtrlEnd,
                                       key::kCtrlPgUp,
                                       key::kCtrlPgDn,
                                       0,
                                       0};
  const auto i = static_cast<size_t>(k);
  if (m.alt) return std::nullopt;
  if (m.ctrl) return kCtrl[i] ? std::optional<uint16_t>(kCtrl[i]) : std::nullopt;
  return kPlain[i];
}

std::optional<uint16_t> alt_char(uint8_t c) {
  if (c >= 'a' && c <= 'z') return key::alt(char(c - 'a' + 'A'));
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return key::alt(char(c));
  if (c == '-') return key::ext(0x82);
  if (c == '=') return key::ext(0x83);
  return std::nullopt;
}

// A single byte that is not ESC and not part of UTF-8.
uint16_t byte_key(uint8_t b) {
  switch (b) {
    case 0x00: return key::ext(0x03);  // Ctrl-@ (Ctrl-2)
    case 0x08: return 0x2308;          // terminals send 08h for Ctrl-Backspace / Ctrl-H
    case 0x09: return key::kTab;
    case 0x0A: return key::kCtrlEnter;
    case 0x0D: return key::kEnter;
    case 0x1C: return 0x2B1C;  // Ctrl-Backslash
    case 0x1D: return 0x1B1D;  // Ctrl-]
    case 0x1E: return 0x071E;  // Ctrl-^
    case 0x1F: return 0x0C1F;  // Ctrl-_
    case 0x7F: return key::kBackspace;
    default: break;
  }
  if (b >= 0x01 && b <= 0x1A) return key::ctrl(char('A' + b - 1));
  return key::of_char(b);
}

// Typed UTF-8: the CP437 byte with scan code 0, as the PC delivers a character entered by its
// code on the keypad.
Decoded utf8_key(std::string_view in, bool complete) {
  const auto lead = static_cast<uint8_t>(in[0]);
  size_t len;
  char32_t u;
  uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, u = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, u = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, u = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return dropped(1);
  }
  for (size_t i = 1; i < len; ++i) {
    if (i >= in.size()) return complete ? dropped(in.size()) : need_more();
    const auto b = static_cast<uint8_t>(in[i]);
    const uint8_t min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return dropped(i);  // the stray byte is decoded on its own
    u = (u << 6) | (b & 0x3F);
  }
  const auto c = cp437::from_unicode(u);
  if (!c) return dropped(len);
  return key_of(*c, len);
}

// ESC [ [ A-E: F1-F5 of the Linux console.
Decoded linux_fkey(std::string_view in, bool complete) {
  if (in.size() < 4) return complete ? dropped(in.size()) : need_more();
  const auto f = static_cast<uint8_t>(in[3]);
  if (f >= 'A' && f <= 'E') return key_of(key::F(f - 'A' + 1), 4);
  return dropped(f >= 0x40 && f <= 0x7E ? 4 : 3);
}

// ESC [ code ~ (with ;modifier), and rxvt's ^ (Ctrl), $ (Shift) and @ (Ctrl-Shift) endings.
Decoded tilde_key(int code, Mods m, Family family, size_t len) {
  switch (code) {
    case 1:
    case 7: return key_or_drop(nav_key(Nav::kHome, m), len);
    case 2: return key_or_drop(nav_key(Nav::kIns, m), len);
    case 3: return key_or_drop(nav_key(Nav::kDel, m), len);
    case 4:
    case 8: return key_or_drop(nav_key(Nav::kEnd, m), len);
    case 5: return key_or_drop(nav_key(Nav::kPgUp, m), len);
    case 6: return key_or_drop(nav_key(Nav::kPgDn, m), len);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return key_of(function_key(code - 10, m), len);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return key_of(function_key(code - 11, m), len);
    case 23:
    case 24:
      if (family == Family::kLinux) {
        m.shift = true;
        return key_of(function_key(code - 22, m), len);
      }
      if (code == 24 && !m.shift && !m.alt && !m.ctrl) return {Decoded::kScrollLock, 0, len};
      return dropped(len);  // F11 and F12 are not in the classic set
    // Shift-F3 to Shift-F10 as the Linux console and rxvt send them (F13-F20).
    case 25:
    case 26: m.shift = true; return key_of(function_key(code - 22, m), len);
    case 28:
    case 29: m.shift = true; return key_of(function_key(code - 23, m), len);
    case 31:
    case 32:
    case 33:
    case 34: m.shift = true; return key_of(function_key(code - 24, m), len);
    default: return dropped(len);
  }
}

Decoded csi_key(std::string_view in, Family family, bool complete) {
  const size_t n = in.size();
  if (n >= 3 && in[2] == '[') return linux_fkey(in, complete);
  size_t i = 2;
  int params[4] = {0, 0, 0, 0};
  int count = 0;
  bool any_digit = false, private_marker = false;
  for (; i < n; ++i) {
    const auto b = static_cast<uint8_t>(in[i]);
    if (b >= '0' && b <= '9') {
      any_digit = true;
      if (count < 4 && params[count] < 10000) params[count] = params[count] * 10 + (b - '0');
    } else if (b == ';') {
      ++count;
    } else if (b == ':') {
      // sub-parameters carry nothing the PC keyboard has
    } else if (b >= 0x3C && b <= 0x3F) {
      private_marker = true;
    } else {
      break;
    }
    if (i + 1 >= kMaxSequence) return dropped(i + 1);
  }
  if (i >= n) return complete ? dropped(n) : need_more();
  const auto f = static_cast<uint8_t>(in[i]);
  const size_t len = i + 1;
  // '$' is an intermediate byte by the grammar, but rxvt ends Shift-keys with it.
  if (f != '$' && (f < 0x40 || f > 0x7E)) return dropped(i);
  const int nparams = any_digit || count > 0 ? count + 1 : 0;
  // Mouse and report sequences, and modifyOtherKeys' three parameters: nothing on a PC keyboard.
  if (private_marker || nparams > 2) return dropped(len);
  const Mods m = mods_of(nparams >= 2 ? params[1] : 1);
  switch (f) {
    case 'A': return key_or_drop(nav_key(Nav::kUp, m), len);
    case 'B': return key_or_drop(nav_key(Nav::kDown, m), len);
    case 'C': return key_or_drop(nav_key(Nav::kRight, m), len);
    case 'D': return key_or_drop(nav_key(Nav::kLeft, m), len);
    case 'H': return key_or_drop(nav_key(Nav::kHome, m), len);
    case 'F': return key_or_drop(nav_key(Nav::kEnd, m), len);
    case 'a': return key_of(key::kUp, len);  // rxvt: Shift with the arrows
    case 'b': return key_of(key::kDown, len);
    case 'c': return key_of(key::kRight, len);
    case 'd': return key_of(key::kLeft, len);
    case 'Z': return key_of(key::kShiftTab, len);
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return key_of(function_key(f - 'P' + 1, m), len);
    case '~': return tilde_key(params[0], m, family, len);
    case '^': return tilde_key(params[0], Mods{false, false, true}, family, len);
    case '$': return tilde_key(params[0], Mods{true, false, false}, family, len);
    case '@': return tilde_key(params[0], Mods{true, false, true}, family, len);
    default: return dropped(len);
  }
}

// ESC O (SS3): F1-F4 and the cursor keys in application mode, with an optional modifier digit
// (older xterms), rxvt's Ctrl-arrows and the keypad.
Decoded ss3_key(std::string_view in, bool complete) {
  const size_t n = in.size();
  size_t i = 2;
  int mod = 1;
  for (; i < n && in[i] >= '0' && in[i] <= '9'; ++i) {
    mod = in[i] - '0';
    if (i + 1 >= kMaxSequence) return dropped(i + 1);
  }
  if (i >= n) {
    if (!complete) return need_more();
    return i == 2 ? key_or_drop(alt_char('O'), 2) : dropped(n);
  }
  const auto f = static_cast<uint8_t>(in[i]);
  const size_t len = i + 1;
  const Mods m = mods_of(mod);
  switch (f) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return key_of(function_key(f - 'P' + 1, m), len);
    case 'A': return key_or_drop(nav_key(Nav::kUp, m), len);
    case 'B': return key_or_drop(nav_key(Nav::kDown, m), len);
    case 'C': return key_or_drop(nav_key(Nav::kRight, m), len);
    case 'D': return key_or_drop(nav_key(Nav::kLeft, m), len);
    case 'H': return key_or_drop(nav_key(Nav::kHome, m), len);
    case 'F': return key_or_drop(nav_key(Nav::kEnd, m), len);
    case 'a': return dropped(len);  // rxvt Ctrl-Up / Ctrl-Down
    case 'b': return dropped(len);
    case 'c': return key_of(key::kCtrlRight, len);
    case 'd': return key_of(key::kCtrlLeft, len);
    case 'M': return key_of(key::kEnter, len);
    case 'X': return key_of(key::of_char('='), len);
    default: break;
  }
  if (f >= 'j' && f <= 'y') {
    // The keypad's own scan codes, as with Num Lock on; ',' has no PC key of its own.
    static constexpr uint16_t kKeypad[] = {0x372A, 0x4E2B, 0x332C, 0x4A2D, 0x532E, 0x352F,
                                           0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34, 0x4C35,
                                           0x4D36, 0x4737, 0x4838, 0x4939};
    return key_of(kKeypad[f - 'j'], len);
  }
  if (f >= 0x40 && f <= 0x7E) return dropped(len);
  // ESC O then an ordinary byte: Alt-O was meant only if nothing follows; here it is garbage.
  return dropped(i);
}

Decoded escape_key(std::string_view in, Family family, bool complete) {
  if (in.size() == 1) return complete ? key_of(key::kEsc, 1) : need_more();
  const auto c = static_cast<uint8_t>(in[1]);
  if (c == '[') {
    if (in.size() == 2 && complete) return dropped(2);  // Alt-[ is not a classic key
    return csi_key(in, family, complete);
  }
  if (c == 'O') return ss3_key(in, complete);
  if (c == kEscByte) return key_of(key::kEsc, 1);  // Esc pressed twice: the second starts anew
  if (c >= 0x80) return dropped(1);  // Alt with a non-ASCII key: the character still counts
  return key_or_drop(alt_char(c), 2);
}

}  // namespace

Decoded decode_key(std::string_view in, Family family, bool complete) {
  if (in.empty()) return need_more();
  const auto b = static_cast<uint8_t>(in[0]);
  if (b == kEscByte) return escape_key(in, family, complete);
  if (b >= 0x80) return utf8_key(in, complete);
  return key_of(byte_key(b), 1);
}

void KeyDecoder::drain(bool complete, std::vector<Decoded>& out) {
  size_t pos = 0;
  while (pos < buf_.size()) {
    if (discarding_) {
      // The rest of an overlong sequence, up to and with its final byte, is garbage too.
      const auto b = static_cast<uint8_t>(buf_[pos]);
      if (b >= 0x20 && b <= 0x3F) {
        ++pos;
        continue;
      }
      discarding_ = false;
      if (b >= 0x40 && b <= 0x7E) ++pos;
      continue;
    }
    const Decoded d = decode_key(std::string_view(buf_).substr(pos), family_, complete);
    if (d.kind == Decoded::kNeedMore) break;
    out.push_back(d);
    if (d.kind == Decoded::kDropped && d.length >= kMaxSequence) discarding_ = true;
    pos += d.length;
  }
  buf_.erase(0, pos);
  if (complete) discarding_ = false;
}

void KeyDecoder::feed(std::string_view bytes, uint64_t now_ns, std::vector<Decoded>& out) {
  buf_.append(bytes);
  if (!bytes.empty()) last_ns_ = now_ns;
  drain(false, out);
}

void KeyDecoder::tick(uint64_t now_ns, std::vector<Decoded>& out) {
  if (buf_.empty() || now_ns < deadline_ns()) return;
  drain(true, out);
}

std::vector<Decoded> decode_all(std::string_view in, Family family) {
  KeyDecoder d(family);
  std::vector<Decoded> out;
  d.feed(in, 0, out);
  d.tick(KeyDecoder::kEscTimeoutNs, out);
  return out;
}

}  // namespace pc::detail::live
