// DITDAH.CFG: each line as it is read, the file written and read back, the buffer file and the
// time zone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ditdah/cw_io.h"
#include "ditdah/cwasm.h"
#include "ditdah/cwconfig.h"
#include "pc/dos.h"
#include "tests/ditdah/terminal_rig.h"
#include "terminal/common.h"

namespace ditdah {
namespace {

using rig::read_file;
using rig::run_terminal;
using rig::write_file;

// A setting by the name a test table uses, as text.
std::string field(const std::string& name) {
  if (name == "wpm") return std::to_string(wpm);
  if (name == "fwpm") return std::to_string(fwpm);
  if (name == "weight") return std::to_string(weight);
  if (name == "comp") return std::string(CWCompStr) + "/" + std::to_string(xmtcomp);
  if (name == "mcw") return std::to_string(MCW.load());
  if (name == "port") return std::to_string(tport.load());
  if (name == "kpolar") return std::to_string(kpolar.load());
  if (name == "rpolar") return std::to_string(rpolar.load());
  if (name == "ppolar") return std::to_string(ppolar.load());
  if (name == "ptton") return std::to_string(ptt_on_delay);
  if (name == "pttoff") return std::to_string(ptt_off_delay);
  if (name == "duplex") return std::to_string(cwduplex.load());
  if (name == "tones") return std::to_string(tones.load());
  if (name == "freq") return std::to_string(tonefreq.load());
  if (name == "upper") return std::to_string(UPPER);
  if (name == "locked") return std::to_string(int(XRLOCKED));
  if (name == "divisor") return std::to_string(divisor.load());
  if (name == "bufferfile") return term::bufferfile;
  if (name == "logprog") return term::logprog;
  if (name == "editor") return term::editor;
  if (name == "status_fg") return std::to_string(term::STATUS_FG);
  return "?" + name;
}

struct LineCase {
  const char* line;
  const char* field;
  std::string want;
};

TEST(ConfigFile, EachLineAsRead) {
  const std::string long_editor = "EDITOR=" + std::string(70, 'N');
  const LineCase cases[] = {
      {"WPM=35", "wpm", "35"},
      {"WPM=0", "wpm", "20"},        // would divide by zero
      {"WPM=500", "wpm", "20"},
      {"WPM=fast", "wpm", "20"},
      {" WPM=35", "wpm", "20"},      // a key counts only at the start of its line
      {"LOGPROG=C:\\WPM\\LOG.EXE", "wpm", "20"},
      {"LOGPROG=C:\\WPM\\LOG.EXE", "logprog", "C:\\WPM\\LOG.EXE"},
      {"EDITOR=C:\\PORT=3\\ED.EXE", "port", "0"},
      {"FARNSWORTH=15", "fwpm", "15"},
      {"FARNSWORTH=-1", "fwpm", "0"},
      {"WEIGHT=3.3", "weight", "33"},  // rounded, so saving and reading keeps it
      {"WEIGHT=2.1", "weight", "21"},
      {"WEIGHT=4.1", "weight", "30"},
      {"WEIGHT=heavy", "weight", "30"},
      {"XMTCOMP=-10", "comp", "-10/-5"},  // milliseconds to ticks at SLOW, text kept
      {"XMTCOMP=-50", "comp", "  0/0"},
      {"XMTCOMP=123456", "comp", "  0/0"},
      {"MCW=1", "mcw", "1"},
      {"MCW=2", "mcw", "0"},
      {"PORT=3", "port", "3"},
      {"PORT=4", "port", "0"},
      {"PORT=-1", "port", "0"},
      {"KEYOUT=1", "kpolar", "1"},
      {"KEYOUT=5", "kpolar", "0"},
      {"RCVINP=1", "rpolar", "1"},
      {"PTTOUT=1", "ppolar", "1"},
      {"PTTDELON=1.00", "ptton", "582"},
      {"PTTDELOFF=0.50", "pttoff", "291"},
      {"PTTDELON=soon", "ptton", "1165"},
      {"DUPLEX=FULL", "duplex", "1"},
      {"DUPLEX=HALF", "duplex", "0"},
      {"TONES=0", "tones", "0"},
      {"TONES=2", "tones", "1"},
      {"FREQ=100", "freq", "800"},
      {"FREQ=1200", "freq", "1200"},
      {"RCVUPPERCASE=y", "upper", "1"},
      {"RCVUPPERCASE=N", "upper", "0"},
      {"XMTRCVLOCKED=Y", "locked", "1"},
      {"CPU=FAST", "divisor", "512"},
      {"CPU=TURBO", "divisor", "2048"},
      {"BUFFERFILE=*.CW", "bufferfile", "*.CW"},
      {"BUFFERFILE=", "bufferfile", "*.BFR"},  // an empty name keeps the default
      {long_editor.c_str(), "editor", std::string(63, 'N')},
      {"STATUS_FG=YELLOW", "status_fg", "14"},
      {";WPM=35", "wpm", "20"},
  };
  for (const LineCase& c : cases) {
    pc::sim::Session s;
    write_file(s.drive() / "DITDAH.CFG", std::string(c.line) + "\n");
    std::string got;
    run_terminal(s, [&] {
      GetCWDefinition();
      got = field(c.field);
    });
    EXPECT_EQ(got, c.want) << c.line;
  }
}

// A key later in the file wins; blank lines are passed over; the values are converted at the
// rate in force where their line stands.
TEST(ConfigFile, FileOrderAndBlankLines) {
  pc::sim::Session s;
  write_file(s.drive() / "DITDAH.CFG", "WPM=25\n\n\nPTTDELON=1.00\nCPU=FAST\nPTTDELOFF=1.00\nWPM=30\n");
  run_terminal(s, [&] {
    GetCWDefinition();
    EXPECT_EQ(wpm, 30);
    EXPECT_EQ(ptt_on_delay, 582);    // at SLOW
    EXPECT_EQ(ptt_off_delay, 2330);  // at FAST
    EXPECT_EQ(divisor.load(), 512);
    EXPECT_EQ(dot_tpi.load(), (wpmconv + 15) / 30);  // weight 3.0: the dot is one unit
  });
}

TEST(ConfigFile, WithoutTheFileTheCompiledValuesHold) {
  pc::sim::Session s;
  write_file(s.drive() / "CQ.BFR", "CQ CQ\n");
  run_terminal(s, [&] {
    GetCWDefinition();
    EXPECT_EQ(term::colorsflag, 0);
    EXPECT_EQ(term::xmtbuffer[0][0], '\0');
    EXPECT_EQ(dot_tpi.load(), 35);
    EXPECT_EQ(ptt_2.load(), 1165 + 6991);
  });
  for (const auto& e : s.port_log()) EXPECT_NE(e.what, "OUT 42") << "the tone was programmed";
}

TEST(ConfigFile, BufferFileIsLoadedOnlyWhenOneFileIsNamed) {
  struct Case {
    const char* line;
    const char* first_buffer;
  } cases[] = {{"BUFFERFILE=CQ.BFR", "CQ CQ DE TEST"}, {"BUFFERFILE=*.BFR", ""}, {"BUFFERFILE=NONE.BFR", ""}};
  for (const Case& c : cases) {
    pc::sim::Session s;
    write_file(s.drive() / "CQ.BFR", "CQ CQ DE TEST\n\nTEST DE K\n");
    write_file(s.drive() / "DITDAH.CFG", std::string(c.line) + "\n");
    run_terminal(s, [&] {
      GetCWDefinition();
      EXPECT_STREQ(term::xmtbuffer[0], c.first_buffer) << c.line;
      if (*c.first_buffer) {
        EXPECT_STREQ(term::xmtbuffer[2], "TEST DE K");
      }
    });
  }
}

// The clock starts from the PC's 14:03:09 moved by the zone, folded into one day.
TEST(ConfigFile, TimeZoneMovesTheClock) {
  const std::pair<const char*, const char*> cases[] = {
      {"-5", "09:03:09"}, {"+30", "20:03:09"}, {"-15", "23:03:09"}, {"x", "14:03:09"}};
  for (auto [zone, want] : cases) {
    pc::sim::Session s;
    s.set_env("TIMEZONE", zone);
    std::string shown;
    run_terminal(s, [&] {
      GetCWDefinition();
      inittime();
      for (int k = 0; k < 8; ++k) shown += term::timestr[k].load();
    });
    EXPECT_EQ(shown, want) << "TIMEZONE=" << zone;
  }
}

// What is written reads back to the same settings and is written again byte for byte.
TEST(ConfigFile, SaveAndReadBackKeepEverySetting) {
  const std::string rich =
      "CPU=MEDIUM\nWPM=28\nFARNSWORTH=12\nWEIGHT=3.3\nXMTCOMP=-10\nMCW=1\nPORT=2\nKEYOUT=1\n"
      "RCVINP=1\nPTTOUT=0\nPTTDELON=0.50\nPTTDELOFF=3.00\nDUPLEX=FULL\nTONES=0\nFREQ=650\n"
      "RCVUPPERCASE=Y\nXMTRCVLOCKED=Y\nBUFFERFILE=*.CW\nLOGPROG=LOG.EXE\nLOGBOOK=MYLOG\n"
      "COUNTRIES=CTY.EXE\nCOUNTRYLIST=CTY.LST\nNTSPROG=NTS.EXE\nEDITOR=ED.EXE\nRCV_FG=YELLOW\n";
  pc::sim::Session s;
  write_file(s.drive() / "DITDAH.CFG", rich);
  auto save = [] {
    GetCWDefinition();
    install_int8();  // the save waits a second on the status clock
    WriteCWConfig();
    remove_int8();
  };
  run_terminal(s, save);
  std::string first = read_file(s.drive() / "DITDAH.CFG");
  std::erase(first, '\r');  // a DOS text file
  // The written file starts with the lines read, in the same order and form.
  EXPECT_EQ(first.substr(0, rich.size() - std::strlen("RCV_FG=YELLOW\n")),
            rich.substr(0, rich.size() - std::strlen("RCV_FG=YELLOW\n")));
  EXPECT_NE(first.find("RCV_FG=YELLOW\n"), std::string::npos);
  run_terminal(s, save);
  std::string second = read_file(s.drive() / "DITDAH.CFG");
  std::erase(second, '\r');
  EXPECT_EQ(second, first);
  EXPECT_FALSE(std::filesystem::exists(s.drive() / "DITDAH.$$$"));
}

TEST(ConfigFile, EveryWeightSurvivesSaveAndRead) {
  pc::sim::Session s;
  run_terminal(s, [&] {
    for (int w = 20; w <= 40; ++w) {
      weight = w;
      std::FILE* f = pc::dos::fopen("W.CFG", "w");
      write_config(f);
      std::fclose(f);
      weight = 30;
      f = pc::dos::fopen("W.CFG", "r");
      std::string line;
      while (pc::dos::scan_line(f, line, 80)) parse(line.c_str());
      std::fclose(f);
      EXPECT_EQ(weight, w);
    }
  });
}

// A save that cannot be written says so and leaves the saved file as it was.
TEST(ConfigFile, FailedSaveKeepsTheOldFile) {
  pc::sim::Session s;
  write_file(s.drive() / "DITDAH.CFG", "WPM=25\n");
  std::filesystem::create_directory(s.drive() / "DITDAH.$$$");
  std::string message;
  s.on_idle([&](pc::sim::Session& ss) {
    message = ss.row(12);
    ss.keys("<Esc>");
    return true;
  });
  run_terminal(s, [&] {
    GetCWDefinition();
    install_int8();
    wpm = 40;
    WriteCWConfig();
    remove_int8();
  }, true);
  EXPECT_NE(message.find("Cannot write DITDAH.CFG"), std::string::npos) << message;
  EXPECT_EQ(read_file(s.drive() / "DITDAH.CFG"), "WPM=25\n");
}

}  // namespace
}  // namespace ditdah
