// Reading and writing DITDAH.CFG (layout in cwconfig.h).
#include "ditdah/cwconfig.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ditdah/cw_io.h"
#include "ditdah/cwasm.h"
#include "pc/dos.h"
#include "terminal/colors.h"
#include "terminal/common_flags.h"
#include "terminal/profile.h"
#include "terminal/xmtbuf.h"
#include "window/window.h"

namespace ditdah {

// Turns the settings file into the program's globals and back. GetCWDefinition hands the lines to
// parse in file order; parse finds the key in kKeys and passes the text after '=' to that key's
// setter, and a line no key claims goes to the colour loader. Speeds and weight are merely stored
// while reading, so setparams has to run afterwards. Saving goes the other way: write_config
// prints the same globals to a temporary file, which then takes the real name. A new setting needs
// both a kKeys row and a line in write_config.
char cwdeffile[65] = "DITDAH.CFG";
int readbufferflag = 0;

namespace {

constexpr int kNameMax = 63;
constexpr int kCompMax = 4;  // CWCompStr holds "-49" and its like, four characters at most
constexpr float kPitHz = 1193180.0f;
constexpr const char* kTempFile = "DITDAH.$$$";

const char* const kCpuNames[3] = {"SLOW", "MEDIUM", "FAST"};

// The value text without trailing blanks (a line may end in blanks or a carriage return).
std::string trimmed(const char* v) {
  std::string s(v);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// Takes the leading number and ignores what follows, so "20.7" gives 20. On failure `n` stays
// unset and the caller must not use it.
bool scan_int(const char* v, int& n) { return std::sscanf(v, "%d", &n) == 1; }
// sscanf also reads "nan" and "inf" as floats. They are turned away here because the PTT setters
// pass the number on with no range test of their own.
bool scan_float(const char* v, float& f) { return std::sscanf(v, "%f", &f) == 1 && std::isfinite(f); }

void set_bounded_name(term::Name& dst, const char* v) {
  std::string s = trimmed(v);
  // An empty value would leave the terminal without a program or file to use.
  if (s.empty()) return;
  if (s.size() > size_t(kNameMax)) s.resize(kNameMax);
  term::set_name(dst, s.c_str());
}

bool is_pattern(const char* name) { return std::strpbrk(name, "*?") != nullptr; }

void set_int_in(std::atomic<int16_t>& dst, const char* v, int lo, int hi) {
  int n;
  if (scan_int(v, n) && n >= lo && n <= hi) dst = int16_t(n);
}

void set_yes_no(int& dst, const char* v) { dst = (v[0] == 'Y' || v[0] == 'y') ? 1 : 0; }

void set_cpu(const char* v) {
  const std::string s = trimmed(v);
  // The index is the argument of SetCPU, and cpu_index has to return the same numbering. The
  // comparison is exact: "fast" matches nothing.
  for (int k = 0; k < 3; ++k)
    if (s == kCpuNames[k]) SetCPU(k);
}

void set_wpm(const char* v) {
  int n;
  if (scan_int(v, n) && n >= 1 && n <= 499) wpm = n;
}

void set_fwpm(const char* v) {
  int n;
  if (scan_int(v, n) && n >= 0 && n <= 499) fwpm = n;
}

void set_weight(const char* v) {
  float f;
  // Rounded, not truncated: 3.3 in single precision lies just below 3.3 and must come back 33.
  if (!scan_float(v, f)) return;
  const long tenths = std::lround(double(f) * 10.0);
  // Tested after rounding, so 1.96 becomes 20 tenths and passes, while 4.06 becomes 41 and is
  // dropped.
  if (tenths >= 20 && tenths <= 40) weight = int(tenths);
}

void set_comp(const char* v) {
  // Room for five characters and the terminator, matching the "%5s" below. Reading one character
  // more than kCompMax allows is what exposes an overlong value: "-0049" is refused instead of
  // being cut to "-004".
  char text[kCompMax + 2] = {};
  if (std::sscanf(v, "%5s", text) != 1 || std::strlen(text) > size_t(kCompMax)) return;
  int ms;
  if (!scan_int(text, ms) || ms < -49 || ms > 49) return;
  std::strcpy(CWCompStr, text);
  SetXMTcomp(ms);
}

void set_mcw(const char* v) { set_int_in(MCW, v, 0, 1); }
void set_port(const char* v) { set_int_in(tport, v, 0, 3); }
void set_kpolar(const char* v) { set_int_in(kpolar, v, 0, 1); }
void set_rpolar(const char* v) { set_int_in(rpolar, v, 0, 1); }
void set_ppolar(const char* v) { set_int_in(ppolar, v, 0, 1); }

void set_ptt_on(const char* v) {
  float f;
  if (scan_float(v, f)) SetPttOnDelay(f);
}
void set_ptt_off(const char* v) {
  float f;
  if (scan_float(v, f)) SetPttOffDelay(f);
}

void set_duplex(const char* v) {
  const std::string s = trimmed(v);
  if (s == "HALF") cwduplex = 0;
  if (s == "FULL") cwduplex = 1;
}

void set_tones(const char* v) {
  int n;
  if (scan_int(v, n)) tones = n == 0 ? 0 : 1;
}

void set_freq(const char* v) {
  int n;
  // A pitch that is unreadable or out of range is replaced, not ignored: 350 gives 800.
  // SetToneFreq loads the timer chip straight away, and within 400..2000 its divisor fits the 16
  // bits sent (1193180 / 400 = 2982).
  if (!scan_int(v, n) || n < 400 || n > 2000) n = 800;
  SetToneFreq(n);
}

void set_upper(const char* v) { set_yes_no(UPPER, v); }
void set_locked(const char* v) {
  int n;
  set_yes_no(n, v);
  XRLOCKED = char(n);
}

void set_bufferfile(const char* v) {
  set_bounded_name(term::bufferfile, v);
  // Decided from the stored name, not from `v`: an empty value keeps the earlier name, and the
  // flag follows that one. A wildcard names no single file, so nothing is loaded at start.
  readbufferflag = is_pattern(term::bufferfile) ? 0 : 1;
}
void set_logprog(const char* v) { set_bounded_name(term::logprog, v); }
void set_logbook(const char* v) { set_bounded_name(term::logbook, v); }
void set_countries(const char* v) { set_bounded_name(term::countries, v); }
void set_countrylist(const char* v) { set_bounded_name(term::countrylist, v); }
void set_ntsprog(const char* v) { set_bounded_name(term::ntsprog, v); }
void set_editor(const char* v) { set_bounded_name(term::editor, v); }

struct Key {
  const char* key;  // with its '='
  void (*apply)(const char* value);
};

// The '=' ends each key, so no key is the beginning of another and the order of the rows does not
// affect the search.
const Key kKeys[] = {
    {"CPU=", set_cpu},
    {"WPM=", set_wpm},
    {"FARNSWORTH=", set_fwpm},
    {"WEIGHT=", set_weight},
    {"XMTCOMP=", set_comp},
    {"MCW=", set_mcw},
    {"PORT=", set_port},
    {"KEYOUT=", set_kpolar},
    {"RCVINP=", set_rpolar},
    {"PTTOUT=", set_ppolar},
    {"PTTDELON=", set_ptt_on},
    {"PTTDELOFF=", set_ptt_off},
    {"DUPLEX=", set_duplex},
    {"TONES=", set_tones},
    {"FREQ=", set_freq},
    {"RCVUPPERCASE=", set_upper},
    {"XMTRCVLOCKED=", set_locked},
    {"BUFFERFILE=", set_bufferfile},
    {"LOGPROG=", set_logprog},
    {"LOGBOOK=", set_logbook},
    {"COUNTRIES=", set_countries},
    {"COUNTRYLIST=", set_countrylist},
    {"NTSPROG=", set_ntsprog},
    {"EDITOR=", set_editor},
};

// A tick lasts `divisor` periods of the 1193180 Hz timer clock: at divisor 1024, 583 ticks are
// 596992 / 1193180, about 0.50 s. At 512 the same count means half that time.
float ticks_to_seconds(int32_t ticks) { return float(ticks) * float(divisor.load()) / kPitHz; }

int cpu_index() {
  switch (divisor.load()) {
    case 1024: return 1;
    case 512: return 2;
    default: return 0;
  }
}

// Writes the whole file under a temporary name first: a full disk must not cost the settings
// already saved.
bool write_file() {
  std::FILE* f = pc::dos::fopen(kTempFile, "w");
  if (!f) return false;
  write_config(f);
  bool ok = std::ferror(f) == 0;
  // fclose writes out what is still buffered, so a full disk may show up only here. It stands left
  // of && so that the file is closed even when an earlier write failed.
  ok = std::fclose(f) == 0 && ok;
  if (ok) {
    pc::dos::erase(cwdeffile);
    ok = pc::dos::rename(kTempFile, cwdeffile) == 0;
  }
  if (!ok) pc::dos::erase(kTempFile);
  return ok;
}

}  // namespace

void cwconfig_reset() {
  std::strcpy(cwdeffile, "DITDAH.CFG");
  readbufferflag = 0;
}

void parse(const char* line) {
  if (line[0] == ';' || line[0] == '\0') return;
  for (const Key& k : kKeys) {
    // "WPM=25" matches with n = 4, and the setter receives "25". A blank before the '=' prevents
    // the match.
    const size_t n = std::strlen(k.key);
    if (std::strncmp(line, k.key, n) == 0) {
      k.apply(line + n);
      return;
    }
  }
  term::LoadColor(line);
}

void readbufferfile() { term::ReadBufferFile(term::bufferfile); }

void GetCWDefinition() {
  if (auto tz = pc::dos::getenv("TIMEZONE")) {
    int n;
    // Only the hour of the day matters; folding here keeps the clock's sums small.
    if (std::sscanf(tz->c_str(), "%d", &n) == 1) tzone = n % 24;
  }
  std::FILE* f = pc::dos::fopen(cwdeffile, "r");
  if (!f) return;
  std::string line;
  while (pc::dos::scan_line(f, line, 80)) parse(line.c_str());
  std::fclose(f);
  // Runs after the last line, when speeds and weight have their final values, whatever order the
  // file gave them in.
  setparams();
  term::colorsflag = 1;
  if (readbufferflag) readbufferfile();
}

void write_config(std::FILE* f) {
  std::fprintf(f, "CPU=%s\n", kCpuNames[cpu_index()]);
  std::fprintf(f, "WPM=%d\n", wpm);
  std::fprintf(f, "FARNSWORTH=%d\n", fwpm);
  std::fprintf(f, "WEIGHT=%.1f\n", weight / 10.0);
  std::fprintf(f, "XMTCOMP=%s\n", CWCompStr);
  std::fprintf(f, "MCW=%d\n", int(MCW.load()));
  std::fprintf(f, "PORT=%d\n", int(tport.load()));
  std::fprintf(f, "KEYOUT=%d\n", int(kpolar.load()));
  std::fprintf(f, "RCVINP=%d\n", int(rpolar.load()));
  std::fprintf(f, "PTTOUT=%d\n", int(ppolar.load()));
  std::fprintf(f, "PTTDELON=%4.2f\n", double(ticks_to_seconds(ptt_on_delay)));
  std::fprintf(f, "PTTDELOFF=%4.2f\n", double(ticks_to_seconds(ptt_off_delay)));
  std::fprintf(f, "DUPLEX=%s\n", cwduplex == 1 ? "FULL" : "HALF");
  std::fprintf(f, "TONES=%d\n", int(tones.load()));
  std::fprintf(f, "FREQ=%d\n", int(tonefreq.load()));
  std::fprintf(f, "RCVUPPERCASE=%c\n", UPPER ? 'Y' : 'N');
  std::fprintf(f, "XMTRCVLOCKED=%c\n", XRLOCKED ? 'Y' : 'N');
  std::fprintf(f, "BUFFERFILE=%s\n", term::bufferfile);
  std::fprintf(f, "LOGPROG=%s\n", term::logprog);
  std::fprintf(f, "LOGBOOK=%s\n", term::logbook);
  std::fprintf(f, "COUNTRIES=%s\n", term::countries);
  std::fprintf(f, "COUNTRYLIST=%s\n", term::countrylist);
  std::fprintf(f, "NTSPROG=%s\n", term::ntsprog);
  std::fprintf(f, "EDITOR=%s\n", term::editor);
  term::SaveColors(f);
}

int WriteCWConfig() {
  win::open_win(32, 11, 49, 11, win::MESSAGE_FG, win::MESSAGE_BG, 1, "", 2);
  win::wputs("Writing DITDAH.CFG");
  const bool ok = write_file();
  wait_(1);
  win::close_win();
  // Said once, plainly: a setting the operator believes saved must not be lost unnoticed.
  if (!ok) win::error_message("Cannot write DITDAH.CFG");
  // Success and failure both return 0; the message above is what tells them apart.
  return 0;
}

}  // namespace ditdah
