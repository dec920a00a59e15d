// The editor's global replace (options GN) of a frequent word in a big text, then save and
// exit, against sed and GNU ed doing the same replacement on copies of the same file in the
// same run. QUILL runs as its own program on the rig backend, keys from a file. Prints the
// times and the ratios, and checks that the three results agree.
// Usage: bench_quill_replace [megabytes, default 10]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/child_run.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using bench::Child;
using bench::Find;
using bench::Result;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void Print(const char* what, const Result& r, const Result& quill) {
  if (!r.ran) {
    std::printf("%-24s skipped\n", what);
    return;
  }
  std::printf("%-24s %9.1f ms", what, r.ms);
  if (&r != &quill && quill.ran) std::printf("   QUILL takes %.2fx its time", quill.ms / r.ms);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 10;
  fs::path dir = fs::temp_directory_path() / ("quill_replace_" + std::to_string(getpid()));
  fs::create_directories(dir / "Q");
  fs::path big = dir / "BIG.TXT";
  long lines = 0;
  {
    std::ofstream out(big, std::ios::binary);
    std::string line;
    for (size_t size = 0; size < size_t(megabytes * 1e6); size += line.size(), ++lines) {
      line = "line " + std::to_string(lines + 1) + ": the fox saw the dog by the river\r\n";
      out << line;
    }
  }
  std::printf("text: %ld lines, %.1f MB, \"the\" three times a line\n", lines,
              double(fs::file_size(big)) / 1e6);
  fs::copy_file(big, dir / "Q" / "BIG.TXT");
  fs::copy_file(big, dir / "SED.TXT");
  fs::copy_file(big, dir / "ED.TXT");

  Result quill, sed, ed;
  {
    fs::path keys = dir / "keys.txt";
    std::ofstream(keys) << "<Ctrl-Q><Ctrl-A>the<Enter>THE<Enter>GN<Enter><Ctrl-K><Ctrl-X>";
    quill = Child({QUILL_EXE, "BIG.TXT"}, "",
                  {"PC_BACKEND=sim", "PC_SIM_KEYS=" + keys.string(),
                   "PC_DRIVES=C=" + (dir / "Q").string(), "PC_HEAP=2048M"});
  }
  if (std::string path = Find("sed"); !path.empty())
    sed = Child({path, "-i", "s/the/THE/g", (dir / "SED.TXT").string()}, "");
  else std::printf("sed is not installed: skipped\n");
  if (std::string path = Find("ed"); !path.empty()) {
    fs::path script = dir / "ed.txt";
    std::ofstream(script) << ",s/the/THE/g\nw\nq\n";
    ed = Child({path, "-s", (dir / "ED.TXT").string()}, script.string());
  } else {
    std::printf("GNU ed is not installed: skipped\n");
  }

  // The editor writes the same text followed by its Ctrl-Z, and keeps the old one as .BAK.
  std::string expected = sed.ran ? Slurp(dir / "SED.TXT") : "";
  if (quill.ran && sed.ran && Slurp(dir / "Q" / "BIG.TXT") != expected + "\x1a") {
    std::fprintf(stderr, "QUILL's result differs from sed's\n");
    quill.ran = false;
  }
  if (ed.ran && sed.ran && Slurp(dir / "ED.TXT") != expected)
    std::fprintf(stderr, "ed's result differs from sed's\n");
  if (quill.ran && Slurp(dir / "Q" / "BIG.BAK") != Slurp(big)) {
    std::fprintf(stderr, "QUILL's backup is not the old text\n");
    quill.ran = false;
  }

  Print("QUILL (GN, save)", quill, quill);
  Print("sed s/the/THE/g", sed, quill);
  Print("ed ,s/the/THE/g", ed, quill);
  if (quill.ran && sed.ran) std::printf("ratio to sed: %.2f (aim: within 2)\n", quill.ms / sed.ms);
  if (quill.ran && ed.ran) std::printf("ratio to ed: %.2f\n", quill.ms / ed.ms);
  fs::remove_all(dir);
  return quill.ran ? 0 : 1;
}
