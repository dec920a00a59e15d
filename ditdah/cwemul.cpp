// The Morse settings as the operator changes them: one-line number dialogs on row 11, small
// pick lists on row 10, the tune and parameter views, and the status fields.
#include "ditdah/cwemul.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ditdah/cw_io.h"
#include "ditdah/cwasm.h"
#include "pc/machine.h"
#include "terminal/colors.h"
#include "terminal/screen.h"
#include "window/popup.h"
#include "window/window.h"

namespace ditdah {

namespace {

// Lets the operator view and change the live Morse settings. An action draws its dialog or list,
// waits for the answer and stores it, either directly or through a setter where timing or hardware
// has to follow. Typed values pass through ask and the entry readers, so Esc, an empty entry or
// text without a number leaves the setting alone; lists pass through pick, where a negative index
// means cancelled. SetCWPort depends on its sequence: switch the port, ask the three polarities,
// idle the lines again.
constexpr char kRuleChar = char(0xC4);
constexpr float kPitHz = 1193180.0f;
constexpr int kDialogRow = 11;
constexpr int kListRow = 10;

const char* const kPortNames[4] = {"LPT1", "LPT2", "COM1", "COM2"};

bool reported_absent[4];

// A text attribute has three bits for the background colour; the next one selects blinking or
// intensity, so it is masked off before the two colours are swapped.
int message_bg() { return win::MESSAGE_BG & 7; }

// Opens the dialog window, shows `prompt` and then `shown` in the reversed message colours,
// and reads up to `width` characters at `input_col`. Empty when nothing was entered or the
// entry was left with Esc.
std::string ask(int left, int right, const char* prompt, const char* shown, int input_col,
                int width) {
  win::open_win(left, kDialogRow, right, kDialogRow, win::MESSAGE_FG, message_bg(), 1, "", 2);
  win::winxy(1, 1);
  win::wputs(prompt);
  win::winattr(term::pair_attr(message_bg(), win::MESSAGE_FG));
  win::wputs(shown);
  win::winattr(term::pair_attr(win::MESSAGE_FG, message_bg()));
  win::cursoron();
  // Callers pass the column where the old value begins, so typing lands on it: "CW speed? " fills
  // columns 1 to 10 and input starts at 11.
  win::winxy(input_col, 1);
  char entry[16] = {};
  win::wgets(entry, std::min(width, int(sizeof entry) - 1));
  const bool escaped = win::wgets_returnkey == 27;
  win::close_win();
  win::cursoroff();
  if (escaped) return "";
  return entry;
}

bool entry_int(const std::string& e, int& n) { return !e.empty() && std::sscanf(e.c_str(), "%d", &n) == 1; }
bool entry_float(const std::string& e, float& f) {
  return !e.empty() && std::sscanf(e.c_str(), "%f", &f) == 1;
}

float ticks_to_seconds(int32_t ticks) { return float(ticks) * float(divisor.load()) / kPitHz; }

int pick(int row, int col, const char* const* items, int initial, int fg, int bg,
         const char* title = "") {
  return win::popup(row, col, 0, 0, items, initial, fg, bg, win::POP_HI, 0, 1, title);
}

int pick_message(const char* const* items, int initial, const char* title = "") {
  return pick(kListRow, 48, items, initial, win::MESSAGE_FG, message_bg(), title);
}

// A polarity list for the present port; the index, or the old value when cancelled.
int16_t ask_polarity(const char* title, int16_t present) {
  static const char* const kParallel[] = {" 0 volts", " 5 volts", nullptr};
  static const char* const kSerial[] = {"-12 volts", "+12 volts", nullptr};
  const bool serial = (tport.load() & 2) != 0;
  // List position equals polarity, 0 for the low level and 1 for the high one, so the index can be
  // stored as it is.
  const int i = pick_message(serial ? kSerial : kParallel, present, title);
  return i < 0 ? present : int16_t(i);
}

// One PTT delay dialog: the delay now in seconds, a new one taken when it reads as a number.
int ask_ptt_delay(int left, int right, const char* prompt, int32_t ticks, void (*set)(float)) {
  char shown[16];
  std::snprintf(shown, sizeof shown, "%4.2f", double(ticks_to_seconds(ticks)));
  float f;
  if (entry_float(ask(left, right, prompt, shown, 21, 4), f)) set(f);
  return 1;
}

}  // namespace

void cwemul_reset() { std::fill(std::begin(reported_absent), std::end(reported_absent), false); }

const char* port_name(int port) { return kPortNames[port & 3]; }

bool report_absent_port() {
  if (port_present()) return false;
  const int p = tport.load() & 3;
  if (!reported_absent[p]) {
    reported_absent[p] = true;
    // The platform's notice ("LPT1: /dev/parport9: No such file or directory; the port reads
    // as absent") gives the reason; taken here, it is not said a second time at the end.
    const std::string name = kPortNames[p];
    std::string why = pc::take_device_notice(name);
    if (why.compare(0, name.size() + 2, name + ": ") == 0) {
      why = why.substr(name.size() + 2);
      why = why.substr(0, why.find("; the port reads as absent"));
    } else {
      why = "nothing is keyed or received";
    }
    const std::string text = "Cannot open " + name + " (PORT=" + std::to_string(p) + "): " + why;
    win::error_message(text.substr(0, 75).c_str());  // the most its framed box holds
  }
  return true;
}

std::string status_fields() {
  const std::string rule3(3, kRuleChar), rule5(5, kRuleChar);
  // The widths 1+4+1+4+1+3+1+5 make the 20 columns, with blanks for missing digits: 20 WPM gives
  // "T 20". Words and rules are equally wide, so the fields stay put and an old word is
  // overwritten.
  char s[32];
  // Three digits each: a speed read off a wild receive threshold must not push the fields on.
  std::snprintf(s, sizeof s, "%cR%3d%cT%3d%c%3s%c%5s", tracking == 1 ? 'A' : kRuleChar,
                std::clamp(rcvwpm, 0, 999), kRuleChar, std::clamp(wpm, 0, 999), kRuleChar,
                MCW == 1 ? "MCW" : rule3.c_str(), kRuleChar, xmt_paus != 0 ? "PAUSE" : rule5.c_str());
  return s;
}

int DispStatus() {
  term::StatusColors();
  win::cursoroff();
  term::status_text(1, status_fields().c_str());
  term::status_text(win::nCols - 25, "<F10>menus\xC4");
  term::XmtColors();
  win::cursoron();
  return 1;
}

int SetCWSpeed() {
  char shown[8];
  std::snprintf(shown, sizeof shown, "%3d", wpm);
  int n;
  if (entry_int(ask(33, 48, "CW speed? ", shown, 11, 3), n)) SetWPM(n);
  return 1;
}

int SetFCWSpeed() {
  char shown[8];
  std::snprintf(shown, sizeof shown, "%3d", fwpm);
  int n;
  if (entry_int(ask(30, 50, "Farsworth WPM ", shown, 15, 3), n) && n >= 0 && n <= 39) SetFWPM(n);
  return 1;
}

int SetCWWeight() {
  char shown[8];
  std::snprintf(shown, sizeof shown, "%3.1f", weight / 10.0);
  float f;
  // Rounded: 3.3 held in single precision is just below 3.3 and still means 33 tenths.
  if (entry_float(ask(33, 48, "CW weight? ", shown, 12, 3), f) && f >= 2.0f && f <= 4.0f)
    SetWeight(int(std::lround(double(f) * 10.0)));
  return 1;
}

int SetCWComp() {
  char prompt[24];
  // Label and value go out as one reversed text. The label takes 13 columns, so column 14 is the
  // first of the value.
  std::snprintf(prompt, sizeof prompt, "XMTcomp (ms) %3s", CWCompStr);
  int n;
  if (!entry_int(ask(32, 48, "", prompt, 14, 3), n)) return 1;
  if (n < -49 || n > 49) {
    win::notice("Compensation limited to +/- 50 ms");
    return 1;
  }
  // The text is renewed with the number because write_config saves the text. Padded to three
  // places, 5 becomes "  5"; set_comp skips the blanks when reading it back.
  std::snprintf(CWCompStr, sizeof CWCompStr, "%3d", n);
  SetXMTcomp(n);
  return 1;
}

int SetPTTonTime() { return ask_ptt_delay(28, 52, "PTT ON delay (secs) ", ptt_on_delay, SetPttOnDelay); }

int SetPTToffTime() {
  return ask_ptt_delay(27, 53, "PTT OFF delay (sec) ", ptt_off_delay, SetPttOffDelay);
}

int ToneFrequency() {
  char shown[8];
  std::snprintf(shown, sizeof shown, "%4d", int(tonefreq.load()));
  int n;
  // An unusable pitch is dropped and the old one kept, where the FREQ= line would fall back to
  // 800.
  if (entry_int(ask(33, 48, "Frequency? ", shown, 12, 4), n) && n >= 400 && n <= 2000)
    SetToneFreq(n);
  return 1;
}

int OnOff() {
  static const char* const kItems[] = {" ON  ", " OFF ", nullptr};
  // The list starts at ON whatever the present state. Index 0 means ON, so callers turn the index
  // round before storing a 0/1 flag.
  return pick(kListRow, 55, kItems, 0, win::NOTICE_FG, win::NOTICE_BG);
}

int MCWtoggle() {
  const int i = OnOff();
  if (i == 0) ptt_keying_on();
  if (i == 1) ptt_keying_off();
  return 1;
}

int ToggleTones() {
  const int i = OnOff();
  if (i >= 0) tones = i == 0 ? 1 : 0;
  return 1;
}

int DuplxToggle() {
  static const char* const kItems[] = {"HALF", "FULL", nullptr};
  const int i = pick_message(kItems, 0);
  // The list order is the stored coding, 0 half and 1 full, as DUPLEX= uses. The two lists below
  // rely on their order in the same way.
  if (i >= 0) cwduplex = int16_t(i);
  return 1;
}

int XmtRcvToggle() {
  static const char* const kItems[] = {"SEPARATE", "LOCKED", nullptr};
  const int i = pick_message(kItems, 0);
  if (i >= 0) XRLOCKED = char(i);
  return 1;
}

int RcvLwrToggle() {
  static const char* const kItems[] = {"LowerCase", "UpperCase", nullptr};
  const int i = pick_message(kItems, 0);
  if (i >= 0) UPPER = i;
  return 1;
}

int SetCWPort() {
  static const char* const kItems[] = {"LPT1", "LPT2", "COM1", "COM2", nullptr};
  const int i = pick_message(kItems, tport.load() & 3);
  if (i < 0) return 1;
  // The old port is left idle first: a PTT held on there (|M) must not stay keyed.
  switch_port(i);
  // Asked after the switch, because ask_polarity offers 0/5 volts or -12/+12 volts according to
  // the port now in `tport`.
  kpolar = ask_polarity("KeyLine", kpolar.load());
  rpolar = ask_polarity("RcvLine", rpolar.load());
  ppolar = ask_polarity("PTTLine", ppolar.load());
  // switch_port idled the new port with the old polarities. A changed polarity means a different
  // inactive level, so the idle state is written again and registered for program end.
  initport();
  report_absent_port();
  return 1;
}

int XmtTune() {
  // The transmitter stays keyed as long as the notice stands; TuneOFF follows on the single way
  // out.
  TuneON();
  win::notice("Transmitter Keyed, Press Any Key Stop");
  TuneOFF();
  return 1;
}

int AutoTrack() {
  if (tracking == 1) {
    tracking = 0;
    // Back to the set receive speed.
    setparams();
  } else {
    tracking = 1;
  }
  return 1;
}

int ShowParams() {
  win::open_win(24, 6, 56, 14, win::MESSAGE_FG, message_bg(), 1, "", 2);
  char line[48];
  // All rows share `line`, so each text must be shown before the next one is formatted.
  auto row = [&](int r) {
    win::winxy(1, r);
    win::wputs(line);
  };
  std::snprintf(line, sizeof line, "WPM ....................... %d", wpm);
  row(1);
  std::snprintf(line, sizeof line, "Farnsworth WPM ............ %d", fwpm);
  row(2);
  std::snprintf(line, sizeof line, "Weight .................... %.1f", weight / 10.0);
  row(3);
  std::snprintf(line, sizeof line, "Compensation .............. %s", CWCompStr);
  row(4);
  std::snprintf(line, sizeof line, "Tones ..................... %s", tones.load() ? "ON" : "OFF");
  row(5);
  std::snprintf(line, sizeof line, "Tone Frequency ............ %d", int(tonefreq.load()));
  row(6);
  // 33 is the width of the window, columns 24 to 56. memset writes no terminator, so the next line
  // sets it.
  std::memset(line, kRuleChar, 33);
  line[33] = '\0';
  row(7);
  std::snprintf(line, sizeof line, "Modulated CW .............. %s", MCW == 1 ? "ON" : "OFF");
  row(8);
  std::snprintf(line, sizeof line, "Transmit/Receive port ..... %s", kPortNames[tport.load() & 3]);
  row(9);
  win::cursoroff();
  while (win::wgetch() != 27) {
  }
  win::close_win();
  return 1;
}

}  // namespace ditdah
