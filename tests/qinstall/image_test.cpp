// The configurator on copies of built programs: on the editor itself only the area bytes may
// change, and Q with every default kept leaves it byte-identical; on a copy of this test program
// (which carries the editor's areas as the editor does) the editor's start-up, run from the
// rewritten copy, takes the new settings.
//
// Once the editor shows its screen, the same copy should be started as the editor proper and
// its screen checked: text in the new attribute, insert mode off in the status line, and the
// rebound abort key stopping a prompt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "quill/install.h"
#include "quill/keytable.h"
#include "quill/textstore.h"
#include "quill/video.h"
#include "rig.h"
#include "tests/quill/rig.h"

namespace qinstall {
namespace {

using test::ReadFile;
using test::WriteFile;
namespace fs = std::filesystem;

// The configurator's keys from start to W: undo 35, overwrite, no autoindent, TXT; no snow;
// Normal text one background up; abort (the 22nd entry on the key screen) on Ctrl-B.
std::string Repeat(const std::string& k, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += k;
  return s;
}
const std::string kDefaultsKept = "<Enter><Enter><Enter><Enter>x<Enter><Esc><Enter><Esc>Q";
const std::string kConfigure = "35<Enter>NNtxtx<Enter>xn<Enter><Right><Enter><Esc><Enter>" +
                               Repeat("<Down>", 21) + "<Enter>C<Ctrl-B><Enter><Esc>W";

// Runs the configurator on a copy of `program` as C:\QUILL.EXE; returns the copy's bytes.
std::vector<uint8_t> Configure(pc::sim::Session& s, const char* program, const std::string& keys) {
  WriteFile(s.drive() / "QUILL.EXE", ReadFile(program));
  s.keys(keys);
  int code = s.run(qinstall::run, {"QINSTALL"});
  EXPECT_EQ(code, 0) << s.failure();
  return ReadFile(s.drive() / "QUILL.EXE");
}

TEST(QinstallImage, OnlyTheAreaBytesOfTheEditorChange) {
  const std::vector<uint8_t> editor = ReadFile(QUILL_EXE);
  ASSERT_GT(editor.size(), 100000u);
  {
    pc::sim::Session s(test::Cga());
    EXPECT_EQ(Configure(s, QUILL_EXE, kDefaultsKept), editor);
  }
  pc::sim::Session s(test::Cga());
  std::vector<uint8_t> after = Configure(s, QUILL_EXE, kConfigure);
  ASSERT_EQ(after.size(), editor.size());
  const quill::Area areas[] = {quill::Area::kMain, quill::Area::kScreen, quill::Area::kKeyboard};
  size_t changed = 0;
  for (size_t i = 0; i < editor.size(); ++i) {
    if (editor[i] == after[i]) continue;
    ++changed;
    bool inside = false;
    for (quill::Area a : areas) {
      size_t at = test::AreaAt(editor, a);
      inside = inside || (i >= at && i < at + quill::AreaDataSize(a));
    }
    EXPECT_TRUE(inside) << "byte " << i << " changed outside the areas";
  }
  EXPECT_GT(changed, 0u);
}

// The child half: run only inside a rewritten copy, it starts the editor's units on a CGA and
// writes down what they took from the areas. A ChildHalf suite is not registered with ctest.
TEST(QinstallImageChildHalf, ReportsWhatTheEditorStartUpRead) {
  const char* report = std::getenv("QINSTALL_AREA_REPORT");
  if (!report) GTEST_SKIP() << "runs inside a rewritten copy only";
  pc::sim::Session s(test::Cga());
  std::ofstream out(report);
  int code = quill::test::InEditor(s, [&] {
    out << quill::UndoStack.Limit << ' ' << quill::DefaultExtensionText(quill::MainDefaultsArea) << ' '
        << int(quill::MainDefaultsArea.InsertMode) << ' ' << int(quill::MainDefaultsArea.AutoIndentMode) << ' '
        << std::hex << int(quill::AttributeTable[0]) << ' ' << quill::RetraceWait << ' '
        << int(quill::AbortKey);
  });
  EXPECT_EQ(code, 0) << s.failure();
}

TEST(QinstallImage, EditorStartsWithTheNewSettings) {
  pc::sim::Session s(test::Cga());
  Configure(s, QINSTALL_TESTS_EXE, kConfigure);
  // Beside the test program: each build tree has its own.
  fs::path dir = fs::path(QINSTALL_TESTS_EXE).parent_path() / "configured_copy";
  fs::create_directories(dir);
  fs::path copy = dir / "qinstall_test_configured", report = dir / "report.txt";
  fs::copy_file(s.drive() / "QUILL.EXE", copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all);
  std::string command = "QINSTALL_AREA_REPORT='" + report.string() + "' '" + copy.string() +
                        "' --gtest_filter=QinstallImageChildHalf.ReportsWhatTheEditorStartUpRead >/dev/null 2>&1";
  int status = std::system(command.c_str());
  std::ifstream in(report);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  fs::remove_all(dir);
  EXPECT_EQ(status, 0);
  // Undo 35, TXT, overwrite, no autoindent, text in 2Fh, no retrace wait, abort on Ctrl-B.
  EXPECT_EQ(got, "35 TXT 0 0 2f 0 2");
}

}  // namespace
}  // namespace qinstall
