// The file commands on the rig's drive: backups, names, reading into the text as the block,
// writing the block, devices, failures part-way through a save, directory and extension.
#include "quill/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "edit_rig.h"
#include "pc/dos.h"
#include "quill/blocks.h"
#include "quill/install.h"
#include "quill/keyboard.h"
#include "quill/marks.h"
#include "quill/state.h"
#include "quill/window.h"
#include "rig.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using test::InEditor;
using test::StartWindows;
using Lines = std::vector<std::string>;

// Runs the editor's file commands inside a simulated session and compares the directory behind
// drive C: with what a save, a read or a refusal should leave there. Put seeds that directory
// before InEditor starts the editor, and Get reads it back once the editor has ended. In between,
// a test sets up its windows, stuffs the answers ahead of the command that will prompt for them,
// and checks CurrentWindow, ErrorFlag and BlockMarks. Tests that look at messages call
// AnswerMessages before InEditor, and Shown then searches what was collected.
void Put(pc::sim::Session& s, const std::string& name, const std::string& bytes) {
  // The temporary stream is destroyed at the end of this statement, so the file is closed and
  // complete before the editor can open it.
  std::ofstream(s.drive() / name, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, the same as an empty one, so tests that must tell them
// apart ask fs::exists or list the directory. Binary mode keeps CR LF and Ctrl-Z as they are.
std::string Get(pc::sim::Session& s, const std::string& name) {
  std::ifstream in(s.drive() / name, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

using test::AnswerMessages;
using test::Messages;
using test::Replies;
using test::Shown;

TEST(QuillFiles, SavingKeepsTheOldFileAsBackup) {
  struct Case {
    const char* what;
    std::string name;                          // the window's file
    std::map<std::string, std::string> before;  // files on the drive
    std::map<std::string, std::string> after;
  };
  // Each row gives the whole drive before and after. In the first, "old" moves from FOO.TXT to
  // FOO.BAK and FOO.TXT becomes "new" plus the Ctrl-Z (1Ah) that ends a saved text. The name
  // "C:\FOO." is found on the host as FOO, without its dot.
  std::vector<Case> cases = {
      {"the old text goes to .BAK", "C:\\FOO.TXT", {{"FOO.TXT", "old"}},
       {{"FOO.TXT", "new\x1a"}, {"FOO.BAK", "old"}}},
      {"an older backup is replaced", "C:\\FOO.TXT", {{"FOO.TXT", "old"}, {"FOO.BAK", "older"}},
       {{"FOO.TXT", "new\x1a"}, {"FOO.BAK", "old"}}},
      {"a name without extension", "C:\\FOO.", {{"FOO", "old"}},
       {{"FOO", "new\x1a"}, {"FOO.BAK", "old"}}},
      {"a new file gets no backup", "C:\\NEW.TXT", {}, {{"NEW.TXT", "new\x1a"}}},
      {"a backup saved is written without a backup of itself", "C:\\X.BAK", {{"X.BAK", "old"}},
       {{"X.BAK", "new\x1a"}}},
  };
  // Every case has a session of its own: the comparison covers the whole drive, so a file left by
  // the case before would fail it.
  for (const Case& c : cases) {
    pc::sim::Session s;
    for (const auto& [name, bytes] : c.before) Put(s, name, bytes);
    InEditor(s, [&] {
      StartWindows({"new"});
      CurrentWindow->FileName = c.name;
      CurrentWindow->Modified = true;
      WriteTextFile(c.name, true);
      EXPECT_FALSE(ErrorFlag) << c.what;
      EXPECT_FALSE(CurrentWindow->Modified) << c.what;
    });
    EXPECT_EQ(s.failure(), "") << c.what;
    std::map<std::string, std::string> files;
    // Listing the directory, rather than reading the expected names, also catches files that
    // should not be there. The map puts the names in order, since the iterator promises none.
    for (const auto& e : fs::directory_iterator(s.drive()))
      files[e.path().filename().string()] = Get(s, e.path().filename().string());
    EXPECT_EQ(files, c.after) << c.what;
  }
}

// A disk that fills, or a file-size limit, half-way through the save: the message, the window
// stays modified, and the file and its backup stay as they were, however often the save is
// tried; once there is room the save goes through and keeps the file's permissions.
TEST(QuillFiles, ASaveThatFailsPartWayLeavesTheFileAndItsBackup) {
  for (bool size_limit : {false, true}) {
    const char* what = size_limit ? "file-size limit" : "disk full";
    pc::sim::Session s;
    Put(s, "BIG.TXT", "old text\r\n");
    Put(s, "BIG.BAK", "older\r\n");
    fs::permissions(s.drive() / "BIG.TXT", fs::perms(0640));
    // Each message is answered; while it waits, no temporary is left on the disk.
    Messages.clear();
    size_t most_files = 0;
    s.on_idle([&](pc::sim::Session& session) {
      std::string row = session.row(1);
      if (row.find("Press <Esc>") == std::string::npos) return false;
      Messages.push_back(row);
      size_t files = 0;
      for (const auto& e : fs::directory_iterator(session.drive())) files += e.is_regular_file();
      most_files = std::max(most_files, files);
      session.keys("<Esc>");
      return true;
    });
    InEditor(s, [&] {
      Lines text(20, std::string(500, 'x'));  // about 10 000 bytes: three buffers
      StartWindows(text);
      CurrentWindow->FileName = "C:\\BIG.TXT";
      CurrentWindow->Modified = true;
      rlimit old{};
      getrlimit(RLIMIT_FSIZE, &old);
      auto previous = signal(SIGXFSZ, SIG_IGN);
      for (int attempt = 0; attempt < 2; ++attempt) {
        Messages.clear();
        ErrorFlag = false;
        rlimit small = old;
        small.rlim_cur = 6000;
        if (size_limit) setrlimit(RLIMIT_FSIZE, &small);
        else s.limit_disk(6000);
        WriteTextFile("C:\\BIG.TXT", false);
        setrlimit(RLIMIT_FSIZE, &old);
        s.limit_disk(std::nullopt);
        EXPECT_TRUE(ErrorFlag) << what;
        EXPECT_TRUE(Shown("Disk write error")) << what;
        EXPECT_TRUE(CurrentWindow->Modified) << what;
        EXPECT_EQ(Get(s, "BIG.TXT"), "old text\r\n") << what << attempt;
        EXPECT_EQ(Get(s, "BIG.BAK"), "older\r\n") << what << attempt;
      }
      signal(SIGXFSZ, previous);
      ErrorFlag = false;
      WriteTextFile("C:\\BIG.TXT", false);
      EXPECT_FALSE(ErrorFlag) << what;
      EXPECT_FALSE(CurrentWindow->Modified) << what;
    });
    EXPECT_EQ(most_files, 2u) << what;
    EXPECT_EQ(Get(s, "BIG.TXT").size(), 20u * 502 - 2 + 1) << what;
    EXPECT_EQ(Get(s, "BIG.BAK"), "old text\r\n") << what;
    EXPECT_EQ(fs::status(s.drive() / "BIG.TXT").permissions(), fs::perms(0640)) << what;
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(s.drive())) files += e.is_regular_file();
    EXPECT_EQ(files, 2u) << what;  // no temporary left behind
  }
}

TEST(QuillFiles, ANotReadyDriveIsReportedAndTheNextSaveWorks) {
  pc::sim::Session s;
  fs::create_directory(s.drive() / "FLOPPY");
  // Paths under FLOPPY now raise critical error 2, which the editor is expected to report as
  // "Device not ready".
  s.inject_critical("C:\\FLOPPY", 2);
  AnswerMessages(s);
  InEditor(s, [&] {
    StartWindows({"text"});
    CurrentWindow->Modified = true;
    WriteTextFile("C:\\FLOPPY\\A.TXT", true);
    EXPECT_TRUE(ErrorFlag);
    EXPECT_TRUE(Shown("Device not ready"));
    EXPECT_TRUE(CurrentWindow->Modified);
    // Cleared by hand, so that the next check speaks of the second save alone. Modified is still
    // set from the failed save and must be cleared by the one that works.
    ErrorFlag = false;
    WriteTextFile("C:\\A.TXT", true);
    EXPECT_FALSE(ErrorFlag);
    EXPECT_FALSE(CurrentWindow->Modified);
  });
  EXPECT_EQ(Get(s, "A.TXT"), "text\x1a");
}

TEST(QuillFiles, DevicesGetNoCtrlZAndAreNotReadIntoAText) {
  pc::sim::Session s;
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here. An
  // editor that opened the name before finding out what it is would hang the test.
  ASSERT_EQ(mkfifo((s.drive() / "PIPE").c_str(), 0666), 0);
  AnswerMessages(s);
  InEditor(s, [&] {
    StartWindows({"ab", "cd"});
    WriteTextFile("PRN", true);
    EXPECT_FALSE(ErrorFlag);
    // Read file (42) refuses a device rather than reading it without end.
    for (const char* name : {"PIPE", "NUL"}) {
      // Both are reset for each name, or the refusal of PIPE would still satisfy the check for
      // NUL.
      ErrorFlag = false;
      Messages.clear();
      StuffKeys(std::string(name) + "\r");
      CmdReadFile();
      EXPECT_TRUE(Shown("Cannot read from a device")) << name;
      EXPECT_EQ(test::TextOf(CurrentWindow), (Lines{"ab", "cd"})) << name;
    }
  });
  // The printer gets the two lines with CR LF between them, nothing after the last, and no Ctrl-Z,
  // unlike a file on the disk.
  EXPECT_EQ(s.printed(), "ab\r\ncd");
}

TEST(QuillFiles, ReadFileGoesInAtTheCursorAsTheBlock) {
  struct Case {
    const char* what;
    std::string bytes;
    Lines text;
    int end_line, end_col;
  };
  std::vector<Case> cases = {
      {"without a final line end", "ab\r\ncd", {"Xab", "cdY"}, 2, 3},
      {"with a final line end", "ab\r\ncd\r\n", {"Xab", "cd", "Y"}, 3, 1},
      {"one line", "ab", {"XabY"}, 1, 4},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    Put(s, "IN.TXT", c.bytes);
    InEditor(s, [&] {
      StartWindows({"XY"});
      test::MoveTo(1, 2);
      StuffKeys("in.txt\r");
      ExecuteCommand(42);
      WindowRec* w = CurrentWindow;
      EXPECT_EQ(test::TextOf(w), c.text) << c.what;
      EXPECT_TRUE(w->Modified) << c.what;
      // The cursor stays where the text went in, so it stands at the block's beginning and not
      // behind the new text.
      EXPECT_EQ(test::LineNo(w, w->CurrentLine), 1) << c.what;
      EXPECT_EQ(w->CursorCol, 2) << c.what;
      EXPECT_EQ(test::LineNo(w, BlockMarks.BeginLine), 1) << c.what;
      EXPECT_EQ(BlockMarks.BeginCol, 2) << c.what;
      EXPECT_EQ(test::LineNo(w, BlockMarks.EndLine), c.end_line) << c.what;
      EXPECT_EQ(BlockMarks.EndCol, c.end_col) << c.what;
      EXPECT_FALSE(BlockMarks.Hidden) << c.what;
      test::ExpectWindowsValid(c.what);
    });
    EXPECT_EQ(s.failure(), "") << c.what;
  }
}

TEST(QuillFiles, WriteBlockAsksBeforeOverwriting) {
  pc::sim::Session s;
  Put(s, "OLD.TXT", "keep");
  AnswerMessages(s);
  InEditor(s, [&] {
    StartWindows({"abcdef", "ghij"});
    // No block is marked yet and no name is stuffed, so the command has to end without creating a
    // file.
    ExecuteCommand(44);
    EXPECT_FALSE(fs::exists(s.drive() / "BLK.TXT"));
    test::MoveTo(1, 3);
    ExecuteCommand(52);
    test::MoveTo(2, 3);
    ExecuteCommand(53);
    StuffKeys("blk.txt\r");
    ExecuteCommand(44);
    // The N answers the question about overwriting, which comes only because OLD.TXT exists; the
    // blk.txt run above needs no such answer.
    StuffKeys("old.txt\rN");
    ExecuteCommand(44);
    // Writing a block saves a part of the text elsewhere and must leave the window's own Modified
    // flag alone.
    EXPECT_FALSE(CurrentWindow->Modified);
  });
  EXPECT_EQ(s.failure(), "");
  EXPECT_EQ(Get(s, "BLK.TXT"), "cdef\r\ngh\x1a");
  EXPECT_EQ(Get(s, "OLD.TXT"), "keep");
  EXPECT_FALSE(fs::exists(s.drive() / "BLK.BAK"));
}

TEST(QuillFiles, ANewFileProbeNeverFollowsOrRemovesWhatIsThere) {
  // A dangling link under the name: the old probe created its target and erased the link.
  pc::sim::Session s;
  // The first argument is the target, which does not exist; the second is the link. Creating the
  // name through the link would make ELSEWHERE appear.
  fs::create_symlink(s.drive() / "ELSEWHERE", s.drive() / "LINK.TXT");
  AnswerMessages(s);
  InEditor(s, [&] {
    StartWindows();
    OpenFileInWindow("C:\\LINK.TXT");
    EXPECT_EQ(Messages.size(), 1u);  // refused with a message
    // A really new name is probed and left as it was: nothing on the disk.
    OpenFileInWindow("C:\\FRESH.TXT");
  });
  // is_symlink looks at the link itself. exists would follow it to the absent target and say false
  // whether or not the link was still there.
  EXPECT_TRUE(fs::is_symlink(s.drive() / "LINK.TXT"));
  EXPECT_FALSE(fs::exists(s.drive() / "ELSEWHERE"));
  EXPECT_FALSE(fs::exists(s.drive() / "FRESH.TXT"));
}

TEST(QuillFiles, DirectoryChangeAndDefaultExtension) {
  pc::sim::Session s;
  fs::create_directories(s.drive() / "SUB" / "DEEPER");
  fs::create_directory(s.drive() / "SUBDIREC");
  fs::create_directory(s.drive() / "FLOPPY");
  s.inject_critical("C:\\FLOPPY", 2);
  AnswerMessages(s);
  InEditor(s, [&] {
    StartWindows();
    struct Case {
      const char* answer;
      std::string cwd;  // afterwards
      bool refused;
    } cases[] = {
        {"sub\\\r", "SUB", false},   // a final backslash is dropped
        {"deeper/\r", "SUB\\DEEPER", false},  // relative, '/' as a separator
        {"/subdirectory\r", "SUBDIREC", false},  // cleaned as every name: cut to 8.3
        {"\\\r", "", false},         // the root keeps its backslash
        {"nothere\r", "", true},
        {"floppy\r", "", true},     // not ready
        {"Q:\r", "", true},         // no such drive
        {"\r", "", false},          // an empty answer changes nothing
    };
    for (const auto& c : cases) {
      ErrorFlag = false;
      Messages.clear();
      StuffKeys(std::string("\x18") + c.answer);  // Ctrl-X empties the offered text
      CmdLogDrive();
      std::string dir;
      pc::dos::getcwd(0, dir);
      EXPECT_EQ(dir, c.cwd) << c.answer;
      EXPECT_EQ(Shown("Invalid directory path"), c.refused) << c.answer;
      EXPECT_EQ(pc::dos::get_drive(), 2) << c.answer;
    }
    struct Ext {
      const char* keys;
      std::string ext;
    } exts[] = {{".txt\r", "TXT"}, {"a*\r", "ABC"}, {"\r", ""}, {"\x1b", ""}};
    for (const auto& e : exts) {
      // After the wildcard message the prompt comes again, answered by hand.
      Replies = {"<Ctrl-X>abcd<Enter>"};
      StuffKeys(std::string("\x18") + e.keys);
      CmdDefaultExt();
      AbortFlag = false;
      EXPECT_EQ(DefaultExtensionText(MainDefaultsArea), e.ext) << e.keys;
      EXPECT_EQ(Shown("may not contain wildcards"), e.ext == "ABC") << e.keys;
      Messages.clear();
    }
    // The default extension goes on names typed without one.
    StuffKeys("\x18.doc\r");
    CmdDefaultExt();
    std::string none;
    StuffKeys("memo\r");
    EXPECT_EQ(PromptFileName("x", false, none), "C:\\MEMO.DOC");
  });
  EXPECT_EQ(s.failure(), "");
}

}  // namespace
}  // namespace quill
