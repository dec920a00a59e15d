#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ditdah/cw_tables.h"
#include "ditdah/kbdmap.h"
#include "pc/dos.h"
#include "pc/sim.h"

namespace ditdah {
namespace {

std::function<void()> g_body;

int map_program(int, char**) {
  cw_tables_reset();
  if (g_body) g_body();
  return 0;
}

std::vector<std::string> host_lines(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

void save_map() {
  std::FILE* f = pc::dos::fopen("CWKEYS.MAP", "w");
  ASSERT_NE(f, nullptr);
  write_kbd_map(f);
  std::fclose(f);
}

void load_map() {
  std::FILE* f = pc::dos::fopen("CWKEYS.MAP", "r");
  ASSERT_NE(f, nullptr);
  read_kbd_map(f);
  std::fclose(f);
}

TEST(KbdMap, CompiledTableSavesEightyOneLines) {
  pc::sim::Session s;
  g_body = save_map;
  s.run(map_program, {"DITDAH"});
  std::vector<std::string> lines = host_lines(s.drive() / "CWKEYS.MAP");
  ASSERT_EQ(lines.size(), 81u);
  EXPECT_EQ(lines[0], "20| |SP");
  EXPECT_EQ(lines[1], "21|!|..--");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "41|A|.-"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "61|a|.-"), lines.end());
  EXPECT_EQ(lines.back(), "7a|z|--..");
}

TEST(KbdMap, LoadReplacesTheTableAndSkipsBadLines) {
  pc::sim::Session s;
  {
    std::ofstream out(s.drive() / "CWKEYS.MAP", std::ios::binary);
    out << "20| |.-\r\n"        // the blank stays a word space whatever the file says
        << "41|A|.-\r\n"
        << "23|#|-.-.-.\r\n"
        << "garbage line\r\n"  // not a hex number: skipped, reading goes on
        << "10|B|-...\r\n"     // below 20h: skipped
        << "45|E|.x.\r\n"      // bad pattern
        << "46|F|\r\n"         // no pattern: never the previous line's
        << "54|T|--------\r\n" // eight elements do not fit
        << "58|X|SP\r\n";
  }
  std::vector<int> codes;
  g_body = [&] {
    load_map();
    for (char c : std::string(" A#BEFTX\t\r")) codes.push_back(to_morse[uint8_t(c)]);
    codes.push_back(fm_morse[0b1101010]);  // -.-.-. received
  };
  s.run(map_program, {"DITDAH"});
  std::vector<int> want = {1, makecode(".-"), makecode("-.-.-."), 0, 0, 0, 0, 1, 0, 0, '#'};
  EXPECT_EQ(codes, want);
}

TEST(KbdMap, RoundTrip) {
  pc::sim::Session s;
  std::vector<uint8_t> before, after;
  g_body = [&] {
    to_morse[uint8_t('#')] = uint8_t(makecode("-.-.-."));
    before.assign(to_morse + 0x20, to_morse + 0x80);
    save_map();
    cw_tables_reset();
    load_map();
    after.assign(to_morse + 0x20, to_morse + 0x80);
  };
  s.run(map_program, {"DITDAH"});
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace ditdah
