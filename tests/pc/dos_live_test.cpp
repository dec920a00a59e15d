// A real child under the live backend: the program runs in tmux (this test binary started
// again as the program), hands the terminal to a child that clears it, and takes the terminal
// back with a full repaint. A program that cannot be found gives -1 and error 2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "pc/bios.h"
#include "pc/con.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace {

constexpr const char* kProgramVar = "DOS_LIVE_PROGRAM";

int program(int, char**) {
  pc::con::gotoxy(1, 1);
  pc::con::puts("PARENT SCREEN");
  int err = 0;
  int st = pc::dos::spawn_wait("/usr/bin/clear", {"clear"}, &err);
  pc::con::gotoxy(1, 3);
  pc::con::puts("child " + std::to_string(st) + " " + std::to_string(err));
  st = pc::dos::spawn_wait("NOPE.EXE", {"NOPE.EXE"}, &err);
  pc::con::gotoxy(1, 4);
  pc::con::puts("missing " + std::to_string(st) + " " + std::to_string(err));
  pc::con::gotoxy(1, 5);
  pc::con::puts("DONE");
  pc::bios::get_key();
  return 0;
}

// Program replacement: the exit procedures run before the new program starts in the DOS
// current directory.
void exit_proc() {
  pc::dos::Handle h;
  if (pc::dos::create("PROC.TXT", h) == pc::dos::kOk) pc::dos::close(h);
}

int replacing_program(int, char**) {
  pc::at_exit(exit_proc);
  pc::con::puts("REPLACING");
  pc::dos::exec_replace("/usr/bin/touch", {"touch", "EXECED"});
  return 9;  // only when the replacement failed
}

std::string capture(const std::string& session) {
  std::string cmd = "tmux capture-pane -p -t " + session + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string self_exe() {
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  return std::string(exe, size_t(n > 0 ? n : 0));
}

bool has_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TEST(DosLive, ChildGetsTheTerminalAndItComesBack) {
  if (const char* which = std::getenv(kProgramVar)) {
    // Started by the test below inside tmux: be the program.
    char name[] = "PROGRAM";
    char* argv[] = {name, nullptr};
    std::_Exit(pc::run_program(std::string(which) == "exec" ? replacing_program : program, 1, argv));
  }
  if (!has_tmux()) GTEST_SKIP() << "tmux is not installed";
  if (!std::filesystem::exists("/usr/bin/clear")) GTEST_SKIP() << "no /usr/bin/clear to wipe the terminal";
  std::string exe = self_exe();
  std::string session = "dos_live_" + std::to_string(::getpid());
  std::string cmd = "tmux new-session -d -s " + session + " -x 80 -y 25 'env " + kProgramVar +
                    "=1 TERM=xterm " + exe +
                    " --gtest_filter=DosLive.ChildGetsTheTerminalAndItComesBack'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string screen;
  // Real time: the program runs on the live backend; give it up to ten seconds.
  for (int i = 0; i < 200; ++i) {
    screen = capture(session);
    if (screen.find("DONE") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::system(("tmux send-keys -t " + session + " x >/dev/null 2>&1").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::system(("tmux kill-session -t " + session + " >/dev/null 2>&1").c_str());
  ASSERT_NE(screen.find("DONE"), std::string::npos) << screen;
  EXPECT_EQ(screen.rfind("PARENT SCREEN", 0), 0u) << "the parent's screen was not repainted:\n"
                                                  << screen;
  EXPECT_NE(screen.find("child 0 0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("missing -1 2"), std::string::npos) << screen;
}

TEST(DosLive, ReplacementRunsTheExitProceduresFirst) {
  if (!has_tmux()) GTEST_SKIP() << "tmux is not installed";
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("dos_live_exec_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string session = "dos_exec_" + std::to_string(::getpid());
  std::string cmd = "tmux new-session -d -s " + session + " -x 80 -y 25 'cd " + dir.string() +
                    " && env " + kProgramVar + "=exec TERM=xterm " + self_exe() +
                    " --gtest_filter=DosLive.ChildGetsTheTerminalAndItComesBack'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (int i = 0; i < 200 && !std::filesystem::exists(dir / "EXECED"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::system(("tmux kill-session -t " + session + " >/dev/null 2>&1").c_str());
  EXPECT_TRUE(std::filesystem::exists(dir / "PROC.TXT"));
  EXPECT_TRUE(std::filesystem::exists(dir / "EXECED"));
  std::filesystem::remove_all(dir);
}

}  // namespace
