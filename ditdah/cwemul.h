// CWEMUL: the Morse terminal's own dialogs, pick lists and views over the Morse settings, and
// its status fields on the left of the status line (row 17):
//
//   column  1      'A' while receive-speed tracking is on, else a rule
//           2-5    'R' and the receive speed
//           6      rule
//           7-10   'T' and the transmit speed
//           11     rule
//           12-14  "MCW" while PTT keying is on, else rules
//           15     rule
//           16-20  "PAUSE" while sending is paused, else rules
//   column 55      "<F10>menus" and a rule
#pragma once

#include <string>

namespace ditdah {

int DispStatus();
// The 20 status characters as DispStatus writes them (rules as C4h).
std::string status_fields();

// Number dialogs; each returns 1.
int SetCWSpeed();
int SetFCWSpeed();
int SetCWWeight();
int SetCWComp();
int SetPTTonTime();
int SetPTToffTime();
int ToneFrequency();

// Pick lists; each returns 1.
int OnOff();  // 0 " ON  ", 1 " OFF ", -1 cancelled
int MCWtoggle();
int ToggleTones();
int DuplxToggle();
int XmtRcvToggle();
int RcvLwrToggle();
int SetCWPort();

int XmtTune();
int AutoTrack();
int ShowParams();

// The present port as the operator names it, and whether it could be opened. When it could
// not, one message says so (once per port and run) and true is returned.
const char* port_name(int port);
bool report_absent_port();
void cwemul_reset();

}  // namespace ditdah
