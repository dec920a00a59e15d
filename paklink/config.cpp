#include "paklink/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/dos.h"
#include "terminal/colors.h"

namespace paklink {

char tncdeffile[65];
int SERIALPORT, PARITY, STOPBITS, WORDLEN;
int32_t BAUD;
int tzone;
char DAY_str[81];
char BAUDstr[5], CWspdstr[3];
char HB_BEG[11], HB_XMT[8], HB_RCV[8], HB_END[8];
char VB_BEG[11], VB_XMT[8], VB_RCV[8], VB_END[8];
char HP_BEG[11], HP_END[8], VP_BEG[11], VP_END[8];
char CW_START[11], CW_XMT[8], CW_RCV[8], CW_END[8];
char AS_BEG[11], AS_END[8], AS_XMT[8], AS_RCV[8];
char FX_BEG[11], FX_END[8];

namespace {

enum class Kind { kNumber, kPort, kBaud, kName, kText, kTnc };

// One setting: its key (with its '=' or ':'), the kind of value, where it goes and how many
// characters a TNC string keeps. In the order the file is written and the keys are tested.
struct Setting {
  const char* key;
  Kind kind;
  void* value;
  int keep;
  // The numbers a kNumber setting takes; others would wrap into another setting or program a
  // line frame the UART's fields cannot hold (WORDLEN=9 would be 5-bit words).
  int lo = -32768, hi = 32767;
};

const Setting kSettings[] = {
    {"PORT=", Kind::kPort, &SERIALPORT, 0},
    {"PARITY=", Kind::kNumber, &PARITY, 0, 0, 2},
    {"STOPBITS=", Kind::kNumber, &STOPBITS, 0, 1, 2},
    {"WORDLEN=", Kind::kNumber, &WORDLEN, 0, 5, 8},
    {"BAUDRATE=", Kind::kBaud, &BAUD, 0},
    {"LOGPROG=", Kind::kName, &term::logprog, 0},
    {"LOGBOOK=", Kind::kName, &term::logbook, 0},
    {"COUNTRIES=", Kind::kName, &term::countries, 0},
    {"COUNTRYLIST=", Kind::kName, &term::countrylist, 0},
    {"NTSPROG=", Kind::kName, &term::ntsprog, 0},
    {"EDITOR=", Kind::kName, &term::editor, 0},
    {"TIMEZONE=", Kind::kNumber, &tzone, 0},
    {"DAY:", Kind::kText, DAY_str, 80},
    {"HF/VHF BAUD:", Kind::kTnc, BAUDstr, 4},
    {"HF RTTY BEG:", Kind::kTnc, HB_BEG, 10},
    {"HF RTTY XMT:", Kind::kTnc, HB_XMT, 7},
    {"HF RTTY RCV:", Kind::kTnc, HB_RCV, 7},
    {"HF RTTY END:", Kind::kTnc, HB_END, 7},
    {"VF RTTY BEG:", Kind::kTnc, VB_BEG, 10},
    {"VF RTTY XMT:", Kind::kTnc, VB_XMT, 7},
    {"VF RTTY RCV:", Kind::kTnc, VB_RCV, 7},
    {"VF RTTY END:", Kind::kTnc, VB_END, 7},
    {"HF PACKET BEG:", Kind::kTnc, HP_BEG, 10},
    {"HF PACKET END:", Kind::kTnc, HP_END, 7},
    {"VF PACKET BEG:", Kind::kTnc, VP_BEG, 10},
    {"VF PACKET END:", Kind::kTnc, VP_END, 7},
    {"CW WPM:", Kind::kTnc, CWspdstr, 2},
    {"CW BEG:", Kind::kTnc, CW_START, 10},
    {"CW XMT:", Kind::kTnc, CW_XMT, 7},
    {"CW RCV:", Kind::kTnc, CW_RCV, 7},
    {"CW END:", Kind::kTnc, CW_END, 7},
    {"HF ASCII BEG:", Kind::kTnc, AS_BEG, 10},
    {"HF ASCII END:", Kind::kTnc, AS_END, 7},
    {"HF ASCII XMT:", Kind::kTnc, AS_XMT, 7},
    {"HF ASCII RCV:", Kind::kTnc, AS_RCV, 7},
    {"HF FAX BEG:", Kind::kTnc, FX_BEG, 10},
    {"HF FAX END:", Kind::kTnc, FX_END, 7},
};

// One decimal number as "%d" scans it; false when there is none.
bool scan_number(const char* text, long& out) { return std::sscanf(text, "%ld", &out) == 1; }

void set_string(char* dst, int keep, const char* value) {
  std::memset(dst, 0, size_t(keep) + 1);
  std::strncpy(dst, value, size_t(keep));
}

void apply(const Setting& s, const char* value) {
  long n = 0;
  switch (s.kind) {
    case Kind::kNumber:
      // A value outside the setting's range leaves it as it was.
      if (scan_number(value, n) && n >= s.lo && n <= s.hi) *static_cast<int*>(s.value) = int(n);
      break;
    case Kind::kPort:
      // Only COM1 and COM2 exist; any other number would address ports that are not a UART.
      if (scan_number(value, n) && (n == 1 || n == 2)) SERIALPORT = int(n);
      break;
    case Kind::kBaud:
      // A rate the line cannot run at (0 divides by zero) falls back to the usual 9600.
      if (scan_number(value, n)) BAUD = baud_supported(n) ? int32_t(n) : 9600;
      break;
    case Kind::kName: {
      term::Name& name = *static_cast<term::Name*>(s.value);
      std::string v(value, strnlen(value, kProgNameLen));
      term::set_name(name, v.c_str());
      break;
    }
    case Kind::kText:
    case Kind::kTnc:
      set_string(static_cast<char*>(s.value), s.keep, value);
      break;
  }
}

std::string value_text(const Setting& s) {
  switch (s.kind) {
    case Kind::kNumber:
    case Kind::kPort: return std::to_string(*static_cast<int*>(s.value));
    case Kind::kBaud: return std::to_string(BAUD);
    case Kind::kName: return *static_cast<term::Name*>(s.value);
    case Kind::kText:
    case Kind::kTnc: return static_cast<const char*>(s.value);
  }
  return {};
}

}  // namespace

bool baud_supported(long rate) {
  static const long kRates[] = {50,   75,   110,  134,  150,   200,   300,   600,   1200,
                                1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  for (long r : kRates)
    if (r == rate) return true;
  return false;
}

void parse(const char* line) {
  if (line[0] == ';') return;
  for (const Setting& s : kSettings) {
    const size_t len = std::strlen(s.key);
    if (std::strncmp(line, s.key, len) == 0) {
      apply(s, line + len);
      return;
    }
  }
  term::LoadColor(line);
}

int LoadTNCconfig() {
  std::FILE* f = pc::dos::fopen(tncdeffile, "r");
  if (!f) return 0;
  std::string line;
  while (pc::dos::scan_line(f, line, 80)) parse(line.c_str());
  std::fclose(f);
  return 0;
}

int SaveTNCconfig() {
  std::FILE* f = pc::dos::fopen(tncdeffile, "w");
  if (!f) return 0;
  for (const Setting& s : kSettings) std::fprintf(f, "%s%s\n", s.key, value_text(s).c_str());
  term::SaveColors(f);
  std::fclose(f);
  return 0;
}

void config_reset() {
  std::strcpy(tncdeffile, "PAKLINK.CFG");
  SERIALPORT = 1;
  PARITY = 0;
  STOPBITS = 1;
  WORDLEN = 8;
  BAUD = 9600;
  tzone = 0;
  for (const Setting& s : kSettings)
    if (s.kind == Kind::kText || s.kind == Kind::kTnc) set_string(static_cast<char*>(s.value), s.keep, "");
  std::strcpy(BAUDstr, "45");
  std::strcpy(CWspdstr, "24");
}

}  // namespace paklink
