// The editor against two other editors on one job: open a big text of short lines, go to its
// last line, quit. QUILL runs on the rig in this process and as its own program (the rig
// backend, keys from a file); vim-tiny (-u NONE -es) and GNU ed run as children on the same
// file. Prints wall time, peak memory (getrusage) and the ratios.
// Usage: bench_quill [megabytes, default 10]
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/child_run.h"

#include "pc/sim.h"
#include "quill/quill.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using bench::Child;
using bench::Find;
using bench::Result;

void Print(const char* what, const Result& r, const Result& base) {
  if (!r.ran) {
    std::printf("%-28s skipped\n", what);
    return;
  }
  std::printf("%-28s %9.1f ms %8.1f MB", what, r.ms, r.peak_mb);
  if (&r != &base && base.ran)
    std::printf("   time %.2fx QUILL's, memory %.2fx", r.ms / base.ms, r.peak_mb / base.peak_mb);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 10;
  fs::path dir = fs::temp_directory_path() / ("quill_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path big = dir / "BIG.TXT";
  long lines = 0;
  {
    std::ofstream out(big, std::ios::binary);
    std::string line;
    for (size_t size = 0; size < size_t(megabytes * 1e6); size += line.size(), ++lines) {
      line = "line " + std::to_string(lines + 1) + " of the big text\r\n";
      out << line;
    }
  }
  std::printf("text: %ld lines, %.1f MB\n", lines, double(fs::file_size(big)) / 1e6);
  std::string last = "Line " + std::to_string(lines + 1);  // the empty line behind the text

  Result rig;

  // QUILL as its own program; the key script file answers once the file is open.
  Result program;
  {
    fs::path keys = dir / "keys.txt";
    std::ofstream(keys) << "<Ctrl-Q><Ctrl-C><Ctrl-K><Ctrl-Q>";
    program = Child({QUILL_EXE, "BIG.TXT"}, "",
                    {"PC_BACKEND=sim", "PC_SIM_KEYS=" + keys.string(),
                     "PC_DRIVES=C=" + dir.string(), "PC_HEAP=2048M"});
  }

  Result vim, ed;
  if (std::string path = Find("vim.tiny"); !path.empty())
    vim = Child({path, "-u", "NONE", "-es", "-c", "$", "-c", "q!", big.string()}, "");
  else std::printf("vim.tiny is not installed: skipped\n");
  if (std::string path = Find("ed"); !path.empty()) {
    fs::path script = dir / "ed.txt";
    std::ofstream(script) << "$\nq\n";
    ed = Child({path, "-s", big.string()}, script.string());
  } else {
    std::printf("GNU ed is not installed: skipped\n");
  }

  // Last, so that the children's peak memory does not count this process's pages.
  // QUILL on the rig, in this process.
  {
    pc::sim::Config config;
    config.heap = size_t(2) << 30;
    config.max_ms = 24ull * 3600 * 1000;
    pc::sim::Session s(config);
    fs::copy_file(big, s.drive() / "BIG.TXT");
    int stage = 0;
    bool at_end = false;
    s.on_idle([&](pc::sim::Session& session) {
      std::string status = session.row(2);
      if (stage == 0 && status.find("Line 1 ") != std::string::npos) {
        session.keys("<Ctrl-Q><Ctrl-C>");  // to the text's end
        stage = 1;
      } else if (size_t at = status.find(last);
                 stage == 1 && at != std::string::npos && !std::isdigit(uint8_t(status[at + last.size()]))) {
        at_end = true;
        session.keys("<Ctrl-K><Ctrl-Q>");  // abandon: the editor ends
        stage = 2;
      }
      return true;
    });
    auto t0 = Clock::now();
    int code = s.run(quill::run, {"QUILL", "BIG.TXT"});
    rig.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    rig.peak_mb = double(usage.ru_maxrss) / 1024.0;
    rig.ran = code == 0 && at_end;
    if (!rig.ran) std::fprintf(stderr, "QUILL on the rig: %s\n", s.failure().c_str());
  }

  Print("QUILL (rig, this process)", rig, rig);
  Print("QUILL (its own program)", program, rig);
  Print("vim.tiny -u NONE -es", vim, rig);
  Print("ed", ed, rig);
  if (program.ran && vim.ran)
    std::printf("QUILL's program against vim: time %.2fx, memory %.2fx\n", vim.ms / program.ms,
                vim.peak_mb / program.peak_mb);
  if (program.ran && ed.ran)
    std::printf("QUILL's program against ed: time %.2fx, memory %.2fx\n", ed.ms / program.ms,
                ed.peak_mb / program.peak_mb);
  fs::remove_all(dir);
  return rig.ran ? 0 : 1;
}
