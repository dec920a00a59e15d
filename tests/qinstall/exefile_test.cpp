// Finding the install areas in the editor's executable and rewriting them in place: the chunked
// search, the file checks that refuse a foreign or damaged file untouched, the program-name
// resolution in the current directory only, and failed writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include "rig.h"

namespace qinstall {
namespace {

using test::ReadFile;
using test::WriteFile;
namespace fs = std::filesystem;

TEST(QinstallSearch, SearchBufferOffsets) {
  const std::string buf = "xxABCyyABC";
  const auto* b = reinterpret_cast<const uint8_t*>(buf.data());
  struct Case {
    const char* id;
    size_t count;
    uint16_t want;
  } cases[] = {
      {"ABC", 10, 2},  {"ABC", 5, 2},  {"ABC", 4, 0},  // the match must lie inside `count`
      {"xxA", 10, 0},                                  // at offset 0: counts as none
      {"", 10, 0},     {"ABCD", 3, 0}, {"ByA", 10, 0}, {"yABC", 10, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(SearchBuffer(c.id, c.count, b), c.want) << c.id << " " << c.count;
}

struct Found {
  uint32_t main = 0, screen = 0, keys = 0;
};

// Opens C:\QUILL.EXE and looks up the three areas in order.
Found FindAll(pc::sim::Session& s) {
  Found f;
  int code = test::InProgram(s, [&] {
    test::StartModules();
    ExeName = "QUILL.EXE";
    ASSERT_TRUE(OpenExeFile(ExeName, ExeFile));
    ScanBuffer.assign(kScanSize, 0);
    uint8_t data[quill::kKeyboardSize];
    f.main = FindInstallArea(quill::AreaIdentifier(quill::Area::kMain), data, quill::kMainSize);
    f.screen = FindInstallArea(quill::AreaIdentifier(quill::Area::kScreen), data, quill::kScreenSize);
    f.keys = FindInstallArea(quill::AreaIdentifier(quill::Area::kKeyboard), data, quill::kKeyboardSize);
    FinishInstall();
  });
  EXPECT_EQ(code, 0) << s.failure();
  return f;
}

TEST(QinstallSearch, IdentifiersAcrossTheChunkBorderAndInLaterChunks) {
  // Main straddles the first border (5 characters in each chunk), the screen area lies beyond
  // the second chunk's start, the keyboard area straddles the second border.
  const size_t border = kScanSize;
  const size_t main_at = border - 1 - 5, screen_at = border + 1000;
  const size_t keys_at = 2 * border - 10 - 5 - 3;  // the second chunk begins 10 bytes early
  pc::sim::Session s;
  WriteFile(s.drive() / "QUILL.EXE", test::SyntheticExe(3 * border, main_at, screen_at, keys_at));
  Found f = FindAll(s);
  EXPECT_EQ(f.main, main_at + 10);
  EXPECT_EQ(f.screen, screen_at + 10);
  EXPECT_EQ(f.keys, keys_at + 10);
}

TEST(QinstallSearch, AreaPastTheValidBytesIsReadFromTheFile) {
  // The main area ends 5 bytes past the first chunk: its bytes come from the file. The buffer
  // is spoilt before the second look-up, which must then read the file too.
  const size_t main_at = kScanSize - 10 - 3;
  pc::sim::Session s;
  WriteFile(s.drive() / "QUILL.EXE", test::SyntheticExe(kScanSize + 4000, main_at, 100, 2000));
  int code = test::InProgram(s, [&] {
    test::StartModules();
    ExeName = "QUILL.EXE";
    ASSERT_TRUE(OpenExeFile(ExeName, ExeFile));
    ScanBuffer.assign(kScanSize, 0);
    uint8_t main[quill::kMainSize];
    EXPECT_EQ(FindInstallArea(quill::AreaIdentifier(quill::Area::kMain), main, sizeof main), main_at + 10);
    auto shipped = quill::ShippedAreaBytes(quill::Area::kMain);
    EXPECT_TRUE(std::equal(shipped.begin(), shipped.end(), main));
    // Found in the loaded chunk (it now starts 10 bytes before the main identifier); an area
    // wholly inside it is copied from memory, as the poked byte shows.
    uint8_t screen[quill::kScreenSize];
    const uint32_t first = ScanTotal - ScanCount;
    ScanLoaded = true;
    std::fill(ScanBuffer.begin(), ScanBuffer.end(), 0x90);
    std::vector<uint8_t> id = test::IdBytes(quill::Area::kScreen);
    std::copy(id.begin(), id.end(), ScanBuffer.begin() + 50);
    ScanBuffer[60] = 0xAB;
    EXPECT_EQ(FindInstallArea(quill::AreaIdentifier(quill::Area::kScreen), screen, sizeof screen), first + 60);
    EXPECT_EQ(screen[0], 0xAB);
    FinishInstall();
  });
  EXPECT_EQ(code, 0) << s.failure();
}

// A whole run that must end at the start with `message`, leaving the file as it was.
struct Refusal {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> spoil;
  const char* message;
};

TEST(QinstallFile, ForeignOrDamagedFilesAreRefusedUntouched) {
  const std::vector<uint8_t> good = test::SyntheticExe(5000, 100, 1000, 2000);
  auto put = [](std::vector<uint8_t>& f, size_t at, std::vector<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), f.begin() + ptrdiff_t(at));
  };
  const Refusal cases[] = {
      {"no identifiers", [](auto& f) { f.assign(f.size(), 0x90); },
       "Main defaults ID string not found in QUILL.EXE"},
      {"no screen identifier", [](auto& f) { f[1001] = 'X'; }, "Screen defaults ID string not found in QUILL.EXE"},
      {"no keyboard identifier", [](auto& f) { f[2001] = 'X'; }, "Unable to locate keyboard installation area"},
      {"main identifier only at the very start, with no length byte before it",
       [&](auto& f) {
         std::vector<uint8_t> id = test::IdBytes(quill::Area::kMain);
         put(f, 0, std::vector<uint8_t>(id.begin() + 1, id.end()));
         f[101] = 'X';
       },
       "Main defaults ID string not found in QUILL.EXE"},
      {"two screen identifiers", [&](auto& f) { put(f, 4000, test::IdBytes(quill::Area::kScreen)); },
       "Screen defaults ID string not found in QUILL.EXE"},
      {"truncated inside the key list", [](auto& f) { f.resize(2000 + 10 + 500); },
       "I/O error reading fromQUILL.EXE"},
      {"area size above 768", [](auto& f) { f[2010] = 0x01; f[2011] = 0x03; },
       "Command list is too large. QUILL.EXE may be corrupted."},
      {"an entry of 5 keys", [](auto& f) { f[2012] = 5; },
       "Keyboard installation area is damaged. QUILL.EXE may be corrupted."},
      {"no final 0 inside a shortened area", [](auto& f) { f[2010] = 100; f[2011] = 0; },
       "Keyboard installation area is damaged. QUILL.EXE may be corrupted."},
  };
  for (const Refusal& c : cases) {
    std::vector<uint8_t> file = good;
    c.spoil(file);
    pc::sim::Session s;
    WriteFile(s.drive() / "QUILL.EXE", file);
    s.keys("<Enter><Enter><Enter><Enter>");
    EXPECT_EQ(s.run(qinstall::run, {"QINSTALL"}), 1) << c.what << "\n" << s.dump();
    EXPECT_TRUE(test::OnScreen(s, c.message)) << c.what << "\n" << s.dump();
    EXPECT_EQ(ReadFile(s.drive() / "QUILL.EXE"), file) << c.what;
  }
}

// The built editor cut short after its areas: every identifier is still found, but its own
// headers show it is not whole, so it is refused untouched.
TEST(QinstallFile, AnEditorCutShortIsRefused) {
  const std::vector<uint8_t> editor = ReadFile(QUILL_EXE);
  ASSERT_GT(editor.size(), 4096u);
  std::vector<uint8_t> cut(editor.begin(), editor.end() - 100);
  const size_t keys = test::AreaAt(cut, quill::Area::kKeyboard);
  ASSERT_NE(keys, 0u);
  ASSERT_LE(keys + quill::kKeyboardSize, cut.size());  // the areas themselves are all there
  pc::sim::Session s;
  WriteFile(s.drive() / "QUILL.EXE", cut);
  s.keys("<Enter><Enter><Enter><Enter>");
  EXPECT_EQ(s.run(qinstall::run, {"QINSTALL"}), 1) << s.dump();
  EXPECT_TRUE(test::OnScreen(s, "QUILL.EXE is cut short: " + std::to_string(cut.size()) +
                                    " bytes of " + std::to_string(editor.size())))
      << s.dump();
  EXPECT_EQ(ReadFile(s.drive() / "QUILL.EXE"), cut);
}

TEST(QinstallFile, FoundAsAProgramNameInTheCurrentDirectoryOnly) {
  const std::vector<uint8_t> good = test::SyntheticExe(5000, 100, 1000, 2000);
  const std::string not_found = "Executable file QUILL.EXE not found";
  {  // the name without extension, in any case, as programs are installed here
    pc::sim::Session s;
    WriteFile(s.drive() / "quill", good);
    s.keys("<Enter><Enter><Enter><Enter>x<Enter><Esc><Enter><Esc>Q");
    EXPECT_EQ(s.run(qinstall::run, {"QINSTALL"}), 0) << s.failure();
  }
  {  // absent here, though present on the search path and in another directory
    pc::sim::Session s;
    fs::create_directories(s.drive() / "BIN");
    WriteFile(s.drive() / "BIN" / "QUILL.EXE", good);
    s.set_env("PATH", "C:\\BIN");
    EXPECT_EQ(s.run(qinstall::run, {"QINSTALL"}), 1);
    EXPECT_TRUE(test::OnScreen(s, not_found)) << s.dump();
  }
  {  // read-only
    pc::sim::Session s;
    WriteFile(s.drive() / "QUILL.EXE", good);
    fs::permissions(s.drive() / "QUILL.EXE", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(s.run(qinstall::run, {"QINSTALL"}), 1);
    EXPECT_TRUE(test::OnScreen(s, not_found)) << s.dump();
    fs::permissions(s.drive() / "QUILL.EXE", fs::perms::owner_all);
    EXPECT_EQ(ReadFile(s.drive() / "QUILL.EXE"), good);
  }
}

TEST(QinstallFile, RunningEditorIsReportedAsNotFound) {
  // A running program's file cannot be opened for writing (text file busy).
  pc::sim::Session s;
  fs::path exe = s.drive() / "QUILL.EXE";
  fs::copy_file("/bin/sleep", exe);
  fs::permissions(exe, fs::perms::owner_all);
  const std::vector<uint8_t> before = ReadFile(exe);
  pid_t pid;
  std::string path = exe.string(), arg = "60";
  char* argv[] = {path.data(), arg.data(), nullptr};
  ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
  int code = s.run(qinstall::run, {"QINSTALL"});
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(test::OnScreen(s, "Executable file QUILL.EXE not found")) << s.dump();
  EXPECT_EQ(ReadFile(exe), before);
}

TEST(QinstallFile, FailedWriteLeavesTheAreaAsItWas) {
  // The disk fails as the main defaults are written: the run ends with the step's message and
  // the file keeps its bytes.
  const std::vector<uint8_t> good = test::SyntheticExe(5000, 100, 1000, 2000);
  pc::sim::Session s;
  WriteFile(s.drive() / "QUILL.EXE", good);
  s.keys("35<Enter>N<Enter>txt");
  bool injected = false;
  s.on_idle([&](pc::sim::Session& session) {
    if (injected) return false;
    injected = true;
    session.inject_critical("C:\\QUILL.EXE", 10);
    session.keys("<Enter>");
    return true;
  });
  EXPECT_EQ(s.run(qinstall::run, {"QINSTALL"}), 1);
  EXPECT_TRUE(test::OnScreen(s, "Error writing main defaults to QUILL.EXE")) << s.dump();
  EXPECT_FALSE(test::OnScreen(s, "damaged")) << s.dump();
  EXPECT_EQ(ReadFile(s.drive() / "QUILL.EXE"), good);
}

}  // namespace
}  // namespace qinstall
