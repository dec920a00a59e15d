// The Morse dialogs and pick lists: what each accepts and refuses, and the status fields.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "ditdah/cw_io.h"
#include "ditdah/cwasm.h"
#include "ditdah/cwemul.h"
#include "tests/ditdah/terminal_rig.h"
#include "tests/terminal/termrig.h"

namespace ditdah {
namespace {

using rig::run_terminal;

// Reads an engine variable back as text, so that one table can check dialogs of different kinds.
// "comp" joins the string kept for display with the count the keyer uses, because a dialog has to
// change both together. An unknown name comes back as "?" plus the name, which matches no expected
// value and shows up in the failure text.
std::string value_of(const std::string& name) {
  if (name == "wpm") return std::to_string(wpm);
  if (name == "fwpm") return std::to_string(fwpm);
  if (name == "weight") return std::to_string(weight);
  if (name == "comp") return std::string(CWCompStr) + "/" + std::to_string(xmtcomp);
  if (name == "ptton") return std::to_string(ptt_on_delay);
  if (name == "pttoff") return std::to_string(ptt_off_delay);
  if (name == "freq") return std::to_string(tonefreq.load());
  if (name == "mcw") return std::to_string(MCW.load());
  if (name == "tones") return std::to_string(tones.load());
  if (name == "duplex") return std::to_string(cwduplex.load());
  if (name == "locked") return std::to_string(int(XRLOCKED));
  if (name == "upper") return std::to_string(UPPER);
  return "?" + name;
}

// One dialog run: `keys` is typed into `dialog`, then the variable that value_of() knows as
// `field` must read `want`.
struct DialogCase {
  const char* name;
  int (*dialog)();
  const char* keys;
  const char* field;
  std::string want;
};

TEST(Dialogs, AcceptAndRefuse) {
  // A refused or cancelled entry expects the starting value: 20 WPM, weight 30, tone 800. Weights
  // are held in tenths, so 2.5 gives 25. Times become ticks of the slow timer, 1193182 / 2048 =
  // 582.6 a second, with the fraction dropped: 1.5 s is 873.9 and gives 873, and -49 ms is -28.5
  // and gives -28. The pairs 499/500, 39/40 and 399/400 sit on either side of a limit.
  const DialogCase cases[] = {
      {"speed 499", SetCWSpeed, "499<Enter>", "wpm", "499"},
      {"speed 500", SetCWSpeed, "500<Enter>", "wpm", "20"},
      {"speed 0", SetCWSpeed, "0<Enter>", "wpm", "20"},
      {"speed empty", SetCWSpeed, "<Enter>", "wpm", "20"},
      {"speed text", SetCWSpeed, "ab<Enter>", "wpm", "20"},
      {"speed Esc", SetCWSpeed, "35<Esc>", "wpm", "20"},
      {"farnsworth 39", SetFCWSpeed, "39<Enter>", "fwpm", "39"},
      {"farnsworth 40", SetFCWSpeed, "40<Enter>", "fwpm", "0"},
      {"weight 2.5", SetCWWeight, "2.5<Enter>", "weight", "25"},
      {"weight 4.1", SetCWWeight, "4.1<Enter>", "weight", "30"},
      {"weight 2.0", SetCWWeight, "2.0<Enter>", "weight", "20"},
      {"weight 4.0", SetCWWeight, "4.0<Enter>", "weight", "40"},
      {"weight 3.3", SetCWWeight, "3.3<Enter>", "weight", "33"},
      {"weight 1.9", SetCWWeight, "1.9<Enter>", "weight", "30"},
      {"comp -49", SetCWComp, "-49<Enter>", "comp", "-49/-28"},
      {"comp 7", SetCWComp, "7<Enter>", "comp", "  7/4"},
      {"comp 50", SetCWComp, "50<Enter><Esc>", "comp", "  0/0"},  // the notice takes the Esc
      {"ptt on 1.5", SetPTTonTime, "1.5<Enter>", "ptton", "873"},
      {"ptt on -1", SetPTTonTime, "-1<Enter>", "ptton", "0"},
      {"ptt off 0.25", SetPTToffTime, "0.25<Enter>", "pttoff", "145"},
      {"tone 399", ToneFrequency, "399<Enter>", "freq", "800"},
      {"tone 2000", ToneFrequency, "2000<Enter>", "freq", "2000"},
      {"tone 400", ToneFrequency, "400<Enter>", "freq", "400"},
      {"mcw on", MCWtoggle, "<Enter>", "mcw", "1"},
      {"tones off", ToggleTones, "<Down><Enter>", "tones", "0"},
      {"tones cancelled", ToggleTones, "<Down><Esc>", "tones", "1"},
      {"duplex full", DuplxToggle, "<Down><Enter>", "duplex", "1"},
      {"track locked", XmtRcvToggle, "<Down><Enter>", "locked", "1"},
      {"upper case", RcvLwrToggle, "<Down><Enter>", "upper", "1"},
  };
  for (const DialogCase& c : cases) {
    // A new session for each case keeps unread keys and screen contents out of the next one.
    pc::sim::Session s;
    s.keys(c.keys);
    std::string got;
    run_terminal(s, [&] {
      // The result is 1 whether the entry is accepted, refused or cancelled, so only the variable
      // tells these apart.
      EXPECT_EQ(c.dialog(), 1) << c.name;
      got = value_of(c.field);
    }, true);
    EXPECT_EQ(s.failure(), "") << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// The window, prompt, the value shown reversed, and the notice of a refused compensation.
TEST(Dialogs, ShowPromptValueAndNotice) {
  pc::sim::Session s;
  std::vector<std::string> seen;
  // Each stage records the screen before it types, because its keys move the program on to the
  // next screen: Enter leaves the speed dialog, 50 brings up the notice, and Esc dismisses it.
  termtest::stages(s, {[&](pc::sim::Session& ss) {
                         seen.push_back(termtest::trimmed(ss, 11, 33, 16));
                         const int prompt = ss.attr(11, 33);
                         // Swaps the foreground and background halves of the attribute and clears
                         // bit 7, which is not part of the background colour. For example 0x1F
                         // becomes 0xF1, then 0x71.
                         const int reversed = ((prompt & 0x0F) << 4 | prompt >> 4) & 0x7F;
                         // On a mismatch the actual attributes are stored instead, so the failure
                         // prints them.
                         seen.push_back(ss.attr(11, 44) == reversed ? "reversed" : termtest::attrs_at(ss, 11, 44));
                         ss.keys("<Enter>");
                         return true;
                       },
                       [&](pc::sim::Session& ss) {
                         seen.push_back(termtest::trimmed(ss, 11, 32, 17));
                         ss.keys("50<Enter>");
                         return true;
                       },
                       [&](pc::sim::Session& ss) {
                         seen.push_back(termtest::trimmed(ss, 12));
                         ss.keys("<Esc>");
                         return true;
                       }});
  run_terminal(s, [&] {
    SetCWSpeed();
    SetCWComp();
  }, true);
  // Two entries come from the first stage and one from each of the others. The assertion has to
  // stop the test here, since the lines below index up to seen[3].
  ASSERT_EQ(seen.size(), 4u) << s.failure();
  EXPECT_EQ(wpm, 20);
  EXPECT_STREQ(CWCompStr, "  0");
  EXPECT_EQ(seen[0], "CW speed?  20");
  EXPECT_EQ(seen[1], "reversed");
  EXPECT_EQ(seen[2], "XMTcomp (ms)   0");
  EXPECT_NE(seen[3].find("Compensation limited to +/- 50 ms"), std::string::npos) << seen[3];
}

// COM2 chosen and the three polarity lists cancelled: the polarities stay, LPT1 is left idle
// with its PTT released, and the idle state moves to COM2.
TEST(Dialogs, PortChangeIdlesTheOldPort) {
  pc::sim::Session s;
  // Three steps down from LPT1, entry 0, reach COM2, entry 3.
  s.keys("<Down><Down><Down><Enter><Esc><Esc><Esc>");
  size_t mark = 0;
  run_terminal(s, [&] {
    kpolar = 1;
    initport();
    MCW = 1;
    PTTon();
    ASSERT_EQ(xstate.load(), 0x02);
    // Port writes made so far belong to the setup; the scan below starts after them.
    mark = s.port_log().size();
    SetCWPort();
    EXPECT_EQ(tport.load(), 3);
    EXPECT_EQ(kpolar.load(), 1);
    EXPECT_EQ(ppolar.load(), 0);
  }, true);
  // -1 means no write was seen, so a port that was never written fails the comparisons at the end.
  int last_lpt = -1, last_com = -1;
  bool com_before_lpt_idle = false;
  for (size_t k = mark; k < s.port_log().size(); ++k) {
    const auto& e = s.port_log()[k];
    if (e.what == "OUT 37A") {
      last_lpt = e.value;
      // An LPT1 write after a COM2 write means the old port was still being handled once the new
      // one was in use.
      if (last_com >= 0) com_before_lpt_idle = true;
    }
    if (e.what == "OUT 2FC") last_com = e.value;
  }
  EXPECT_FALSE(com_before_lpt_idle);
  // LPT1: key INIT bit 2 clear (polarity 1), PTT AUTOFEED bit 1 clear (polarity 0): the PTT
  // raised before is released.
  EXPECT_EQ(last_lpt, 0x00);
  // COM2: RTS (key) low for polarity 1, DTR (PTT) high for polarity 0.
  EXPECT_EQ(last_com, 0x01);
}

TEST(Dialogs, PolarityListsSetEachLine) {
  pc::sim::Session s;
  // LPT2, then key 5 volts, receive kept (Esc), PTT 5 volts.
  s.keys("<Down><Enter><Down><Enter><Esc><Down><Enter>");
  // The receive polarity must stay 0 between two lists that change theirs to 1, which shows that a
  // cancelled list neither ends the sequence nor takes over a neighbour's choice.
  run_terminal(s, [&] {
    SetCWPort();
    EXPECT_EQ(tport.load(), 1);
    EXPECT_EQ(kpolar.load(), 1);
    EXPECT_EQ(rpolar.load(), 0);
    EXPECT_EQ(ppolar.load(), 1);
  }, true);
  EXPECT_EQ(s.failure(), "");
}

TEST(StatusLine, TwentyCharacterFields) {
  // The horizontal rule of the PC character set, a single byte, so the string's size equals its
  // width on the screen.
  const std::string R = "\xC4";
  struct Case {
    const char* name;
    std::function<void()> set;
    // "AR 20", a rule and "T 20" fill ten cells. The other ten hold rules, or a rule, "MCW", a
    // rule and "PAUSE". A receive speed of 5000 is shown as 999 to stay within its three digits.
    std::string want;
  } cases[] = {
      {"start", [] {}, "AR 20" + R + "T 20" + R + R + R + R + R + R + R + R + R + R},
      {"tracking off", [] { tracking = 0; }, R + "R 20" + R + "T 20" + R + R + R + R + R + R + R + R + R + R},
      {"mcw and pause", [] { MCW = 1; xmt_paus = 1; }, "AR 20" + R + "T 20" + R + "MCW" + R + "PAUSE"},
      {"wild speeds", [] { rcvwpm = 5000; wpm = 499; }, "AR999" + R + "T499" + R + R + R + R + R + R + R + R + R + R},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    std::string fields, row;
    run_terminal(s, [&] {
      c.set();
      fields = status_fields();
      DispStatus();
    }, true);
    EXPECT_EQ(fields, c.want) << c.name;
    EXPECT_EQ(fields.size(), 20u) << c.name;
  }
}

TEST(StatusLine, DrawnOnRow17WithTheMenuHint) {
  pc::sim::Session s;
  std::string left, hint;
  run_terminal(s, [&] {
    tracking = 0;
    wpm = 25;
    DispStatus();
  }, true);
  using termtest::rules;
  // The twenty cells of the fields start at column 1; the 21st cell is the rule that follows them,
  // hence 11 rules at the end instead of 10.
  EXPECT_EQ(s.text(17, 1, 21), rules(1) + "R 20" + rules(1) + "T 25" + rules(11));
  EXPECT_EQ(s.text(17, 55, 11), "<F10>menus" + rules(1));
}

TEST(Views, ShowParamsWaitsForEsc) {
  pc::sim::Session s;
  std::vector<std::string> rows;
  termtest::stages(s, {[&](pc::sim::Session& ss) {
    // Screen row r lands in rows[r - 6], so the divider in rows[6] is on row 12.
    for (int r = 6; r <= 14; ++r) rows.push_back(termtest::trimmed(ss, r, 24, 33));
    ss.keys("x<Enter><Esc>");
    return true;
  }});
  run_terminal(s, [&] {
    SetWeight(35);
    // The view prints this string, so setting it is enough without going through the compensation
    // dialog.
    std::strcpy(CWCompStr, "-10");
    tport = 2;
    ShowParams();
  }, true);
  ASSERT_EQ(rows.size(), 9u) << s.failure();
  EXPECT_EQ(rows[0], "WPM ....................... 20");
  EXPECT_EQ(rows[2], "Weight .................... 3.5");
  EXPECT_EQ(rows[3], "Compensation .............. -10");
  EXPECT_EQ(rows[4], "Tones ..................... ON");
  EXPECT_EQ(rows[5], "Tone Frequency ............ 800");
  EXPECT_EQ(rows[6], termtest::rules(33));
  EXPECT_EQ(rows[7], "Modulated CW .............. OFF");
  EXPECT_EQ(rows[8], "Transmit/Receive port ..... COM1");
  EXPECT_EQ(s.failure(), "");
}

// Tune keys the transmitter until a key; tracking off puts the threshold back.
TEST(Modes, TuneAndAutoTrack) {
  pc::sim::Session s;
  bool keyed_while_notice = false;
  termtest::stages(s, {[&](pc::sim::Session& ss) {
    // Key state and notice are sampled together while XmtTune() waits; the flag stays false if
    // this stage never runs.
    keyed_while_notice = xmt_on.load() == 1 &&
                         termtest::trimmed(ss, 12).find("Transmitter Keyed, Press Any Key Stop") !=
                             std::string::npos;
    ss.keys("k");
    return true;
  }});
  run_terminal(s, [&] {
    XmtTune();
    EXPECT_EQ(xmt_on.load(), 0);
    // A threshold moved away from its computed value, so that the reset made by switching tracking
    // off can be seen.
    e2c = 200;
    AutoTrack();
    EXPECT_EQ(tracking.load(), 0);
    EXPECT_EQ(e2c.load(), rcvconv / rcvwpm);
    AutoTrack();
    EXPECT_EQ(tracking.load(), 1);
  }, true);
  EXPECT_TRUE(keyed_while_notice);
}

}  // namespace
}  // namespace ditdah
