// The terminal key decoder: byte sequences of xterm-compatible terminals and the Linux console
// against the PC key words they must give.
#include "pc/live/input_decode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "pc/keys.h"

namespace pc::detail::live {
namespace {

// Each decoded key as four hex digits; "-" for a dropped key or sequence, "SL" for the Scroll
// Lock substitute.
std::string show(const std::vector<Decoded>& ds) {
  std::string out;
  for (const Decoded& d : ds) {
    // The space goes between entries only, so an empty result shows as "" and no expected string
    // needs a trailing blank.
    if (!out.empty()) out += ' ';
    char buf[8];
    switch (d.kind) {
      // The high byte of a word is the scan code and the low byte the character: 1E61 is scan code
      // 1Eh with 'a' (61h). Keys without a character, such as F1 (3B00), have a zero low byte.
      case Decoded::kKey: std::snprintf(buf, sizeof buf, "%04X", d.word); out += buf; break;
      case Decoded::kDropped: out += '-'; break;
      case Decoded::kScrollLock: out += "SL"; break;
      // No expected string in the tables holds a '?', so a "need more" that escapes from
      // decode_all shows up as a mismatch.
      case Decoded::kNeedMore: out += '?'; break;
    }
  }
  return out;
}

std::string hex(std::string_view bytes) {
  std::string out;
  // The bytes are taken as unsigned char because a negative char would be widened with its sign,
  // and C3h would print as FFFFFFC3, too long for buf.
  for (unsigned char c : bytes) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X ", c);
    out += buf;
  }
  return out;
}

// The bytes are a plain C string, so a row cannot hold a NUL; that byte has its own check after
// the table in PlainAndControlBytes.
struct Case {
  const char* name;
  const char* bytes;
  const char* want;
};

// Each row is decoded as one complete input, so nothing carries over to the next row. EXPECT
// rather than ASSERT lets the remaining rows run after a mismatch. The family matters because
// terminals reuse codes: ESC [ 24 ~ is the Scroll Lock substitute for kXterm but Shift-F2 (5500)
// for kLinux.
void check_table(const std::vector<Case>& cases, Family family) {
  for (const Case& c : cases) {
    EXPECT_EQ(show(decode_all(c.bytes, family)), c.want) << c.name << ": bytes " << hex(c.bytes);
  }
}

TEST(InputDecode, XtermKeys) {
  // An xterm modifier parameter is 1 plus a sum of bits: Shift 1, Alt 2, Ctrl 4, Meta 8. So 1;7 is
  // 1+2+4, Ctrl-Alt, and 1;9 is Meta, which counts as Alt here. The function keys then run in
  // blocks of ten scan codes from 3B (plain), 54 (Shift), 5E (Ctrl) and 68 (Alt): Ctrl-F2 is 5E+1
  // = 5F00 and Ctrl-Alt-F4 is 68+3 = 6B00.
  check_table(
      {
          // F1-F4 as SS3, with modifiers as CSI 1;m P-S (xterm, tmux) or SS3 m P (older xterm)
          {"F1", "\033OP", "3B00"},
          {"F4", "\033OS", "3E00"},
          {"Shift-F1", "\033[1;2P", "5400"},
          {"Shift-F3", "\033[1;2R", "5600"},
          {"Ctrl-F2", "\033[1;5Q", "5F00"},
          {"Alt-F1", "\033[1;3P", "6800"},
          {"Meta-F1", "\033[1;9P", "6800"},
          {"Ctrl-Alt-F4 (Alt wins)", "\033[1;7S", "6B00"},
          {"old xterm Shift-F2", "\033O2Q", "5500"},
          // F5-F10 as CSI n ~
          {"F5", "\033[15~", "3F00"},
          {"F6", "\033[17~", "4000"},
          {"F10", "\033[21~", "4400"},
          {"Shift-F10", "\033[21;2~", "5D00"},
          {"Ctrl-F9", "\033[20;5~", "6600"},
          {"Alt-F10", "\033[21;3~", "7100"},
          {"vt220 F1-F4", "\033[11~\033[12~\033[13~\033[14~", "3B00 3C00 3D00 3E00"},
          {"rxvt Shift-F3..F10", "\033[25~\033[26~\033[28~\033[29~\033[31~\033[34~",
           "5600 5700 5800 5900 5A00 5D00"},
          {"rxvt Ctrl-F5", "\033[15^", "6200"},
          {"F11 is not a classic key", "\033[23~", "-"},
          {"F12 toggles Scroll Lock", "\033[24~", "SL"},
          {"Shift-F12 does nothing", "\033[24;2~", "-"},
          // cursor keys, normal and application mode, with modifiers
          {"arrows", "\033[A\033[B\033[C\033[D", "4800 5000 4D00 4B00"},
          {"application arrows", "\033OA\033OD", "4800 4B00"},
          {"Home End", "\033[H\033[F", "4700 4F00"},
          {"application Home End", "\033OH\033OF", "4700 4F00"},
          {"vt220 Home Ins Del End PgUp PgDn", "\033[1~\033[2~\033[3~\033[4~\033[5~\033[6~",
           "4700 5200 5300 4F00 4900 5100"},
          {"rxvt Home End", "\033[7~\033[8~", "4700 4F00"},
          {"Ctrl-Left Ctrl-Right", "\033[1;5D\033[1;5C", "7300 7400"},
          {"Ctrl-Home Ctrl-End", "\033[1;5H\033[1;5F", "7700 7500"},
          {"Ctrl-PgUp Ctrl-PgDn", "\033[5;5~\033[6;5~", "8400 7600"},
          {"Shift-arrows are plain arrows", "\033[1;2A\033[1;2D", "4800 4B00"},
          {"Ctrl-Up and Alt-Left are enhanced keys", "\033[1;5A\033[1;3D", "- -"},
          {"Ctrl-Del is an enhanced key", "\033[3;5~", "-"},
          {"rxvt Ctrl-arrows", "\033Od\033Oc\033Oa", "7300 7400 -"},
          {"rxvt Shift-arrows", "\033[a\033[d", "4800 4B00"},
          {"Shift-Tab", "\033[Z", "0F00"},
          {"keypad Enter, digits, operators", "\033OM\033Op\033Oy\033Ok\033Oo",
           "1C0D 5230 4939 4E2B 352F"},
      },
      Family::kXterm);
}

TEST(InputDecode, LinuxConsoleKeys) {
  // The console sends F1 to F5 with a second bracket, and a bad letter after it must drop the
  // whole sequence, not leave a typed Z behind. Codes 23 and 24 are Shift-F1 and Shift-F2 in this
  // family, while the xterm table wants a dropped key and Scroll Lock for the same bytes.
  check_table(
      {
          {"F1-F5", "\033[[A\033[[B\033[[C\033[[D\033[[E", "3B00 3C00 3D00 3E00 3F00"},
          {"F6-F10", "\033[17~\033[21~", "4000 4400"},
          {"Shift-F1 Shift-F2", "\033[23~\033[24~", "5400 5500"},
          {"Shift-F3..F10", "\033[25~\033[26~\033[28~\033[29~\033[31~\033[32~\033[33~\033[34~",
           "5600 5700 5800 5900 5A00 5B00 5C00 5D00"},
          {"Home End", "\033[1~\033[4~", "4700 4F00"},
          {"bad F-key letter", "\033[[Z", "-"},
      },
      Family::kLinux);
}

TEST(InputDecode, PlainAndControlBytes) {
  // Two keys can share a character and differ in the scan code: 7Fh must give Backspace (0E08) and
  // 08h Ctrl-H (2308), both with character 08h. CR and LF are the reverse, one scan code (1Ch)
  // with two characters.
  check_table(
      {
          {"letters and digits", "aZ0", "1E61 2C5A 0B30"},
          {"Enter is CR", "\r", "1C0D"},
          {"LF is Ctrl-Enter", "\n", "1C0A"},
          {"Tab", "\t", "0F09"},
          {"Backspace 7Fh", "\x7f", "0E08"},
          {"08h is Ctrl-H", "\b", "2308"},
          {"Ctrl-C", "\x03", "2E03"},
          {"Ctrl-S Ctrl-Q Ctrl-Z", "\x13\x11\x1a", "1F13 1011 2C1A"},
          {"Ctrl-backslash Ctrl-]", "\x1c\x1d", "2B1C 1B1D"},
      },
      Family::kXterm);
  // The length is given because a view built from the bare literal would stop at the NUL and be
  // empty.
  EXPECT_EQ(show(decode_all(std::string_view("\0", 1))), "0300");
}

TEST(InputDecode, AltPrefix) {
  // At the end of the input decode_all has to settle a prefix that could still grow: a lone ESC
  // becomes the Esc key and ESC O becomes Alt-O. A second ESC does not join the first, so ESC ESC
  // O P is Esc and then F1. An octal escape takes at most three digits, so "\0330" is ESC followed
  // by the digit 0.
  check_table(
      {
          {"lone Esc", "\033", "011B"},
          {"Esc twice", "\033\033", "011B 011B"},
          {"Alt-M", "\033m", "3200"},
          {"Alt-Shift-M", "\033M", "3200"},
          {"Alt-X", "\033x", "2D00"},
          {"Alt-0", "\0330", "8100"},
          {"Alt-1", "\0331", "7800"},
          {"Alt-9", "\0339", "8000"},
          {"Alt-minus Alt-equals", "\033-\033=", "8200 8300"},
          {"Alt-O with nothing after", "\033O", "1800"},
          {"Alt-[ is not classic", "\033[", "-"},
          {"Alt-comma is not classic", "\033,", "-"},
          {"Alt-Backspace is not classic", "\033\x7f", "-"},
          {"Esc then an F-key", "\033\033OP", "011B 3B00"},
          {"Alt with a non-ASCII key keeps the character", "\033\xc3\xa9", "- 0082"},
      },
      Family::kXterm);
}

TEST(InputDecode, Utf8ToCp437) {
  // A character from above ASCII has scan code 0 and its CP437 byte below, so e acute is 0082. A
  // well-formed character without a CP437 byte is dropped as one unit, but in an ill-formed
  // sequence such as the surrogate ED A0 80 each byte is dropped by itself, giving three marks.
  // The split literal "\xc3" "a" keeps the hex escape from taking the letter as another digit.
  check_table(
      {
          {"e acute", "\xc3\xa9", "0082"},
          {"u umlaut, pound", "\xc3\xbc\xc2\xa3", "0081 009C"},
          {"box drawing", "\xe2\x95\x94", "00C9"},
          {"no CP437 byte (euro)", "\xe2\x82\xac", "-"},
          {"emoji", "\xf0\x9f\x98\x80", "-"},
          {"stray continuation", "\xa9", "-"},
          {"overlong", "\xc0\xaf", "- -"},
          {"surrogate", "\xed\xa0\x80", "- - -"},
          {"lead then ASCII", "\xc3" "a", "- 1E61"},
          {"truncated at the end", "\xe2\x95", "-"},
      },
      Family::kXterm);
}

TEST(InputDecode, MalformedSequences) {
  // A broken sequence has to vanish as a whole, or its tail would reach the program as typed text.
  // A control byte ends the sequence without being lost: ESC [ 1 is dropped, then CR and x decode
  // as usual. The huge parameter must not wrap round to the number of a real key.
  check_table(
      {
          {"unknown final", "\033[1;5X", "-"},
          {"unknown tilde code", "\033[99~", "-"},
          {"private marker (mouse)", "\033[<0;10;5M", "-"},
          {"truncated CSI", "\033[1;5", "-"},
          {"truncated SS3", "\033O5", "-"},
          {"truncated linux F-key", "\033[[", "-"},
          {"control byte inside CSI", "\033[1\rx", "- 1C0D 2D78"},
          {"huge parameter", "\033[99999999999999999~", "-"},
          {"many parameters", "\033[1;2;3;4;5;6;7;8~", "-"},
      },
      Family::kXterm);
  // A run of parameter bytes longer than any key ends as garbage, not as a wait.
  std::string long_run = "\033[" + std::string(100, '1') + "~";
  const std::vector<Decoded> ds = decode_all(long_run);
  // With an empty result the loop below would check nothing and the test would pass.
  ASSERT_FALSE(ds.empty());
  // None of the leftover digits, nor the closing tilde, may come out as a typed key.
  for (const Decoded& d : ds) EXPECT_NE(d.kind, Decoded::kKey) << show(ds);
}

// Bytes split across reads make the same keys; an ESC waits for the time-out, no longer.
TEST(InputDecode, SplitReadsAndTimeout) {
  // One decoder serves all four parts, so each part relies on the one before having left nothing
  // pending. The second argument of feed and tick is the time in nanoseconds.
  KeyDecoder dec;
  std::vector<Decoded> out;
  dec.feed("\033[1;", 0, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(dec.pending());
  // The rest comes 1 ms later and completes ESC [ 1;5D, which is Ctrl-Left.
  dec.feed("5D", 1'000'000, out);
  EXPECT_EQ(show(out), "7300");
  EXPECT_FALSE(dec.pending());

  out.clear();
  dec.feed("\033", 2'000'000, out);
  // One nanosecond short of the limit the ESC must stay held, not just unreported, because the m
  // fed next has to join it.
  dec.tick(2'000'000 + KeyDecoder::kEscTimeoutNs - 1, out);
  EXPECT_TRUE(out.empty()) << "Esc given before the time-out";
  dec.feed("m", 3'000'000, out);
  EXPECT_EQ(show(out), "3200") << "ESC then m within the time-out is Alt-M";

  out.clear();
  dec.feed("\033", 10'000'000, out);
  // The limit itself counts as expired: exactly kEscTimeoutNs after the ESC the key is given.
  dec.tick(10'000'000 + KeyDecoder::kEscTimeoutNs, out);
  EXPECT_EQ(show(out), "011B");
  EXPECT_FALSE(dec.pending());

  out.clear();
  // The first byte of a two-byte UTF-8 character has to wait for its second, just like an
  // unfinished escape sequence.
  dec.feed("\xc3", 50'000'000, out);
  EXPECT_TRUE(out.empty());
  dec.feed("\xa9", 51'000'000, out);
  EXPECT_EQ(show(out), "0082");
}

// Random bytes: every call consumes something or waits, and the time-out always empties the
// buffer, so input can neither hang nor crash the decoder.
TEST(InputDecode, RandomBytesNeverHang) {
  // The seed is fixed, so a failing round fails again with the same bytes.
  std::mt19937 rng(20261221);
  // The alphabet leans towards bytes that start, continue or end sequences, because evenly spread
  // bytes would seldom form one.
  const char alphabet[] = "\033[O;0123456789~ABCDPQRSHF^$@<?aZ\xc3\xa9\x80\xff\r\x7f";
  for (int round = 0; round < 2000; ++round) {
    std::string in;
    const int n = int(rng() % 24);
    // The length less one leaves out the literal's closing NUL. Inputs have 0 to 23 bytes; an
    // empty one must give no keys and a total of 0.
    for (int i = 0; i < n; ++i) in += alphabet[rng() % (sizeof alphabet - 1)];
    KeyDecoder dec;
    std::vector<Decoded> out;
    dec.feed(in, 0, out);
    // The input arrived at time 0, so this tick falls exactly on the time-out and must settle
    // whatever is still held.
    dec.tick(KeyDecoder::kEscTimeoutNs, out);
    size_t used = 0;
    for (const Decoded& d : out) {
      ASSERT_NE(d.kind, Decoded::kNeedMore);
      // An entry that used no bytes would leave the decoder at the same place for ever.
      ASSERT_GT(d.length, 0u) << "round " << round << " bytes " << hex(in);
      used += d.length;
    }
    // The lengths, dropped entries included, must add up to the input, so no byte is lost or
    // counted twice: ESC [ A followed by a gives 3 + 1 = 4.
    ASSERT_EQ(used, in.size()) << "round " << round << " bytes " << hex(in);
    ASSERT_FALSE(dec.pending()) << "round " << round << " bytes " << hex(in);
  }
}

}  // namespace
}  // namespace pc::detail::live
