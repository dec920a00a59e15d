// The sent position in the echo ring follows the keyer character by character.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ditdah/cw_io.h"
#include "ditdah/cw_tables.h"
#include "ditdah/cwasm.h"
#include "pc/machine.h"
#include "pc/sim.h"
#include "terminal/echo_ring.h"
#include "terminal/status_clock.h"

namespace ditdah {
namespace {

std::function<void()> g_body;

int program(int, char**) {
  cw_io_reset();
  cwasm_reset();
  cw_tables_reset();
  term::echo_ring_reset(100);
  term::status_clock_reset();
  initport();
  install_int8();
  if (g_body) g_body();
  remove_int8();
  return 0;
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
    pc::sim::Session s;
    Pos end_sent{-1, -1}, end_typed{-2, -2}, mid{-1, -1};
    g_body = [&] {
      type_and_send(script);
      pc::delay_ms(300);
      mid = sent();
      pc::delay_ms(20000);
      end_sent = sent();
      end_typed = typed();
    };
    s.run(program, {"DITDAH"});
    EXPECT_EQ(end_sent, end_typed) << script;
    EXPECT_FALSE(mid == end_typed) << script << ": the sent position lags while sending";
  }
  g_body = nullptr;
}

TEST(SentPosition, RowWrapsAfterTheLastRingRow) {
  pc::sim::Session s;
  Pos end{-1, -1};
  g_body = [&] {
    term::xinrow = 99;
    term::xoutrow = 99;
    type_and_send("E\r");
    pc::delay_ms(5000);
    end = sent();
  };
  s.run(program, {"DITDAH"});
  g_body = nullptr;
  EXPECT_EQ(end, (Pos{0, 0}));
}

TEST(SentPosition, DitsStayInsideTheRow) {
  pc::sim::Session s;
  g_body = [] {
    // A full row of typed text and dits far beyond it: the column stops at the row's end.
    for (int i = 0; i < 80; ++i) term::xbuff[0][i] = 'e';
    term::xincol = 80;
    for (int i = 0; i < 200; ++i) {
      while (XmtChar('e') != 1) pc::relax();
    }
    pc::delay_ms(60000);
  };
  s.run(program, {"DITDAH"});
  g_body = nullptr;
  EXPECT_LE(term::xoutcol, 80);
}

}  // namespace
}  // namespace ditdah
