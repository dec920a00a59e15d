// PAKLINK.CFG: the serial settings, the programs the terminal starts, the clock's time zone, the
// form of the TNC's date command and the mode command strings, then the colour lines.
//
// One setting per line, "KEY=value" for numbers and names, "KEY:value" for TNC strings; a line
// beginning with ';' is a comment and any other line goes to the colour reader. A key counts
// only at the start of its line, so a value that contains another key's name (C:\PORT\ED.EXE)
// is never taken for that key, and a file written by SaveTNCconfig reads back the same.
#pragma once

#include <cstdint>

#include "terminal/profile.h"

namespace paklink {

extern char tncdeffile[65];  // "PAKLINK.CFG"

// Serial settings, applied when the UART is programmed at start-up.
extern int SERIALPORT;  // 1 or 2
extern int PARITY;      // 0 none, 1 odd, 2 even
extern int STOPBITS;    // 1 or 2
extern int WORDLEN;     // 5 to 8
extern int32_t BAUD;    // a rate the host's serial driver has; 9600 otherwise
extern int tzone;       // hours added to the status clock

// TNC strings: the begin strings hold 10 characters, the others 7, BAUDstr 4, CWspdstr 2.
extern char DAY_str[81];
extern char BAUDstr[5], CWspdstr[3];
extern char HB_BEG[11], HB_XMT[8], HB_RCV[8], HB_END[8];
extern char VB_BEG[11], VB_XMT[8], VB_RCV[8], VB_END[8];
extern char HP_BEG[11], HP_END[8], VP_BEG[11], VP_END[8];
extern char CW_START[11], CW_XMT[8], CW_RCV[8], CW_END[8];
extern char AS_BEG[11], AS_END[8], AS_XMT[8], AS_RCV[8];
extern char FX_BEG[11], FX_END[8];

// Program names (term::logprog ...) are COMMON's; here they are bounded at 63 characters.
constexpr int kProgNameLen = 63;

int LoadTNCconfig();   // a missing file keeps every setting; returns 0
int SaveTNCconfig();   // a file that cannot be created is left alone; returns 0
void parse(const char* line);

// True when `rate` is one the host's serial driver can set.
bool baud_supported(long rate);

void config_reset();   // the compiled defaults

}  // namespace paklink
