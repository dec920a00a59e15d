/*
 * Holds what the toolkit's units share: conversion between 48-bit reals and doubles, the error
 * state with its texts, small string helpers and the start-up sequence. An error is recorded by
 * SetError as a code and a text; SetIndexError may go on to ErrorHalt, which prints both and ends
 * the program. StartToolkitUnits first lets CoreInit reset the shared settings and hooks, then
 * starts the units in a fixed order.
 */
#include "formkit/ToolCore.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "formkit/DbfTable.h"
#include "formkit/IndexFiles.h"
#include "pc/con.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace formkit {

// Byte 0 is the exponent with a bias of 129, and 0 there means the value zero. Bytes 1 to 5 hold
// the fraction, lowest byte first, with the sign in the top bit of byte 5 and the leading 1 not
// stored. Exponent 132 with a fraction of one quarter is 1.25 * 8 = 10.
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
  // A value too small for exponent 1 comes back as the default Real48, since exponent byte 0 is
  // taken for zero.
  if (e < 1) return r;
  // A value too large becomes the largest magnitude the format holds, and the sign is still
  // applied below.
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

// Cuts the text to cap characters, the way a fixed-length string would.
void Assign(std::string& dest, std::string_view src, size_t cap) {
  dest.assign(src.substr(0, cap));
}

namespace {

struct ErrorEntry {
  int code;
  const char* text;
};

// In ascending order of code, one entry per error number.
constexpr ErrorEntry kErrorTexts[] = {
    {pc::dos::kInvalidFunction, "Invalid DOS function code"},
    {pc::dos::kFileNotFound, "File not found"},
    {pc::dos::kPathNotFound, "Path not found"},
    {pc::dos::kTooManyOpen, "Too many open files"},
    {pc::dos::kAccessDenied, "File access denied"},
    {pc::dos::kInvalidHandle, "Invalid file handle"},
    {pc::dos::kNoMemory, "Not enough memory"},
    {pc::dos::kInvalidAccess, "Invalid file access code"},
    {pc::dos::kInvalidDrive, "Invalid drive number"},
    {pc::dos::kCurrentDirectory, "Cannot remove current directory"},
    {pc::dos::kNotSameDevice, "Cannot rename across drives"},
    {kDiskRead, "Disk read error"},
    {kDiskWrite, "Disk write error"},
    {kNotAssigned, "File not assigned"},
    {kNotOpen, "File not open"},
    {kNotOpenInput, "File not open for input"},
    {kNotOpenOutput, "File not open for output"},
    {kBadNumber, "Invalid numeric format"},
    {kWriteProtected, "Disk write-protected"},
    {kUnknownUnit, "Unknown unit"},
    {kDriveNotReady, "Drive not ready"},
    {kUnknownCommand, "Unknown command"},
    {kCrcError, "CRC error in data"},
    {kBadRequestLength, "Bad drive request structure length"},
    {kSeekError, "Disk seek error"},
    {kUnknownMedia, "Unknown media type"},
    {kSectorNotFound, "Disk sector not found"},
    {kOutOfPaper, "Printer out of paper"},
    {kWriteFault, "Device write fault"},
    {kReadFault, "Device read fault"},
    {kHardwareFailure, "Hardware failure"},
    {kDivisionByZero, "Division by zero error"},
    {kRangeCheck, "Range check error"},
    {kStackOverflow, "Stack overflow error"},
    {kHeapOverflow, "Heap overflow error"},
    {kInvalidPointerOp, "Invalid pointer operation"},
    {kFloatOverflow, "Floating point overflow"},
    {kFloatUnderflow, "Floating point underflow"},
    {kInvalidFloatOp, "Invalid floating point operation"},
    {kNoOverlayManager, "Overlay-manager not installed"},
    {kOverlayRead, "Overlay file read error"},
    {kNotDbf, "Not a dBASE data file"},
    {kBadFieldType, "Invalid database field type encountered"},
    {kBeyondRange, "Request beyond range"},
    {kUnexpectedEof, "End of file found unexpectedly"},
    {kDbInUse, "Database already in use"},
    {kNoDbInUse, "No database in use"},
    {kInvalidSize, "Invalid size"},
    {kInsufficientMemory, "Insufficient memory"},
    {kInvalidPointer, "Invalid pointer specified"},
    {kCannotDupHandle, "Cannot duplicate file handle"},
    {kInvalidParameter, "Invalid parameter"},
    {kIndexNotOpen, "Index file not open"},
    {kCorruptIndex, "Corrupted index file"},
    {kIndexVersion, "Index version mismatch"},
    {kCyclicRelation, "Cyclical relationship detected"},
    {kExclusiveRequired, "Exclusive Use() required"},
    {kTimeNoColon, "Missing colon in time"},
    {kTimeNonNumeric, "Non-numeric character in time"},
    {kInvalidTime, "Invalid time specified"},
    {kNegativeTime, "Negative time specified"},
    {kTimeDiffNegative, "TimeDiff result negative"},
    {kLptNumberMissing, "LPT device number missing"},
    {kLptNumberRange, "LPT device number out of range"},
    {kNoPrintDevice, "No print device found"},
    {kTooFewParameters, "Insufficient number of parameters"},
    {kInvalidBaud, "Invalid baud rate"},
    {kInvalidParity, "Invalid parity"},
    {kInvalidWordLength, "Invalid word length"},
    {kInvalidStopBits, "Invalid number of stop bits"},
    {kSpoolPortInit, "Unable to initialize serial port for print spooling"},
    {kSpoolNoMemory, "Not enough memory for spooler buffer"},
    {kInternalError, "Varnel internal error"},
};
// A new error text must raise this count and go in at its place by code, or the build stops.
static_assert(std::size(kErrorTexts) == 73, "one text per formkit error code");

constexpr bool Ascending() {
  for (size_t i = 1; i < std::size(kErrorTexts); ++i)
    if (kErrorTexts[i - 1].code >= kErrorTexts[i].code) return false;
  return true;
}
static_assert(Ascending(), "error texts out of order or listed twice");

}  // namespace

std::string ErrorText(int code) {
  for (const ErrorEntry& e : kErrorTexts)
    if (e.code == code) return e.text;
  return "Undefined error";
}

// Hands the text over once: a second call returns an empty string, while DbError stays set.
std::string ErrorMessage() {
  std::string t = DbErrorText;
  DbErrorText.clear();
  return t;
}

void SetError(int code, std::string_view text) {
  DbError = int16_t(code);
  Assign(DbErrorText, text, 255);
}

// The error is recorded first because ErrorHalt prints from DbError and DbErrorText.
void SetIndexError(int code, std::string_view text) {
  SetError(code, text);
  if (HaltOnError) ErrorHalt();
}

void ErrorHalt() {
  int code = DbError;
  char num[16];
  // Right-aligned in three places, so code 2 prints with two blanks before it.
  std::snprintf(num, sizeof num, "%3d", code);
  pc::con::putch(7);
  pc::con::puts("\r\n");
  pc::con::puts("Program halted.\r\n");
  pc::con::puts("Error # " + std::string(num) + " (" + ErrorText(code) + ")\r\n");
  pc::con::puts(ErrorMessage() + "\r\n");
  // An exit code of 0 would tell the caller the run succeeded.
  pc::exit(code >= 1 && code <= 255 ? code : 255);
}

// Takes the country code from the COUNTRY environment variable and sets both CountryCode and
// DateFormat. A missing, empty or unlisted value gives 0. Format 1, year first, is never chosen
// here.
void ReadCountry() {
  CountryCode = 0;
  auto value = pc::dos::getenv("COUNTRY");
  if (!value || value->empty()) return;
  std::string t = "COUNTRY=" + *value, packed;
  for (char c : t)
    if (c != ' ') packed += c;
  // Eight characters of prefix are skipped and the next three taken; leading zeros then go, so
  // "049,437" becomes "49" and gives code 5.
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

// The first two digits of the current year, "19" for 1993.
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

// DOS codes 19 to 31 map in order onto the codes from kWriteProtected on, so those constants must
// stay consecutive: 21 becomes kWriteProtected + 2. Other codes pass unchanged.
int IoCode(int dos) {
  if (dos >= 19 && dos <= 31) return kWriteProtected + (dos - 19);
  return dos;
}

// Changes only a to z; accented letters stay as they are, unlike in UpCaseChar.
std::string UpperAZ(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return r;
}

// The result is a view into path and lives no longer than it. C:\DATA\X.DBF gives X.DBF, and a
// path ending in a separator gives an empty view.
std::string_view LastComponent(std::string_view path) {
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The machine keeps the exit procedures of a run: last in first out, each taken off before it
// runs, and a procedure that ends the program again (ErrorHalt inside DbfExitProc) does not
// stop the ones installed before it. Every run starts with an empty list.
void InstallExitProc(ProcFunc proc) { pc::at_exit(proc); }

// Sets everything back to its start value, so a second run in the same process begins like the
// first. The hooks are emptied before ErrorHalt is entered in TableHooks, or it would be lost
// again.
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
  // Must follow the DateFormat default, which it replaces.
  ReadCountry();
  RowColMode = false;
  Talk = false;
  IndexTalk = false;
  PickLetterSearch = true;
  EscEnabled = false;
  MessageRow = 1;
  AfterMoveHook = nullptr;
}

// CoreInit has to come first: run later, it would wipe any hooks and ready flags the units had
// set. The screen units are optional, and one whose start function is null is skipped.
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
