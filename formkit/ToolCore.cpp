#include "formkit/ToolCore.h"

#include <cmath>
#include <cstdio>

#include "pc/con.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace formkit {

double ToDouble(const Real48& r) {
  if (r.b[0] == 0) return 0.0;
  uint64_t frac = 0;
  for (int i = 5; i >= 1; --i) frac = (frac << 8) | r.b[i];
  bool negative = (frac >> 39) & 1;
  frac &= (uint64_t(1) << 39) - 1;
  double mant = 1.0 + double(frac) / double(uint64_t(1) << 39);
  double v = std::ldexp(mant, int(r.b[0]) - 129);
  return negative ? -v : v;
}

Real48 FromDouble(double v) {
  Real48 r;
  if (v == 0.0 || std::isnan(v)) return r;
  bool negative = v < 0;
  double a = std::fabs(v);
  int exp2 = 0;
  double m = std::frexp(a, &exp2);  // a = m * 2^exp2, m in [0.5, 1)
  // value = 1.f * 2^(e-129), and 1.f = 2m, so e = exp2 - 1 + 129
  int e = exp2 + 128;
  uint64_t frac = uint64_t(std::llround((2.0 * m - 1.0) * double(uint64_t(1) << 39)));
  if (frac >> 39) {  // rounding carried into the hidden bit
    frac = 0;
    ++e;
  }
  if (e < 1) return r;
  if (e > 255) {
    e = 255;
    frac = (uint64_t(1) << 39) - 1;
  }
  if (negative) frac |= uint64_t(1) << 39;
  r.b[0] = uint8_t(e);
  for (int i = 1; i <= 5; ++i) {
    r.b[i] = uint8_t(frac & 0xFF);
    frac >>= 8;
  }
  return r;
}

void Assign(std::string& dest, std::string_view src, size_t cap) {
  dest.assign(src.substr(0, cap));
}

std::string ErrorText(int code) {
  switch (code) {
    case 1: return "Invalid DOS function code";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 6: return "Invalid file handle";
    case 8: return "Not enough memory";
    case 12: return "Invalid file access code";
    case 15: return "Invalid drive number";
    case 16: return "Cannot remove current directory";
    case 17: return "Cannot rename across drives";
    case 100: return "Disk read error";
    case 101: return "Disk write error";
    case 102: return "File not assigned";
    case 103: return "File not open";
    case 104: return "File not open for input";
    case 105: return "File not open for output";
    case 106: return "Invalid numeric format";
    case 150: return "Disk write-protected";
    case 151: return "Unknown unit";
    case 152: return "Drive not ready";
    case 153: return "Unknown command";
    case 154: return "CRC error in data";
    case 155: return "Bad drive request structure length";
    case 156: return "Disk seek error";
    case 157: return "Unknown media type";
    case 158: return "Disk sector not found";
    case 159: return "Printer out of paper";
    case 160: return "Device write fault";
    case 161: return "Device read fault";
    case 162: return "Hardware failure";
    case 200: return "Division by zero error";
    case 201: return "Range check error";
    case 202: return "Stack overflow error";
    case 203: return "Heap overflow error";
    case 204: return "Invalid pointer operation";
    case 205: return "Floating point overflow";
    case 206: return "Floating point underflow";
    case 207: return "Invalid floating point operation";
    case 208: return "Overlay-manager not installed";
    case 209: return "Overlay file read error";
    case 210: return "Not a dBASE data file";
    case 211: return "Invalid database field type encountered";
    case 212: return "Request beyond range";
    case 213: return "End of file found unexpectedly";
    case 214: return "Database already in use";
    case 215: return "No database in use";
    case 216: return "Invalid size";
    case 217: return "Insufficient memory";
    case 218: return "Invalid pointer specified";
    case 219: return "Cannot duplicate file handle";
    case 220: return "Invalid parameter";
    case 221: return "Index file not open";
    case 222: return "Corrupted index file";
    case 223: return "Index version mismatch";
    case 224: return "Cyclical relationship detected";
    case 225: return "Exclusive Use() required";
    case 239: return "Missing colon in time";
    case 240: return "Non-numeric character in time";
    case 241: return "Invalid time specified";
    case 242: return "Negative time specified";
    case 243: return "TimeDiff result negative";
    case 244: return "LPT device number missing";
    case 245: return "LPT device number out of range";
    case 246: return "No print device found";
    case 247: return "Insufficient number of parameters";
    case 248: return "Invalid baud rate";
    case 249: return "Invalid parity";
    case 250: return "Invalid word length";
    case 251: return "Invalid number of stop bits";
    case 252: return "Unable to initialize serial port for print spooling";
    case 253: return "Not enough memory for spooler buffer";
    case 254: return "Varnel internal error";
    default: return "Undefined error";
  }
}

std::string ErrorMessage() {
  std::string t = DbErrorText;
  DbErrorText.clear();
  return t;
}

void SetError(int code, std::string_view text) {
  DbError = int16_t(code);
  Assign(DbErrorText, text, 255);
}

void SetIndexError(int code, std::string_view text) {
  SetError(code, text);
  if (HaltOnError) ErrorHalt();
}

void ErrorHalt() {
  int code = DbError;
  char num[16];
  std::snprintf(num, sizeof num, "%3d", code);
  pc::con::putch(7);
  pc::con::puts("\r\n");
  pc::con::puts("Program halted.\r\n");
  pc::con::puts("Error # " + std::string(num) + " (" + ErrorText(code) + ")\r\n");
  pc::con::puts(ErrorMessage() + "\r\n");
  // An exit code of 0 would tell the caller the run succeeded.
  pc::exit(code >= 1 && code <= 255 ? code : 255);
}

void ReadCountry() {
  CountryCode = 0;
  auto value = pc::dos::getenv("COUNTRY");
  if (!value || value->empty()) return;
  std::string t = "COUNTRY=" + *value, packed;
  for (char c : t)
    if (c != ' ') packed += c;
  std::string v = packed.substr(8, 3);
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '0')) ++i;
  v = RTrim(v.substr(i));
  if (v == "1") CountryCode = 0;
  else if (v == "44") CountryCode = 2;
  else if (v == "39") CountryCode = 3;
  else if (v == "33") CountryCode = 4;
  else if (v == "49") CountryCode = 5;
  else if (v == "34") CountryCode = 6;
  DateFormat = CountryCode;
}

std::string CenturyText() {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04u", unsigned(pc::dos::get_date().year));
  return std::string(buf, 2);
}

std::string RTrim(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

// The machine keeps the exit procedures of a run: last in first out, each taken off before it
// runs, and a procedure that ends the program again (ErrorHalt inside DbfExitProc) does not
// stop the ones installed before it. Every run starts with an empty list.
void InstallExitProc(ProcFunc proc) { pc::at_exit(proc); }

void CoreInit() {
  IndexHooks = {};
  TableHooks = {};
  DbfUnitReady = false;
  IndexUnitReady = false;
  TableHooks.ErrorHalt = ErrorHalt;
  DbError = 0;
  DbErrorText.clear();
  CurrentArea = 1;
  HaltOnError = true;
  Century = false;
  Safety = false;
  HideDeleted = false;
  DateFormat = 0;
  ReadCountry();
  RowColMode = false;
  Talk = false;
  IndexTalk = false;
  PickLetterSearch = true;
  EscEnabled = false;
  MessageRow = 1;
  AfterMoveHook = nullptr;
}

void DbfInit();
void InitIndexUnit();

void StartToolkitUnits(const ScreenUnitStarts& screen) {
  CoreInit();
  DbfInit();
  if (screen.ScreenForm) screen.ScreenForm();
  InitIndexUnit();
  if (screen.WindowStack) screen.WindowStack();
  if (screen.BrowseView) screen.BrowseView();
  if (screen.PickMenu) screen.PickMenu();
}

}  // namespace formkit
