/*
 * Switches the TNC between modes and keys it by sending command strings. A menu action only notes
 * the wanted mode in term::modeflag and a code in term::execflag; ExecDone calls ChangeMode once
 * the menu has returned. ChangeMode sends the end string of the old mode and the begin string of
 * the new one, then sets presentmode, from which StartXMT and StartRCV pick their strings. All of
 * them go out through XmtCommand.
 */
#include "paklink/modes.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "paklink/config.h"
#include "paklink/serial.h"
#include "pc/dos.h"
#include "terminal/common_flags.h"
#include "terminal/screen.h"
#include "window/window.h"

namespace paklink {

int presentmode = 0;

namespace {

// ExecDone in paklink.cpp switches on these numbers, so a change here must be made there too.
constexpr int kModeExec = 3, kDateExec = 4;

int request(int mode) {
  term::modeflag = mode;
  term::execflag = kModeExec;
  return 1;
}

// The end string of each mode, by mode number (none for 0 and MCW).
const char* end_string(int mode) {
  switch (mode) {
    case 1: return HB_END;
    case 2: return VB_END;
    case 3: return HP_END;
    case 4: return VP_END;
    case 5: return CW_END;
    case 7: return AS_END;
    case 8: return FX_END;
    default: return "";
  }
}

int begin_with(const char* begin, const char* what) {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%s %s}", begin, what);
  return XmtCommand(buffer);
}

// Setup dialog for one short digit text: the text changes only for 1 to `len` digits.
void digits_dialog(int left, const char* prompt, char* text, int len) {
  win::open_win(left, 11, left + 15, 11, win::MESSAGE_FG, win::MESSAGE_BG & 7, 1, nullptr, 2);
  win::winxy(1, 1);
  win::wputs(prompt);
  win::wincolor(win::MESSAGE_BG & 7);
  win::winbackground(win::MESSAGE_FG & 7);
  win::wprintf_("%*s", len, text);
  win::wincolor(win::MESSAGE_FG);
  win::winbackground(win::MESSAGE_BG & 7);
  // The field starts one past the prompt's blank, where the shown text starts.
  win::winxy(int(std::strlen(prompt)) + 1, 1);
  char in[8] = {};
  win::wgets(in, len);
  const size_t n = std::strlen(in);
  // Empty input fails here, so the old text stays. The upper bound keeps the strcpy inside BAUDstr
  // and CWspdstr, which hold `len` characters and the end mark.
  bool digits = n >= 1 && n <= size_t(len);
  for (size_t i = 0; i < n; ++i) digits = digits && std::isdigit(static_cast<unsigned char>(in[i]));
  if (digits) std::strcpy(text, in);
  win::close_win();
}

}  // namespace

int HFBaudotMode() { return request(1); }
int VHFBaudotMode() { return request(2); }
int HFPacketMode() { return request(3); }
int VHFPacketMode() { return request(4); }
int CWMode() { return request(5); }
int MCWMode() { return request(6); }
int AsciiMode() { return request(7); }
int FAXMode() { return request(8); }

// The result is that of the last character alone, 0 for an empty string; a time-out on one
// character does not stop the rest. The Ctrl-C is sent but not shown.
int XmtCommand(const char* s) {
  int result = 0;
  for (; *s; ++s) {
    if (*s == '^') {
      result = XmtChar(0x03);
    } else if (*s == '}') {
      term::DisplayKbdChar(13);
      result = XmtChar(0x0D);
    } else {
      term::DisplayKbdChar(static_cast<unsigned char>(*s));
      result = XmtChar(static_cast<unsigned char>(*s));
    }
  }
  return result;
}

int XmtRTTY(const char* begin) { return begin_with(begin, BAUDstr); }
int XmtCWCommand(const char* begin) { return begin_with(begin, CWspdstr); }

int ChangeMode() {
  // Must come before presentmode changes, since that still names the mode being left. MCW has no
  // begin string here, so choosing it sends this end string alone.
  XmtCommand(end_string(presentmode));
  switch (term::modeflag) {
    case 1: XmtRTTY(HB_BEG); break;
    case 2: XmtRTTY(VB_BEG); break;
    case 3: XmtCommand(HP_BEG); break;
    case 4: XmtCommand(VP_BEG); break;
    case 5: XmtCWCommand(CW_START); break;
    case 7: XmtCommand(AS_BEG); break;
    case 8: XmtCommand(FX_BEG); break;
    default: break;
  }
  presentmode = term::modeflag;
  term::modeflag = 0;
  return 0;
}

int StartXMT() {
  switch (presentmode) {
    case 1: return XmtCommand(HB_XMT);
    case 2: return XmtCommand(VB_XMT);
    case 5: return XmtCommand(CW_XMT);
    case 7: return XmtCommand(AS_XMT);
    default: return 0;
  }
}

int StartRCV() {
  switch (presentmode) {
    case 1: return XmtCommand(HB_RCV);
    case 2: return XmtCommand(VB_RCV);
    case 5: return XmtCommand(CW_RCV);
    case 7: return XmtCommand(AS_RCV);
    default: return 0;
  }
}

int EnDateFlag() {
  term::execflag = kDateExec;
  return 1;
}

int SetDateTime() {
  char buffer[18];
  std::strcpy(buffer, "^DA 000000000000}");
  const pc::dos::Date d = pc::dos::get_date();
  const pc::dos::Time t = pc::dos::get_time();
  char digits[32];
  // %2d pads with blanks: 5 March 2007, 09:04:08 gives " 7 3 5 9 4 8". The loop below puts a 0 in
  // each blank tens place, 4 to 14, which makes it "070305090408".
  std::snprintf(digits, sizeof digits, "%2d%2d%2d%2d%2d%2d", d.year % 100, d.month, d.day, t.hour,
                t.minute, t.second);
  std::memcpy(buffer + 4, digits, 12);
  for (int i = 4; i <= 14; i += 2)
    if (buffer[i] == ' ') buffer[i] = '0';
  if (std::strstr(DAY_str, "ss")) {
    buffer[16] = '}';
    buffer[17] = '\0';
  } else {
    // Without seconds the return takes the place of their tens digit: "^DA 0703050904}".
    buffer[14] = '}';
    buffer[15] = '\0';
  }
  XmtCommand(buffer);
  return 0;
}

// Sets the text that follows a Baudot begin string at the next mode change; BAUD, the rate of the
// serial line, is untouched.
int SetBaudRate() {
  digits_dialog(35, "Baud rate? ", BAUDstr, 4);
  return 0;
}

int SetCWSpeed() {
  digits_dialog(33, "CW speed? ", CWspdstr, 2);
  return 0;
}

// From 0, the first mode change of a run sends no end string.
void modes_reset() { presentmode = 0; }

}  // namespace paklink
