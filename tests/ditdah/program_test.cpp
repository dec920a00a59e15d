// The whole program on the rig: start-up, the file named on the command line, keys, hot keys
// and the end.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ditdah/cw_io.h"
#include "ditdah/cwasm.h"
#include "ditdah/ditdah.h"
#include "pc/devices.h"
#include "tests/ditdah/terminal_rig.h"
#include "tests/terminal/termrig.h"

namespace ditdah {
namespace {

using rig::run_ditdah;
using rig::write_file;

// The key line of LPT1 (polarity 0: active when INIT, bit 2, is clear) from the port log,
// decoded by element lengths: a dash is longer than two dots, a gap longer than two dots ends
// a character, one longer than five dots ends a word.
std::string decode_lpt1_key(const pc::sim::Session& s) {
  static const std::map<std::string, char> kCodes = {
      {".-", 'A'},  {"-...", 'B'}, {"-.-.", 'C'}, {"-..", 'D'},  {".", 'E'},   {"..-.", 'F'},
      {"--.", 'G'}, {"....", 'H'}, {"..", 'I'},   {".---", 'J'}, {"-.-", 'K'}, {".-..", 'L'},
      {"--", 'M'},  {"-.", 'N'},   {"---", 'O'},  {".--.", 'P'}, {"--.-", 'Q'}, {".-.", 'R'},
      {"...", 'S'}, {"-", 'T'},    {"..-", 'U'},  {"...-", 'V'}, {".--", 'W'}, {"-..-", 'X'},
      {"-.--", 'Y'}, {"--..", 'Z'}};
  std::vector<std::pair<uint64_t, bool>> edges;
  bool down = false;
  for (const auto& e : s.port_log()) {
    if (e.what != "OUT 37A") continue;
    const bool d = (e.value & 0x04) == 0;
    if (d != down) edges.push_back({e.t_ns, d});
    down = d;
  }
  if (edges.empty()) return "";
  uint64_t dot = UINT64_MAX;
  for (size_t k = 0; k + 1 < edges.size(); ++k)
    if (edges[k].second) dot = std::min(dot, edges[k + 1].first - edges[k].first);
  std::string text, pattern;
  auto flush = [&] {
    if (pattern.empty()) return;
    auto it = kCodes.find(pattern);
    text += it == kCodes.end() ? '?' : it->second;
    pattern.clear();
  };
  for (size_t k = 0; k + 1 < edges.size(); ++k) {
    const uint64_t len = edges[k + 1].first - edges[k].first;
    if (edges[k].second) {
      pattern += len > 2 * dot ? '-' : '.';
    } else if (len > 5 * dot) {
      flush();
      text += ' ';
    } else if (len > 2 * dot) {
      flush();
    }
  }
  flush();
  return text;
}

int last_value(const pc::sim::Session& s, const std::string& port) {
  int v = -1;
  for (const auto& e : s.port_log())
    if (e.what == port) v = e.value;
  return v;
}

// Start-up in its order (banner, configuration with the tone, timer, port idle, screen) and
// the end giving back the timer rate and the idle lines.
TEST(Program, StartsInOrderAndEndsClean) {
  pc::sim::Session s;
  write_file(s.drive() / "DITDAH.CFG", "FREQ=600\nWPM=25\nSTATUS_FG=YELLOW\n");
  std::string banner;
  s.at(2'000'000'000ull, [&](pc::sim::Session& ss) {
    for (int r = 9; r <= 15; ++r) banner += termtest::trimmed(ss, r, 26, 29) + "|";
  });
  std::string status;
  int status_attr = 0;
  termtest::stages(s, {[&](pc::sim::Session& ss) {
    status = ss.text(17, 1, 20);
    status_attr = ss.attr(17, 1);
    ss.keys("<Alt-X>y");
    return true;
  }});
  EXPECT_EQ(run_ditdah(s), 1);
  EXPECT_EQ(s.failure(), "");
  EXPECT_NE(banner.find("Version:   1.0       11-04-94"), std::string::npos) << banner;
  EXPECT_EQ(status, "AR 20" + termtest::rules(1) + "T 25" + termtest::rules(10));
  EXPECT_EQ(status_attr & 0x0F, 14) << "the screen was not recoloured from the file";

  size_t tone = 0, timer = 0, port = 0, restored = 0;
  const auto& log = s.port_log();
  for (size_t k = 0; k < log.size(); ++k) {
    if (log[k].what == "OUT 42" && !tone) tone = k + 1;
    if (log[k].what == "OUT 43" && log[k].value == 0x36 && !timer) timer = k + 1;
    if (log[k].what == "OUT 37A" && !port) port = k + 1;
    if (log[k].what == "OUT 43" && log[k].value == 0x36) restored = k + 1;
  }
  ASSERT_TRUE(tone && timer && port && restored > timer);
  EXPECT_LT(tone, timer);
  EXPECT_LT(timer, port);
  // The last rate written is the BIOS's 18.2 Hz (divisor 0), the key and PTT lines are idle.
  ASSERT_GE(log.size(), restored + 2);
  EXPECT_EQ(log[restored].value, 0);
  EXPECT_EQ(log[restored + 1].value, 0);
  EXPECT_EQ(last_value(s, "OUT 37A"), 0x04);
}

// A file named on the command line is sent at once; a |Q in it ends the program without the
// exit question, with status 1, after the last character has gone out whole.
TEST(Program, CommandLineFileWithEmbeddedQuit) {
  for (const char* text : {"CQ CQ DE TEST\n|Q\n", "CQ TEST|Q\n"}) {
    pc::sim::Config config;
    config.idle_limit_ms = 60000;  // the sending takes longer than the rig waits for a key
    pc::sim::Session s(config);
    write_file(s.drive() / "CQ.TXT", text);
    EXPECT_EQ(run_ditdah(s, {"DITDAH", "CQ.TXT"}), 1) << text;
    EXPECT_EQ(s.failure(), "") << text;
    std::string want = text;
    want = want.substr(0, want.find('|'));
    while (!want.empty() && (want.back() == '\n' || want.back() == ' ')) want.pop_back();
    std::string got = decode_lpt1_key(s);
    while (!got.empty() && got.back() == ' ') got.pop_back();
    EXPECT_EQ(got, want);
    EXPECT_EQ(last_value(s, "OUT 37A"), 0x04);
  }
}

// A character without a code in a sent file ('#', a byte above 127) is left out: the sending
// goes on without waiting for a key, and the key press it would wait for is not eaten.
TEST(Program, FileCharactersWithoutACodeAreSkipped) {
  pc::sim::Config config;
  config.idle_limit_ms = 60000;
  pc::sim::Session s(config);
  write_file(s.drive() / "CQ.TXT", "CQ#\xE9 TEST|Q\n");
  EXPECT_EQ(run_ditdah(s, {"DITDAH", "CQ.TXT"}), 1);
  EXPECT_EQ(s.failure(), "");
  std::string got = decode_lpt1_key(s);
  while (!got.empty() && got.back() == ' ') got.pop_back();
  EXPECT_EQ(got, "CQ TEST");
}

// Typed text is echoed as its codes are queued ('#' has none) and keyed; the sent characters
// are highlighted as they go.
TEST(Program, TypedTextIsEchoedAndKeyed) {
  pc::sim::Session s;
  std::string echo;
  bool highlighted = false;
  termtest::stages(s, {[&](pc::sim::Session& ss) {
                         ss.keys("CQ#<Space>CQ");
                         return true;
                       },
                       [&](pc::sim::Session& ss) {
                         // Some characters out, not all: one cell is shown highlighted.
                         if (ss.now_ns() < 2'000'000'000ull + 4'000'000'000ull) return false;
                         for (int c = 1; c <= 5; ++c)
                           if (ss.attr(25, c) != ss.attr(25, 7)) highlighted = true;
                         return true;
                       },
                       [&](pc::sim::Session&) { return Xmtng() == 0; },
                       [&](pc::sim::Session& ss) {
                         echo = termtest::trimmed(ss, 25);
                         ss.keys("<Alt-X>y");
                         return true;
                       }});
  EXPECT_EQ(run_ditdah(s), 1);
  EXPECT_EQ(s.failure(), "");
  EXPECT_EQ(echo, "CQ CQ");
  EXPECT_TRUE(highlighted);
  EXPECT_EQ(decode_lpt1_key(s), "CQ CQ");
}

// The buffer file named in DITDAH.CFG is loaded at start; Alt-0 sends its first line.
TEST(Program, BufferFromTheConfigurationSentWithAlt0) {
  pc::sim::Config config;
  config.idle_limit_ms = 60000;
  pc::sim::Session s(config);
  write_file(s.drive() / "DITDAH.CFG", "BUFFERFILE=CQ.BFR\n");
  write_file(s.drive() / "CQ.BFR", "CQ DE TEST\nTEST DE K\n");
  termtest::stages(s, {[&](pc::sim::Session& ss) {
                         ss.keys("<Alt-0>");
                         return true;
                       },
                       [&](pc::sim::Session& ss) {
                         if (Xmtng() != 0) return false;
                         ss.keys("<Alt-X>y");
                         return true;
                       }});
  EXPECT_EQ(run_ditdah(s), 1);
  EXPECT_EQ(s.failure(), "");
  std::string got = decode_lpt1_key(s);
  while (!got.empty() && got.back() == ' ') got.pop_back();
  EXPECT_EQ(got, "CQ DE TEST");
}

struct KeyCase {
  const char* name;
  const char* config;
  std::string keys;
  std::function<std::string()> value;
  std::string want;
};

TEST(Program, HotKeys) {
  auto wpm_s = [] { return std::to_string(wpm); };
  auto rcv_s = [] { return std::to_string(rcvwpm); };
  std::string many_f5;
  for (int k = 0; k < 20; ++k) many_f5 += "<F5>";
  const KeyCase cases[] = {
      {"Alt-W", "", "<Alt-W>25<Enter>", wpm_s, "25"},
      {"Alt-W 499", "", "<Alt-W>499<Enter>", wpm_s, "499"},
      {"F8 at 300", "WPM=300\n", "<F8><F8>", wpm_s, "301"},
      {"F7 at 3", "WPM=3\n", "<F7><F7>", wpm_s, "2"},
      {"F6", "", "<F6><F6>", rcv_s, "22"},
      {"F5 down to 3", "", many_f5, rcv_s, "3"},
      {"F5 F6 locked", "XMTRCVLOCKED=Y\n", "<F5><F6><F6>", rcv_s, "20"},
      {"Alt-A", "", "<Alt-A>", [] { return std::to_string(tracking.load()); }, "0"},
      {"Alt-P weight", "", "<Alt-P><Down><Enter>3.5<Enter>", [] { return std::to_string(weight); }, "35"},
      {"Alt-M duplex", "", "<Alt-M><Up><Up><Up><Enter><Down><Enter>",
       [] { return std::to_string(cwduplex.load()); }, "1"},
      {"Alt-G", "", "<Alt-G><Esc>", [] { return std::to_string(lasthsel); }, "2"},
      {"F10 reopens", "", "<Alt-B><Esc><F10><Right><Esc>", [] { return std::to_string(lasthsel); }, "2"},
      {"Ctrl-P", "", "<Ctrl-P>", [] { return std::to_string(xmt_paus.load()); }, "1"},
      {"Ctrl-X ends the pause", "", "<Ctrl-P>EEEE<Ctrl-X>",
       [] { return std::to_string(xmt_paus.load()) + "/" + std::to_string(Xmtng()); }, "0/0"},
  };
  for (const KeyCase& c : cases) {
    pc::sim::Session s;
    if (*c.config) write_file(s.drive() / "DITDAH.CFG", c.config);
    std::string got;
    termtest::stages(s, {[&](pc::sim::Session& ss) {
                           ss.keys(c.keys);
                           return true;
                         },
                         [&](pc::sim::Session& ss) {
                           got = c.value();
                           ss.keys("<Alt-X>y");
                           return true;
                         }});
    EXPECT_EQ(run_ditdah(s), 1) << c.name;
    EXPECT_EQ(s.failure(), "") << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// A speed key at its limit keeps the speed but applies it again, so a receive threshold that
// tracking moved goes back to the speed's own; with the speeds locked F5 does nothing.
TEST(Program, SpeedKeysAtTheirLimitsApplyTheSpeedAgain) {
  struct Case {
    const char* name;
    bool locked;
    int* speed;
    int at;
    int32_t moved;  // the threshold as tracking left it
    const char* key;
    bool reset;  // true: the threshold is the speed's own afterwards
  };
  const Case cases[] = {
      {"F5 at 3", false, &rcvwpm, 3, 2500, "<F5>", true},
      {"F7 at 2, locked", true, &wpm, 2, 3000, "<F7>", true},
      {"F8 at 301, locked", true, &wpm, 301, 40, "<F8>", true},
      {"F5 locked", true, &rcvwpm, 3, 2500, "<F5>", false},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    if (c.locked) write_file(s.drive() / "DITDAH.CFG", "XMTRCVLOCKED=Y\n");
    int speed = 0;
    int32_t threshold = 0, own = 0;
    termtest::stages(s, {[&](pc::sim::Session& ss) {
                           *c.speed = c.at;
                           e2c = c.moved;
                           ss.keys(c.key);
                           return true;
                         },
                         [&](pc::sim::Session& ss) {
                           speed = *c.speed;
                           threshold = e2c.load();
                           own = rcvconv / c.at;
                           ss.keys("<Alt-X>y");
                           return true;
                         }});
    EXPECT_EQ(run_ditdah(s), 1) << c.name;
    EXPECT_EQ(speed, c.at) << c.name;
    EXPECT_EQ(threshold, c.reset ? own : c.moved) << c.name;
  }
}

// What the hot keys show: the menu lists, the return hint while one is open, the pause mark.
TEST(Program, HotKeysOnScreen) {
  pc::sim::Session s;
  std::vector<std::string> seen;
  auto look = [&](std::string keys, int row, int col, int len, int row2 = 0) {
    return [&seen, keys, row, col, len, row2](pc::sim::Session& ss) {
      seen.push_back(termtest::trimmed(ss, row, col, len));
      if (row2) seen.push_back(termtest::trimmed(ss, row2));
      ss.keys(keys);
      return true;
    };
  };
  termtest::stages(s, {look("<Esc><Alt-P>", 17, 55, 11), look("<Esc><Alt-G>", 17, 55, 11, 3),
                       look("<Esc><Ctrl-P>", 3, 1, 80),
                       look("<Ctrl-P>", 17, 16, 5), look("<Alt-X>", 17, 16, 5), look("n", 12, 1, 80),
                       look("<Alt-X>y", 17, 55, 11)});
  EXPECT_EQ(run_ditdah(s), 1);
  ASSERT_EQ(seen.size(), 8u) << s.failure();
  EXPECT_EQ(seen[0], "<F10>menus" + termtest::rules(1));
  EXPECT_EQ(seen[1], "<ESC>return");
  EXPECT_NE(seen[2].find("Wpm      <w>"), std::string::npos) << seen[2];
  EXPECT_NE(seen[3].find("Country"), std::string::npos) << seen[3];
  EXPECT_EQ(seen[4], "PAUSE");
  EXPECT_EQ(seen[5], termtest::rules(5));
  EXPECT_NE(seen[6].find("Exit to DOS"), std::string::npos) << seen[6];
  // Esc alone did nothing, and after "no" the program runs on with its hint back.
  EXPECT_EQ(seen[7], "<F10>menus" + termtest::rules(1));
}

// As the live opener does, the platform notes why the device could not be opened.
std::unique_ptr<pc::detail::ParallelLine> no_parallel(int n) {
  pc::detail::device_notice("LPT" + std::to_string(n) +
                            ": /dev/parport9: No such file or directory; the port reads as absent");
  return nullptr;
}
std::unique_ptr<pc::detail::SerialLine> no_serial(int) { return nullptr; }

int ditdah_without_ports(int argc, char** argv) {
  pc::detail::set_parallel_opener(no_parallel);
  pc::detail::set_serial_opener(no_serial);
  return ditdah::run(argc, argv);
}

// A port that cannot be opened is named once, with its setting and the platform's reason, which
// is then not said again at the end; the program runs on.
TEST(Program, PortThatCannotBeOpened) {
  for (const char* config : {"", "PORT=2\n"}) {
    pc::sim::Session s;
    if (*config) write_file(s.drive() / "DITDAH.CFG", config);
    std::vector<std::string> seen;
    termtest::stages(s, {[&](pc::sim::Session& ss) {
                           seen.push_back(termtest::trimmed(ss, 12));
                           ss.keys("<Esc>CQ");
                           return true;
                         },
                         [&](pc::sim::Session& ss) {
                           seen.push_back(termtest::trimmed(ss, 12));
                           ss.keys("<Alt-X>y");
                           return true;
                         }});
    EXPECT_EQ(s.run(ditdah_without_ports, {"DITDAH"}), 1);
    EXPECT_EQ(s.failure(), "");
    ASSERT_EQ(seen.size(), 2u);
    const std::string want =
        *config ? "Cannot open COM1 (PORT=2): nothing is keyed or received"
                : "Cannot open LPT1 (PORT=0): /dev/parport9: No such file or directory";
    EXPECT_NE(seen[0].find(want), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1].find("Cannot open"), std::string::npos) << seen[1];
    for (const std::string& n : pc::detail::device_notices())
      EXPECT_NE(n.substr(0, 4), "LPT1") << n;
  }
}

}  // namespace
}  // namespace ditdah

namespace ditdah {
namespace {

// The key line wired back to the receive line, in full duplex: what is typed is keyed and the
// decoder shows it in the receive area.
TEST(Program, LoopbackFullDuplexDecodesWhatIsSent) {
  pc::sim::Config config;
  config.idle_limit_ms = 60000;
  pc::sim::Session s(config);
  write_file(s.drive() / "DITDAH.CFG", "DUPLEX=FULL\n");
  // Mark is BUSY low at receive polarity 0; the line rests on space until the key goes down.
  s.drive_input("LPT1.BUSY", {{0, true}});
  std::function<void(pc::sim::Session&)> mirror = [&](pc::sim::Session& ss) {
    bool down = false;
    for (const auto& e : ss.port_log())
      if (e.what == "OUT 37A") down = (e.value & 0x04) == 0;
    ss.drive_input("LPT1.BUSY", {{ss.now_ns() + 1, !down}});
    ss.at(ss.now_ns() + 1'000'000, mirror);
  };
  s.at(4'500'000'000ull, mirror);
  std::string received;
  termtest::stages(s, {[&](pc::sim::Session& ss) {
                         if (ss.now_ns() < 5'000'000'000ull) return false;
                         ss.keys("CQ CQ DE TEST<Enter>");
                         return true;
                       },
                       [&](pc::sim::Session& ss) {
                         // Sent, and a word gap later flushed by the decoder.
                         if (Xmtng() != 0) return false;
                         if (ss.now_ns() < 20'000'000'000ull) return false;
                         received = termtest::trimmed(ss, 16);
                         ss.keys("<Alt-X>y");
                         return true;
                       }});
  EXPECT_EQ(run_ditdah(s), 1);
  EXPECT_EQ(s.failure(), "");
  EXPECT_NE(received.find("cq cq de test"), std::string::npos) << received;
}

}  // namespace
}  // namespace ditdah
