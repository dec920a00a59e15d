/*
 * Holds the requests, file handles and last results shared between modules; active starts at 1 and
 * the rest at zero or null, and flags_reset restores those same values.
 */
#include "terminal/common_flags.h"

namespace term {
int active = 1;
int exitflag = 0;
int execflag = 0;
int modeflag = 0;
int colorsflag = 0;
int clrrcvflag = 0;
int clrxmtflag = 0;
int CaptureFlag = 0;
std::FILE* CaptureFile = nullptr;
int ReceiveFlag = 0;
std::FILE* RcvFile = nullptr;
int RCV_in = 0;
int kbd_in = 0;
int errcode = 0;

void flags_reset() {
  active = 1;
  exitflag = execflag = modeflag = 0;
  colorsflag = clrrcvflag = clrxmtflag = 0;
  CaptureFlag = ReceiveFlag = 0;
  CaptureFile = RcvFile = nullptr;
  RCV_in = kbd_in = 0;
  errcode = 0;
}
}  // namespace term
