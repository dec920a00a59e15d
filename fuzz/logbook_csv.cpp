// LOGBOOK.CSV: imported into a fresh log by the logbook's own menu (Menu, Import), the log
// exported again (Menu, Export), then the log's files checked by the record store's checker.
// The exported file is imported into a second fresh log and exported from it. Each export must
// hold what the format keeps of the file imported: every field as read, cut to its width, with
// only what a store and an export change (below) changed.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cbt/cbt.h"
#include "fuzz/rig.h"
#include "isam/internal.h"
#include "isam/isam.h"
#include "logbook/logbook.h"
#include "pc/dos.h"

namespace {

constexpr std::string_view kHeader =
    "CALLSIGN,DATE,TIME,QSLSENT,QSLRCVD,RSTIN,RSTOUT,FREQ,MODE,COMMENTS";

std::string g_export;

// Text only: a control character other than a CR LF line end (a ^Z, a lone CR, a NUL) is read
// by the text-mode rules, which this model leaves to the reader's own tests.
bool plain_text(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 || c == '\n') continue;
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    return false;
  }
  return true;
}

// The lines an import reads from plain text: CR LF or LF ends a line, the last line needs none.
std::vector<std::string> text_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) end = bytes.size();
    std::string line(bytes.substr(at, end - at));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

void trim_right(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// The export line of the contact an import line stores. The fields are cut at the first nine
// commas (COMMENTS keeps the rest, commas and all), each to its width. A store removes the
// trailing blanks of CALLSIGN, MODE, COMMENTS and the QSL dates, then one leading blank of MODE:
// "  CW" is stored as " CW", and as "CW" by a second import. The export writes every field
// without trailing blanks and a blank for each comma of COMMENTS.
std::string stored_line(const std::string& line) {
  using namespace logbook;
  // File column order: CALLSIGN DATE TIME QSLSENT QSLRCVD RSTIN RSTOUT FREQ MODE COMMENTS.
  const int widths[10] = {icallsign, idate,   itime, iqslSENT, iqslRCVD,
                          irstIN,    irstOUT, ifreq, imode,    icomments};
  const bool trimmed[10] = {true, false, false, true, true, false, false, false, true, true};
  std::string out;
  size_t start = 0;
  for (int c = 0; c < 10; ++c) {
    std::string field;
    if (start <= line.size()) {
      size_t end = c < 9 ? line.find(',', start) : std::string::npos;
      if (end == std::string::npos) end = line.size();
      field = line.substr(start, std::min(end - start, static_cast<size_t>(widths[c])));
      start = end + 1;
    }
    if (trimmed[c]) trim_right(field);
    if (c == 8 && !field.empty() && field[0] == ' ') field.erase(0, 1);
    std::replace(field.begin(), field.end(), ',', ' ');
    trim_right(field);
    if (c > 0) out += ',';
    out += field;
  }
  return out;
}

// What an export of a fresh log must hold after importing `file`: the header, then a line for
// each line of the file that is not blank (a file with another first line adds nothing). The
// export follows the date index, so the record lines are compared sorted.
std::vector<std::string> expected_export(std::string_view file) {
  std::vector<std::string> out;
  const std::vector<std::string> lines = text_lines(file);
  if (!lines.empty() && lines[0] == kHeader)
    for (size_t i = 1; i < lines.size(); ++i)
      if (lines[i].find_first_not_of(' ') != std::string::npos)
        out.push_back(stored_line(lines[i]));
  std::sort(out.begin(), out.end());
  out.insert(out.begin(), std::string(kHeader));
  return out;
}

std::vector<std::string> exported(std::string_view file) {
  std::vector<std::string> lines = text_lines(file);
  if (!lines.empty()) std::sort(lines.begin() + 1, lines.end());
  return lines;
}

std::string read_export() {
  std::string bytes;
  if (std::FILE* f = pc::dos::fopen("LOGBOOK.CSV", "rb")) {
    for (int c = std::getc(f); c != EOF; c = std::getc(f)) bytes += char(c);
    std::fclose(f);
  }
  return bytes;
}

void import_export() {
  char prog[] = "LOGBOOK", log[] = "TEST";
  char* argv[] = {prog, log, nullptr};
  if (logbook::run(2, argv) != 0) return;
  g_export = read_export();
  isam::isamexit();
  isam::isamreset();
  cbt::cbreset();
  isam::isam_db* db = isam::iopen_db("TEST");
  if (db == nullptr) fuzzrig::fail("the log cannot be opened after the import");
  const std::string problems = isam::check_db(db);
  if (!problems.empty()) fuzzrig::fail(("the log checks unsound: " + problems).c_str());
  isam::iclose_db(db);
  isam::isamexit();
  isam::isamreset();
  cbt::cbreset();
}

// Imports `file` into a fresh log and exports it; false when the run wrote no export.
bool round_trip(std::string_view file) {
  g_export.clear();
  // The Esc answers the notice an import may give (a refused header or lines); where there is
  // none it is a key the main screen ignores.
  fuzzrig::run({{"LOGBOOK.CSV", file}}, import_export, "mi<Esc>me<Esc>x");
  return !g_export.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzzrig::split(data, size, 1)[0];
  if (!round_trip(input)) return 0;
  const std::string first = g_export;
  if (plain_text(input) && exported(first) != expected_export(input))
    fuzzrig::fail("an imported LOGBOOK.CSV exports other contacts than its lines");
  // A control character stored in a field is written as it is: the round trip holds for text.
  if (!plain_text(first) || !round_trip(first)) return 0;
  if (exported(g_export) != expected_export(first))
    fuzzrig::fail("an exported LOGBOOK.CSV imports to a different log");
  return 0;
}
