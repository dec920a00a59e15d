// LOGBOOK.CSV: imported into a fresh log by the logbook's own menu (Menu, Import), the log
// exported again (Menu, Export), then the log's files checked by the record store's checker.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cbt/cbt.h"
#include "fuzz/rig.h"
#include "isam/internal.h"
#include "isam/isam.h"
#include "logbook/logbook.h"

namespace {

void import_export() {
  char prog[] = "LOGBOOK", log[] = "TEST";
  char* argv[] = {prog, log, nullptr};
  if (logbook::run(2, argv) != 0) return;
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
  fuzzrig::run({{"LOGBOOK.CSV", parts[0]}}, import_export, "mi<Esc>me<Esc>x");
  return 0;
}
