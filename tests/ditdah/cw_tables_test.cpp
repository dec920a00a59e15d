/*
 * Checks the two Morse tables and the conversions between patterns and code bytes. Both codes put
 * a 1 bit above the elements, with dash as 1 and dot as 0, but in opposite order: to_morse holds
 * the first element in the lowest bit, fm_morse is indexed with it just below the marker. So .- is
 * 110b = 6 for sending and 101b = 5 for decoding.
 */
#include <gtest/gtest.h>

#include <string>

#include "ditdah/cw_tables.h"

namespace ditdah {
namespace {

TEST(CwTables, CodeBytesAndPatterns) {
  cw_tables_reset();
  struct Case {
    char c;
    int code;
    const char* pattern;
  } cases[] = {{'E', 2, "."}, {'T', 3, "-"}, {'A', 6, ".-"}, {'B', 17, "-..."},
               {'e', 2, "."}, {'!', makecode("..--"), "..--"}, {'0', makecode("-----"), "-----"}};
  for (const Case& c : cases) {
    EXPECT_EQ(to_morse[uint8_t(c.c)], c.code) << c.c;
    EXPECT_STREQ(makekey(c.code), c.pattern) << c.c;
  }
  for (char c : std::string("#%&+=@\\]^`{|}~")) EXPECT_EQ(to_morse[uint8_t(c)], 0) << c;
  EXPECT_EQ(to_morse[uint8_t(' ')], 1);
  EXPECT_EQ(to_morse[uint8_t('\t')], 1);
  EXPECT_EQ(to_morse[uint8_t('\r')], 1);
  EXPECT_EQ(to_morse[uint8_t('\n')], 0);
}

TEST(CwTables, MakecodeRefusesWhatDoesNotFit) {
  EXPECT_EQ(makecode(""), 1);
  EXPECT_EQ(makecode(".-x"), -1);
  // Seven dashes plus the marker fill all 8 bits; an eighth element would need a ninth.
  EXPECT_EQ(makecode("-------"), 255);  // seven elements still fit
  EXPECT_EQ(makecode("--------"), -1);
}

TEST(CwTables, DecodeTableHoldsLowerCaseAndPunctuation) {
  cw_tables_reset();
  EXPECT_EQ(fm_morse[5], 'a');   // .- arrives as 101b
  EXPECT_EQ(fm_morse[24], 'b');  // -... as 11000b
  EXPECT_EQ(fm_morse[0b10011], '!');  // dot dot dash dash
  EXPECT_EQ(fm_morse[1], ' ');
  // A pattern given to two characters decodes as the higher one.
  to_morse[uint8_t('#')] = uint8_t(makecode(".-"));
  // The decode table follows a changed to_morse only after this rebuild. '#' (35) ranks below 'A'
  // (65) and loses; '~' (126) ranks above and wins.
  init_morse();
  EXPECT_EQ(fm_morse[5], 'a');
  to_morse[uint8_t('~')] = uint8_t(makecode(".-"));
  init_morse();
  EXPECT_EQ(fm_morse[5], '~');
}

}  // namespace
}  // namespace ditdah
