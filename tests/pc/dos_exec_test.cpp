// Starting programs for real (argument vectors, no shell, no PATH search) and the printer sink
// on the live side: a command fed one job through a pipe, a file appended to, "not ready".
#include <signal.h>
#include <unistd.h>

#include "pc/bios.h"
#include "tests/pc/dos_fixture.h"

namespace pc::dos {
namespace {

using namespace dostest;

class DosExec : public DosTest {
 protected:
  void make_exe(const fs::path& p) {
    std::ofstream(p) << "#!/bin/sh\nexit 0\n";
    fs::permissions(p, fs::perms::owner_all);
  }
};

std::string own_dir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string p(buf, size_t(n > 0 ? n : 0));
  return p.substr(0, p.rfind('/'));
}

TEST_F(DosExec, ResolveProgramTable) {
  make_exe(root_ / "quill");
  make_exe(root_ / "TOOLS.EXE");
  put("LOGBOOK.EXE", "data, not a program");
  fs::create_directories(root_ / "bin");
  make_exe(root_ / "bin" / "recxfer");
  fs::path beside = fs::path(own_dir()) / "dosxprog";
  make_exe(beside);
  struct Case {
    const char* name;
    std::string host;  // "" = not found
  } cases[] = {
      {"QUILL.EXE", host("quill")},   {"quill", host("quill")},     {"Quill.Com", host("quill")},
      {"TOOLS.EXE", host("TOOLS.EXE")}, {"tools.exe", host("TOOLS.EXE")},
      {"LOGBOOK.EXE", ""},            // not executable
      {"BIN\\RECXFER.EXE", host("bin/recxfer")},
      {"C:\\BIN\\RECXFER", host("bin/recxfer")},
      {"RECXFER.EXE", ""},            // a bare name is not looked for in other directories...
      {"DOSXPROG.EXE", beside.string()},  // ...except beside the running program
      {"/usr/bin/true", "/usr/bin/true"},  // a host path as it is
      {"true", ""},                   // PATH is never searched
      {"sh", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    auto p = resolve_program(c.name);
    EXPECT_EQ(p.value_or(""), c.host) << c.name;
  }
  fs::remove(beside);
}

TEST_F(DosExec, SpawnWaitRunsARealChild) {
  int err = -5;
  EXPECT_EQ(spawn_wait("/usr/bin/true", {"true"}, &err), 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(spawn_wait("/usr/bin/false", {"false"}, &err), 1);
  EXPECT_EQ(backend_.suspended, 2);
  EXPECT_EQ(backend_.resumed, 2);
  EXPECT_EQ(spawn_wait("NOPE.EXE", {"NOPE.EXE"}, &err), -1);
  EXPECT_EQ(err, kFileNotFound);
  EXPECT_EQ(backend_.suspended, 2);  // nothing to hand the terminal to
}

TEST_F(DosExec, ArgumentsReachTheChildUnparsed) {
  // Shell syntax in an argument is only text: no shell sees it. The child starts in the DOS
  // current directory.
  ASSERT_EQ(mkdir("WORK"), kOk);
  ASSERT_EQ(chdir("WORK"), kOk);
  EXPECT_EQ(spawn_wait("/usr/bin/touch", {"touch", "a b;c", "$(id)", "*"}), 0);
  EXPECT_TRUE(fs::exists(root_ / "WORK" / "a b;c"));
  EXPECT_TRUE(fs::exists(root_ / "WORK" / "$(id)"));
  EXPECT_TRUE(fs::exists(root_ / "WORK" / "*"));
}

TEST_F(DosExec, ChildGetsTheDosEnvironment) {
  start({{"STATION", "W1AW"}});
  EXPECT_EQ(spawn_wait("/usr/bin/printenv", {"printenv", "STATION"}), 0);
  EXPECT_EQ(spawn_wait("/usr/bin/printenv", {"printenv", "PC_DRIVES"}), 0);
  setenv("STATION", "");
  EXPECT_EQ(spawn_wait("/usr/bin/printenv", {"printenv", "STATION"}), 1);
}

TEST_F(DosExec, CommandProcessorFallsBack) {
  start({});
  EXPECT_EQ(command_processor(), "/bin/sh");
  start({{"SHELL", "/bin/bash"}});
  EXPECT_EQ(command_processor(), "/bin/bash");
  start({{"SHELL", "/bin/bash"}, {"COMSPEC", "C:\\COMMAND.COM"}});
  EXPECT_EQ(command_processor(), "C:\\COMMAND.COM");
}

TEST_F(DosExec, PrinterCommandReceivesEachJob) {
  std::string out = host("P;OUT.TXT");  // the ';' would split a shell command
  start({{"PC_PRN", "|/usr/bin/tee " + out}});
  EXPECT_EQ(pc::bios::printer(2, 0), 0x90);
  std::FILE* f = fopen("PRN", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("CQ CQ\n\f", f);
  std::fclose(f);  // the job ends: the command has read everything
  EXPECT_EQ(get("P;OUT.TXT"), "CQ CQ\r\n\f");
  // A command without a directory is found on PATH; BIOS bytes form one job until the
  // printer is initialised.
  start({{"PC_PRN", "|tee " + host("BIOS.TXT")}, {"PATH", "/usr/bin:/bin"}});
  for (char c : std::string("AB")) EXPECT_EQ(pc::bios::printer(0, 0, uint8_t(c)), 0x90);
  pc::bios::printer(1, 0);
  EXPECT_EQ(get("BIOS.TXT"), "AB");
}

TEST_F(DosExec, PrinterCommandWithChildrenReapedBySystem) {
  // Started with SIGCHLD ignored, the job's command is reaped for us: its status is unknown,
  // which must not read as a failed printer.
  struct sigaction ign {}, old {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ASSERT_EQ(::sigaction(SIGCHLD, &ign, &old), 0);
  std::string out = host("JOB.TXT");
  start({{"PC_PRN", "|/usr/bin/tee " + out}});
  Handle h;
  ASSERT_EQ(open("PRN", kWrite, h), kOk);
  size_t n;
  EXPECT_EQ(write(h, "73", 2, n), kOk);
  EXPECT_EQ(close(h), kOk);
  uint8_t st = pc::bios::printer(2, 0);
  ::sigaction(SIGCHLD, &old, nullptr);
  EXPECT_EQ(get("JOB.TXT"), "73");
  EXPECT_EQ(st, 0x90);
}

TEST_F(DosExec, PrinterFileIsAppended) {
  start({{"PC_PRN", host("SPOOL.TXT")}});
  for (int i = 0; i < 2; ++i) {
    Handle h;
    ASSERT_EQ(open("LPT1", kWrite, h), kOk);
    uint16_t dx;
    EXPECT_EQ(device_info(h, dx), kOk);
    EXPECT_TRUE(dx & 0x80);
    size_t n;
    EXPECT_EQ(write(h, "page", 4, n), kOk);
    EXPECT_EQ(close(h), kOk);
  }
  EXPECT_EQ(get("SPOOL.TXT"), "pagepage");
}

TEST_F(DosExec, PrinterNotReady) {
  start({{"PATH", "/nonexistent"}});  // no PC_PRN and no lp
  uint8_t st = pc::bios::printer(2, 0);
  EXPECT_TRUE(st & 0x08);
  EXPECT_FALSE(st & 0x10);
  EXPECT_TRUE(pc::bios::printer(0, 0, 'x') & 0x01);
  EXPECT_EQ(fopen("PRN", "w"), nullptr);
  Handle h;
  EXPECT_EQ(open("PRN", kWrite, h), kNotReady);
  // A command that fails leaves the printer reporting an error.
  start({{"PC_PRN", "|/usr/bin/false"}});
  ASSERT_EQ(open("PRN", kWrite, h), kOk);
  size_t n;
  write(h, "x", 1, n);
  EXPECT_EQ(close(h), kOk);
  EXPECT_NE(pc::bios::printer(2, 0), 0x90);
}

}  // namespace
}  // namespace pc::dos
