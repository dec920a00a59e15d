// The commands that add, change, delete and find contacts.
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "logbook/logbook.h"
#include "pc/dos.h"
#include "window/popup.h"
#include "window/window.h"

namespace logbook {

namespace {

const int kExits[] = {key::Esc, key::CtrlEnd, 0};
// Said when the log refuses a contact (a full or write-protected disk): the user must not take
// it for saved.
const char kNotSaved[] = "The contact could not be saved ";
const char kFormPrompt[] = " <escape> to discard      ctl-END to save                   ";
// The command row as the form draws it while a contact is edited: the form's own prompt, so
// that drawing the form does not put the command line back over it.
const char kFormRow[] = " <escape> to discard      ctl-END to save                            [DATETIME]";

// Runs the main form with its prompt on row 5.
int edit_form() {
  const char* row = template_[4].ptext;
  template_[4].ptext = kFormRow;
  prompt(kFormPrompt);
  const int k = data_entry(template_, kExits, 0, 15, 15, 4);
  template_[4].ptext = row;
  return k;
}

// A two-figure year read as the clock stamp reads it: above 50 the 1900s, else the 2000s.
const char* century_of(const char* yy) {
  const int y = (yy[0] - '0') * 10 + (yy[1] - '0');
  return y > 50 ? "19" : "20";
}

// The QSL form edits only YYMMDD: a date given there gets its century, and a date wiped there
// loses the century it had, so that every set date has eight figures and a wiped one is empty.
void complete_qsl_date(char* date) {
  const char* yymmdd = date + 2;
  bool blank = true;
  for (int k = 0; k < 6; ++k)
    if (yymmdd[k] != ' ' && yymmdd[k] != '\0') blank = false;
  if (blank) {
    std::memset(date, ' ', 8);
    return;
  }
  if (yymmdd[0] >= '0' && yymmdd[0] <= '9' && yymmdd[1] >= '0' && yymmdd[1] <= '9')
    std::memcpy(date, century_of(yymmdd), 2);
}

// The edit buffers as the main screen showed them before an Add: one that is discarded or not
// saved puts them back, so that no unsaved contact stays on the screen looking stored.
class ShownFields {
 public:
  ShownFields() {
    for (const auto& [buf, size] : kBuffers) kept_.emplace_back(buf, size);
  }
  void restore() const {
    for (size_t k = 0; k < kBuffers.size(); ++k)
      std::memcpy(kBuffers[k].first, kept_[k].data(), kBuffers[k].second);
  }

 private:
  static constexpr std::array<std::pair<char*, size_t>, 10> kBuffers = {{
      {fld_date, sizeof fld_date},
      {fld_time, sizeof fld_time},
      {fld_callsign, sizeof fld_callsign},
      {fld_rstIN, sizeof fld_rstIN},
      {fld_rstOUT, sizeof fld_rstOUT},
      {fld_freq, sizeof fld_freq},
      {fld_mode, sizeof fld_mode},
      {fld_comments, sizeof fld_comments},
      {fld_qslRCVD, sizeof fld_qslRCVD},
      {fld_qslSENT, sizeof fld_qslSENT},
  }};
  std::vector<std::string> kept_;
};

}  // namespace

int AddRecord() {
  // The hours are a 32-bit number of seconds, wrapping rather than overflowing for any number
  // given on the command line.
  const int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(fld_timezone) * 3600u);
  const int64_t now = pc::dos::unix_time() + offset;
  const std::tm t = pc::dos::local_time(now);
  char date[48], hhmm[32];
  std::snprintf(date, sizeof date, "%4d%2d%2d", t.tm_year > 50 ? t.tm_year + 1900 : t.tm_year + 2000,
                t.tm_mon + 1, t.tm_mday);
  if (date[4] == ' ') date[4] = '0';
  if (date[6] == ' ') date[6] = '0';
  std::snprintf(hhmm, sizeof hhmm, "%2d%2d", t.tm_hour, t.tm_min);
  if (hhmm[0] == ' ') hhmm[0] = '0';
  if (hhmm[2] == ' ') hhmm[2] = '0';
  const ShownFields shown;
  clear_fields();
  std::memcpy(fld_date, date, 8);
  std::memcpy(fld_time, hhmm, 4);
  const int k = edit_form();
  bool saved = false;
  if (k == key::CtrlEnd) {
    move_fields();
    saved = isam::iaddrec(log_db, fld_index[isel], record.fields) == 1;
    if (saved) {
      ++NbrDBrecs;
      format_count();
    } else {
      win::notice(kNotSaved);
    }
  }
  if (!saved) shown.restore();
  NormalPrompt();
  return k;
}

int EditRecord() {
  const int k = edit_form();
  if (k == key::CtrlEnd) updaterecord();
  NormalPrompt();
  return k;
}

void updaterecord() {
  isam::imarkrec(log_db, fld_index[isel]);
  move_fields();
  const bool saved = isam::imodrec(log_db, fld_index[isel], record.fields) == 1;
  isam::ifindmark(log_db, fld_index[isel]);
  if (!saved) win::notice(kNotSaved);
}

int editQSL() {
  win::open_win(23, 19, 56, 19, 7, 0, 1, "", 0);
  const int k = data_entry(qsltemplate, kExits, 15, 0, 0, 7);
  if (k == key::CtrlEnd) {
    complete_qsl_date(fld_qslRCVD);
    complete_qsl_date(fld_qslSENT);
    updaterecord();
  }
  win::close_win();
  return k;
}

void DeleteRecord() {
  if (!win::yesno("Delete this record? ")) return;
  if (isam::idelrec(log_db, fld_index[isel]) == 1) {
    --NbrDBrecs;
    format_count();
  }
}

void ToggleIndex() {
  isel = isel == 0 ? 1 : 0;
  std::strcpy(indx, indices[isel]);
  isam::ifindhead(log_db, fld_index[isel]);
}

void SearchForRecord() {
  win::open_win(20, 18, 60, 18, 0, 7, 1, "", 0);
  win::wputs("Enter Callsign: ");
  win::wgets(call, 16);
  win::close_win();
  // Esc is the user's way out of a prompt, whatever was typed before it.
  if (call[0] == '\0' || win::wgets_returnkey == key::Esc) return;
  isam::imarkrec(log_db, fld_index[isel]);
  const int was = isel;
  if (isel == 1) ToggleIndex();
  const char* const values[] = {call, nullptr};
  if (isam::ifindkey(log_db, fld_index[isel], values) != -1) {
    readrecord();
    return;
  }
  isel = was;
  std::strcpy(indx, indices[isel]);
  isam::ifindmark(log_db, fld_index[isel]);
}

namespace {

// A date column of the browse list: "  /  /  " with YY, MM and DD of the stored date.
void date_column(char* out, const char* date) {
  std::memcpy(out, "\xB3  /  /  ", 9);
  if (!date_set(date)) return;
  copy_chars(out + 1, date, 2, 2);
  copy_chars(out + 4, date, 4, 2);
  copy_chars(out + 7, date, 6, 2);
}

}  // namespace

int BrowseRecords() {
  isam::imarkrec(log_db, fld_index[isel]);
  const int count = NumberOfRecords();
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(count));
  win::open_win(30, 12, 49, 12, 0, 7, 1, "", 2);
  win::wputs("Building Browse List");
  int r = isam::ifindhead(log_db, fld_index[isel]);
  for (int n = 0; n < count; ++n) {
    std::string line;
    if (r == 1 && fetchrecord() == 1) {
      char l[36];
      std::memset(l, ' ', 8);
      const char* cs = field_text(2);
      std::memcpy(l, cs, std::min<size_t>(std::strlen(cs), 8));
      date_column(l + 8, field_text(0));
      date_column(l + 17, field_text(9));
      date_column(l + 26, field_text(8));
      l[35] = '\0';
      line = l;
    }
    lines.push_back(line);
    r = isam::ifindnext(log_db, fld_index[isel]);
  }
  std::vector<const char*> items;
  for (const std::string& l : lines) items.push_back(l.c_str());
  items.push_back(nullptr);
  win::close_win();
  const std::string title = std::string(" CALL  ") + '\xB3' + "  Date  " + '\xB3' + " QSLout " + '\xB3' + " QSLin ";
  const int pick = win::popup(5, 23, 0, 57, items.data(), 0, 15, 1, 3, 0, 1, title.c_str());
  if (pick == -1) {
    isam::ifindmark(log_db, fld_index[isel]);
  } else {
    isam::ifindhead(log_db, fld_index[isel]);
    for (int n = 0; n < pick; ++n) isam::ifindnext(log_db, fld_index[isel]);
    readrecord();
  }
  return 1;
}

}  // namespace logbook
