/*
 * Runs the terminal as a single polling loop: after start-up, each pass takes at most one byte
 * from the serial port and one key, and yields the machine only when both were idle. Menu actions
 * and hot keys mostly work directly, but some leave a request behind: execflag, which ExecDone
 * carries out after a menu returns, and exitflag, which the loop turns into ExecQUIT. The loop
 * ends when ExecQUIT clears term::active. Start-up order matters, because the configuration must
 * be loaded before the port is opened with it.
 */
#include "paklink/paklink.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "paklink/config.h"
#include "paklink/modes.h"
#include "paklink/serial.h"
#include "paklink/timer.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "terminal/menus.h"
#include "terminal/common.h"
#include "window/window.h"

namespace paklink {

// The value the last ExecMenu call returned; F10 passes it back as the title to open, and it
// starts at 0, Files.
int lasthsel = 0;

namespace {

constexpr const char* kVersion = "3.00";
constexpr const char* kDate = "08/25/94";

// Ten line characters, as many as "<F10>menus" has, so in DoScancode either text fully covers the
// other. In the Setup menu it is a row with no action, a divider.
#define RULES10 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"

// In these tables a row that runs win::popmenu names its nested table in the third column; an
// all-null row ends each table.
const win::SUBMENU kBaudot[] = {{"HF ", HFBaudotMode, nullptr},
                                {"VHF", VHFBaudotMode, nullptr},
                                {nullptr, nullptr, nullptr}};
const win::SUBMENU kCw[] = {{"HF cw  ", CWMode, nullptr},
                            {"VHF mcw", MCWMode, nullptr},
                            {nullptr, nullptr, nullptr}};
const win::SUBMENU kPacket[] = {{"HF ", HFPacketMode, nullptr},
                                {"VHF", VHFPacketMode, nullptr},
                                {nullptr, nullptr, nullptr}};
const win::SUBMENU kModes[] = {{"Ascii ", AsciiMode, nullptr},
                               {"Baudot", win::popmenu, kBaudot},
                               {"CW    ", win::popmenu, kCw},
                               {"Fax   ", FAXMode, nullptr},
                               {"Packet", win::popmenu, kPacket},
                               {nullptr, nullptr, nullptr}};
const win::SUBMENU kSetup[] = {{"Baud      ", SetBaudRate, nullptr},
                               {"cwWPM     ", SetCWSpeed, nullptr},
                               {"Date/Time ", EnDateFlag, nullptr},
                               {RULES10, nullptr, nullptr},
                               {"Colors    ", term::ModifyColors, nullptr},
                               {"LoadConfig", LoadTNCconfig, nullptr},
                               {"SaveConfig", SaveTNCconfig, nullptr},
                               {nullptr, nullptr, nullptr}};
const win::SUBMENU kDosApp[] = {{"Dos      ", term::ExecCOMMAND, nullptr},
                                {"Editor   ", term::ExecEDITOR, nullptr},
                                {"PrintFile", term::PrintFile, nullptr},
                                {"PrintBfr ", term::PrintBuffer, nullptr},
                                {"eXit  <X>", Setexitflag, nullptr},
                                {nullptr, nullptr, nullptr}};

// Owns the text missing_device_text returns, so that pointer holds only until the next call or
// reset_all.
std::string missing_text;

// `title` is an index into mn. ExecDone must follow every menu, or a request left in execflag
// would wait until a later menu.
void menu_on(int title) {
  lasthsel = win::ExecMenu(mn, title, nullptr);
  ExecDone();
}

void banner() {
  win::open_win(25, 8, 55, 16, win::WHITE, win::RED, 2, nullptr, 2);
  win::wcenter(2, "PAKLINK");
  win::wcenter(4, "Terminal for a multimode TNC");
  win::wcenter(6, "on a serial port");
  win::winxy(1, 8);
  win::wprintf_("Version: %5s       %8s", kVersion, kDate);
}

// Capture and receive files closed at every end, a signal included, so what came in is kept.
void close_files() {
  // Clearing the flags and pointers below makes a second call harmless, since neither file can be
  // closed twice.
  if (term::CaptureFlag && term::CaptureFile) std::fclose(term::CaptureFile);
  if (term::ReceiveFlag && term::RcvFile) std::fclose(term::RcvFile);
  term::CaptureFlag = term::ReceiveFlag = 0;
  term::CaptureFile = term::RcvFile = nullptr;
}

// The port's device could not be opened: say so once, in a box that names the device and the
// variable that chooses it, give back what was taken and end. The exit status differs from the
// normal end's 1, so that a script starting PAKLINK can tell the two apart.
constexpr int kExitNoDevice = 2;
[[noreturn]] void missing_device() {
  // run has already taken over the timer by now, and pc::exit does not come back to undo that.
  restore_timer();
  std::string lines[3];
  std::string text = missing_device_text();
  size_t width = 0;
  for (std::string& line : lines) {
    const size_t nl = text.find('\n');
    // With no newline left, find gives npos and the minimum becomes 76, so a line is cut at 76
    // characters; at that width on 80 columns the box runs from column 2 to 77.
    line = text.substr(0, std::min<size_t>(nl, 76));
    text = nl == std::string::npos ? "" : text.substr(nl + 1);
    width = std::max(width, line.size());
  }
  const int left = (win::nCols - int(width)) / 2;
  win::open_win(left, 10, left + int(width) - 1, 13, win::ERROR_FG, win::ERROR_BG, 1, nullptr, 2);
  for (int i = 0; i < 3; ++i) {
    win::winxy(1, i + 1);
    win::wputs(lines[i].c_str());
  }
  win::wcenter(4, "Press any key");
  win::cursoroff();
  win::wgetch();
  win::close_all_win();
  pc::exit(kExitNoDevice);
}

void reset_all() {
  win::reset();
  config_reset();
  timer_reset();
  serial_reset();
  modes_reset();
  lasthsel = 0;
  missing_text.clear();
}

}  // namespace

// The order is fixed by DoScancode, which opens these titles by number: 0 is Files, 5 is DosApp.
const win::MENU mn[] = {{"Files", term::FilesMenu},         {"Buffers", term::BuffersMenu}, {"Modes", kModes},
                        {"Accessory", term::AccessoryMenu}, {"Setup", kSetup},     {"DosApp", kDosApp},
                        {nullptr, nullptr}};

const char* missing_device_text() {
  const int port = SERIALPORT == 2 ? 2 : 1;
  const std::string com = "COM" + std::to_string(port);
  const std::string var = "PC_" + com;
  const std::string device = pc::dos::getenv(var).value_or(port == 2 ? "/dev/ttyS1" : "/dev/ttyS0");
  // The platform's notice holds the reason: "COM1: /dev/ttyS9: No such file ...; the port ...".
  std::string why = pc::take_device_notice(com);
  // A notice counts only if it begins with this port and device; an empty or different one gives
  // "no such port". With PC_COM1=/dev/ttyS9, "COM1: /dev/ttyS9: No such file; the port reads as
  // absent" is reduced to "No such file".
  const std::string head = com + ": " + device + ": ";
  if (why.compare(0, head.size(), head) == 0) {
    why.erase(0, head.size());
    why = why.substr(0, why.find("; the port reads as absent"));
  } else {
    why = "no such port";
  }
  missing_text = com + " cannot be opened: " + why + "\n" + var + "=" + device + "\nSet " + var +
                 " to the TNC's serial device (or pty), then start PAKLINK again.";
  return missing_text.c_str();
}

// Takes one byte per call, so a long burst cannot keep the keyboard waiting; true tells the loop
// not to idle.
bool CheckComm() {
  const int ch = RcvChar();
  if (ch < 0) return false;
  term::RCV_in = ch;
  term::RcvColors();
  term::DisplayInput(term::RCV_in & 0xFF);
  term::XmtColors();
  return true;
}

bool CheckKbd() {
  win::cursoron();
  if (!win::winkeypress()) return false;
  const int key = win::wgetch();
  term::kbd_in = key;
  // Escape counts as activity but is neither shown nor sent.
  if (key == 27) return true;
  // A zero low byte marks an extended key, whose scan code is in the high byte.
  if ((key & 0xFF) == 0) {
    DoScancode(key);
  } else if (key == 20) {
    StartXMT();
  } else if (key == 18) {
    StartRCV();
  } else {
    // A key that cannot be sent within the time-out stays on the screen and is lost.
    term::DisplayKbdChar(key);
    XmtChar(key & 0xFF);
  }
  return true;
}

void DoScancode(int key) {
  term::status_text(50, RULES10);
  if (key >= 0x7800 && key <= 0x8100) {
    // Alt-1 to Alt-9 select 1 to 9 and Alt-0 selects 0: 0x7800 gives 1, 0x8000 gives 8 + 1 = 9,
    // and 0x8100 is the exception.
    term::xsel = key == 0x8100 ? 0 : ((key - 0x7800) >> 8) + 1;
    term::TransmitBuffer();
  } else {
    switch (key) {
      case 0x1300: term::ReceiveFile(); break;       // Alt-R
      case 0x1E00: menu_on(3); break;                // Alt-A
      case 0x1F00: menu_on(4); break;                // Alt-S
      case 0x2000: menu_on(5); break;                // Alt-D
      case 0x2100: menu_on(0); break;                // Alt-F
      case 0x2600: term::ExecQSOREC(); break;        // Alt-L
      case 0x2D00: Setexitflag(); break;             // Alt-X
      case 0x2E00: term::CaptureToggle(); break;     // Alt-C
      case 0x3000: menu_on(1); break;                // Alt-B
      case 0x3200: menu_on(2); break;                // Alt-M
      case 0x4400: menu_on(lasthsel); break;         // F10
      case 0x4900: term::ViewScrollBuffer(); break;  // PgUp
      default: break;
    }
  }
  term::status_text(50, "<F10>menus");
}

void ExecDone() {
  term::XmtColors();
  const int code = term::execflag;
  // Cleared before the action runs, so the request is carried out once and one raised by the
  // action itself is not wiped out.
  term::execflag = 0;
  switch (code) {
    case 1: term::CaptureToggle(); break;
    case 2: term::TransmitFile(); break;
    case 3: ChangeMode(); break;
    case 4: SetDateTime(); break;
    case 5: term::ReceiveFile(); break;
    case 6: term::TransmitBuffer(); break;
    default: break;
  }
}

// Only raises the flag; the loop quits after CheckKbd has returned, so any open menu unwinds
// first.
int Setexitflag() {
  term::exitflag = 1;
  return 1;
}

int ExecQUIT() {
  if (!win::yesno("Exit to DOS")) {
    // Without this a refusal would bring the question back on every pass of the loop.
    term::exitflag = 0;
    return 0;
  }
  if (term::CaptureFlag) term::CaptureToggle();
  if (term::ReceiveFlag) term::ReceiveFile();
  term::FreeScrollBuffers();
  term::FreeBuffers();
  win::cursoron();
  restore_timer();
  DeInstallSerialISR();
  win::close_win();
  term::active = 0;
  return 1;
}

// A byte handed to the serial port is gone at once, and there are no status fields of our own.
int ClearXmtBuffer() { return 1; }
int DispStatus() { return 1; }

int run(int, char**) {
  reset_all();
  term::Profile p = term::tnc_profile();
  p.XmtChar = XmtChar;
  p.ClearXmtBuffer = ClearXmtBuffer;
  p.DispStatus = DispStatus;
  p.mn = mn;
  term::common_start(p);
  pc::at_exit(close_files);

  banner();
  pc::delay_ms(2000);
  pc::dos::set_break(false);
  // Must come before InstallSerialISR, as the port settings are read here; settings absent from
  // the file keep the values reset_all gave them.
  LoadTNCconfig();
  win::close_win();
  intercept_timer(nullptr);
  if (!InstallSerialISR()) missing_device();
  term::InitBuffers();
  term::InitScreen();
  term::InitScrollBuffer();
  term::colorsflag = 1;  // the loaded colours reach the window library's boxes too

  while (term::active) {
    if (term::colorsflag) term::update_colors();
    if (term::clrrcvflag) term::ClrRcvWindow();
    if (term::clrxmtflag) term::ClrXmtWindow();
    bool busy = CheckComm();
    // Showing a received byte can leave the cursor elsewhere, so it returns to the typing position
    // before the keyboard is polled.
    win::winxy(term::kbd_col, term::kbd_row);
    term::XmtColors();
    busy |= CheckKbd();
    // May clear term::active, which is why the idle test below checks it again.
    if (term::exitflag) ExecQUIT();
    // Nothing came in and no key was pressed: give the machine back until something happens.
    if (!busy && term::active) pc::relax();
  }
  return 1;
}

}  // namespace paklink
