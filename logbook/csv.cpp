// LOGBOOK.CSV: the whole log as one header line and one unquoted line per contact.
#include <cstdio>
#include <cstring>
#include <string>

#include "logbook/logbook.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "window/window.h"

namespace logbook {

namespace {

const char kHeader[] = "CALLSIGN,DATE,TIME,QSLSENT,QSLRCVD,RSTIN,RSTOUT,FREQ,MODE,COMMENTS";
// Record field numbers in the file's column order.
const int kColumns[10] = {2, 0, 1, 9, 8, 3, 4, 5, 6, 7};

void trim_right(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// The file is unquoted, so a comma inside any field would move every later column: commas
// become blanks, in the line only.
std::string csv_line() {
  std::string line;
  for (int c = 0; c < 10; ++c) {
    if (c > 0) line += ',';
    for (const char* p = field_text(kColumns[c]); *p != '\0'; ++p) line += *p == ',' ? ' ' : *p;
    trim_right(line);
  }
  return line;
}

// The file's lines, read a block at a time (a byte at a time through the stream costs more
// than the store's adds).
class LineReader {
 public:
  explicit LineReader(std::FILE* f) : f_(f) {}
  // One physical line, whole, without its line end; false at the end of the file. Text mode
  // already turns CR LF into a line feed and ends the file at 1Ah; a lone CR left before the
  // line feed is dropped too.
  bool whole_line(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
      if (at_ == end_ && !fill()) break;
      any = true;
      const char* nl = static_cast<const char*>(std::memchr(buf_ + at_, '\n', end_ - at_));
      const size_t stop = nl != nullptr ? static_cast<size_t>(nl - buf_) : end_;
      line.append(buf_ + at_, stop - at_);
      at_ = stop;
      if (nl != nullptr) {
        ++at_;
        break;
      }
    }
    if (!any) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

 private:
  bool fill() {
    at_ = 0;
    end_ = std::fread(buf_, 1, sizeof buf_, f_);
    return end_ > 0;
  }
  std::FILE* f_;
  char buf_[8192];
  size_t at_ = 0, end_ = 0;
};

}  // namespace

void ExportRecords() {
  std::string temp;
  std::FILE* f = open_whole("LOGBOOK.CSV", temp);
  if (f == nullptr) {
    win::notice("Cannot open LOGBOOK.CSV ");
    return;
  }
  isam::imarkrec(log_db, fld_index[isel]);
  prompt("                  Writing file LOGBOOK.CSV                  ");
  bool ok = std::fprintf(f, "%s\n", kHeader) > 0;
  for (int r = isam::ifindhead(log_db, fld_index[isel]); r == 1 && ok;
       r = isam::ifindnext(log_db, fld_index[isel])) {
    if (fetchrecord() != 1) continue;
    ok = std::fprintf(f, "%s\n", csv_line().c_str()) > 0;
  }
  isam::ifindmark(log_db, fld_index[isel]);
  NormalPrompt();
  if (ok) {
    ok = pc::dos::fclose_replace(f, temp, "LOGBOOK.CSV") == pc::dos::kOk;
  } else {
    pc::dos::discard_temp(f, temp);
  }
  if (!ok) win::notice("Cannot write LOGBOOK.CSV ");
}

void ImportRecords() {
  std::FILE* f = pc::dos::fopen("LOGBOOK.CSV", "r");
  if (f == nullptr) {
    win::notice("Cannot open LOGBOOK.CSV ");
    return;
  }
  isam::imarkrec(log_db, fld_index[isel]);
  prompt("                  Reading file LOGBOOK.CSV                  ");
  std::string line;
  LineReader in(f);
  if (!in.whole_line(line) || line != kHeader) {
    prompt("    Invalid Import File ---- Press any key to continue      ");
    win::wgetch();
    NormalPrompt();
    std::fclose(f);
    return;
  }
  // Record edit buffers in the file's column order.
  char* const bufs[10] = {fld_callsign, fld_date, fld_time, fld_qslSENT, fld_qslRCVD,
                          fld_rstIN,    fld_rstOUT, fld_freq, fld_mode,  fld_comments};
  const int widths[10] = {icallsign, idate, itime, iqslSENT, iqslRCVD, irstIN, irstOUT, ifreq, imode, icomments};
  int line_no = 1, refused = 0, first_refused = 0;
  while (in.whole_line(line)) {
    ++line_no;
    if (line.find_first_not_of(' ') == std::string::npos) continue;  // a blank line is no contact
    size_t start = 0;
    for (int c = 0; c < 10; ++c) {
      std::memset(bufs[c], 0, static_cast<size_t>(widths[c]) + 1);
      if (start > line.size()) continue;  // its comma is missing: the field stays empty
      size_t end = c < 9 ? line.find(',', start) : std::string::npos;
      if (end == std::string::npos) end = line.size();
      const size_t n = std::min(end - start, static_cast<size_t>(widths[c]));
      std::memcpy(bufs[c], line.data() + start, n);
      start = end + 1;
    }
    move_fields();
    if (isam::iaddrec(log_db, nullptr, record.fields) == 1) {
      ++NbrDBrecs;
    } else if (refused++ == 0) {
      first_refused = line_no;
    }
  }
  std::fclose(f);
  if (isam::iclose_db(log_db) != 1) isam::iprterr();
  log_db = nullptr;
  if (openlog(slogname) != 1) {
    win::close_win();
    pc::dos::write_stdout(std::string("Logbook ") + slogname + " cannot be opened\n");
    pc::exit(0);
  }
  if (refused > 0) {
    char text[80];
    std::snprintf(text, sizeof text, "%d line%s of LOGBOOK.CSV not added, the first at line %d ", refused,
                  refused == 1 ? "" : "s", first_refused);
    win::notice(text);
  }
}

}  // namespace logbook
