// The TNC's modes and command strings: every mode change, the keying strings, the date
// command and the two Setup dialogs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/paklink/rig.h"

namespace {

using pc::sim::Session;
using pktest::run_body;

// Each mode's strings distinct, so every byte the TNC gets tells where it came from.
const char* const kStrings =
    "HF RTTY BEG:^HB\nHF RTTY END:^E1}\nHF RTTY XMT:^T1}\nHF RTTY RCV:^R1}\n"
    "VF RTTY BEG:^VB\nVF RTTY END:^E2}\nVF RTTY XMT:^T2}\nVF RTTY RCV:^R2}\n"
    "HF PACKET BEG:^HP}\nHF PACKET END:^E3}\nVF PACKET BEG:^VP}\nVF PACKET END:^E4}\n"
    "CW BEG:KEY\nCW END:^E5}\nCW XMT:^T5}\nCW RCV:^R5}\n"
    "HF ASCII BEG:^AS}\nHF ASCII END:^E7}\nHF ASCII XMT:^T7}\nHF ASCII RCV:^R7}\n"
    "HF FAX BEG:^FX}\nHF FAX END:^E8}\n";

// Walks 72 mode changes in one session: ChangeMode gets the old mode from presentmode and the
// requested one from modeflag, and the bytes reaching the simulated COM1 are compared with the two
// tables.
TEST(PaklinkModes, EveryModeChangeSendsTheOldEndThenTheNewBegin) {
  // What the TNC receives, by mode: the begin and the end string ('^' is Ctrl-C, '}' CR).
  const std::string begin[9] = {"",         "\x03HB 45\r", "\x03VB 45\r", "\x03HP\r", "\x03VP\r",
                                "KEY 24\r", "",            "\x03" "AS\r", "\x03" "FX\r"};
  // Indexed by mode number; 0 and 6 have no string, so leaving them sends nothing. The literals
  // are split after \x03 because a hex escape takes as many hex digits as follow, and the E of
  // "E1" would be one.
  const std::string end[9] = {"",        "\x03" "E1\r", "\x03" "E2\r", "\x03" "E3\r", "\x03" "E4\r",
                              "\x03" "E5\r", "",         "\x03" "E7\r", "\x03" "E8\r"};
  Session s;
  pktest::write_file(s.drive() / "PAKLINK.CFG", kStrings);
  run_body(
      s,
      [&] {
        // Has to run inside the body, since run_body puts the settings back to their defaults
        // before calling it.
        paklink::LoadTNCconfig();
        // Starts at 0 to cover the first change, when no mode is set yet; from == to is included
        // and still sends both strings.
        for (int from = 0; from <= 8; ++from)
          for (int to = 1; to <= 8; ++to) {
            SCOPED_TRACE(testing::Message() << from << " to " << to);
            paklink::presentmode = from;
            term::modeflag = to;
            // The session's received text keeps growing, so each change is judged only on what was
            // added after this point.
            const size_t before = s.serial_received(1).size();
            paklink::ChangeMode();
            // From 1 to 3, for example, this is Ctrl-C, "E1", CR, then Ctrl-C, "HP", CR.
            EXPECT_EQ(s.serial_received(1).substr(before), end[from] + begin[to]);
            EXPECT_EQ(paklink::presentmode, to);
            EXPECT_EQ(term::modeflag, 0);
          }
      },
      true);
}

TEST(PaklinkModes, CommandStringEchoesAllButTheCommandCharacter) {
  Session s;
  std::string row;
  int result = -1;
  run_body(
      s,
      [&] {
        result = paklink::XmtCommand("^X}");
        row = pktest::xmt_area(s);
        // An empty command returns 0, and the checks after the run show that it adds nothing to
        // the line or the screen.
        EXPECT_EQ(paklink::XmtCommand(""), 0);
      },
      true);
  EXPECT_EQ(s.serial_received(1), "\x03X\r");
  // The CR shows as ▼, while the Ctrl-C leaves no mark.
  EXPECT_EQ(row, "X▼");
  EXPECT_EQ(result, 1);
}

TEST(PaklinkModes, KeyingStringsOnlyInModesThatHaveThem) {
  const std::string xmt[9] = {"", "\x03T1\r", "\x03T2\r", "", "", "\x03T5\r", "", "\x03T7\r", ""};
  const std::string rcv[9] = {"", "\x03R1\r", "\x03R2\r", "", "", "\x03R5\r", "", "\x03R7\r", ""};
  Session s;
  pktest::write_file(s.drive() / "PAKLINK.CFG", kStrings);
  run_body(
      s,
      [&] {
        paklink::LoadTNCconfig();
        for (int mode = 0; mode <= 8; ++mode) {
          SCOPED_TRACE(mode);
          // Set directly rather than through ChangeMode, so no begin or end string mixes with the
          // keying strings.
          paklink::presentmode = mode;
          size_t before = s.serial_received(1).size();
          paklink::StartXMT();
          EXPECT_EQ(s.serial_received(1).substr(before), xmt[mode]);
          before = s.serial_received(1).size();
          paklink::StartRCV();
          EXPECT_EQ(s.serial_received(1).substr(before), rcv[mode]);
        }
      },
      true);
}

// Seconds are sent when the DAY setting contains them; "DAY:ss" alone still gives the full twelve
// digits. The years 2000 and 2009 check that two-digit fields keep their leading zeros.
TEST(PaklinkModes, DateCommandWithAndWithoutSeconds) {
  struct Case {
    pc::sim::DateTime at;
    const char* day;
    const char* sent;
  } cases[] = {
      {{1994, 8, 25, 14, 3, 9}, "", "\x03" "DA 9408251403\r"},
      {{1994, 8, 25, 14, 3, 9}, "DAY:yymmddhhmmss\n", "\x03" "DA 940825140309\r"},
      {{2000, 1, 2, 3, 4, 5}, "DAY:ss\n", "\x03" "DA 000102030405\r"},
      {{2009, 12, 31, 23, 59, 0}, "DAY:yymmddhhmm\n", "\x03" "DA 0912312359\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent + 1);
    pc::sim::Config cfg;
    // The simulated clock takes its start from the configuration, so this must be set before the
    // session is built.
    cfg.start = c.at;
    Session s(cfg);
    pktest::write_file(s.drive() / "PAKLINK.CFG", c.day);
    std::string row;
    run_body(
        s,
        [&] {
          paklink::LoadTNCconfig();
          paklink::SetDateTime();
          row = pktest::xmt_area(s);
        },
        true);
    EXPECT_EQ(s.serial_received(1), c.sent);
    // The transmit area shows the command without the Ctrl-C.
    EXPECT_EQ(row, std::string(c.sent + 1, std::strlen(c.sent) - 2) + "▼");
  }
}

// An entry with a non-digit is dropped whole: "12a" leaves 45, not 12. Enter alone also keeps the
// old value, and the CW field holds two characters, so "123" becomes "12".
TEST(PaklinkModes, SetupDialogsTakeOnlyDigits) {
  struct Case {
    bool cw;
    const char* keys;
    const char* result;
  } cases[] = {
      {false, "12a<Enter>", "45"}, {false, "<Enter>", "45"},  {false, "1200<Enter>", "1200"},
      {false, "75<Enter>", "75"},  {true, "123<Enter>", "12"}, {true, "x<Enter>", "24"},
      {true, "5<Enter>", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Session s;
    s.keys(c.keys);
    std::string shown, after;
    int cursor = 0;
    // The dialog's first look, before any key: the text and where typing starts.
    Session peek;
    // Runs once the dialog waits for input: it records the screen, queues the Enter that closes
    // the dialog, then removes itself so later idles do nothing.
    peek.on_idle([&](Session& ss) {
      shown = ss.text(11, c.cw ? 33 : 35, 16);
      cursor = ss.cursor_col();
      ss.keys("<Enter>");
      ss.on_idle(nullptr);
      return true;
    });
    run_body(peek, [&] { c.cw ? paklink::SetCWSpeed() : paklink::SetBaudRate(); });
    EXPECT_EQ(shown, c.cw ? "CW speed? 24    " : "Baud rate?   45 ");
    // The CW prompt starts at column 33 and is 10 characters long with its blank, giving 43; the
    // baud prompt gives 35 + 11 = 46.
    EXPECT_EQ(cursor, c.cw ? 43 : 46);  // one past the prompt's blank

    run_body(s, [&] {
      c.cw ? paklink::SetCWSpeed() : paklink::SetBaudRate();
      after = c.cw ? paklink::CWspdstr : paklink::BAUDstr;
    });
    EXPECT_EQ(after, c.result);
    EXPECT_EQ(s.serial_received(1), "");  // the new text waits for the next mode change
  }
}

}  // namespace
