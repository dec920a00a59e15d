// The DOS layer on the rig: environment, clock, break flag, injected critical errors, spawns
// answered by the test, the printer's bytes and status, DOS standard output on the screen.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/sim.h"

namespace pc::dos {
namespace {

// Runs small programs inside a simulated PC and checks what they leave behind. Each test builds a
// Session, sets up its disk, environment or faults, and passes s.run a lambda that plays the
// program; the number run gives back is the program's exit status, compared with an expected one.
// The lambdas capture nothing, so what they see travels out through that status or through g_log,
// which a test clears before the run whose lines it compares. The screen, the drive, the printed
// bytes and the recorded spawns are then read from the Session on the host side.
std::vector<std::string> g_log;

void log(const std::string& s) { g_log.push_back(s); }

TEST(DosRig, EnvironmentDateAndTime) {
  pc::sim::Config c;
  c.env["COMSPEC"] = "C:\\COMMAND.COM";
  c.env["TIMEZONE"] = "EST";
  c.start = {1994, 8, 25, 14, 3, 9};
  pc::sim::Session s(c);
  // Added after the Session is built, this joins the variables given in the Config; the program
  // must see both kinds.
  s.set_env("COUNTRY", "049");
  g_log.clear();
  EXPECT_EQ(s.run([](int, char**) {
              log(getenv("TIMEZONE").value_or("-"));
              log(getenv("timezone").value_or("-"));  // names are found case-blind
              log(getenv("COUNTRY").value_or("-"));
              log(getenv("HOME").value_or("none"));   // the host's environment is not seen
              log(command_processor());
              // An empty value removes the variable, as SET NAME= does in DOS, so the next lookup
              // finds nothing and logs "gone" rather than an empty string.
              setenv("TIMEZONE", "");
              log(getenv("TIMEZONE").value_or("gone"));
              Date d = get_date();
              Time t = get_time();
              char buf[64];
              std::snprintf(buf, sizeof buf, "%04d-%02d-%02d w%d %02d:%02d:%02d", d.year, d.month,
                            d.day, d.weekday, t.hour, t.minute, t.second);
              log(buf);
              // Goes through Unix time and back, which must land on the same 14:03 that get_time
              // reports.
              std::tm tm = local_time(unix_time());
              std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
              log(buf);
              // 7683 is 0x1E03: DOS keeps the major version in the low byte (3) and the minor in
              // the high byte (30), which reads as 3.30.
              log(std::to_string(version()));
              return 0;
            },
            {"T"}),
            0)
      << s.failure();
  EXPECT_EQ(g_log, (std::vector<std::string>{"EST", "EST", "049", "none", "C:\\COMMAND.COM", "gone",
                                             "1994-08-25 w4 14:03:09", "14:03", "7683"}));
}

// The rig's filling disk: writes get short counts once it is full, and a stream written whole
// that met it is not put in place, so the earlier file survives.
TEST(DosRig, FullDiskKeepsTheEarlierWholeFile) {
  pc::sim::Session s;
  { std::ofstream(s.drive() / "OUT.TXT") << "earlier\n"; }
  // Set only after OUT.TXT has its earlier text, so those bytes are written before any limit
  // applies.
  s.limit_disk(10);
  g_log.clear();
  EXPECT_EQ(s.run([](int, char**) {
              std::string temp;
              std::FILE* f = fopen_temp("OUT.TXT", "w", temp);
              // Twenty characters, 21 bytes once text mode turns the line end into CR LF, so they
              // cannot fit in ten. The result of fputs is not looked at because a buffered stream
              // may not meet the disk until it is closed; fclose_replace is where the fault must
              // show.
              std::fputs("more than ten bytes\n", f);
              log(std::to_string(fclose_replace(f, temp, "OUT.TXT")));
              Handle h;
              size_t n = 0;
              create("B.BIN", h);
              write(h, "abc", 3, n);  // the disk is full now
              log(std::to_string(n));
              close(h);
              return 0;
            },
            {"T"}),
            0)
      << s.failure();
  EXPECT_EQ(g_log, (std::vector<std::string>{std::to_string(kWriteFault), "0"}));
  std::ifstream in(s.drive() / "OUT.TXT");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "earlier");
  // The failed replacement must also clear away its temporary file.
  EXPECT_FALSE(std::filesystem::exists(s.drive() / "~TMP0000.$$$"));
}

// One write cut short: the second write gets two bytes, the ones around it all of theirs.
TEST(DosRig, OneWriteCutShort) {
  pc::sim::Session s;
  s.fail_write(2, 2);
  g_log.clear();
  EXPECT_EQ(s.run(
                [](int, char**) {
                  Handle h;
                  create("B.BIN", h);
                  for (int i = 0; i < 3; ++i) {
                    // Reset on each turn, so a count left from the write before cannot pass for
                    // this one's.
                    size_t n = 0;
                    write(h, "abcd", 4, n);
                    log(std::to_string(n));
                  }
                  close(h);
                  return 0;
                },
                {"T"}),
            0)
      << s.failure();
  EXPECT_EQ(g_log, (std::vector<std::string>{"4", "2", "4"}));
}

TEST(DosRig, BreakFlagIsRestoredAtExit) {
  pc::sim::Session s;
  EXPECT_TRUE(s.break_state());
  // The return type is spelled out because the body has no return statement and would otherwise be
  // deduced as void. Leaving through pc::exit instead of returning checks that the flag is put
  // back on that path too.
  EXPECT_EQ(s.run([](int, char**) -> int {
              set_break(false);
              pc::exit(3);
            },
            {"T"}),
            3);
  EXPECT_TRUE(s.break_state());
}

TEST(DosRig, FreshDriveAndHandlesClosedAtTheEnd) {
  pc::sim::Session s;
  EXPECT_EQ(s.run([](int, char**) {
              Handle h;
              if (create("LEFT.TXT", h) != kOk) return 1;
              size_t n;
              write(h, "x", 1, n);
              // The handle number itself becomes the exit status. DOS gives every program handles
              // 0 to 4 already open, so the first file gets 5; the failure value 1 cannot be
              // mistaken for it.
              return h;  // left open
            },
            {"T"}),
            5);
  EXPECT_TRUE(std::filesystem::exists(s.drive('C') / "LEFT.TXT"));
  // The next run gets the same handle number: the last run's handle was closed.
  EXPECT_EQ(s.run([](int, char**) {
              Handle h;
              return open("LEFT.TXT", kRead, h) == kOk ? h : 100;
            },
            {"T"}),
            5);
}

TEST(DosRig, InjectedCriticalErrorRunsTheHandler) {
  pc::sim::Session s;
  std::filesystem::create_directories(s.drive('C') / "DATA");
  std::ofstream(s.drive('C') / "DATA" / "A.DB") << "x";
  // Shares its first letters with the DATA directory: the injected error must match whole path
  // components, so opening this file has to succeed.
  std::ofstream(s.drive('C') / "DATABASE") << "y";
  s.inject_critical("C:\\DATA", 0);
  s.inject_critical("A:", 2);
  g_log.clear();
  EXPECT_EQ(s.run([](int, char**) {
              // Answering kFail makes the failed call return an error to the program. That error
              // is the critical code plus 19, as in DOS: code 0 gives 19 and code 2 gives 21.
              // Drives count from A as 0, so C is logged as 2.
              set_crit_handler([](const CritErr& e) {
                log("crit " + std::to_string(e.code) + " drive " + std::to_string(e.drive) +
                    (e.writing ? " w" : " r"));
                return kFail;
              });
              Handle h;
              // A relative name must still meet the error injected for C:\DATA, so it is matched
              // after being resolved to its full path.
              log("open " + std::to_string(open("DATA\\A.DB", kRead, h)));
              log("create " + std::to_string(create("C:\\DATA\\B.DB", h)));
              log("other " + std::to_string(open("DATABASE", kRead, h)));
              log("floppy " + std::to_string(open("A:\\X.TXT", kRead, h)));
              return 0;
            },
            {"T"}),
            0)
      << s.failure();
  EXPECT_EQ(g_log, (std::vector<std::string>{"crit 0 drive 2 r", "open 19", "crit 0 drive 2 w",
                                             "create 19", "other 0", "crit 2 drive 0 r",
                                             "floppy 21"}));
}

TEST(DosRig, SpawnsAreRecordedAndAnswered) {
  pc::sim::Session s;
  s.on_spawn([](const pc::sim::SpawnRecord& r) {
    // The fake child draws on the parent's screen.
    pc::vram::put(0, uint16_t(0x0700 | 'K'));
    return r.program == "LOGBOOK.EXE" ? 4 : 0;
  });
  EXPECT_EQ(s.run([](int, char**) {
              // Starts at a value that is not success, so the check proves that spawn_wait stores
              // 0 itself.
              int err = 99;
              int st = spawn_wait("LOGBOOK.EXE", {"LOGBOOK.EXE", "-i", "W1AW"}, &err);
              return st == 4 && err == 0 ? 0 : 1;
            },
            {"T"}),
            0);
  ASSERT_EQ(s.spawns().size(), 1u);
  EXPECT_EQ(s.spawns()[0].program, "LOGBOOK.EXE");
  EXPECT_EQ(s.spawns()[0].argv, (std::vector<std::string>{"LOGBOOK.EXE", "-i", "W1AW"}));
  EXPECT_EQ(s.chr(1, 1), 'K');

  // Program replacement ends the run with the child's status, after the exit procedures.
  g_log.clear();
  EXPECT_EQ(s.run([](int, char**) {
              pc::at_exit([] { log("exit proc"); });
              // Does not come back when the child is found: the line after it must never reach the
              // log. The handler set by on_spawn before the first run still answers here, hence
              // the status 4.
              exec_replace("LOGBOOK.EXE", {"LOGBOOK.EXE", "-i"});
              log("returned");
              return 1;
            },
            {"T"}),
            4);
  EXPECT_EQ(g_log, (std::vector<std::string>{"exit proc"}));
  // One and not two: the record holds the spawns of the latest run only.
  EXPECT_EQ(s.spawns().size(), 1u);
}

TEST(DosRig, SpawnWithoutAChildFails) {
  pc::sim::Session s;
  EXPECT_EQ(s.run([](int, char**) {
              int err = 0;
              // No on_spawn handler is set, so the spawn gives -1 and the reason arrives in err,
              // which becomes the exit status.
              return spawn_wait("NOPE.EXE", {"NOPE.EXE"}, &err) == -1 ? err : 100;
            },
            {"T"}),
            kFileNotFound);
}

TEST(DosRig, PrinterBytesAndStatus) {
  pc::sim::Session s;
  EXPECT_EQ(s.run([](int, char**) {
              std::FILE* f = fopen("PRN", "w");
              if (!f) return 1;
              std::fputs("LINE 1\n\f", f);
              // Closing flushes the stream, so its bytes reach the printer before the 'Z' sent
              // directly through the BIOS.
              std::fclose(f);
              // Function 2 asks for the status of printer 0; 0x90 is the BIOS's "not busy" and
              // "selected" bits, an idle printer.
              if (pc::bios::printer(2, 0) != 0x90) return 2;
              pc::bios::printer(0, 0, 'Z');
              return 0;
            },
            {"T"}),
            0);
  EXPECT_EQ(s.printed(), "LINE 1\r\n\fZ");
  s.set_printer_status(0x28);  // paper out, error
  EXPECT_EQ(s.run([](int, char**) {
              uint8_t st = pc::bios::printer(0, 0, 'Q');
              Handle h;
              int err = open("LPT1", kWrite, h);
              // Any one of paper out (0x20), I/O error (0x08) or time-out (0x01) is enough here;
              // the DOS open must fail as well.
              return (st & 0x29) && err == kNotReady ? 0 : 1;
            },
            {"T"}),
            0);
  // The 'Q' was not printed, and the first run's output is not carried over.
  EXPECT_EQ(s.printed(), "");
}

TEST(DosRig, StandardOutputGoesToTheScreen) {
  pc::sim::Session s;
  EXPECT_EQ(s.run([](int, char**) {
              // The BIOS counts rows and columns from 0, while s.text and the cursor checks count
              // from 1: row 23 here is row 24 there.
              pc::bios::set_cursor(23, 0);
              write_stdout("Usage: LOGBOOK\n\tfile");
              Handle h = 1;
              size_t n;
              // Handle 1 is standard output and continues at the same cursor. The tab fills
              // columns 1 to 8, "file" takes 9 to 12 and "!" 13, which leaves the cursor at 14.
              write(h, "!", 1, n);
              return 0;
            },
            {"T"}),
            0);
  EXPECT_EQ(s.text(24, 1, 14), "Usage: LOGBOOK");
  EXPECT_EQ(s.text(25, 1, 13), "        file!");
  EXPECT_EQ(s.cursor_row(), 25);
  EXPECT_EQ(s.cursor_col(), 14);
  // At the bottom the screen scrolls up.
  EXPECT_EQ(s.run([](int, char**) {
              pc::bios::set_cursor(24, 0);
              // A starts on the last row, so the line feed has no row to move to: A is pushed up
              // to row 24 and B lands on row 25.
              write_stdout("A\r\nB");
              return 0;
            },
            {"T"}),
            0);
  EXPECT_EQ(s.text(24, 1, 1), "A");
  EXPECT_EQ(s.text(25, 1, 1), "B");
}

}  // namespace
}  // namespace pc::dos
