// The terminal skeleton on the rig, both profiles: the shared services driven from keys and the
// menu bar as a terminal drives them.
#include <gtest/gtest.h>

#include <string>

#include "pc/bios.h"
#include "tests/terminal/skeleton.h"
#include "tests/terminal/termrig.h"

namespace {

using pc::sim::Session;
using pc::sim::SpawnRecord;
using termtest::Kind;
using termtest::trimmed;

std::vector<std::string> args_of(Kind k, std::vector<std::string> more = {}) {
  std::vector<std::string> a{"TERM_SKELETON"};
  if (k == Kind::kMorse) a.push_back("morse");
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

TEST(TerminalSkeleton, BuffersCaptureChildColoursAndExitFromKeysAndMenus) {
  for (Kind kind : {Kind::kTnc, Kind::kMorse}) {
    SCOPED_TRACE(termtest::kind_name(kind));
    Session s;
    termtest::write_file(s.drive() / "CALLS.BFR", "CQ CQ DE W1AW\r\nQRZ?\r\nTNX 73\r\n");
    std::string before_child, after_child;
    std::vector<std::string> child_argv;
    s.on_spawn([&](const SpawnRecord& r) {
      child_argv = r.argv;
      for (unsigned c = 0; c < 2000; ++c) pc::vram::put(c, uint16_t('@' | 0x1E00));
      return 0;
    });
    const std::string log = kind == Kind::kTnc ? "QSOREC.EXE" : "LOGBOOK.EXE";
    termtest::stages(
        s, {[&](Session& ss) {
              // Buffers: Load XmtBuff from the menu, then Alt-2 sends buffer 2 at once.
              ss.keys("<Alt-B><Down><Down><Down><Down><Down><Down><Down><Down><Enter>CALLS.BFR<Enter>");
              ss.keys("<Esc><Alt-C><Alt-2>");
              return true;
            },
            [&](Session& ss) {
              if (!skeleton::line_quiet()) return false;
              EXPECT_EQ(trimmed(ss, 25), "TNX 73");
              EXPECT_EQ(trimmed(ss, 16), "TNX 73");
              EXPECT_EQ(ss.text(17, 20, 15), " LOG FILE OPEN ");
              before_child = ss.dump(true);
              ss.keys("<Alt-L>");
              return true;
            },
            [&](Session& ss) {
              after_child = ss.dump(true);
              // The colour editor from the Setup list: F2 steps the receive background.
              ss.keys("<Alt-S><Enter><F2><Esc><Esc>");  // the list stays open after the editor
              return true;
            },
            [&](Session& ss) {
              EXPECT_EQ(termtest::area_attr(ss, 2, 16), 0x2F);
              EXPECT_EQ(trimmed(ss, 16), "TNX 73");
              ss.keys("<Alt-X>n");
              return true;
            },
            [&](Session& ss) {
              EXPECT_EQ(term::active, 1);  // declined
              ss.keys("<Alt-X>y");
              return true;
            }});
    EXPECT_EQ(s.run(skeleton::run, args_of(kind)), 1) << s.failure();
    EXPECT_EQ(skeleton::sent, "TNX 73");
    EXPECT_EQ(child_argv, (std::vector<std::string>{log, log.substr(0, log.size() - 4)}));
    EXPECT_EQ(after_child, before_child);
    // The capture file was closed at the exit with what came in.
    const std::string capture = kind == Kind::kTnc ? "PAKLINK.LOG" : "DITDAH.TXT";
    EXPECT_EQ(termtest::read_file(s.drive() / capture), "TNX 73");
  }
}

TEST(TerminalSkeleton, MorseSendsTheFileNamedOnItsCommandLineWithTheHighlightFollowing) {
  Session s;
  termtest::write_file(s.drive() / "START.TXT", "VVV DE W1AW\r\n");
  std::vector<std::string> highlighted;
  s.on_idle([&](Session& ss) {
    if (skeleton::line_quiet()) {
      ss.keys("<Alt-X>y");
      return true;
    }
    for (int c = 1; c <= 12; ++c)
      if (ss.attr(24, c) == 0x17 || ss.attr(25, c) == 0x17) {
        const std::string at = std::to_string(c);
        if (highlighted.empty() || highlighted.back() != at) highlighted.push_back(at);
      }
    ss.advance_ms(5);
    return true;
  });
  EXPECT_EQ(s.run(skeleton::run, args_of(Kind::kMorse, {"START.TXT"})), 1) << s.failure();
  EXPECT_EQ(skeleton::sent, "VVV DE W1AW\r");
  // The sending is on the screen while it goes: the highlight moves along the line to its last
  // character (once the line end is taken, nothing is left to send and the highlight goes).
  std::vector<std::string> all;
  for (int c = 1; c <= 11; ++c) all.push_back(std::to_string(c));
  EXPECT_EQ(highlighted, all);
}

}  // namespace
