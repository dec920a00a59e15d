// logcheck DIR LOG: runs the record store's checker over DIR/LOG.DB and LOG.IDX on the rig and
// prints the number of contacts by each index. Exit 0 when the log is sound.
#include <cstdio>
#include <string>

#include "cbt/cbt.h"
#include "isam/internal.h"
#include "pc/sim.h"

namespace {

std::string g_log;
int g_result = 1;

int check(int, char**) {
  isam::isamreset();
  cbt::cbreset();
  isam::isam_db* db = isam::iopen_db(g_log.c_str());
  if (db == nullptr || isam::isam_errno != 0) {
    std::printf("%s cannot be opened whole\n", g_log.c_str());
    return 0;
  }
  const std::string problems = isam::check_db(db);
  std::printf("check: %s\n", problems.empty() ? "sound" : problems.c_str());
  for (const char* name : {"DATETIME", "CALLSIGN"}) {
    isam::isam_index* ix = isam::ihandle(db, name);
    int n = 0;
    for (int r = ix ? isam::ifindhead(db, ix) : 0; r == 1; r = isam::ifindnext(db, ix)) ++n;
    std::printf("%s: %d\n", name, ix ? n : -1);
  }
  g_result = problems.empty() ? 0 : 1;
  isam::iclose_db(db);
  isam::isamexit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: logcheck DIR LOG\n");
    return 2;
  }
  g_log = argv[2];
  pc::sim::Config config;
  config.drives['C'] = argv[1];
  pc::sim::Session s(config);
  if (s.run(check, {"LOGCHECK"}) != 0) {
    std::printf("%s\n", s.failure().c_str());
    return 1;
  }
  return g_result;
}
