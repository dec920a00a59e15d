// The message table, the version display, the critical-error record and the Ctrl-Break guard.
#include "quill/messages.h"

#include <gtest/gtest.h>

#include "pc/dos.h"
#include "pc/machine.h"
#include "quill/breakguard.h"
#include "quill/keyboard.h"
#include "quill/state.h"
#include "rig.h"

namespace quill {
namespace {

using test::InEditor;

TEST(QuillMessages, ByNumber) {
  struct Case {
    uint16_t n;
    std::string text;
  } cases[] = {
      {2, " File not found "},
      {41, "  Line too long "},
      {128, "  DOS critical error - Device not ready "},
      {305, " Press <Esc> to continue "},
      {386, " File Name to Write to: "},
      {4, " Message 4 "},
      {103, " Message 103 "},
      {0, " Message 0 "},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageText(c.n), c.text) << c.n;
  EXPECT_EQ(MessageCount(), 52);
  ASSERT_TRUE(FindMessage(355));
  EXPECT_EQ(FindMessage(355)->size(), 43u);
  EXPECT_EQ(FindMessage(355)->substr(5, 2), "\x18\x19");
  EXPECT_FALSE(FindMessage(1));
}

TEST(QuillMessages, VersionDisplayWaitsForEsc) {
  pc::sim::Session s;
  s.keys("x");
  std::string shown;
  s.on_idle([&](pc::sim::Session& session) {
    shown = session.row(1);
    session.keys("<Esc>");
    return true;
  });
  InEditor(s, [] { CmdShowVersion(); });
  EXPECT_EQ(s.failure(), "");
  EXPECT_EQ(shown.substr(0, 48), " Penwork Version 4.00A- Press <Esc> to continue ");
  EXPECT_EQ(s.text(1, 1, 10), std::string(10, ' '));
}

TEST(QuillCriticalErrors, ReportedOnceThenCleared) {
  pc::sim::Session s;
  s.inject_critical("C:\\NR", 2);
  InEditor(s, [] {
    pc::dos::mkdir("C:\\NR");
    pc::dos::Handle h;
    int error = pc::dos::create("C:\\NR\\SAVE.TXT", h);
    EXPECT_NE(error, 0);
    RecordIoResult(uint16_t(error));
    uint16_t result = IoResultEx();
    EXPECT_GT(result, 255);
    EXPECT_EQ(result >> 8, 2);
    // The next operation, on a good place, reports its own result again.
    error = pc::dos::create("C:\\GOOD.TXT", h);
    EXPECT_EQ(error, 0);
    if (error == 0) pc::dos::close(h);
    RecordIoResult(uint16_t(error));
    EXPECT_EQ(IoResultEx(), 0);

    // Code 0 (write protected) is still told apart from no error.
    CritErrSeen = true;
    CritErrCode = 0;
    RecordIoResult(5);
    EXPECT_EQ(IoResultEx(), 13 << 8 | 5);
  });
  EXPECT_EQ(s.failure(), "");
}

// Each way the program can end; the body switches break checking on before the guard starts.
int EndKind = 0;
int BreakProgram(int, char**) {
  pc::dos::set_break(true);
  BreakGuardInit();
  if (pc::dos::get_break()) return 99;
  if (EndKind == 1) pc::exit(3);
  if (EndKind == 2) {
    AbortFlag = true;  // an error message on the way out
    ShowError(35);
    pc::exit(0);
  }
  if (EndKind == 3) {
    AbortFlag = false;
    ShowError(35);  // waits for an Esc that never comes: the rig cuts the run off
  }
  return 0;
}

TEST(QuillBreakGuard, RestoredAfterEveryEnd) {
  for (int kind : {0, 1, 2, 3}) {
    EndKind = kind;
    pc::sim::Session s;
    int code = s.run(BreakProgram, {"QUILL"});
    EXPECT_NE(code, 99) << kind;
    EXPECT_EQ(code == -1, kind == 3) << kind;
    EXPECT_TRUE(s.break_state()) << kind << s.failure();
  }
}

}  // namespace
}  // namespace quill
