/*
 * Drives a terminal's main loop against a line held in memory. run picks the profile, and
 * main_loop resets the shared state, hooks the local routines into the profile and loops until
 * ExecQUIT clears term::active. Each pass sends what is due, shows at most one character from
 * answer and takes at most one key. Keys become commands in DoScancode or go out through XmtChar,
 * which fills sent and answer directly for the TNC and by way of queue and drain for Morse. All of
 * this state is global, so only one loop can run at a time.
 */
#include "tests/terminal/skeleton.h"

#include <cstring>
#include <deque>

#include "pc/dos.h"
#include "pc/machine.h"
#include "terminal/menus.h"
#include "terminal/common.h"
#include "window/popmenu.h"
#include "window/window.h"

namespace skeleton {

std::string sent;
int clears = 0;
int status_draws = 0;
int refusals = 0;

namespace {

bool morse = false;
std::deque<char> queue;   // accepted, not yet sent (Morse)
std::deque<char> answer;  // what comes back from the line
// When the front of queue is due; it means something only while queue holds characters.
uint64_t next_send_ns = 0;
int lasthsel = 0;

constexpr size_t kQueue = 32;
constexpr uint64_t kCharNs = 60'000'000;

// The keyer's rule for the sent position: the cell after the character taken, or the start of
// the next row at the end of a row.
void advance_sent() {
  // The cell is read after the step. If cells 0 to 4 are filled and cell 5 is 0, going on from 4
  // gives 5 and then column 0 of the next row; on the input row it stays at 5, so the sent
  // position cannot overtake the typing.
  int16_t col = int16_t(std::min(term::xoutcol + 1, 80));
  term::xoutcol = col;
  if ((term::xbuff[term::xoutrow][col].load() == 0 || col == 80) && term::xoutrow != term::xinrow) {
    term::xoutrow = int16_t((term::xoutrow + 1) % term::xbuff_rows);
    term::xoutcol = 0;
  }
}

void drain() {
  if (!morse) return;
  const uint64_t now = pc::now_ns();
  while (!queue.empty() && now >= next_send_ns) {
    const char c = queue.front();
    queue.pop_front();
    sent += c;
    answer.push_back(c);
    advance_sent();
    // Steps from the due time, not from now, so a late call catches up: with the first character
    // due at 60 ms, a call at 130 ms sends two and leaves 180 ms as the next time.
    next_send_ns += kCharNs;
  }
}

int XmtChar(int ch) {
  if (!morse) {
    sent += char(ch);
    answer.push_back(char(ch));
    return 1;
  }
  // Sends what is due first, so those places are free before the queue is judged full.
  drain();
  if (queue.size() >= kQueue) {
    ++refusals;
    return 0;
  }
  // An idle line gets a fresh due time. The old one would lie in the past and let several
  // characters out at once.
  if (queue.empty()) next_send_ns = pc::now_ns() + kCharNs;
  queue.push_back(char(ch));
  return 1;
}

int ClearXmtBuffer() {
  ++clears;
  queue.clear();
  next_send_ns = 0;
  // With the queue emptied, the sent position joins the input position. Characters already in
  // answer were sent, so they still come back.
  term::xoutcol = term::xincol.load();
  term::xoutrow = term::xinrow.load();
  return 1;
}

int DispStatus() {
  ++status_draws;
  if (morse) term::status_text(2, "R020T020");
  return 1;
}

int Setexitflag() {
  term::exitflag = 1;
  return 1;
}

const win::SUBMENU kSetup[] = {{"Colors    ", term::ModifyColors, nullptr},
                               {"PrintFile ", term::PrintFile, nullptr},
                               {"PrintBfr  ", term::PrintBuffer, nullptr},
                               {nullptr, nullptr, nullptr}};
const win::SUBMENU kDosApp[] = {{"Dos      ", term::ExecCOMMAND, nullptr},
                                {"Editor   ", term::ExecEDITOR, nullptr},
                                {"eXit  <X>", Setexitflag, nullptr},
                                {nullptr, nullptr, nullptr}};
// DoScancode opens these titles by index, 0 for Files to 4 for DosApp, so a change of order here
// must be made there too.
const win::MENU kMenu[] = {{"Files", term::FilesMenu},   {"Buffers", term::BuffersMenu}, {"Accessory", term::AccessoryMenu},
                           {"Setup", kSetup},   {"DosApp", kDosApp},   {nullptr, nullptr}};

void ExecDone() {
  term::XmtColors();
  const int code = term::execflag;
  // Cleared before the dispatch, so one code starts one action and is not found again after the
  // next menu.
  term::execflag = 0;
  if (code == 1) term::CaptureToggle();
  else if (code == 2) term::TransmitFile();
  else if (code == term::profile.receive_code) term::ReceiveFile();
  else if (code == term::profile.buffer_code) term::TransmitBuffer();
}

void menu_on(int title) {
  lasthsel = win::ExecMenu(kMenu, title, nullptr);
  ExecDone();
}

void DoScancode(int key) {
  if (key >= 0x7800 && key <= 0x8100) {
    // Alt-1 to Alt-0 arrive as 7800h to 8100h: 7900h gives 1 + 1 = 2, 8000h gives 9, and 8100h is
    // buffer 0.
    term::xsel = key == 0x8100 ? 0 : ((key - 0x7800) >> 8) + 1;
    term::TransmitBuffer();
    return;
  }
  switch (key) {
    case 0x1300: term::ReceiveFile(); break;           // Alt-R
    case 0x2100: menu_on(0); break;                    // Alt-F
    case 0x3000: menu_on(1); break;                    // Alt-B
    case 0x1E00: menu_on(2); break;                    // Alt-A
    case 0x1F00: menu_on(3); break;                    // Alt-S
    case 0x2000: menu_on(4); break;                    // Alt-D
    case 0x4400: menu_on(lasthsel); break;             // F10
    case 0x2600: term::ExecQSOREC(); break;            // Alt-L
    case 0x2D00: Setexitflag(); break;                 // Alt-X
    case 0x2E00: term::CaptureToggle(); break;         // Alt-C
    case 0x4900: term::ViewScrollBuffer(); break;      // PgUp
    default: break;
  }
}

bool CheckKbd() {
  if (!win::winkeypress()) return false;
  const int key = win::wgetch();
  term::kbd_in = key;
  if (key == 27) return true;
  if ((key & 0xFF) == 0) {
    DoScancode(key);
  } else if (morse) {
    // Offered before it is shown, so a character refused by a full queue does not appear as typed.
    // The TNC line below takes everything and can show first.
    if (term::call_XmtChar(key) > 0) term::DisplayKbdChar(key);
  } else {
    term::DisplayKbdChar(key);
    term::call_XmtChar(key);
  }
  return true;
}

void ExecQUIT() {
  if (!win::yesno("Exit to DOS")) {
    // Without this the loop would ask again on every pass.
    term::exitflag = 0;
    return;
  }
  // CaptureToggle also opens a capture, so it is called only while one is on, and then closes the
  // file.
  if (term::CaptureFlag) term::CaptureToggle();
  if (term::ReceiveFlag) term::ReceiveFile();
  term::FreeScrollBuffers();
  term::FreeBuffers();
  win::close_win();
  term::active = 0;
}

// Colour lines of SKELETON.CFG, if there is one.
void load_config() {
  std::FILE* f = pc::dos::fopen("SKELETON.CFG", "r");
  if (!f) return;
  std::string line;
  while (pc::dos::scan_line(f, line, 80)) term::LoadColor(line.c_str());
  std::fclose(f);
  term::colorsflag = 1;
}

int main_loop(int argc, char** argv, bool as_morse) {
  // The tests run both profiles in one process, so nothing may carry over from the last run.
  win::reset();
  morse = as_morse;
  sent.clear();
  queue.clear();
  answer.clear();
  next_send_ns = 0;
  clears = status_draws = refusals = 0;
  lasthsel = 0;

  term::Profile p = morse ? term::morse_profile() : term::tnc_profile();
  p.XmtChar = XmtChar;
  p.ClearXmtBuffer = ClearXmtBuffer;
  p.DispStatus = DispStatus;
  p.mn = kMenu;
  term::common_start(p);
  term::InitBuffers();
  load_config();
  if (morse) {
    term::InitScrollBuffer();
    term::InitScreen();
  } else {
    term::InitScreen();
    term::InitScrollBuffer();
  }
  if (term::colorsflag) term::update_colors();
  if (morse && argc > 1) term::AutoFile(argv[1]);

  while (term::active) {
    if (term::colorsflag) term::update_colors();
    if (term::clrrcvflag) term::ClrRcvWindow();
    if (term::clrxmtflag) term::ClrXmtWindow();
    drain();
    bool busy = false;
    // One character a pass, so the keyboard is still polled while a long answer comes in.
    if (!answer.empty()) {
      term::RCV_in = uint8_t(answer.front());
      answer.pop_front();
      term::RcvColors();
      term::DisplayInput(term::RCV_in);
      busy = true;
    }
    // Showing received text may have moved the cursor; this returns it to the typing position.
    win::winxy(term::kbd_col, term::kbd_row);
    term::XmtColors();
    win::cursoron();
    busy |= CheckKbd();
    if (morse) term::ShowXmtChar();
    if (term::exitflag) ExecQUIT();
    // Yields only when the pass neither showed a character nor took a key.
    if (!busy) pc::relax();
  }
  return 1;
}

}  // namespace

// Both must be empty: a character that has left queue may still wait in answer to be shown.
bool line_quiet() { return queue.empty() && answer.empty(); }

int run_tnc(int argc, char** argv) { return main_loop(argc, argv, false); }
int run_morse(int argc, char** argv) { return main_loop(argc, argv, true); }

int run(int argc, char** argv) {
  // Dropping one argument puts "morse" in the program name's place, so for "morse START.TXT"
  // main_loop finds the file in argv[1].
  if (argc > 1 && std::strcmp(argv[1], "morse") == 0) return run_morse(argc - 1, argv + 1);
  return run_tnc(argc, argv);
}

}  // namespace skeleton
