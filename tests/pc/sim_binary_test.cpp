// The sim backend chosen by environment in a real binary (PC_BACKEND=sim).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int run_program(const fs::path& dir, const std::string& keys) {
  std::ofstream(dir / "keys") << keys;
  std::string cmd = "cd '" + dir.string() + "' && PC_BACKEND=sim PC_SIM_KEYS=keys PC_SIM_DUMP=dump '" +
                    std::string(PC_SIM_PROGRAM) + "' </dev/null >out 2>err";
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

  // A script that runs out ends the run with 124 and says why.
  EXPECT_EQ(run_program(dir, "W1"), 124);
  EXPECT_NE(slurp(dir / "err").find("script exhausted"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
