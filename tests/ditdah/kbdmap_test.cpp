// CWKEYS.MAP: the file format, and the two menu actions that read and write it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "ditdah/kbdmap.h"
#include "pc/dos.h"
#include "tests/ditdah/engine_rig.h"

namespace ditdah {
namespace {

using rig::run_on;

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

std::string bytes_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(KbdMap, CompiledTableSavesTheGoldenFile) {
  // 81 lines, the blank's first, every letter twice; the golden file was made from the
  // table of the character set, not from this code.
  pc::sim::Session s;
  run_on(s, save_map);
  EXPECT_EQ(bytes_of(s.drive() / "CWKEYS.MAP"), bytes_of(DITDAH_GOLDEN_DIR "/CWKEYS.MAP"));
}

TEST(KbdMap, AfterALoadTabAndReturnAreNotSent) {
  pc::sim::Session s;
  std::filesystem::copy_file(DITDAH_GOLDEN_DIR "/CWKEYS.MAP", s.drive() / "CWKEYS.MAP");
  std::vector<int> accepted;
  run_on(s, [&] {
    load_map();
    for (int c : {'\t', '\r', ' ', 'e'}) accepted.push_back(XmtChar(c));
  });
  EXPECT_EQ(accepted, (std::vector<int>{-1, -1, 1, 1}));  // dropped, never queued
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
  run_on(s, [&] {
    load_map();
    for (char c : std::string(" A#BEFTX\t\r")) codes.push_back(to_morse[uint8_t(c)]);
    codes.push_back(fm_morse[0b1101010]);  // -.-.-. received
  });
  std::vector<int> want = {1, makecode(".-"), makecode("-.-.-."), 0, 0, 0, 0, 1, 0, 0, '#'};
  EXPECT_EQ(codes, want);
}

TEST(KbdMap, RoundTrip) {
  pc::sim::Session s;
  std::vector<uint8_t> before, after;
  run_on(s, [&] {
    to_morse[uint8_t('#')] = uint8_t(makecode("-.-.-."));
    before.assign(to_morse + 0x20, to_morse + 0x80);
    save_map();
    cw_tables_reset();
    load_map();
    after.assign(to_morse + 0x20, to_morse + 0x80);
  });
  EXPECT_EQ(before, after);
}

// The menu actions wait about a second on the status clock, so the handler runs meanwhile.
void with_handler(pc::sim::Session& s, std::function<void()> body) {
  run_on(s, [&] {
    win::initvideo();
    initport();
    install_int8();
    body();
    remove_int8();
  });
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
  with_handler(s, [&] {
    before = to_morse[uint8_t('A')];
    EXPECT_EQ(LoadKbdMap(), 1);
    after = to_morse[uint8_t('A')];
  });
  EXPECT_NE(shown.find("CWKEYS.MAP file not found!"), std::string::npos) << shown;
  EXPECT_EQ(before, after);
}

TEST(KbdMapMenu, SaveShowsItsMessageAndLoadReadsItBack) {
  pc::sim::Session s;
  std::string during;
  s.at(300'000'000, [&](pc::sim::Session& ss) { during = ss.dump(); });
  with_handler(s, [&] {
    to_morse[uint8_t('#')] = uint8_t(makecode("-.-.-."));
    EXPECT_EQ(SaveKbdMap(), 1);
    cw_tables_reset();
    EXPECT_EQ(LoadKbdMap(), 1);
    EXPECT_EQ(to_morse[uint8_t('#')], makecode("-.-.-."));
  });
  EXPECT_NE(during.find("Writing CWKEYS.MAP"), std::string::npos) << during;
  EXPECT_EQ(host_lines(s.drive() / "CWKEYS.MAP").size(), 82u);
}

TEST(KbdMapMenu, ReadingMessageAndAFileThatCannotBeWritten) {
  pc::sim::Session s;
  std::filesystem::copy_file(DITDAH_GOLDEN_DIR "/CWKEYS.MAP", s.drive() / "CWKEYS.MAP");
  std::filesystem::permissions(s.drive() / "CWKEYS.MAP", std::filesystem::perms::owner_read);
  std::string reading, refused;
  s.at(300'000'000, [&](pc::sim::Session& ss) { reading = ss.dump(); });
  s.on_idle([&](pc::sim::Session& ss) {
    refused = ss.dump();
    ss.keys(" ");
    return true;
  });
  with_handler(s, [&] {
    EXPECT_EQ(LoadKbdMap(), 1);
    EXPECT_EQ(SaveKbdMap(), 1);
  });
  EXPECT_NE(reading.find("Reading CWKEYS.MAP"), std::string::npos) << reading;
  EXPECT_NE(refused.find("CANNOT OPEN Key Mapping File"), std::string::npos) << refused;
}

// A disk that fills during the save: the user is told, and the map saved before is kept whole
// (a cut map would load later without a word, some characters lost).
TEST(KbdMapMenu, SaveOnAFullDiskKeepsTheOldMapAndSaysSo) {
  pc::sim::Session s;
  std::filesystem::copy_file(DITDAH_GOLDEN_DIR "/CWKEYS.MAP", s.drive() / "CWKEYS.MAP");
  const std::string before = bytes_of(s.drive() / "CWKEYS.MAP");
  std::string message;
  s.on_idle([&](pc::sim::Session& ss) {
    message = ss.dump();
    ss.keys("<Esc>");
    return true;
  });
  // The process's file size limit stands in for the full disk.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 100;
  with_handler(s, [&] {
    to_morse[uint8_t('#')] = uint8_t(makecode("-.-.-."));
    setrlimit(RLIMIT_FSIZE, &small);
    SaveKbdMap();
    setrlimit(RLIMIT_FSIZE, &old);
  });
  std::signal(SIGXFSZ, old_handler);
  EXPECT_NE(message.find("Cannot write CWKEYS.MAP"), std::string::npos) << message;
  EXPECT_EQ(bytes_of(s.drive() / "CWKEYS.MAP"), before);
  EXPECT_FALSE(std::filesystem::exists(s.drive() / "CWKEYS.$$$"));
}

}  // namespace
}  // namespace ditdah
