// Starting the other programs: the argument vectors, the screen saved and put back around a
// child that draws on it, the clock, the editor prompt, the command processor, a failed start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/bios.h"
#include "tests/terminal/termrig.h"

namespace {

using pc::sim::Session;
using pc::sim::SpawnRecord;
using termtest::Kind;
using termtest::run_body;

// Copies the 2000 cells of the 80 by 25 screen, each holding a character and its attribute, so
// comparing two snapshots also catches a changed colour.
std::vector<uint16_t> cells() {
  std::vector<uint16_t> v(2000);
  pc::vram::copy_out(0, v.data(), 2000);
  return v;
}

// A child that covers the whole screen and notes whether the clock was stopped.
struct Child {
  // The tests hold this object through a shared pointer that the spawn hook captures too, so what
  // it records during the run can be read afterwards.
  std::vector<SpawnRecord> seen;
  std::vector<int> clock_off;
  int status = 0;
  int operator()(const SpawnRecord& r) {
    seen.push_back(r);
    clock_off.push_back(term::clock_off.load());
    // The low byte is the character and the high byte the attribute. Overwriting every cell means
    // that a screen equal to the earlier snapshot must have been put back, not merely left alone.
    for (unsigned c = 0; c < 2000; ++c) pc::vram::put(c, uint16_t('#' | 0x4E00));
    return status;
  }
};

// The first entry of argv is also the program name expected in the spawn record.
struct StartCase {
  const char* name;
  Kind kind;
  int (*start)();
  std::vector<std::string> argv;
  int clock_off;  // during the child
};

TEST(TerminalChildren, EachProgramStartsWithItsArgumentsAndTheScreenComesBackWhole) {
  const StartCase cases[] = {
      {"log, TNC", Kind::kTnc, term::ExecQSOREC, {"QSOREC.EXE", "QSOREC"}, 1},
      {"log, Morse", Kind::kMorse, term::ExecQSOREC, {"LOGBOOK.EXE", "LOGBOOK"}, 1},
      {"radiograms", Kind::kTnc, term::ExecTRAFMSG, {"TRAFMSG.EXE"}, 1},
      {"country lookup", Kind::kMorse, term::ExecCOUNTRIES, {"COUNTRY.EXE", "COUNTRY.LST"}, 0},
  };
  // The log starts a different program under each terminal kind, though the same function is
  // called. The country lookup is the one case that expects the clock to keep running, with
  // clock_off at 0.
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    auto child = std::make_shared<Child>();
    child->status = 3;
    s.on_spawn([child](const SpawnRecord& r) { return (*child)(r); });
    std::vector<uint16_t> before, after;
    run_body(s, c.kind, [&] {
      term::RcvColors();
      // Puts text on the screen first, so that restoring a blank screen would not be enough.
      for (char ch : std::string("on screen")) term::DisplayInput(ch);
      before = cells();
      c.start();
      after = cells();
      EXPECT_EQ(term::clock_off.load(), 0);
      EXPECT_FALSE(s.cursor_visible());
    });
    ASSERT_EQ(child->seen.size(), 1u);
    EXPECT_EQ(child->seen[0].program, c.argv[0]);
    EXPECT_EQ(child->seen[0].argv, c.argv);
    EXPECT_EQ(child->clock_off[0], c.clock_off);
    EXPECT_TRUE(after == before) << s.dump();
    // The child's exit status of 3 ends up in errcode; a failed start gives -1 there instead.
    EXPECT_EQ(term::errcode, 3);
  }
}

// The configured path is passed whole, with its directory, as the first argument, and the logbook
// name follows it unchanged.
TEST(TerminalChildren, ConfiguredNamesAreUsedAsTheyStand) {
  Session s;
  auto child = std::make_shared<Child>();
  s.on_spawn([child](const SpawnRecord& r) { return (*child)(r); });
  run_body(s, Kind::kTnc, [&] {
    term::set_name(term::logprog, "C:\\HAM\\LOGBOOK.EXE");
    term::set_name(term::logbook, "W1AW");
    term::ExecQSOREC();
  });
  ASSERT_EQ(child->seen.size(), 1u);
  EXPECT_EQ(child->seen[0].argv, (std::vector<std::string>{"C:\\HAM\\LOGBOOK.EXE", "W1AW"}));
}

TEST(TerminalChildren, EditorShowsTheLastFileThenAsks) {
  // The leading x in each key string is taken by the first prompt and does not become part of the
  // name: x followed by NOTES.TXT starts the editor with NOTES.TXT.
  struct Case {
    const char* name;
    const char* keys;
    std::vector<std::string> argv;  // empty: nothing started
    const char* editfile;
  };
  const Case cases[] = {
      {"a typed name", "x" "NOTES.TXT<Enter>", {"QUILL.EXE", "NOTES.TXT"}, "NOTES.TXT"},
      {"Enter alone starts nothing", "x" "<Enter>", {}, "*.TXT"},
      {"Esc starts nothing", "x" "NOTES.TXT<Esc>", {}, "*.TXT"},
      {"a pattern opens the picker", "x" "*.TXT<Enter><Down><Enter>", {"QUILL.EXE", "B.TXT"}, "B.TXT"},
      {"a name is one argument, never shell text", "x" "a;rm -rf x<Enter>",
       {"QUILL.EXE", "a;rm -rf x"}, "a;rm -rf x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    // These two files give the pattern something to list. Down moves from A.TXT to B.TXT, and
    // Enter takes it.
    termtest::write_file(s.drive() / "A.TXT", "a");
    termtest::write_file(s.drive() / "B.TXT", "b");
    auto child = std::make_shared<Child>();
    s.on_spawn([child](const SpawnRecord& r) { return (*child)(r); });
    std::string first;
    bool looked = false;
    // Keys are held back until the program first waits, so the remembered name can be read from
    // the screen before any key replaces it. Later waits return false because there is nothing
    // more to supply.
    s.on_idle([&](Session& ss) {
      if (looked) return false;
      looked = true;
      first = termtest::trimmed(ss, 5, 5, 71);
      ss.keys(c.keys);
      return true;
    });
    run_body(s, Kind::kMorse, [&] { term::ExecEDITOR(); });
    EXPECT_EQ(first, "*.TXT");
    if (c.argv.empty()) {
      EXPECT_TRUE(child->seen.empty());
    } else {
      ASSERT_EQ(child->seen.size(), 1u);
      EXPECT_EQ(child->seen[0].argv, c.argv);
    }
    // The remembered name changes only when an editor was started; Enter alone and Esc both leave
    // *.TXT in place.
    EXPECT_STREQ(term::editfile, c.editfile);
  }
}

TEST(TerminalChildren, CommandProcessorFromComspecThenShellThenBinSh) {
  struct Case {
    const char* comspec;
    const char* shell;
    const char* program;
  };
  // A null pointer leaves that variable unset, so each case drops one more source: COMSPEC wins
  // over SHELL, and /bin/sh is used when neither is set.
  for (const Case& c : {Case{"C:\\COMMAND.COM", "/bin/bash", "C:\\COMMAND.COM"},
                        Case{nullptr, "/bin/bash", "/bin/bash"}, Case{nullptr, nullptr, "/bin/sh"}}) {
    SCOPED_TRACE(c.program);
    Session s;
    if (c.comspec) s.set_env("COMSPEC", c.comspec);
    if (c.shell) s.set_env("SHELL", c.shell);
    auto child = std::make_shared<Child>();
    s.on_spawn([child](const SpawnRecord& r) { return (*child)(r); });
    std::vector<uint16_t> before, after, during;
    // The snapshot has to come before the child is called, because the child then fills the screen
    // with its own characters.
    s.on_spawn([&, child](const SpawnRecord& r) {
      during = cells();
      return (*child)(r);
    });
    run_body(s, Kind::kTnc, [&] {
      before = cells();
      term::ExecCOMMAND();
      after = cells();
    });
    ASSERT_EQ(child->seen.size(), 1u);
    EXPECT_EQ(child->seen[0].program, c.program);
    EXPECT_EQ(child->seen[0].argv, std::vector<std::string>{c.program});
    EXPECT_EQ(child->clock_off[0], 1);
    EXPECT_TRUE(during == std::vector<uint16_t>(2000, uint16_t(' ' | 0x0F00)));  // a blank screen
    EXPECT_TRUE(after == before);
  }
}

TEST(TerminalChildren, AProgramThatCannotBeStartedGetsAMessageAndTheScreenBack) {
  Session s;  // no on_spawn: nothing can be started
  std::string box;
  // Reads the message from row 12 and answers it with one key. A box that is already filled marks
  // this as done.
  s.on_idle([&](Session& ss) {
    if (!box.empty()) return false;
    box = termtest::trimmed(ss, 12);
    ss.keys("x");
    return true;
  });
  std::vector<uint16_t> before, after;
  run_body(s, Kind::kTnc, [&] {
    before = cells();
    term::ExecQSOREC();
    after = cells();
  });
  EXPECT_EQ(term::errcode, -1);
  EXPECT_NE(box.find("Cannot start QSOREC.EXE"), std::string::npos) << box;
  EXPECT_TRUE(after == before);
  // The failed attempt is recorded as well, and a count of one shows that it was not repeated.
  ASSERT_EQ(s.spawns().size(), 1u);
}

TEST(TerminalChildren, ModifyBufferEditsTheFileAndReadsItBack) {
  Session s;
  s.keys("CALLS.BFR<Enter>");
  std::vector<std::string> argv;
  const auto dir = s.drive();
  // Plays the editor by writing the file while it is supposedly open. Each line must then land in
  // its own transmit buffer, without its line ending.
  s.on_spawn([&, dir](const SpawnRecord& r) {
    argv = r.argv;
    termtest::write_file(dir / "CALLS.BFR", "CQ CQ\r\nQRZ?\r\n");
    return 0;
  });
  std::string b0, b1;
  run_body(s, Kind::kTnc, [&] {
    term::ModifyBuffer();
    b0 = term::xmtbuffer[0];
    b1 = term::xmtbuffer[1];
  });
  EXPECT_EQ(argv, (std::vector<std::string>{"QUILL.EXE", "CALLS.BFR"}));
  EXPECT_EQ(b0, "CQ CQ");
  EXPECT_EQ(b1, "QRZ?");
}

}  // namespace
