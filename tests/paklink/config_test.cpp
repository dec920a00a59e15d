// PAKLINK.CFG: a file written by SaveConfig reads back the same, colours included, and the
// reader's handling of single lines.
#include <gtest/gtest.h>

#include <string>

#include "terminal/colors.h"
#include "tests/paklink/rig.h"

namespace {

using pc::sim::Session;
using pktest::read_file;
using pktest::run_body;
using pktest::write_file;

// Every setting away from its default, in the order and form SaveConfig writes them, then the
// nineteen colour lines.
const char* const kFull =
    "PORT=2\r\nPARITY=2\r\nSTOPBITS=2\r\nWORDLEN=7\r\nBAUDRATE=38400\r\n"
    "LOGPROG=C:\\HAM\\LOG.EXE\r\nLOGBOOK=MYLOG\r\nCOUNTRIES=CTY.EXE\r\nCOUNTRYLIST=CTY.LST\r\n"
    "NTSPROG=NTS.EXE\r\nEDITOR=C:\\PORT\\ED.EXE\r\nTIMEZONE=-5\r\nDAY:yymmddhhmmss\r\n"
    "HF/VHF BAUD:110\r\nHF RTTY BEG:^BAUDOT\r\nHF RTTY XMT:^X}\r\nHF RTTY RCV:^R}\r\n"
    "HF RTTY END:^END}\r\nVF RTTY BEG:^VBAUD\r\nVF RTTY XMT:^VX}\r\nVF RTTY RCV:^VR}\r\n"
    "VF RTTY END:^VE}\r\nHF PACKET BEG:^HPACK}\r\nHF PACKET END:^HPE}\r\n"
    "VF PACKET BEG:^VPACK}\r\nVF PACKET END:^VPE}\r\nCW WPM:18\r\nCW BEG:^KEY\r\n"
    "CW XMT:^CX}\r\nCW RCV:^CR}\r\nCW END:^CE}\r\nHF ASCII BEG:^ASCII}\r\nHF ASCII END:^AE}\r\n"
    "HF ASCII XMT:^AX}\r\nHF ASCII RCV:^AR}\r\nHF FAX BEG:^FAX PORT}\r\nHF FAX END:^FE}\r\n"
    "STATUS_FG=YELLOW\r\nSTATUS_BG=BLUE\r\nRCV_FG=LIGHTGREEN\r\nRCV_BG=BLACK\r\n"
    "XMT_FG=WHITE\r\nXMT_BG=MAGENTA\r\nVIEW_FG=BLACK\r\nVIEW_BG=CYAN\r\nMENU_FG=RED\r\n"
    "MENU_BG=LIGHTGREY\r\nPOP_FG=BLUE\r\nPOP_BG=GREEN\r\nPOP_HI=LIGHTRED\r\nERROR_FG=WHITE\r\n"
    "ERROR_BG=RED\r\nNOTICE_FG=BLACK\r\nNOTICE_BG=BROWN\r\nMESSAGE_FG=LIGHTCYAN\r\n"
    "MESSAGE_BG=BLUE\r\n";

TEST(PaklinkConfig, SavedFileReadsBackTheSameColoursIncluded) {
  Session s;
  write_file(s.drive() / "PAKLINK.CFG", kFull);
  int port = 0, wordlen = 0, zone = 0, status_fg = 0;
  int32_t baud = 0;
  std::string editor, fax;
  run_body(s, [&] {
    paklink::LoadTNCconfig();
    port = paklink::SERIALPORT;
    wordlen = paklink::WORDLEN;
    zone = paklink::tzone;
    baud = paklink::BAUD;
    status_fg = term::STATUS_FG;
    editor = term::editor;
    fax = paklink::FX_BEG;
    paklink::SaveTNCconfig();
  });
  // The values containing other keys' names (PORT in EDITOR and FAX) count only as their own.
  EXPECT_EQ(port, 2);
  EXPECT_EQ(wordlen, 7);
  EXPECT_EQ(zone, -5);
  EXPECT_EQ(baud, 38400);
  EXPECT_EQ(status_fg, 14);
  EXPECT_EQ(editor, "C:\\PORT\\ED.EXE");
  EXPECT_EQ(fax, "^FAX PORT}");
  EXPECT_EQ(read_file(s.drive() / "PAKLINK.CFG"), kFull);

  // And the defaults, saved and read back, stay the defaults.
  std::string first, second;
  run_body(s, [&] {
    paklink::SaveTNCconfig();
    first = read_file(s.drive() / "PAKLINK.CFG");
    paklink::config_reset();
    term::colors_reset();
    paklink::LoadTNCconfig();
    paklink::SaveTNCconfig();
    second = read_file(s.drive() / "PAKLINK.CFG");
  });
  EXPECT_EQ(second, first);
  EXPECT_NE(first.find("PORT=1\r\nPARITY=0\r\nSTOPBITS=1\r\nWORDLEN=8\r\nBAUDRATE=9600\r\n"
                       "LOGPROG=QSOREC.EXE\r\nLOGBOOK=QSOREC\r\n"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("\r\nHF/VHF BAUD:45\r\n"), std::string::npos);
  EXPECT_NE(first.find("\r\nCW WPM:24\r\n"), std::string::npos);
}

TEST(PaklinkConfig, LinesOneByOne) {
  struct Case {
    const char* file;
    const char* what;  // which setting to read back
    std::string want;
  } cases[] = {
      {"BAUDRATE=4800\n", "BAUD", "4800"},
      {"BAUDRATE=0\n", "BAUD", "9600"},        // no divisor for 0
      {"BAUDRATE=1234\n", "BAUD", "9600"},     // no line runs at it
      {"BAUDRATE=115200\n", "BAUD", "115200"},  // above what 16 bits hold
      {"BAUDRATE=fast\n", "BAUD", "9600"},     // nothing to scan: kept
      {"PORT=2\n", "PORT", "2"},
      {"PORT=3\n", "PORT", "1"},
      {"PORT=0\n", "PORT", "1"},
      {";PORT=2\n", "PORT", "1"},
      {"EDITOR=C:\\PORT\\ED.EXE\nPORT=2\n", "PORT", "2"},
      {" PORT=2\n", "PORT", "1"},  // a key starts its line
      {"HF RTTY BEG:ABCDEFGHIJKL\n", "HB_BEG", "ABCDEFGHIJ"},
      {"HF RTTY END:  AB  CDEFG\n", "HB_END", "  AB  C"},
      {"HF RTTY END:X\nHF RTTY END:\n", "HB_END", ""},
      {"CW WPM:123\n", "CWspdstr", "12"},
      {"\n\n\r\nTIMEZONE=3\r\n\n", "tzone", "3"},  // empty lines, CR LF
      {"TIMEZONE=99999\n", "tzone", "0"},
      {"STATUS_FG=RED\n", "STATUS_FG", "4"},
      {"PARITY=1 ; odd\n", "PARITY", "1"},
      // Line settings the UART's fields cannot hold keep the default.
      {"PARITY=4\n", "PARITY", "0"},
      {"STOPBITS=0\n", "STOPBITS", "1"},
      {"STOPBITS=2\n", "STOPBITS", "2"},
      {"WORDLEN=-3\n", "WORDLEN", "8"},
      {"WORDLEN=9\n", "WORDLEN", "8"},
      {"WORDLEN=5\n", "WORDLEN", "5"},
      // 80 characters of the line are read; the 81st is dropped and the rest is the next line.
      {"DAY:" "0123456789012345678901234567890123456789012345678901234567890123456789012345" "X"
       "PORT=2\n",
       "PORT", "2"},
      {"DAY:" "0123456789012345678901234567890123456789012345678901234567890123456789012345" "X"
       "PORT=2\n",
       "DAY_str", "0123456789012345678901234567890123456789012345678901234567890123456789012345"},
      {"LOGPROG=" "0123456789012345678901234567890123456789012345678901234567890123456789\n", "logprog",
       "012345678901234567890123456789012345678901234567890123456789012"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Session s;
    write_file(s.drive() / "PAKLINK.CFG", c.file);
    std::string got;
    run_body(s, [&] {
      paklink::LoadTNCconfig();
      const std::string w = c.what;
      if (w == "BAUD") got = std::to_string(paklink::BAUD);
      if (w == "PORT") got = std::to_string(paklink::SERIALPORT);
      if (w == "PARITY") got = std::to_string(paklink::PARITY);
      if (w == "STOPBITS") got = std::to_string(paklink::STOPBITS);
      if (w == "WORDLEN") got = std::to_string(paklink::WORDLEN);
      if (w == "tzone") got = std::to_string(paklink::tzone);
      if (w == "HB_BEG") got = paklink::HB_BEG;
      if (w == "HB_END") got = paklink::HB_END;
      if (w == "CWspdstr") got = paklink::CWspdstr;
      if (w == "DAY_str") got = paklink::DAY_str;
      if (w == "logprog") got = term::logprog;
      if (w == "STATUS_FG") got = std::to_string(term::STATUS_FG);
    });
    EXPECT_EQ(got, c.want);
  }
}

TEST(PaklinkConfig, MissingFileKeepsTheDefaultsAndUnwritableFileIsLeftAlone) {
  Session s;
  std::filesystem::create_directory(s.drive() / "PAKLINK.CFG");  // cannot be opened as a file
  int port = 0;
  std::string baudstr;
  run_body(s, [&] {
    paklink::SERIALPORT = 2;
    paklink::LoadTNCconfig();
    EXPECT_EQ(paklink::SaveTNCconfig(), 0);
    port = paklink::SERIALPORT;
    baudstr = paklink::BAUDstr;
  });
  EXPECT_EQ(port, 2);
  EXPECT_EQ(baudstr, "45");
  EXPECT_TRUE(std::filesystem::is_directory(s.drive() / "PAKLINK.CFG"));
}

}  // namespace
