// DITDAH's start-up, main loop, keys and end.
#include "ditdah/ditdah.h"

#include <cstdio>

#include "ditdah/cw_io.h"
#include "ditdah/cw_tables.h"
#include "ditdah/cwasm.h"
#include "ditdah/cwconfig.h"
#include "ditdah/cwemul.h"
#include "ditdah/kbdmap.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "terminal/menus.h"
#include "terminal/common.h"
#include "window/window.h"

namespace ditdah {

// Runs the Morse terminal from banner to exit in one polling loop. run resets each module, lets
// start read the settings and hook the timer, then goes round CheckCWInput and CheckKbd until
// term::active drops. Keys reach the Morse engine as text, or DoScancode as commands; menu actions
// may leave a code in term::execflag, which ExecDone carries out afterwards. Leaving is a request
// too: term::exitflag is raised first, and the loop then asks through ExecQUIT before QUIT undoes
// the start-up.
int lasthsel = 0;

namespace {

constexpr const char* kBuild = "1.0";
constexpr const char* kDate = "11-04-94";
constexpr const char* kRules5 = "\xC4\xC4\xC4\xC4\xC4";
constexpr int kPauseCol = 16;

// Macros, because adjacent string literals join at compile time. The widths match the labels they
// separate: 12 characters in kParameters, 15 in kModes.
#define RULE12 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
#define RULE15 RULE12 "\xC4\xC4\xC4"

// Entries without a function are separator rules, and the all-null entry ends the list.
const win::SUBMENU kParameters[] = {{"Wpm      <w>", SetCWSpeed, nullptr},
                                    {"wEight      ", SetCWWeight, nullptr},
                                    {"cOmp(msec)  ", SetCWComp, nullptr},
                                    {"Farnsworth  ", SetFCWSpeed, nullptr},
                                    {RULE12, nullptr, nullptr},
                                    {"Colors      ", term::ModifyColors, nullptr},
                                    {RULE12, nullptr, nullptr},
                                    {"Tone on/off ", ToggleTones, nullptr},
                                    {"tone fReq   ", ToneFrequency, nullptr},
                                    {RULE12, nullptr, nullptr},
                                    {"t/r Port    ", SetCWPort, nullptr},
                                    {RULE12, nullptr, nullptr},
                                    {"Load kbd map", LoadKbdMap, nullptr},
                                    {"sAve kbd map", SaveKbdMap, nullptr},
                                    {RULE12, nullptr, nullptr},
                                    {"Save params ", WriteCWConfig, nullptr},
                                    {"View params ", ShowParams, nullptr},
                                    {nullptr, nullptr, nullptr}};
const win::SUBMENU kModes[] = {{"Xmtr Tune      ", XmtTune, nullptr},
                               {"xmt Dits       ", SendDits, nullptr},
                               {RULE15, nullptr, nullptr},
                               {"ptt Enable     ", MCWtoggle, nullptr},
                               {"ptt On  delay  ", SetPTTonTime, nullptr},
                               {"ptt oFF delay  ", SetPTToffTime, nullptr},
                               {RULE15, nullptr, nullptr},
                               {"Half/Full Duplx", DuplxToggle, nullptr},
                               {"Rcv Case Set   ", RcvLwrToggle, nullptr},
                               {"xmt/rcv Track  ", XmtRcvToggle, nullptr},
                               {nullptr, nullptr, nullptr}};
const win::SUBMENU kDosApps[] = {{"Dos       ", term::ExecCOMMAND, nullptr},
                                 {"Editor    ", term::ExecEDITOR, nullptr},
                                 {"eXit   <X>", Setexitflag, nullptr},
                                 {nullptr, nullptr, nullptr}};

#undef RULE15
#undef RULE12

// Leaves its window open; start closes it after the four-second wait.
void banner() {
  win::open_win(25, 8, 55, 16, win::WHITE, win::RED, 2, "", 2);
  win::wcenter(2, "DITDAH");
  win::wcenter(4, "Morse Code Keyboard Terminal");
  win::wcenter(6, "Send, receive and decode CW");
  char line[40];
  std::snprintf(line, sizeof line, "Version: %5s       %8s", kBuild, kDate);
  win::wcenter(8, line);
}

void menu_on(int title) {
  lasthsel = win::ExecMenu(mn, title, nullptr);
  ExecDone();
}

// Repaints only the pause field of the status line. Both texts are five characters, so the rules
// cover PAUSE completely.
void show_pause_mark() { term::status_text(kPauseCol, xmt_paus != 0 ? "PAUSE" : kRules5); }

// The order matters. The buffers must exist before GetCWDefinition, which may load BUFFERFILE into
// them, and the settings must be read before initport, which idles the lines of the chosen port at
// the chosen polarities. An absent port is reported last, over the finished screen.
void start() {
  banner();
  pc::delay_ms(4000);
  pc::dos::set_break(false);
  win::close_win();
  term::InitBuffers();
  GetCWDefinition();
  init_morse();
  install_int8();
  initport();
  term::InitScrollBuffer();
  term::InitScreen();
  if (term::colorsflag) term::update_colors();
  report_absent_port();
}

}  // namespace

// DoScancode opens titles by their index here, 0 for Files to 5 for DosApps, so reordering the
// titles means changing its menu_on calls too.
const win::MENU mn[] = {{"Files", term::FilesMenu},           {"Buffers", term::BuffersMenu}, {"loG/NTS", term::AccessoryMenu},
                        {"Parameters", kParameters}, {"Modes", kModes},     {"DosApps", kDosApps},
                        {nullptr, nullptr}};

// Only raises the flag, so a menu that calls this has closed before the main loop puts the exit
// question.
int Setexitflag() {
  term::exitflag = 1;
  return 1;
}

void ExecDone() {
  term::XmtColors();
  const int code = term::execflag;
  // Cleared before the action runs, so a code is carried out once and one set during the action is
  // kept for the next call.
  term::execflag = 0;
  switch (code) {
    case kExecCapture: term::CaptureToggle(); break;
    case kExecTransmitFile: term::TransmitFile(); break;
    case kExecReceive: term::ReceiveFile(); break;
    case kExecBuffer: term::TransmitBuffer(); break;
    default: break;
  }
}

// Takes at most one decoded character per call. The status line is redrawn with it because
// tracking can change the receive speed shown.
int CheckCWInput() {
  const int c = RcvChar();
  if (c < 0) return 0;
  term::RCV_in = c;
  term::RcvColors();
  term::DisplayInput(term::RCV_in & 0xFF);
  DispStatus();
  return 1;
}

// Takes keys whose low byte is zero, the scan code being in the high byte. The status line offers
// ESC while the action runs, and the closing DispStatus puts the F10 hint back.
void DoScancode(int key) {
  term::status_text(win::nCols - 25, "<ESC>return");
  if (key >= 0x7800 && key <= 0x8100) {
    // Alt-1 to Alt-9 select 1 to 9 and Alt-0 selects 0: 7A00h less 7800h is 200h, shifted gives 2,
    // plus 1 gives 3.
    term::xsel = key == 0x8100 ? 0 : ((key - 0x7800) >> 8) + 1;
    term::TransmitBuffer();
  } else {
    switch (key) {
      case 0x1100: SetCWSpeed(); break;          // Alt-W
      case 0x1300: term::ReceiveFile(); break;   // Alt-R
      case 0x1900: menu_on(3); break;            // Alt-P
      case 0x1E00: AutoTrack(); break;           // Alt-A
      case 0x2000: menu_on(5); break;            // Alt-D
      case 0x2100: menu_on(0); break;            // Alt-F
      case 0x2200: menu_on(2); break;            // Alt-G
      case 0x2600: term::ExecQSOREC(); break;    // Alt-L
      case 0x2D00: Setexitflag(); break;         // Alt-X
      case 0x2E00: term::CaptureToggle(); break; // Alt-C
      case 0x3000: menu_on(1); break;            // Alt-B
      case 0x3200: menu_on(4); break;            // Alt-M
      // At a limit the speed stays but is applied again: the receive threshold that tracking
      // moved goes back to the speed shown.
      case 0x3F00:                               // F5
        // While XRLOCKED is set, F5 and F6 do nothing to the receive speed.
        if (!XRLOCKED) {
          if (rcvwpm > 3) --rcvwpm;
          setparams();
        }
        break;
      case 0x4000:                               // F6
        if (!XRLOCKED) {
          if (rcvwpm < 300) ++rcvwpm;
          setparams();
        }
        break;
      case 0x4100:                               // F7
        SetWPM(wpm > 2 ? wpm - 1 : wpm);
        break;
      case 0x4200:                               // F8
        SetWPM(wpm <= 300 ? wpm + 1 : wpm);
        break;
      case 0x4400: menu_on(lasthsel); break;     // F10
      case 0x4900: term::ViewScrollBuffer(); break;  // PgUp
      default: break;
    }
  }
  DispStatus();
}

// Returns true whenever a key was taken, even one without effect, so the main loop polls again
// without idling.
bool CheckKbd() {
  if (!win::winkeypress()) return false;
  const int key = win::wgetch();
  term::kbd_in = key;
  if (key == 27) return true;
  if ((key & 0xFF) == 0) {
    DoScancode(key);
  } else if (key == 16) {  // Ctrl-P
    XMTPause();
    show_pause_mark();
  } else if (key == 24) {  // Ctrl-X
    // A pause is lifted before the queue is emptied; otherwise text typed afterwards would sit
    // unsent.
    if (xmt_paus != 0) {
      XMTPause();
      show_pause_mark();
    }
    ClearXmtBuffer();
    term::clrxbuff();
  } else if (XmtChar(key & 0xFF) > 0) {
    // Only what was queued is echoed: no code, nothing to rub out, or command text.
    term::DisplayKbdChar(key & 0xFF);
  }
  return true;
}

// Capture and receive are toggles, so each is called only while its flag is on. Clearing
// term::active is what ends the loop in run.
void QUIT() {
  if (term::CaptureFlag) term::CaptureToggle();
  if (term::ReceiveFlag) term::ReceiveFile();
  term::FreeScrollBuffers();
  term::FreeBuffers();
  remove_int8();
  term::active = 0;
  win::close_win();
}

int ExecQUIT() {
  if (!win::yesno("Exit to DOS")) {
    // Without this a refusal would bring the question back on the next pass.
    term::exitflag = 0;
    return 0;
  }
  QUIT();
  return 1;
}

term::Profile terminal_profile() {
  term::Profile p = term::morse_profile();
  p.XmtChar = XmtChar;
  p.ClearXmtBuffer = ClearXmtBuffer;
  p.DispStatus = DispStatus;
  p.mn = mn;
  // Passed by address, so COMMON sees the engine's current value.
  p.file_abort = &file_abort;
  return p;
}

int run(int argc, char** argv) {
  win::reset();
  cw_io_reset();
  // Defaults go in before start, because the settings file changes only the keys it holds.
  cwasm_reset();
  cw_tables_reset();
  cwconfig_reset();
  cwemul_reset();
  lasthsel = 0;

  term::common_start(terminal_profile());

  start();
  if (argc > 1) {
    term::AutoFile(argv[1]);
    // A |Q in the file ends the program without asking, once the character still on the
    // air is finished: the command waits only until the last code has been taken.
    if (term::exitflag) {
      // Esc cuts the wait short; other keys are read and dropped.
      while (Xmtng()) {
        if (win::winkeypress() && win::wgetch() == 27) break;
        pc::relax();
      }
      QUIT();
      return 1;
    }
  }

  while (term::active) {
    if (term::colorsflag) term::update_colors();
    if (term::clrrcvflag) term::ClrRcvWindow();
    if (term::clrxmtflag) term::ClrXmtWindow();
    bool busy = CheckCWInput() != 0;
    // Showing a received character can leave the cursor and colours elsewhere, so both are put
    // back before typed text is echoed.
    win::winxy(term::kbd_col, term::kbd_row);
    term::XmtColors();
    // The |= does not short-circuit: the keyboard is polled even when a character has just
    // arrived.
    busy |= CheckKbd();
    term::ShowXmtChar();
    if (term::exitflag == 1) ExecQUIT();
    if (!busy) pc::relax();
  }
  return 1;
}

}  // namespace ditdah
