// BIOS video, the data area and video memory as programs address them.
#include <gtest/gtest.h>

#include <string>

#include "pc/backend.h"
#include "pc/bios.h"
#include "pc/sim.h"

namespace {

using pc::bios::peekw;
using pc::bios::pokew;

// Fills the screen with a letter per row ('A' on row 1 ...) in attribute 07h.
void fill_rows() {
  for (unsigned r = 0; r < 25; ++r) {
    for (unsigned c = 0; c < 80; ++c) pc::vram::put(r * 80 + c, uint16_t(0x0700 | ('A' + r)));
  }
}

// The column `col1` of rows 1-25 as one string.
std::string column(const pc::sim::Session& s, int col1) {
  std::string out;
  for (int r = 1; r <= 25; ++r) out += char(s.chr(r, col1));
  return out;
}

TEST(BiosScroll, UpDownAndClearWithTheFillAttribute) {
  struct Case {
    uint8_t fn, lines, top, left, bot, right;
    const char* col5;   // column 5 afterwards
    const char* col30;  // column 30 afterwards (outside the narrow windows)
  } cases[] = {
      {6, 1, 0, 0, 24, 79, "BCDEFGHIJKLMNOPQRSTUVWXY ", "BCDEFGHIJKLMNOPQRSTUVWXY "},
      {6, 3, 2, 0, 6, 9, "ABFG   HIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {7, 2, 2, 0, 6, 9, "AB  CDEHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {6, 0, 2, 0, 6, 9, "AB     HIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {7, 9, 2, 0, 6, 9, "AB     HIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},  // more lines than rows
      {6, 1, 24, 0, 40, 200, "ABCDEFGHIJKLMNOPQRSTUVWX ", "ABCDEFGHIJKLMNOPQRSTUVWX "},  // clipped
      {6, 1, 6, 0, 2, 9, "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRSTUVWXY"},  // top > bottom
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    fill_rows();
    pc::bios::scroll(c.fn, c.lines, 0x4F, c.top, c.left, c.bot, c.right);
    std::string what = "fn " + std::to_string(c.fn) + " lines " + std::to_string(c.lines) +
                       " rows " + std::to_string(c.top) + "-" + std::to_string(c.bot);
    EXPECT_EQ(column(s, 5), c.col5) << what;
    EXPECT_EQ(column(s, 30), c.col30) << what;
    for (int r = 1; r <= 25; ++r) {
      uint8_t want = s.chr(r, 5) == ' ' ? 0x4F : 0x07;
      EXPECT_EQ(s.attr(r, 5), want) << what << " row " << r;
    }
  }
}

TEST(BiosCursor, ShapeHidesWithBit5AndLivesInTheDataArea) {
  pc::sim::Session s;
  EXPECT_EQ(pc::bios::get_cursor().type, 0x0607);
  pc::bios::set_cursor_type(0x2000);
  EXPECT_FALSE(s.cursor_visible());
  EXPECT_EQ(peekw(0x40, 0x60), 0x2000);
  pc::bios::set_cursor_type(0x0007);  // block
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(pc::bios::get_cursor().type, 0x0007);
  pc::bios::set_cursor(24, 79);
  EXPECT_EQ(peekw(0x40, 0x50), 0x184F);  // column, then row
  EXPECT_EQ(s.cursor_row(), 25);
  EXPECT_EQ(s.cursor_col(), 80);
  pc::bios::set_mode(7);
  EXPECT_EQ(pc::bios::get_cursor().type, 0x0B0C);
  EXPECT_EQ(pc::bios::get_cursor().row0, 0);
}

TEST(BiosVideo, ModesAndTheirBuffers) {
  pc::sim::Session s;
  pc::bios::set_mode(0);
  EXPECT_EQ(pc::bios::get_mode(), 2);
  pc::bios::set_mode(1);
  EXPECT_EQ(pc::bios::get_mode(), 3);
  pc::bios::set_mode(4);  // graphics: not supported, nothing changes
  EXPECT_EQ(pc::bios::get_mode(), 3);
  EXPECT_EQ(pc::bios::columns(), 80);
  EXPECT_EQ(peekw(0x40, 0x49) & 0xFF, 3);

  // B000:8000 is the same memory as B800:0000.
  pokew(0xB000, 0x8000 + 2 * 81, 0x1F41);
  EXPECT_EQ(peekw(0xB800, 2 * 81), 0x1F41);
  EXPECT_EQ(s.text(2, 2, 1), "A");
  // The mono buffer is separate and is what mode 7 shows.
  pokew(0xB000, 0, 0x0758);
  EXPECT_EQ(s.chr(1, 1), ' ');
  pc::bios::set_mode(7);
  pokew(0xB000, 0, 0x0758);
  EXPECT_EQ(s.chr(1, 1), 'X');
  EXPECT_EQ(pc::vram::get(0), 0x0758);
  // Outside video memory: reads 0, writes are ignored.
  pokew(0xB000, 0x1000, 0x1234);
  EXPECT_EQ(peekw(0xB000, 0x1000), 0);
  pokew(0xC000, 0, 0x1234);
  EXPECT_EQ(peekw(0xC000, 0), 0);
  pc::vram::put(5000, 0x1234);  // past the mono buffer
  EXPECT_EQ(pc::vram::get(5000), 0);
  // Odd byte addresses reach the attribute.
  pc::bios::pokeb(0xB000, 1, 0x70);
  EXPECT_EQ(s.attr(1, 1), 0x70);
}

TEST(BiosVideo, EgaInfoMultitaskerAndRetraceStatus) {
  {
    pc::sim::Session s;
    EXPECT_NE(pc::bios::ega_info(0xFFFF), 0xFFFF);
    uint16_t es = 0xB800, di = 0;
    pc::bios::video_buffer(es, di);
    EXPECT_EQ(es, 0xB800);
    EXPECT_EQ(di, 0);
    // The retrace waits of the snow-avoiding writers end.
    int reads = 0;
    while (pc::detail::cga_status_read() & 1) ++reads;
    while (!(pc::detail::cga_status_read() & 1)) ++reads;
    while (!(pc::detail::cga_status_read() & 8)) ++reads;
    while (pc::detail::cga_status_read() & 8) ++reads;
    EXPECT_LT(reads, 40);
  }
  pc::sim::Config c;
  c.ega = false;
  pc::sim::Session s(c);
  EXPECT_EQ(pc::bios::ega_info(0xFFFF), 0xFFFF);
}

TEST(BiosVideo, TeletypeKeepsAttributesAndScrollsAtTheBottom) {
  pc::sim::Session s;
  pokew(0xB800, 0, 0x1E20);
  pc::bios::teletype('H');
  EXPECT_EQ(peekw(0xB800, 0), 0x1E48);
  pc::bios::teletype('\a');
  EXPECT_EQ(s.bells(), 1);
  pc::bios::set_cursor(24, 78);
  pokew(0xB800, (24 * 80 + 0) * 2, 0x4F20);
  pc::bios::teletype('y');
  pc::bios::teletype('z');  // the last cell: wraps and scrolls
  EXPECT_EQ(s.text(24, 79, 2), "yz");
  EXPECT_EQ(s.cursor_row(), 25);
  EXPECT_EQ(s.cursor_col(), 1);
  EXPECT_EQ(s.attr(25, 1), 0x4F);  // the attribute that was under the cursor
  pc::bios::teletype('\b');
  pc::bios::teletype('\r');
  pc::bios::teletype('\n');
  EXPECT_EQ(s.text(23, 79, 2), "yz");
}

TEST(BiosDataArea, KeyboardRingFlagsAndTicks) {
  pc::sim::Session s;
  EXPECT_EQ(peekw(0x40, 0x1A), 0x1E);
  EXPECT_EQ(peekw(0x40, 0x1C), 0x1E);
  // 20 keys: 15 in the ring, the rest queued behind it, none lost.
  for (int i = 0; i < 20; ++i) pc::detail::push_key(uint16_t(0x1E00 + 'a' + i));
  EXPECT_EQ(peekw(0x40, peekw(0x40, 0x1A)), 0x1E61);  // the word at the buffer head
  for (int i = 0; i < 20; ++i) EXPECT_EQ(pc::bios::get_key(), 0x1E00 + 'a' + i);

  pc::bios::set_kbd_flags(pc::bios::kInsertState);
  EXPECT_EQ(pc::bios::peekb(0x40, 0x17), 0x80);
  s.set_scroll_lock(true);
  EXPECT_EQ(pc::bios::kbd_flags(), 0x90);

  uint32_t t0 = pc::bios::ticks();
  EXPECT_EQ(uint32_t(peekw(0x40, 0x6C) | peekw(0x40, 0x6E) << 16), t0);
  s.advance_ms(1000);
  EXPECT_EQ(pc::bios::ticks(), uint32_t(50590ull * 1193180 / 65536));
}

TEST(BiosDataArea, TicksWrapAtMidnight) {
  pc::sim::Config c;
  c.start = {1994, 8, 25, 23, 59, 59};
  pc::sim::Session s(c);
  EXPECT_EQ(pc::bios::ticks(), uint32_t(86399ull * 1193180 / 65536));
  EXPECT_LT(pc::bios::ticks(), pc::bios::kTicksPerDay);
  s.advance_ms(1500);
  EXPECT_EQ(pc::bios::ticks(), uint32_t(500ull * 1193180 / 65536 / 1000));
}

}  // namespace
