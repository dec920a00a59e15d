// The sim backend chosen by environment in a real binary (PC_BACKEND=sim), and the settings
// a real binary refuses.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program in `dir` with PC_BACKEND=sim and the key file `keys`; `env` comes first on
// the command line, so it may replace any of them.
int run_program(const fs::path& dir, const std::string& keys, const std::string& env = "") {
  std::ofstream(dir / "keys") << keys;
  std::string cmd = "cd '" + dir.string() + "' && PC_BACKEND=sim PC_SIM_KEYS=keys PC_SIM_DUMP=dump " +
                    env + " '" + std::string(PC_SIM_PROGRAM) + "' </dev/null >out 2>err";
  int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimBinary, KeysFromAFileAndTheLastScreenToAFile) {
  fs::path dir = fs::temp_directory_path() / ("pc_sim_binary_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  EXPECT_EQ(run_program(dir, "W1AW<Enter>\n"), 3) << slurp(dir / "err");
  std::string dump = slurp(dir / "dump");
  EXPECT_NE(dump.find(" 1|Name? W1AW"), std::string::npos) << dump;
  EXPECT_NE(dump.find(" 2|Hello W1AW"), std::string::npos) << dump;
  // Lines are scripts in turn; one that starts with '>' is typed ahead.
  EXPECT_EQ(run_program(dir, "W1\r\n>AW<Enter>\n"), 3) << slurp(dir / "err");
  EXPECT_NE(slurp(dir / "dump").find(" 2|Hello W1AW"), std::string::npos) << slurp(dir / "dump");

  // A script that runs out ends the run with 124 and says why.
  EXPECT_EQ(run_program(dir, "W1"), 124);
  EXPECT_NE(slurp(dir / "err").find("script exhausted"), std::string::npos);
  fs::remove_all(dir);
}

// A wrong setting is said once, on one line that names the variable and what it takes, and
// ends the program with a code of its own before anything starts.
TEST(SimBinary, WrongSettingsEachHaveAMessageAndACode) {
  const struct {
    const char* env;
    const char* keys;
    int code;
    std::vector<std::string> said;
  } cases[] = {
      {"PC_HEAP=abc", "W1AW<Enter>", 121, {"PC_HEAP=abc", "K, M or G"}},
      {"PC_HEAP=-5", "W1AW<Enter>", 121, {"PC_HEAP=-5", "bytes"}},
      {"PC_HEAP=1T", "W1AW<Enter>", 121, {"PC_HEAP=1T"}},
      {"PC_BACKEND=bogus", "W1AW<Enter>", 120, {"PC_BACKEND=bogus", "live", "sim"}},
      {"PC_SIM_KEYS=nowhere/keys", "W1AW<Enter>", 122, {"PC_SIM_KEYS=nowhere/keys", "cannot be read"}},
      {"PC_SIM_KEYS=.", "W1AW<Enter>", 122, {"PC_SIM_KEYS=.", "cannot be read"}},  // a directory
      {"", "W1AW\n<Enter><F11>", 123, {"PC_SIM_KEYS=keys, line 2", "<F11>", "<Enter>"}},
      {"", "W1AW<Enter", 123, {"PC_SIM_KEYS=keys, line 1", "'>'"}},
      // Good values run as usual.
      {"PC_HEAP=1G PC_BACKEND=sim", "W1AW<Enter>", 3, {}},
      {"PC_HEAP=640k", "W1AW<Enter>", 3, {}},
  };
  fs::path dir = fs::temp_directory_path() / ("pc_sim_settings_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.env) + " keys " + c.keys);
    EXPECT_EQ(run_program(dir, c.keys, c.env), c.code);
    const std::string err = slurp(dir / "err");
    if (c.said.empty()) {
      EXPECT_EQ(err, "");
      continue;
    }
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.back(), '\n') << err;
    for (const std::string& s : c.said) EXPECT_NE(err.find(s), std::string::npos) << s << " in " << err;
  }
  fs::remove_all(dir);
}

}  // namespace
