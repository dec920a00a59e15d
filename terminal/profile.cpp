/*
 * Turns a terminal's settings into COMMON's working state. A terminal takes one of the two ready
 * profiles, adds its routines and passes it to common_start, which copies it, resets the modules
 * and fills in the default names. From then on the reader and the call_ wrappers consult that
 * copy. Names set before common_start are lost, because it overwrites them.
 */
#include "terminal/profile.h"

#include <cstring>

#include "pc/dos.h"
#include "terminal/children.h"
#include "terminal/colors.h"
#include "terminal/common_flags.h"
#include "terminal/files.h"
#include "terminal/screen.h"
#include "terminal/scrollbuf.h"
#include "terminal/status_clock.h"
#include "terminal/xmtbuf.h"
#include "window/msfiles.h"

namespace term {

Profile profile = {};

Name CaptureFileName, RcvFileName, XmtFileName, BuffFile, bufferfile, editfile;
Name logprog, logbook, countries, countrylist, ntsprog, editor;

namespace {

// Gives file_abort() something to refer to when the profile has no flag, so callers can test and
// clear it without a null check.
int own_file_abort = 0;

// An 80-character template of rule characters with the fields written in (columns 1-based).
struct Divider {
  // Fields are copied without a length check, so each must end by column 80: hh:mm:ss at column 72
  // fills columns 72 to 79.
  char text[81];
  Divider(std::initializer_list<std::pair<int, const char*>> fields) {
    std::memset(text, char(kRule), 80);
    text[80] = '\0';
    for (auto [col, field] : fields) std::memcpy(text + col - 1, field, std::strlen(field));
  }
};

// Profiles keep a pointer to this text, so the dividers must last as long as the program.
const Divider kTncDivider{{50, "<F10>menus"}, {72, "hh:mm:ss"}};
const Divider kMorseDivider{{2, "RnnnTnnn"}, {55, "<F10>menus"}, {72, "hh:mm:ss"}};

Profile base_profile() {
  Profile p{};
  p.XmtChar = nullptr;
  p.ClearXmtBuffer = nullptr;
  p.DispStatus = nullptr;
  p.mn = nullptr;
  p.file_abort = nullptr;
  return p;
}

}  // namespace

Profile tnc_profile() {
  Profile p = base_profile();
  p.name = "PAKLINK";
  p.echo_rows = 20;
  p.reader = LineReader::kWholeLine;
  p.receive_code = 5;
  p.buffer_code = 6;
  p.sent_follows_echo = true;
  p.divider = kTncDivider.text;
  p.capture_file = "PAKLINK.LOG";
  p.receive_file = "PAKLINK.RCV";
  p.logprog = "QSOREC.EXE";
  p.logbook = "QSOREC";
  return p;
}

Profile morse_profile() {
  Profile p = base_profile();
  p.name = "DITDAH";
  p.echo_rows = 100;
  p.reader = LineReader::kScan80;
  p.receive_code = 3;
  p.buffer_code = 4;
  p.sent_follows_echo = false;
  p.divider = kMorseDivider.text;
  p.capture_file = "DITDAH.TXT";
  p.receive_file = "DITDAH.RCV";
  p.logprog = "LOGBOOK.EXE";
  p.logbook = "LOGBOOK";
  return p;
}

// strncpy adds no NUL when the value has 64 characters or more, so the last byte is set by hand. A
// null value gives an empty name.
void set_name(Name& dst, const char* value) {
  std::strncpy(dst, value ? value : "", kNameLen);
  dst[kNameLen] = '\0';
}

// Only the pointers in the profile are copied, so the strings and the flag they lead to must
// outlive this call.
void common_start(const Profile& p) {
  profile = p;
  own_file_abort = 0;
  flags_reset();
  colors_reset();
  files_reset();
  children_reset();
  xmtbuf_reset();
  scrollbuf_reset();
  screen_reset();
  status_clock_reset();
  echo_ring_reset(p.echo_rows);

  set_name(CaptureFileName, p.capture_file);
  set_name(RcvFileName, p.receive_file);
  set_name(XmtFileName, "");
  set_name(BuffFile, "TERM.BUF");
  set_name(bufferfile, "*.BFR");
  set_name(editfile, "*.TXT");
  set_name(logprog, p.logprog);
  set_name(logbook, p.logbook);
  set_name(countries, "COUNTRY.EXE");
  set_name(countrylist, "COUNTRY.LST");
  set_name(ntsprog, "TRAFMSG.EXE");
  set_name(editor, "QUILL.EXE");
}

bool read_text_line(std::FILE* f, std::string& line) {
  if (!f) return false;
  if (profile.reader == LineReader::kScan80) return pc::dos::scan_line(f, line, 80);
  // A blank line within the file is also empty text, but the end has not been reached, so it is
  // returned as a line.
  const char* text = win::fgetline(f);
  // fgetline gives the empty line at the end; a last line without its line feed still counts.
  if (!*text && std::feof(f)) return false;
  line = text;
  return true;
}

int call_XmtChar(int ch) { return profile.XmtChar ? profile.XmtChar(ch) : 1; }
int call_ClearXmtBuffer() { return profile.ClearXmtBuffer ? profile.ClearXmtBuffer() : 1; }
int call_DispStatus() { return profile.DispStatus ? profile.DispStatus() : 1; }
// Returned by reference so that send_char can clear the terminal's own flag.
int& file_abort() { return profile.file_abort ? *profile.file_abort : own_file_abort; }

}  // namespace term
