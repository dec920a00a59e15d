// The four text reports and packing.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "logbook/logbook.h"
#include "pc/dos.h"
#include "window/window.h"

namespace logbook {

namespace {

// Writes the log as text files and rewrites its records when packing. A report walks the selected
// index, fetches each contact into record, tests it and prints the line ReportLine builds from
// record, so a fetch has to come first. Afterwards it returns the index to the contact that was
// current, while Pack leaves it where its walk ended.
const char kBar = '\xB3';

// YY/MM/DD from characters 3 to 8 of a stored date.
std::string short_date(const char* date) {
  // The copies fill only the blanks around the slashes: 19980704 gives 98/07/04.
  char d[9] = "  /  /  ";
  copy_chars(d, date, 2, 2);
  copy_chars(d + 3, date, 4, 2);
  copy_chars(d + 6, date, 6, 2);
  return d;
}

// Text longer than places is kept whole and pushes the later columns right.
std::string right(const char* text, size_t places) {
  const size_t len = std::strlen(text);
  return (len < places ? std::string(places - len, ' ') : std::string()) + text;
}

// The column widths, 14, 8, 5, 8, 8, 3, 3, 8 and 3, have to match those in ReportLine.
void heading(std::FILE* f) {
  const std::string b(1, kBar);
  const std::string one = "  callsign    " + b + "  date  " + b + " time" + b + "qsl sent" + b + "qsl rcvd" + b +
                          "RST" + b + "RST" + b + " freq   " + b + "mod" + b + " comments";
  const std::string two = std::string(14, ' ') + b + std::string(8, ' ') + b + std::string(5, ' ') + b +
                          std::string(8, ' ') + b + std::string(8, ' ') + b + " in" + b + "out" + b +
                          std::string(8, ' ') + b + std::string(3, ' ') + b;
  std::fprintf(f, "%s\n%s\n", one.c_str(), two.c_str());
}

enum class Pick { kAll, kBoth, kRcvd, kSent };

// Field 8 is QSLRCVD and 9 is QSLSENT, read from the contact last fetched.
bool picked(Pick p) {
  switch (p) {
    case Pick::kAll: return true;
    case Pick::kBoth: return date_set(field_text(8)) && date_set(field_text(9));
    case Pick::kRcvd: return date_set(field_text(8));
    case Pick::kSent: return date_set(field_text(9));
  }
  return false;
}

void report(const char* file, const char* progress, Pick pick) {
  std::string temp;
  std::FILE* f = open_whole(file, temp);
  if (f == nullptr) {
    win::notice((std::string("Cannot open ") + file + " ").c_str());
    return;
  }
  isam::imarkrec(log_db, fld_index[isel]);
  prompt(progress);
  const bool paged = pick == Pick::kAll;
  int lines = 1, page = 1;
  if (paged) heading(f);
  for (int r = isam::ifindhead(log_db, fld_index[isel]); r == 1; r = isam::ifindnext(log_db, fld_index[isel])) {
    if (fetchrecord() != 1) continue;
    if (!picked(pick)) continue;
    std::fprintf(f, "%s\n", ReportLine());
    if (paged && ++lines == 48) {
      std::fprintf(f, "\n\nPage %d\n%c", page++, 0x0C);
      lines = 1;
      heading(f);
    }
  }
  isam::ifindmark(log_db, fld_index[isel]);
  bool ok = pc::dos::fclose_replace(f, temp, file) == pc::dos::kOk;
  if (!ok) win::notice((std::string("Cannot write ") + file + " ").c_str());
}

}  // namespace

// Returns tempstr, which the next call overwrites.
const char* ReportLine() {
  std::string l;
  char cs[15];
  copy_chars(cs, field_text(2), 0, 14);
  // cs has no terminator, hence the explicit length. A 15-character callsign loses its last
  // character.
  l.append(cs, 14);
  l += kBar;
  l += short_date(field_text(0));
  l += kBar;
  char t[6] = "  :  ";
  copy_chars(t, field_text(1), 0, 2);
  copy_chars(t + 3, field_text(1), 2, 2);
  l += t;
  l += kBar;
  l += date_set(field_text(9)) ? short_date(field_text(9)) : "  /  /  ";
  l += kBar;
  l += date_set(field_text(8)) ? short_date(field_text(8)) : "  /  /  ";
  l += kBar;
  l += right(field_text(3), 3);
  l += kBar;
  l += right(field_text(4), 3);
  l += kBar;
  l += right(field_text(5), 8);
  l += kBar;
  std::string mode = field_text(6);
  while (!mode.empty() && mode.back() == ' ') mode.pop_back();
  // Brings a four-character mode to the column's three, RTTY to RTT; the next line pads CW to
  // three.
  if (mode.size() > 3) mode.pop_back();
  mode.resize(std::max<size_t>(mode.size(), 3), ' ');
  l += mode;
  l += kBar;
  l += field_text(7);
  // The columns and bars take 69 characters, so 29 of comments make 98, well inside tempstr.
  std::snprintf(tempstr, sizeof tempstr, "%s", l.c_str());
  return tempstr;
}

void LogReport() { report("LOG.RPT", "                  Writing file LOG.RPT                      ", Pick::kAll); }
void QSL_BothReport() {
  report("QSL_BOTH.RPT", "                  Writing file QSL_BOTH.RPT                 ", Pick::kBoth);
}
void QSL_RcvdReport() {
  report("QSL_RCVD.RPT", "                  Writing file QSL_RCVD.RPT                 ", Pick::kRcvd);
}
void QSL_SentReport() {
  report("QSL_SENT.RPT", "                  Writing file QSL_SENT.RPT                 ", Pick::kSent);
}

// Other keys write nothing and fall back to SecondMenu, which restores the command line.
void ReportsMenu() {
  prompt(" Log,   QSL reports -  Both   Received   Sent           Menu");
  switch (std::toupper(win::wgetch() & 0xFF)) {
    case 'L': LogReport(); break;
    case 'B': QSL_BothReport(); break;
    case 'R': QSL_RcvdReport(); break;
    case 'S': QSL_SentReport(); break;
    default: break;
  }
}

// Rewrites every record as the edit buffers hold it. The rewrite itself moves the index on to
// the next record; the walk ends past the last one, and stops on a record that cannot be read
// or rewritten (the buffers would then hold another contact, or the index would not move).
// A record whose rewritten key sorts further on is met once more, already in the buffers' form,
// and that rewrite steps on: more than two visits per record the pack started with means an
// index that does not move on (a damaged one), and the walk stops.
void Pack() {
  prompt("                   P A C K I N G   R E C O R D S            ");
  const int limit = 2 * NumberOfRecords();
  for (int n = 0, r = isam::ifindhead(log_db, fld_index[isel]); r == 1; ++n) {
    const int got = readrecord();
    if (got == -2 || got == -3) break;
    if (n == limit) {
      win::notice("The index does not move on: packing stopped ");
      break;
    }
    if (got != 1) {
      win::notice("Cannot read a record: packing stopped ");
      break;
    }
    move_fields();
    if (isam::imodrec(log_db, fld_index[isel], record.fields) != 1) {
      win::notice("Cannot rewrite a record: packing stopped ");
      break;
    }
  }
}

}  // namespace logbook
