// The test rig itself: key release on demand, type-ahead, exhaustion, exit codes and exit
// procedures, the virtual clock, and a program writing and reading the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/con.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/sim.h"

namespace {

// Programs run as plain functions without captures, so they leave their keys in this global. It
// outlives each session, and a test must clear it before a run.
std::vector<uint16_t> g_got;

int read_three(int, char**) {
  for (int i = 0; i < 3; ++i) g_got.push_back(pc::bios::get_key());
  // The 7 differs from both 0 and the rig's -1, so it proves that the program read all three keys
  // and returned by itself.
  return 7;
}

TEST(Rig, ScriptedKeysReachTheProgramAsKeyWords) {
  pc::sim::Session s;
  g_got.clear();
  // Plain characters and names in angle brackets mix in one script, and each becomes one key.
  s.keys("a<F10><Alt-M>");
  EXPECT_EQ(s.run(read_three, {"T"}), 7) << s.failure();
  EXPECT_EQ(g_got, (std::vector<uint16_t>{0x1E61, pc::key::F(10), 0x3200}));
}

TEST(Rig, KeyScriptNames) {
  struct Case {
    const char* script;
    uint16_t word;
  } cases[] = {
      {"<Enter>", 0x1C0D},       {"<Esc>", 0x011B},         {"<Tab>", 0x0F09},
      {"<Shift-Tab>", 0x0F00},   {"<BS>", 0x0E08},          {"<Ctrl-BS>", 0x0E7F},
      {"<Up>", 0x4800},          {"<PgDn>", 0x5100},        {"<Del>", 0x5300},
      {"<F1>", 0x3B00},          {"<Shift-F3>", 0x5600},    {"<Ctrl-F9>", 0x6600},
      {"<Alt-F1>", 0x6800},      {"<Alt-0>", 0x8100},       {"<Alt-1>", 0x7800},
      {"<Ctrl-K>", 0x250B},      {"<Ctrl-Left>", 0x7300},   {"<Ctrl-PgUp>", 0x8400},
      {"<0x1234>", 0x1234},      {"<<>", 0x333C},           {"A", 0x1E41},
      {"\xC3\xA9", 0x0082},      {"<Ctrl-Enter>", 0x1C0A},  {" ", 0x3920},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    g_got.clear();
    s.keys(c.script);
    // Each script above is a single key and read_three wants three, so two fillers keep the run
    // from ending as exhausted. Only the first word is compared.
    s.keys("xx");
    EXPECT_EQ(s.run(read_three, {"T"}), 7) << c.script << "\n" << s.failure();
    // Without this stop a run that read nothing would index an empty vector below.
    ASSERT_FALSE(g_got.empty());
    EXPECT_EQ(g_got[0], c.word) << c.script;
  }
}

TEST(Rig, UnknownKeyNameFailsTheRun) {
  pc::sim::Session s;
  s.keys("<F11>");
  // A run that the rig itself ends gives -1, which no program can return, since exit codes are cut
  // to 0 to 255.
  EXPECT_EQ(s.run(read_three, {"T"}), -1);
  EXPECT_NE(s.failure().find("<F11>"), std::string::npos) << s.failure();
  // Only that run: the session's next script runs.
  g_got.clear();
  s.keys("abc");
  EXPECT_EQ(s.run(read_three, {"T"}), 7) << s.failure();
  EXPECT_EQ(g_got.size(), 3u);
}

int write_then_wait(int, char**) {
  pc::con::puts("Waiting here");
  pc::bios::get_key();
  // The script holds one key, so the run ends in this second wait, with the text already on the
  // screen for the dump.
  pc::bios::get_key();
  return 0;
}

TEST(Rig, ScriptThatRunsOutEndsTheRunWithADump) {
  pc::sim::Session s;
  s.keys("x");
  EXPECT_EQ(s.run(write_then_wait, {"T"}), -1);
  EXPECT_NE(s.failure().find("script exhausted"), std::string::npos);
  // Rows in the dump start with their number and a bar, so this also checks that the text is on
  // row 1.
  EXPECT_NE(s.failure().find(" 1|Waiting here"), std::string::npos) << s.failure();
}

int poll_forever(int, char**) {
  for (;;) {
    if (pc::bios::key_ready()) g_got.push_back(pc::bios::get_key());
    // relax is what lets machine time pass in a polling loop; the rig needs that to release keys
    // and to notice that the script is used up. The loop has no end of its own.
    pc::relax();
  }
}

TEST(Rig, PollingProgramGetsKeysAndEndsWhenTheScriptIsUsedUp) {
  pc::sim::Session s;
  g_got.clear();
  s.keys("ab");
  EXPECT_EQ(s.run(poll_forever, {"T"}), -1);
  EXPECT_EQ(g_got.size(), 2u);
  EXPECT_NE(s.failure().find("script exhausted"), std::string::npos);
  // Ten seconds of machine time without a key and nothing scheduled.
  EXPECT_LT(s.now_ns(), 11'000'000'000u);
}

int flush_then_read(int, char**) {
  pc::bios::flush_keys();
  g_got.push_back(pc::bios::get_key());
  pc::delay_ms(100);
  // This flush must find nothing: the second scripted key is not released until the program asks
  // for one, so the 100 ms wait does not bring it into the buffer.
  pc::bios::flush_keys();
  g_got.push_back(pc::bios::get_key());
  return 0;
}

int poll_read_wait_flush(int, char**) {
  if (pc::bios::key_ready()) return 1;  // nothing typed ahead
  g_got.push_back(pc::bios::get_key());
  pc::delay_ms(1500);  // a message on the screen; the user types nothing meanwhile
  // If the earlier unanswered poll still counted as a request after get_key had taken the first
  // key, the second would arrive during the delay, be flushed here, and leave the next read
  // without a key.
  pc::bios::flush_keys();
  g_got.push_back(pc::bios::get_key());
  return 0;
}

TEST(Rig, AnsweredPollReleasesNoSecondKey) {
  pc::sim::Session s;
  g_got.clear();
  s.keys("ab");
  EXPECT_EQ(s.run(poll_read_wait_flush, {"T"}), 0) << s.failure();
  EXPECT_EQ(g_got, (std::vector<uint16_t>{0x1E61, 0x3062}));
}

TEST(Rig, FlushDiscardsTypeAheadButNoScriptedKey) {
  pc::sim::Session s;
  g_got.clear();
  s.type_ahead("zz");  // waiting in the buffer when the program starts: flushed
  s.keys("a");
  s.keys("b");
  EXPECT_EQ(s.run(flush_then_read, {"T"}), 0) << s.failure();
  EXPECT_EQ(g_got, (std::vector<uint16_t>{0x1E61, 0x3062}));
}

int peek_then_read(int, char**) {
  uint16_t w = 0;
  // Type-ahead is there when the program looks, without a wait.
  if (!pc::bios::key_ready(&w)) return 1;
  // The peek copies the word and leaves the key in the buffer, so the loop below reads it again.
  // That is why the test expects 1E61 twice before 3062.
  g_got.push_back(w);
  while (pc::bios::key_ready()) g_got.push_back(pc::bios::get_key());
  return 0;
}

TEST(Rig, TypeAheadWaitsInTheBuffer) {
  pc::sim::Session s;
  g_got.clear();
  s.type_ahead("ab");
  s.keys("c");  // not typed ahead: the drain loop above never asks for it
  EXPECT_EQ(s.run(peek_then_read, {"T"}), 0) << s.failure();
  EXPECT_EQ(g_got, (std::vector<uint16_t>{0x1E61, 0x1E61, 0x3062}));
}

// There is room for one call more than the three procedures, so a single repeat is counted, not
// written past the end.
int g_order[4];
int g_order_n;
void proc_a() { g_order[g_order_n++] = 1; }
void proc_b() {
  g_order[g_order_n++] = 2;
  // The second exit, made from inside a procedure, replaces the exit code 5 with 9. It must
  // neither start proc_b again nor skip proc_a, which is still waiting.
  pc::exit(9);  // the remaining procedures still run
}
void proc_c() { g_order[g_order_n++] = 3; }

int exit_with_procs(int, char**) {
  pc::at_exit(proc_a);
  pc::at_exit(proc_b);
  pc::at_exit(proc_c);
  // pc::exit does not return, so the function needs no return statement.
  pc::exit(5);
}

TEST(Rig, ExitRunsProceduresLastFirstOnceAndEndsOnlyTheRun) {
  pc::sim::Session s;
  g_order_n = 0;
  EXPECT_EQ(s.run(exit_with_procs, {"T"}), 9) << s.failure();
  ASSERT_EQ(g_order_n, 3);
  EXPECT_EQ(g_order[0], 3);
  EXPECT_EQ(g_order[1], 2);
  EXPECT_EQ(g_order[2], 1);
  // A second run starts with no procedures registered.
  g_order_n = 0;
  // Only the low eight bits of a result are kept: 300 becomes 44.
  EXPECT_EQ(s.run([](int, char**) { return 300; }, {"T"}), 300 & 0xFF);
  EXPECT_EQ(g_order_n, 0);
}

int args_seen;
int count_args(int argc, char** argv) {
  args_seen = argc;
  return std::string(argv[argc - 1]) == "-x" ? 0 : 1;
}

TEST(Rig, ArgumentsArePassed) {
  pc::sim::Session s;
  EXPECT_EQ(s.run(count_args, {"PROG", "A", "-x"}), 0);
  EXPECT_EQ(args_seen, 3);
}

uint64_t g_t1, g_t2;
uint32_t g_ticks;
int timed(int, char**) {
  g_ticks = pc::bios::ticks();
  uint64_t t0 = pc::now_ns();
  pc::delay_ms(250);
  // Machine time moves in waits and not with the host's clock, so the test can demand exactly 250
  // ms with no tolerance.
  g_t1 = pc::now_ns() - t0;
  pc::bios::get_key();  // arrives from the at() callback
  g_t2 = pc::now_ns() - t0;
  return 0;
}

TEST(Rig, VirtualClockDelaysAndTimedCallbacks) {
  pc::sim::Session s;
  // The script is empty at the start, but the pending callback keeps the key wait from counting as
  // exhausted. After the 250 ms delay the clock moves the remaining 1750 ms, and the key arrives
  // at exactly 2 s.
  s.at(2'000'000'000u, [](pc::sim::Session& ss) { ss.keys("q"); });
  EXPECT_EQ(s.run(timed, {"T"}), 0) << s.failure();
  EXPECT_EQ(g_t1, 250'000'000u);
  EXPECT_EQ(g_t2, 2'000'000'000u);
  // 14:03:09 is 50589 s after midnight.
  EXPECT_EQ(g_ticks, uint32_t(50589ull * 1193180 / 65536));
}

TEST(Rig, OnIdleAddsKeysUntilItSaysStop) {
  pc::sim::Session s;
  g_got.clear();
  int calls = 0;
  s.on_idle([&](pc::sim::Session& ss) {
    // Two calls add a key each and the third stops, so read_three gets two keys and the run ends
    // in its third wait.
    if (++calls > 2) return false;
    ss.keys("k");
    return true;
  });
  EXPECT_EQ(s.run(read_three, {"T"}), -1);
  EXPECT_EQ(g_got.size(), 2u);
  EXPECT_NE(s.failure().find("on_idle"), std::string::npos);
}

int screen_program(int, char** argv) {
  // The mode comes as a digit in the first argument, so "7" gives mode 7.
  pc::bios::set_mode(uint8_t(argv[1][0] - '0'));
  pc::con::gotoxy(3, 2);
  pc::con::set_attr(0x1E);
  // The bytes 01h, C9h and CDh are CP437 glyphs; the first must be drawn as a face and not be
  // acted on as a control code.
  pc::con::puts("Hello \x01\xC9\xCD");
  // Read back what is on the screen, as a program would.
  uint16_t cell = pc::bios::peekw(pc::vram::segment(), (1 * 80 + 2) * 2);
  return cell == 0x1E48 ? 0 : 1;
}

TEST(Rig, ProgramWritesAndReadsTheScreenInColourAndMono) {
  for (const char* mode : {"3", "7"}) {
    pc::sim::Session s;
    EXPECT_EQ(s.run(screen_program, {"T", mode}), 0) << mode;
    EXPECT_EQ(s.text(2, 3, 9), "Hello ☺╔═") << mode;
    EXPECT_EQ(s.attr(2, 3), 0x1E);
    EXPECT_EQ(s.row(1), std::string(80, ' '));
    EXPECT_EQ(s.cursor_row(), 2);
    // Nine characters written from column 3 leave the cursor in column 12.
    EXPECT_EQ(s.cursor_col(), 12);
    EXPECT_EQ(pc::bios::get_mode(), mode[0] - '0');
    // Mono and colour text memory lie in different segments, so a program that assumed B800 would
    // miss the mode 7 screen.
    EXPECT_EQ(pc::vram::segment(), mode[0] == '7' ? 0xB000 : 0xB800);
  }
}

TEST(Rig, EachRunStartsWithAFreshMachine) {
  pc::sim::Session s;
  s.run([](int, char**) {
    pc::con::puts("left over");
    // Bit 5 of the start line, the high byte, hides the cursor.
    pc::bios::set_cursor_type(0x2000);
    return 0;
  }, {"T"});
  // The screen and cursor of a finished run stay readable until the next run resets them.
  EXPECT_EQ(s.text(1, 1, 9), "left over");
  EXPECT_FALSE(s.cursor_visible());
  s.run([](int, char**) { return 0; }, {"T"});
  EXPECT_EQ(s.text(1, 1, 9), "         ");
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_EQ(s.cursor_type(), 0x0607);
}

TEST(Rig, MonoConfigStartsInMode7AndDriveCIsATemporaryDirectory) {
  pc::sim::Config c;
  c.mode = 7;
  pc::sim::Session s(c);
  EXPECT_EQ(s.run([](int, char**) { return int(pc::bios::get_mode()); }, {"T"}), 7);
  EXPECT_EQ(s.cursor_type(), 0x0B0C);
  EXPECT_TRUE(std::filesystem::is_directory(s.drive('C')));
  // A drive that the configuration does not set up has an empty path.
  EXPECT_TRUE(s.drive('D').empty());
}

TEST(Rig, TimeLimitEndsASpinningWait) {
  pc::sim::Config c;
  // Five seconds is less than the ten without a key that end the polling test above, so the time
  // limit is reached first.
  c.max_ms = 5000;
  pc::sim::Session s(c);
  // The return type has to be written out: a lambda with no return statement would be deduced as
  // void.
  EXPECT_EQ(s.run([](int, char**) -> int {
    for (;;) pc::relax();
  }, {"T"}), -1);
  EXPECT_NE(s.failure().find("time limit"), std::string::npos);
}

TEST(Rig, WaitingWithInterruptsOffIsReported) {
  pc::sim::Session s;
  s.keys("x");
  EXPECT_EQ(s.run([](int, char**) -> int {
    pc::InterruptsOff off;
    // A delay needs the clock to move, which it cannot do while interrupts are off, so the rig
    // ends the run here where a real machine would hang.
    pc::delay_ms(10);
    return 0;
  }, {"T"}), -1);
  EXPECT_NE(s.failure().find("inside pc::disable()"), std::string::npos) << s.failure();
  // The next run starts with interrupts on.
  EXPECT_EQ(s.run([](int, char**) -> int {
    pc::delay_ms(10);
    return 0;
  }, {"T"}), 0) << s.failure();
}

TEST(Rig, LoopWithoutRelaxIsReported) {
  pc::sim::Session s;
  s.keys("x");
  EXPECT_EQ(s.run([](int, char**) -> int {
    // This is the wait of poll_forever without its relax. Asking for a key moves no time, so the
    // scripted x never arrives and the rig has to break the loop.
    while (!pc::bios::key_ready()) {
    }
    return 0;
  }, {"T"}), -1);
  EXPECT_NE(s.failure().find("without calling pc::relax()"), std::string::npos) << s.failure();
}

}  // namespace
