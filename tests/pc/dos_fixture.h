// A fresh host directory as C: for the DOS layer's own tests, and a quiet backend for the
// calls that need a machine (the clock, the terminal hand-over around a child).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "pc/backend.h"
#include "pc/dos.h"
#include "pc/dos_internal.h"

namespace dostest {

namespace fs = std::filesystem;

class QuietBackend : public pc::detail::Backend {
 public:
  bool is_sim() const override { return false; }
  uint64_t now_ns() override { return 0; }
  void relax() override {}
  void wait_key() override {}
  void poll_input() override {}
  void present(bool) override {}
  void bell() override {}
  void local_clock(int64_t& s, uint32_t& ns) override {
    s = 777225789;  // 1994-08-19 16:03:09
    ns = 0;
  }
  void suspend_terminal() override { ++suspended; }
  void resume_terminal() override { ++resumed; }
  void teardown(int) override {}
  int suspended = 0, resumed = 0;
};

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> n{0};
    root_ = fs::temp_directory_path() /
            ("dos_test_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::remove_all(root_);
    fs::create_directories(root_);
    pc::detail::set_backend(&backend_);
    start({});
  }
  void TearDown() override {
    pc::dos::detail::end_run();
    pc::detail::set_backend(nullptr);
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(root_, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  // Starts the DOS layer with C: at the test directory and `env` as its environment.
  void start(std::map<std::string, std::string> env, std::map<char, std::string> more = {}) {
    pc::dos::detail::RunStart s;
    s.drives = more;
    s.drives['C'] = root_.string();
    s.env = env;
    pc::dos::detail::start_run(s);
  }
  std::string host(const std::string& rel) const { return (root_ / rel).string(); }
  void put(const std::string& rel, const std::string& bytes) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << bytes;
  }
  std::string get(const std::string& rel) const {
    std::ifstream f(root_ / rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  fs::path root_;
  QuietBackend backend_;
};

// Bytes as C-escaped text, for failure messages.
inline std::string shown(const std::string& s) {
  std::string r;
  char buf[8];
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      r += char(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      r += buf;
    }
  }
  return r;
}

}  // namespace dostest
