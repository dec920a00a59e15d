// The logbook's CSV exchange and call-sign search against the sqlite3 shell: import a
// LOGBOOK.CSV of N contacts into an empty log, export it again, and look up N/10 call-sign
// prefixes. The peer gets the same work: .import into a table with the same two indexes
// without regard to case (DATE+TIME and CALLSIGN), .mode csv/.output in date order, and one
// SELECT per prefix for the first call sign not less than it.
//
//   bench_logbook [N]   (default 100000 contacts)
//
// Our side runs the logbook's own import, export and search steps on the rig (its DOS layer
// over the same host directory). The peer runs without durability (synchronous off, journal
// in memory); ours never syncs either. Process start of the shell is inside its times. Our
// pool is the program's own (logbook::start_store).
// Prints seconds per phase and the ratios peer / ours (above 1: ours is ahead), and the import's
// aim (at least even with the shell) and whether it is met.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "cbt/cbt.h"
#include "isam/isam.h"
#include "logbook/logbook.h"
#include "pc/sim.h"
#include "window/window.h"

namespace {

using bench::seconds;
using bench::Rng;

std::string call_sign(Rng& rng) {
  static const char* const prefixes[] = {"W", "K", "N", "AA", "G", "DL", "VE", "JA", "F", "EA"};
  std::string c = prefixes[rng() % 10];
  c += char('0' + rng() % 10);
  for (unsigned k = 0, n = 1 + rng() % 3; k < n; ++k) c += char('A' + rng() % 26);
  return c;
}

std::vector<std::string> g_prefixes;
double g_import = 0, g_export = 0, g_lookup = 0;
int g_found = 0, g_count = 0;

// Our side, as the logbook runs it: import into a new log, export, then the searches.
int ours(int, char**) {
  win::reset();
  cbt::cbreset();
  isam::isamreset();
  logbook::start_store();  // the program's own pool
  std::strcpy(logbook::slogname, "BENCH");
  if (logbook::openlog(logbook::slogname) != 1) return 1;
  win::open_win(1, 21, 80, 25, 0, 7, 1, "", 0);
  g_import = seconds([] { logbook::ImportRecords(); });
  g_count = logbook::NbrDBrecs;
  g_export = seconds([] { logbook::ExportRecords(); });
  g_lookup = seconds([] {
    for (const std::string& p : g_prefixes) {
      const char* const values[] = {p.c_str(), nullptr};
      if (isam::ifindkey(logbook::log_db, logbook::fld_index[0], values) != -1 && logbook::readrecord() == 1)
        ++g_found;
    }
  });
  win::close_win();
  isam::iclose_db(logbook::log_db);
  isam::isamexit();
  return 0;
}

size_t lines_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  size_t n = 0;
  for (std::string l; std::getline(in, l);) ++n;
  return n;
}

int shell(const std::filesystem::path& dir, const std::string& script_name, const std::string& script) {
  std::ofstream(dir / script_name) << script;
  const std::string cmd = "cd '" + dir.string() + "' && sqlite3 peer.db < " + script_name + " > /dev/null";
  return std::system(cmd.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 100000;
  pc::sim::Session session;
  const std::filesystem::path dir = session.drive('C');

  Rng rng(17);
  std::vector<std::string> calls;
  {
    std::ofstream out(dir / "LOGBOOK.CSV", std::ios::binary);
    out << "CALLSIGN,DATE,TIME,QSLSENT,QSLRCVD,RSTIN,RSTOUT,FREQ,MODE,COMMENTS\r\n";
    for (long i = 0; i < n; ++i) {
      const std::string c = call_sign(rng);
      calls.push_back(c);
      char line[200];
      std::snprintf(line, sizeof line, "%s,%04u%02u%02u,%02u%02u,%s,%s,%u9,%u9,%u.%03u,%s,contact %ld\r\n",
                    c.c_str(), 2000 + rng() % 27, 1 + rng() % 12, 1 + rng() % 28, rng() % 24, rng() % 60,
                    rng() % 3 ? "" : "20240101", rng() % 3 ? "" : "20240202", 3 + rng() % 3, 3 + rng() % 3,
                    1 + rng() % 30, rng() % 1000, rng() % 2 ? "CW" : "SSB", i);
      out << line;
    }
  }
  std::filesystem::copy_file(dir / "LOGBOOK.CSV", dir / "INPUT.CSV");
  for (long i = 0; i < n / 10; ++i) {
    const std::string& c = calls[rng() % calls.size()];
    g_prefixes.push_back(c.substr(0, 3));
  }

  if (session.run(ours, {"LOGBOOK"}) != 0) {
    std::fprintf(stderr, "bench_logbook: our run failed: %s\n", session.failure().c_str());
    return 1;
  }
  std::printf("logbook  import %ld contacts: %.3f s (%d in the log)\n", n, g_import, g_count);
  std::printf("logbook  export: %.3f s (%zu lines)\n", g_export, lines_of(dir / "LOGBOOK.CSV"));
  std::printf("logbook  %zu prefix lookups: %.3f s (%d found)\n", g_prefixes.size(), g_lookup, g_found);

  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
    std::printf("sqlite3 shell not installed: peer skipped\n");
    return 0;
  }
  const std::string setup =
      "PRAGMA synchronous=OFF;\nPRAGMA journal_mode=MEMORY;\n";
  std::string lookups = setup + ".output /dev/null\n";
  for (const std::string& p : g_prefixes)
    lookups += "SELECT * FROM log WHERE CALLSIGN >= '" + p + "' ORDER BY CALLSIGN LIMIT 1;\n";
  double p_import = 0, p_export = 0, p_lookup = 0;
  int rc = 0;
  p_import = seconds([&] {
    rc |= shell(dir, "import.sql",
                setup +
                    "CREATE TABLE log(CALLSIGN TEXT COLLATE NOCASE, DATE TEXT COLLATE NOCASE, TIME TEXT COLLATE "
                    "NOCASE, QSLSENT TEXT, QSLRCVD TEXT, RSTIN TEXT, RSTOUT TEXT, FREQ TEXT, MODE TEXT, COMMENTS "
                    "TEXT);\n"
                    "CREATE INDEX datetime ON log(DATE, TIME);\nCREATE INDEX callsign ON log(CALLSIGN);\n"
                    ".mode csv\n.import --skip 1 INPUT.CSV log\n");
  });
  p_export = seconds([&] {
    rc |= shell(dir, "export.sql",
                setup + ".headers on\n.mode csv\n.output PEER.CSV\nSELECT * FROM log ORDER BY DATE, TIME;\n");
  });
  p_lookup = seconds([&] { rc |= shell(dir, "lookup.sql", lookups); });
  if (rc != 0) {
    std::printf("sqlite3 shell failed: peer results not valid\n");
    return 1;
  }
  std::printf("sqlite3  import: %.3f s\nsqlite3  export: %.3f s (%zu lines)\nsqlite3  lookups: %.3f s\n", p_import,
              p_export, lines_of(dir / "PEER.CSV"), p_lookup);
  std::printf("ratio sqlite3/logbook (above 1: logbook ahead): import %.2f  export %.2f  lookup %.2f\n",
              p_import / g_import, p_export / g_export, p_lookup / g_lookup);
  const double import_aim = 1.0;
  std::printf("aim: import at least %.2f: %s\n", import_aim,
              p_import / g_import >= import_aim ? "met" : "NOT MET");
  return 0;
}
