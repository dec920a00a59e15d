// Code page 437: every code has a glyph and reads back as itself.
#include <gtest/gtest.h>

#include <set>

#include "pc/cp437.h"

namespace {

TEST(Cp437, EveryCodeRoundTripsThroughUnicode) {
  std::set<char32_t> seen;
  // Starts at 1 because code 0 shows the same blank as 20h and would fail the uniqueness check.
  for (unsigned c = 1; c < 256; ++c) {
    char32_t u = pc::cp437::to_unicode(uint8_t(c));
    EXPECT_TRUE(seen.insert(u).second) << "code " << c << " shares its glyph";
    auto back = pc::cp437::from_unicode(u);
    // An ASSERT, since the next line dereferences the optional, which must not be empty.
    ASSERT_TRUE(back.has_value()) << "code " << c;
    EXPECT_EQ(*back, c);
  }
  // NUL shows as a blank.
  EXPECT_EQ(pc::cp437::to_unicode(0), U' ');
}

TEST(Cp437, GlyphsOfTheControlRangeAndTheHighHalf) {
  struct Case {
    uint8_t code;
    char32_t u;
  } cases[] = {{0x01, 0x263A}, {0x07, 0x2022}, {0x0D, 0x266A}, {0x1B, 0x2190}, {0x7F, 0x2302},
               {0x82, 0x00E9}, {0xB3, 0x2502}, {0xC9, 0x2554}, {0xDB, 0x2588}, {0xE1, 0x00DF},
               {0xFA, 0x00B7}, {0xFF, 0x00A0}, {'A', U'A'}, {' ', U' '}};
  for (const Case& c : cases) EXPECT_EQ(pc::cp437::to_unicode(c.code), c.u) << int(c.code);
}

TEST(Cp437, FromUnicode) {
  // Code 0Dh is reached from two characters: the control U+000D here, and its glyph U+266A in the
  // round trip above.
  EXPECT_EQ(pc::cp437::from_unicode(U'\r'), 0x0D);  // controls pass through as themselves
  EXPECT_EQ(pc::cp437::from_unicode(0x00E9), 0x82);
  EXPECT_FALSE(pc::cp437::from_unicode(0x20AC).has_value());  // no euro sign
  EXPECT_FALSE(pc::cp437::from_unicode(0x1F600).has_value());
}

TEST(Cp437, Utf8) {
  EXPECT_EQ(pc::cp437::to_utf8("\xC9\xCD\xBB a\x82\x01"), "╔═╗ aé☺");
  std::string s;
  // A character outside the code page is still encoded: 1F600h splits into bits 000, 011111,
  // 011000, 000000, giving F0 9F 98 80.
  pc::cp437::append_utf8(s, 0x1F600);
  EXPECT_EQ(s, "\xF0\x9F\x98\x80");
}

}  // namespace
