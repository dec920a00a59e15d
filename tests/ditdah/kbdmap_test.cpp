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

#include "ditdah/cw_io.h"
#include "ditdah/cwasm.h"
#include "terminal/echo_ring.h"
#include "terminal/status_clock.h"
#include "window/window.h"

namespace ditdah {
namespace {

std::string g_seen;

int menu_program(int, char**) {
  win::reset();
  cw_io_reset();
  cwasm_reset();
  cw_tables_reset();
  term::echo_ring_reset(100);
  term::status_clock_reset();
  win::initvideo();
  initport();
  install_int8();
  if (g_body) g_body();
  remove_int8();
  return 0;
}

TEST(KbdMapMenu, MissingFileLeavesTheTableAndSaysSo) {
  pc::sim::Session s;
  std::string shown;
  s.on_idle([&](pc::sim::Session& ss) {
    shown = ss.dump();
    ss.keys(" ");
    return true;
  });
  uint8_t before = 0, after = 0;
  g_body = [&] {
    before = to_morse[uint8_t('A')];
    EXPECT_EQ(LoadKbdMap(), 1);
    after = to_morse[uint8_t('A')];
  };
  s.run(menu_program, {"DITDAH"});
  g_body = nullptr;
  EXPECT_NE(shown.find("CWKEYS.MAP file not found!"), std::string::npos) << shown;
  EXPECT_EQ(before, after);
}

TEST(KbdMapMenu, SaveShowsItsMessageAndLoadReadsItBack) {
  pc::sim::Session s;
  std::string during;
  s.at(300'000'000, [&](pc::sim::Session& ss) { during = ss.dump(); });
  g_body = [&] {
    to_morse[uint8_t('#')] = uint8_t(makecode("-.-.-."));
    EXPECT_EQ(SaveKbdMap(), 1);
    cw_tables_reset();
    EXPECT_EQ(LoadKbdMap(), 1);
    EXPECT_EQ(to_morse[uint8_t('#')], makecode("-.-.-."));
  };
  s.run(menu_program, {"DITDAH"});
  g_body = nullptr;
  EXPECT_NE(during.find("Writing CWKEYS.MAP"), std::string::npos) << during;
  EXPECT_EQ(host_lines(s.drive() / "CWKEYS.MAP").size(), 82u);
}

}  // namespace
}  // namespace ditdah
