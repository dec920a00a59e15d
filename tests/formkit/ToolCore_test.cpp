/*
 * Checks the toolkit core's country setting, error reporting, 6-byte reals and exit chain. The
 * tests that depend on program state pass a lambda to fkt::Run with a fresh simulated session, so
 * the units start first and read that session's environment. Results come back through captured
 * locals, the exit code and the screen, and are checked after Run returns. The error table and
 * Real48 tests call their functions directly and need no session.
 */
#include "formkit/ToolCore.h"

#include <gtest/gtest.h>

#include "pc/con.h"
#include "rig.h"

using namespace formkit;

TEST(ToolCore, CountryChoosesDateLayout) {
  // Blanks in the value don't count, as " 0 4 4" gives 2 just like "044". Extra zeros do: "49"
  // gives 5, but "0049" falls back to 0, the result for an unset or unknown value.
  struct Case {
    const char* value;  // nullptr: unset
    int format;
  } cases[] = {{nullptr, 0}, {" 0 4 4", 2}, {"0049", 0}, {"49", 5}, {"33", 4},
               {"39", 3},    {"34", 6},     {"1", 0},    {"x", 0},  {"044", 2}};
  for (const auto& c : cases) {
    pc::sim::Session s;
    if (c.value) s.set_env("COUNTRY", c.value);
    int format = -1, country = -1;
    fkt::Run(s, [&] {
      format = DateFormat;
      country = CountryCode;
      return 0;
    });
    EXPECT_EQ(format, c.format) << "COUNTRY=" << (c.value ? c.value : "(unset)");
    EXPECT_EQ(country, c.format) << "COUNTRY=" << (c.value ? c.value : "(unset)");
  }
}

TEST(ToolCore, ErrorHaltReportsAndExitsWithTheCode) {
  struct Case {
    int code;
    const char* detail;
    const char* line;
    int exit;
  } cases[] = {
      {7, "", "Error #   7 (Undefined error)", 7},
      {215, "No database in use [GoTop]", "Error # 215 (No database in use)", 215},
      // Code 0 must not end the program as a success.
      {0, "x", "Error #   0 (Undefined error)", 255},
  };
  for (const auto& c : cases) {
    pc::sim::Session s;
    // The return type is spelled out because the body has no return statement: ErrorHalt ends the
    // program.
    int code = fkt::Run(s, [&]() -> int {
      // Leaves the cursor on row 5, so the report is expected on rows 6 to 8.
      pc::con::gotoxy(1, 5);
      DbError = int16_t(c.code);
      DbErrorText = c.detail;
      ErrorHalt();
    });
    EXPECT_EQ(code, c.exit);
    EXPECT_EQ(s.text(6, 1, 15), "Program halted.") << s.dump();
    EXPECT_EQ(s.text(7, 1, int(strlen(c.line))), c.line) << s.dump();
    EXPECT_EQ(s.text(8, 1, 30), std::string(c.detail) + std::string(30 - strlen(c.detail), ' '))
        << s.dump();
    EXPECT_EQ(s.bells(), 1);
  }
}

TEST(ToolCore, ErrorMessageEmptiesTheText) {
  pc::sim::Session s;
  std::string first, second;
  fkt::Run(s, [&] {
    DbErrorText = "File:  X [CloseDbf]";
    first = ErrorMessage();
    second = ErrorMessage();
    return 0;
  });
  EXPECT_EQ(first, "File:  X [CloseDbf]");
  EXPECT_EQ(second, "");
}

TEST(ToolCore, ErrorTableSpotTexts) {
  EXPECT_EQ(ErrorText(2), "File not found");
  EXPECT_EQ(ErrorText(159), "Printer out of paper");
  EXPECT_EQ(ErrorText(222), "Corrupted index file");
  EXPECT_EQ(ErrorText(254), "Varnel internal error");
  EXPECT_EQ(ErrorText(226), "Undefined error");
  int listed = 0;
  for (int c = 0; c < 300; ++c) listed += ErrorText(c) != "Undefined error";
  // The total catches an entry added or dropped that the spot checks miss.
  EXPECT_EQ(listed, 73);
}

TEST(ToolCore, Real48RoundTrip) {
  Real48 one = FromDouble(1.0);
  EXPECT_EQ(std::vector<uint8_t>(one.b, one.b + 6), (std::vector<uint8_t>{0x81, 0, 0, 0, 0, 0}));
  Real48 m = FromDouble(-2.5);  // 1.25 * 2^1, sign set
  // 0x81 is the exponent byte for 2^0, so 2^1 gives 0x82. The leading 1 of 1.25 isn't stored: 0.25
  // * 128 = 0x20, plus 0x80 for the sign, makes 0xA0.
  EXPECT_EQ(std::vector<uint8_t>(m.b, m.b + 6), (std::vector<uint8_t>{0x82, 0, 0, 0, 0, 0xA0}));
  // The tolerance is relative, so 0.0 must come back exactly.
  for (double v : {0.0, 1234.5, -0.01, 99999999.99, 1e-30, 3.14159})
    EXPECT_NEAR(ToDouble(FromDouble(v)), v, std::abs(v) * 1e-11) << v;
}

namespace {
int order_seen[8];
int order_n = 0;
void ProcA() { order_seen[order_n++] = 1; }
void ProcB() { order_seen[order_n++] = 2; }
void ProcC() {
  order_seen[order_n++] = 3;
  // Ending the program again from inside the chain must not run anything twice.
  DbError = 5;
  ErrorHalt();
}
}  // namespace

TEST(ToolCore, ExitChainRunsOnceLastInFirstOut) {
  pc::sim::Session s;
  order_n = 0;
  int code = fkt::Run(s, [] {
    InstallExitProc(ProcA);
    InstallExitProc(ProcB);
    InstallExitProc(ProcC);
    return 0;
  });
  ASSERT_EQ(order_n, 3) << s.failure();
  EXPECT_EQ(order_seen[0], 3);
  EXPECT_EQ(order_seen[1], 2);
  EXPECT_EQ(order_seen[2], 1);
  (void)code;
}
