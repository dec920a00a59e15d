// The contact record, opening or creating the log, the main screen and the command loops.
#include "logbook/logbook.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "cbt/cbt.h"
#include "pc/dos.h"
#include "pc/heap.h"
#include "pc/machine.h"
#include "window/window.h"

namespace logbook {

// Widths without the terminator: each edit buffer has at least one byte more. ImportRecords and
// readrecord cut longer values to these widths.
int idate = 8, itime = 4, icallsign = 15, irstIN = 3, irstOUT = 3, ifreq = 8, imode = 3,
    icomments = 29, iqslRCVD = 8, iqslSENT = 8;

// Holds pointers, not text: move_fields aims them at the edit buffers, and fetchrecord has them
// set anew for each stored contact.
record_type record;
const char* const record_format[11] = {"DATE", "TIME",     "CALLSIGN", "RSTIN",   "RSTOUT", "FREQ",
                                       "MODE", "COMMENTS", "QSLRCVD",  "QSLSENT", nullptr};

// fld_mode has one byte more than its width of 3 needs, because move_fields shifts four bytes down
// from its second place.
char fld_date[9], fld_time[5], fld_callsign[16], fld_rstIN[4], fld_rstOUT[4], fld_freq[9],
    fld_mode[5], fld_comments[30], fld_qslRCVD[9], fld_qslSENT[9];

char slogname[64];
char dbfname[64];
isam::isam_db* log_db = nullptr;
// Goes with indices by position, 0 for CALLSIGN and 1 for DATETIME; isel selects in both. openlog
// sets the handles again after each open.
isam::isam_index* fld_index[2];
const char* const indices[3] = {"CALLSIGN", "DATETIME", nullptr};
int isel = 1;
char indx[9];
// Counted in full by openlog and then kept in step by each add and delete; format_count has to
// follow for the screen to show a change.
int NbrDBrecs = 0;
char sNbrDBrecs[8];
int fld_timezone = 0;
char buffer[256];
WINFIELD template_[15];
WINFIELD qsltemplate[4];
char call[18];
char tempstr[160];

namespace {

// The edit buffers with their widths, in record order.
struct Edit {
  char* buf;
  int* width;
};
// The order must match record_format, because move_fields and readrecord pair the buffers with
// record fields by position.
const Edit kEdit[10] = {{fld_date, &idate},         {fld_time, &itime},       {fld_callsign, &icallsign},
                        {fld_rstIN, &irstIN},       {fld_rstOUT, &irstOUT},   {fld_freq, &ifreq},
                        {fld_mode, &imode},         {fld_comments, &icomments}, {fld_qslRCVD, &iqslRCVD},
                        {fld_qslSENT, &iqslSENT}};

const char kBar = '\xB3';
const int kPoolBlocks = 64;
// The pool grows to hold the index file of a log of some 10^5 contacts (4 MB), so that an
// import or a walk seldom goes to the disk, but never past half the memory still free.
const int kPoolMost = 8192;
// The open found the log's data file cut short and rebuilt its index: said once on the screen.
bool log_was_cut = false;
// Columns of the bars between the fields on the main screen.
const int kBars[7] = {9, 14, 30, 34, 38, 47, 51};

// The forms keep pointers into these strings, so they have to outlive the forms, and a change to
// one calls for setting its pointer again.
std::string heading_row, rule_top, bar_row, rule_bottom;
std::string count_mask;  // the #recs field, as wide as the count
const char kCommandRow[] =
    " Add Delete Edit First Last Next Prev   Index Search   Menu  eXit    [DATETIME]";

std::string ruled(char fill, char cross) {
  std::string s(80, fill);
  // The columns count from 1 as on the screen, the string from 0.
  for (int c : kBars) s[static_cast<size_t>(c - 1)] = cross;
  return s;
}

WINFIELD label(int row, const char* text) {
  // The empty mask makes field_tally draw the prompt alone, and without a buffer there is nothing
  // to pad or blank.
  return WINFIELD{nullptr, 'A', 1, 1, row, 1, text, row, 1, "", nullptr, nullptr, nullptr};
}
WINFIELD edit(char* buf, char type, int len, int col, const char* mask) {
  // The prompt is empty, but its row is still 1: a prow of 0 would end the drawing of the form
  // here.
  return WINFIELD{buf, type, len, 0, 1, col, "", 3, col, mask, nullptr, nullptr, nullptr};
}

void build_forms() {
  // The titles are padded so that their bars fall on the columns in kBars: eight characters of
  // date put the first at 9, four of time the next at 14.
  heading_row = std::string("  Date  ") + kBar + "Time" + kBar + "  Callsign     " + kBar + "IN " +
                kBar + "OUT" + kBar + " Freq   " + kBar + "MOD" + kBar + " Comments";
  heading_row.resize(80, ' ');
  rule_top = ruled('\xC4', '\xC5');
  bar_row = ruled(' ', kBar);
  rule_bottom = ruled('\xC4', '\xC1');
  template_[0] = WINFIELD{sNbrDBrecs, 'A', 5, 1, 1, 1, heading_row.c_str(), 1, 68, "#recs _____",
                          nullptr, nullptr, nullptr};
  template_[1] = label(2, rule_top.c_str());
  template_[2] = label(3, bar_row.c_str());
  template_[3] = label(4, rule_bottom.c_str());
  template_[4] = label(5, kCommandRow);
  // Column 71 lies just inside the bracket of kCommandRow, so the name of the current index is
  // drawn over the DATETIME written there.
  template_[5] = WINFIELD{indx, 'A', 8, 1, 5, 71, "", 5, 71, "________", nullptr, nullptr, nullptr};
  // The form edits YYMMDD behind the century: 20240315 is shown as 24/03/15, and its first two
  // figures are not touched.
  template_[6] = edit(fld_date + 2, 'D', 6, 1, "__/__/__");
  template_[7] = edit(fld_time, 'A', 4, 10, "____");
  template_[8] = edit(fld_callsign, 'U', 15, 15, "_______________");
  template_[9] = edit(fld_rstIN, 'A', 3, 31, "___");
  template_[10] = edit(fld_rstOUT, 'A', 3, 35, "___");
  template_[11] = edit(fld_freq, 'A', 8, 39, "________");
  template_[12] = edit(fld_mode, 'A', 3, 48, "___");
  template_[13] = edit(fld_comments, 'A', 29, 52, "_____________________________");
  // The all-zero entry ends the form; data_entry and field_tally run until they meet it.
  template_[14] = WINFIELD{};

  qsltemplate[0] = WINFIELD{nullptr, 'A', 1, 1, 1, 1, "QSLrcvd          QSLsent         ", 1, 1, "",
                            nullptr, nullptr, nullptr};
  qsltemplate[1] = WINFIELD{fld_qslRCVD + 2, 'D', 6, 0, 1, 10, "", 1, 10, "__/__/__", nullptr, nullptr, nullptr};
  qsltemplate[2] = WINFIELD{fld_qslSENT + 2, 'D', 6, 0, 1, 27, "", 1, 27, "__/__/__", nullptr, nullptr, nullptr};
  qsltemplate[3] = WINFIELD{};
}

// Every module variable to its start value: a run on the rig sees nothing of an earlier one.
void reset_state() {
  reset_entry();
  // One byte past the width is cleared as well: that is the terminator, which clear_fields later
  // relies on.
  for (const Edit& e : kEdit) std::memset(e.buf, 0, static_cast<size_t>(*e.width) + 1);
  // Its fifth byte lies beyond width + 1, so the loop above does not reach it.
  std::memset(fld_mode, 0, sizeof fld_mode);
  record = record_type{};
  slogname[0] = dbfname[0] = '\0';
  log_db = nullptr;
  fld_index[0] = fld_index[1] = nullptr;
  isel = 1;
  std::strcpy(indx, "DATETIME");
  NbrDBrecs = 0;
  format_count();
  log_was_cut = false;
  fld_timezone = 0;
  std::memset(buffer, 0, sizeof buffer);
  std::memset(call, ' ', 17);
  call[17] = '\0';
  tempstr[0] = '\0';
  build_forms();
}

void say(const std::string& text) { pc::dos::write_stdout(text); }

[[noreturn]] void cannot_open(const char* name) {
  // The window is closed first, so that the message goes to the plain screen.
  if (win::hFocus > 0) win::close_win();
  const bool held = isam::isam_errno == isam::kDbInUse;
  say(std::string("Logbook ") + name + " cannot be opened" +
      (held ? ": it is in use by another program\n" : "\n"));
  pc::exit(0);
}

// Ends the program after printing the store's own error, so the callers go on without checking
// again. The code becomes the exit code.
[[noreturn]] void store_failed(int code) {
  if (win::hFocus > 0) win::close_win();
  isam::iprterr();
  pc::exit(code);
}

// Asks for the file's attributes only, so a data file that is there but cannot be opened still
// counts. openlog depends on that before it creates anything.
bool data_file_exists(const char* name) {
  char path[78];
  if (isam::I_mkdata_filename(name, path, sizeof path) == nullptr) return false;
  uint8_t attr = 0;
  return pc::dos::get_attr(path, attr) == pc::dos::kOk;
}

const char* const kDatetimeKey[] = {"DATE", "TIME", nullptr};
const char* const kCallsignKey[] = {"CALLSIGN", nullptr};

// An index that the open log lacks is made again, so that no command runs on a null handle.
void ensure_indexes() {
  if (isam::ihandle(log_db, "DATETIME") == nullptr && isam::imkindex(log_db, "DATETIME", kDatetimeKey) != 1)
    store_failed(1);
  if (isam::ihandle(log_db, "CALLSIGN") == nullptr && isam::imkindex(log_db, "CALLSIGN", kCallsignKey) != 1)
    store_failed(1);
}

}  // namespace

void format_count() {
  char text[16];
  std::snprintf(text, sizeof text, "%5d", NbrDBrecs);
  // Seven digits are the most that the buffer holds with its terminator. The mask begins at column
  // 68, so "#recs " and seven places end exactly at column 80.
  std::snprintf(sNbrDBrecs, sizeof sNbrDBrecs, "%.7s", text);
  // Five places hold 99999; a larger count widens the field toward the screen's right edge.
  const size_t places = std::max<size_t>(5, std::strlen(sNbrDBrecs));
  count_mask = "#recs " + std::string(places, '_');
  template_[0].flen = static_cast<int>(places);
  // Set on each call, since assigning count_mask may move its text and leave the old pointer
  // dangling.
  template_[0].fmask = count_mask.c_str();
}

void prompt(const char* text) {
  // The rest of the row is not cleared: the index name on the right stays, and a shorter text must
  // bring its own blanks to cover a longer one.
  win::winxy(1, 5);
  win::wputs(text);
}

const char* field_text(int n) {
  // A field that the record lacks reads as empty text, so callers need no null check.
  const char* p = record.fields[n];
  return p != nullptr ? p : "";
}

std::FILE* open_whole(const char* name, std::string& temp) {
  pc::dos::Handle h = -1;
  // Opening the existing file for writing and closing it again shows whether it may be replaced,
  // before any work is done. A file that does not exist yet is no obstacle. The output itself goes
  // to a temporary file, which the caller must finish with fclose_replace or discard_temp.
  int e = pc::dos::open(name, pc::dos::kWrite, h);
  if (e == pc::dos::kOk) pc::dos::close(h);
  if (e != pc::dos::kOk && e != pc::dos::kFileNotFound) return nullptr;
  return pc::dos::fopen_temp(name, "w", temp);
}

bool date_set(const char* date) {
  for (; *date != '\0'; ++date)
    if (*date != ' ') return true;
  return false;
}

void copy_chars(char* out, const char* text, int from, int count) {
  const int len = static_cast<int>(std::strlen(text));
  // Places past the end of the text become blanks, and no terminator is written: out is a column
  // inside a longer line.
  for (int k = 0; k < count; ++k) out[k] = from + k < len ? text[from + k] : ' ';
}

void create_index() {
  if (isam::imkindex(log_db, "DATETIME", kDatetimeKey) != 1 ||
      isam::imkindex(log_db, "CALLSIGN", kCallsignKey) != 1)
    store_failed(1);
}

void create_log() {
  log_db = isam::icreate_db(dbfname, 0, record_format);
  if (log_db == nullptr) store_failed(1);
  create_index();
}

void create_new_index() {
  // The new index file starts without the two indexes, so create_index has to follow.
  if (isam::inew_index_file(log_db, 0, 1) != 1) store_failed(0);
  create_index();
}

// Opens the log, or creates it if its data file does not exist, and leaves the first contact in
// date order current. Returns -1 when the file is there but cannot be opened, with log_db null;
// other failures end the program.
int openlog(const char* name) {
  std::snprintf(dbfname, sizeof dbfname, "%s", name);
  log_db = isam::iopen_db(dbfname);
  if (log_db == nullptr) {
    // A data file that is there but cannot be opened is never created over.
    if (data_file_exists(dbfname)) return -1;
    create_log();
  } else if (isam::isam_errno != 0) {
    // A handle together with an error code means that the log opened but its index cannot be used.
    // The cut is asked about first, while this handle is still open; then the index is built anew
    // and the log closed and reopened.
    log_was_cut = isam::icut_short(log_db) == 1;
    create_new_index();
    if (isam::iclose_db(log_db) != 1) store_failed(0);
    log_db = isam::iopen_db(dbfname);
    if (log_db == nullptr) cannot_open(name);
  }
  // Has to come before the handles are fetched, so that neither of them is null.
  ensure_indexes();
  fld_index[1] = isam::ihandle(log_db, "DATETIME");
  fld_index[0] = isam::ihandle(log_db, "CALLSIGN");
  isel = 1;
  std::strcpy(indx, indices[isel]);
  NbrDBrecs = NumberOfRecords();
  format_count();
  // Counting has walked the index to its end, so the position is put back on the first contact.
  isam::ifindhead(log_db, fld_index[isel]);
  return 1;
}

// Walks the whole current index and loses the position in it; a caller that still needs the
// position must mark it first, as BrowseRecords does.
int NumberOfRecords() {
  int n = 0;
  for (int r = isam::ifindhead(log_db, fld_index[isel]); r == 1; r = isam::ifindnext(log_db, fld_index[isel]))
    ++n;
  return n;
}

void clear_fields() {
  // Fills the full width with blanks but leaves the terminator, so every buffer is again as long
  // as its field, also after move_fields has trimmed it.
  for (const Edit& e : kEdit) std::memset(e.buf, ' ', static_cast<size_t>(*e.width));
}

void move_fields() {
  for (char* b : {fld_callsign, fld_mode, fld_comments, fld_qslRCVD, fld_qslSENT}) {
    // Trailing blanks are cut down to the first character, "ABC  " to "ABC"; a single blank left
    // over is emptied by the next line. Date, time, reports and frequency are not trimmed and go
    // to the store as they stand.
    for (int k = static_cast<int>(std::strlen(b)) - 1; k > 0 && b[k] == ' '; --k) b[k] = '\0';
    if (b[0] == ' ' && b[1] == '\0') b[0] = '\0';
  }
  // " CW" becomes "CW". The four bytes moved include the terminator.
  if (fld_mode[0] == ' ') std::memmove(fld_mode, fld_mode + 1, 4);
  // The record now points into the edit buffers, so it must be added or written back before they
  // change.
  for (int k = 0; k < 10; ++k) record.fields[k] = kEdit[k].buf;
  record.fields[10] = nullptr;
}

// Reads the current contact into record and buffer without touching the edit buffers, so export
// and browse can walk the log while the screen's fields stay as they are. Returns 1, or the
// store's code on failure.
int fetchrecord() {
  int len = 0;
  const int r = isam::igetreclen(log_db, fld_index[isel], &len);
  if (r != 1) return r;
  // Cleared first, so that no pointer from the contact before is left over.
  for (char*& p : record.fields) p = nullptr;
  return isam::igetrec(log_db, fld_index[isel], record.fields, buffer,
                       len < static_cast<int>(sizeof buffer) ? len : static_cast<int>(sizeof buffer));
}

int readrecord() {
  const int got = fetchrecord();
  // On failure the edit buffers keep what they held.
  if (got != 1) return got;
  clear_fields();
  for (int k = 0; k < 10; ++k) {
    const char* f = field_text(k);
    // A longer stored value is cut to the field's width, so the copy cannot reach the terminator.
    const size_t n = std::min(std::strlen(f), static_cast<size_t>(*kEdit[k].width));
    std::memcpy(kEdit[k].buf, f, n);
  }
  return 1;
}

void displayrecord() {
  readrecord();
  field_tally(template_, 15, 0);
}

// As wide as the text of SecondMenu, 65 columns, so that each covers the other completely.
void NormalPrompt() { prompt(" Add Delete Edit First Last Next Prev   Index Search   Menu  eXit"); }

void SecondMenu() {
  prompt(" Browse  Export  Import  QSL  pacK      Reports        Menu      ");
  switch (std::toupper(win::wgetch() & 0xFF)) {
    case 'B': BrowseRecords(); break;
    case 'E': ExportRecords(); break;
    case 'I': ImportRecords(); break;
    case 'Q': editQSL(); break;
    case 'R': ReportsMenu(); break;
    case 'K': Pack(); break;
    default: break;
  }
  NormalPrompt();
}

void start_store() {
  // At least 64 index blocks rather than the store's five: import and search walk two indexes
  // at once.
  isam::isaminit(kPoolBlocks, 512);
  const size_t per = 512 + 64;  // a buffer and its bookkeeping
  // Measured after isaminit has taken its blocks. With 1 MB free, half of it divided by 576 gives
  // 910 more blocks.
  const size_t room = pc::heap::mem_avail() / 2 / per;
  // At most 8192 - 64 = 8128, which fits the 16-bit count of cbaddbufs.
  const int more = static_cast<int>(std::min<size_t>(room, kPoolMost - kPoolBlocks));
  if (more > 0) cbt::cbaddbufs(static_cast<int16_t>(more));
}

int run(int argc, char** argv) {
  // Everything is reset before the arguments are looked at, so a second run in the same process
  // starts like the first.
  win::reset();
  cbt::cbreset();
  isam::isamreset();
  reset_state();
  if (argc < 2) {
    say("\nUsage:  logbook logname");
    return 0;
  }
  start_store();
  // A longer name would have to be cut, and the cut name could be another log.
  if (std::strlen(argv[1]) >= sizeof slogname) cannot_open(argv[1]);
  std::strcpy(slogname, argv[1]);
  if (openlog(slogname) == -1) cannot_open(slogname);
  // If the text is not a number, the offset stays 0 as reset_state left it. AddRecord adds these
  // hours to the clock.
  if (argc == 3) std::sscanf(argv[2], "%d", &fld_timezone);
  // Five rows of 80 columns, which the rows of the main form fill exactly.
  win::open_win(1, 21, 80, 25, 0, 7, 1, "", 0);
  if (log_was_cut) {
    // Drawn before the notice, so that the message appears over a filled screen.
    displayrecord();
    win::notice("The log file was cut short: its whole contacts were kept ");
  }
  for (bool done = false; !done;) {
    // Every pass reads and draws the current contact again, so a command has only to move the
    // index position or change the log. It also puts back the stored values after an edit that was
    // discarded.
    displayrecord();
    const int k = win::wgetch();
    // Only a plain key acts: an extended key's low byte is 0.
    switch (std::toupper(k & 0xFF)) {
      case 'A': AddRecord(); break;
      case 'D': DeleteRecord(); break;
      case 'E': EditRecord(); break;
      case 'F': isam::ifindhead(log_db, fld_index[isel]); break;
      case 'L': isam::ifindtail(log_db, fld_index[isel]); break;
      case 'N':
        // The step past the last contact answers -3; going back to the tail keeps that contact
        // current. Prev does the same at the head with -2.
        if (isam::ifindnext(log_db, fld_index[isel]) == -3) isam::ifindtail(log_db, fld_index[isel]);
        break;
      case 'P':
        if (isam::ifindprev(log_db, fld_index[isel]) == -2) isam::ifindhead(log_db, fld_index[isel]);
        break;
      case 'I': ToggleIndex(); break;
      case 'S': SearchForRecord(); break;
      case 'M': SecondMenu(); break;
      case 'X': done = true; break;
      default: break;
    }
  }
  win::close_win();
  // Uses the global handle rather than a copy, because ImportRecords closes the log and opens it
  // again. A failed close is reported and makes the exit code 1.
  if (isam::iclose_db(log_db) != 1) {
    isam::iprterr();
    return 1;
  }
  log_db = nullptr;
  return 0;
}

}  // namespace logbook
