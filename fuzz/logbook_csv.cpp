// LOGBOOK.CSV: imported into a fresh log by the logbook's own menu (Menu, Import), the log
// exported again (Menu, Export), then the log's files checked by the record store's checker.
// The exported file, imported into a second fresh log and exported from it, gives the same lines.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cbt/cbt.h"
#include "fuzz/rig.h"
#include "isam/internal.h"
#include "isam/isam.h"
#include "logbook/logbook.h"
#include "pc/dos.h"

namespace {

std::string g_export;

// The file's lines, sorted: a field of blanks is written empty, so a contact whose date was
// blanks sorts elsewhere once imported again, but it must come back with every other.
std::vector<std::string> sorted_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  std::sort(lines.begin(), lines.end());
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzzrig::split(data, size, 1);
  // The Esc answers the notice an import may give (a refused header or lines); where there is
  // none it is a key the main screen ignores.
  g_export.clear();
  fuzzrig::run({{"LOGBOOK.CSV", parts[0]}}, import_export, "mi<Esc>me<Esc>x");
  if (g_export.empty()) return 0;
  const std::string first = g_export;
  // A control character stored in a field is written as it is, and one next to the line end
  // reads back as part of it: the round trip holds for text only.
  for (size_t i = 0; i < first.size(); ++i)
    if (static_cast<unsigned char>(first[i]) < 0x20 && first.compare(i, 2, "\r\n") != 0 &&
        (i == 0 || first.compare(i - 1, 2, "\r\n") != 0))
      return 0;
  g_export.clear();
  fuzzrig::run({{"LOGBOOK.CSV", first}}, import_export, "mi<Esc>me<Esc>x");
  if (sorted_lines(g_export) != sorted_lines(first)) fuzzrig::fail("an exported LOGBOOK.CSV imports to a different log");
  return 0;
}
