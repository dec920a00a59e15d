// The sent position in the echo ring follows the keyer character by character.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pc/machine.h"
#include "tests/ditdah/engine_rig.h"

namespace ditdah {
namespace {

// Runs `body` with the handler installed.
void run_keyed(std::function<void()> body) {
  pc::sim::Session s;
  rig::run_on(s, [&] {
    initport();
    install_int8();
    body();
    remove_int8();
  });
}

// Echoes `typed` into the ring the way the transmit area does (Enter ends a row with 1Fh),
// queues it, and lets it go out.
void type_and_send(const std::string& typed) {
  for (char c : typed) {
    int16_t row = term::xinrow, col = term::xincol;
    if (c == '\r') {
      term::xbuff[row][col] = char(0x1F);
      term::xbuff[row][col + 1] = 0;
      term::xinrow = int16_t((row + 1) % term::xbuff_rows);
      term::xincol = 0;
      term::xbuff[term::xinrow][0] = 0;
    } else {
      term::xbuff[row][col] = c;
      term::xbuff[row][col + 1] = 0;
      term::xincol = int16_t(col + 1);
    }
    ASSERT_EQ(XmtChar(c), 1);
  }
}

struct Pos {
  int row, col;
  bool operator==(const Pos&) const = default;
};

Pos sent() { return {term::xoutrow, term::xoutcol}; }
Pos typed() { return {term::xinrow, term::xincol}; }

TEST(SentPosition, CatchesUpWithTheTypedPosition) {
  const char* scripts[] = {"CQ", "CQ\r", "CQ CQ\rDE W1AW\r", "A\r\rB"};
  for (const char* script : scripts) {
    Pos end_sent{-1, -1}, end_typed{-2, -2}, mid{-1, -1};
    run_keyed([&] {
      type_and_send(script);
      pc::delay_ms(300);
      mid = sent();
      pc::delay_ms(20000);
      end_sent = sent();
      end_typed = typed();
    });
    EXPECT_EQ(end_sent, end_typed) << script;
    EXPECT_FALSE(mid == end_typed) << script << ": the sent position lags while sending";
  }
}

TEST(SentPosition, RowWrapsAfterTheLastRingRow) {
  Pos end{-1, -1};
  run_keyed([&] {
    term::xinrow = 99;
    term::xoutrow = 99;
    type_and_send("E\r");
    pc::delay_ms(5000);
    end = sent();
  });
  EXPECT_EQ(end, (Pos{0, 0}));
}

TEST(SentPosition, DitsStayInsideTheRow) {
  run_keyed([] {
    // A full row of typed text and dits far beyond it: the column stops at the row's end.
    for (int i = 0; i < 80; ++i) term::xbuff[0][i] = 'e';
    term::xincol = 80;
    for (int i = 0; i < 200; ++i) {
      while (XmtChar('e') != 1) pc::relax();
    }
    pc::delay_ms(60000);
  });
  EXPECT_LE(term::xoutcol, 80);
}

}  // namespace
}  // namespace ditdah
