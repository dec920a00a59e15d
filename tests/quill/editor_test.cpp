// The whole editor on the rig: start-up from its command line, the windows it opens, keys
// through the dispatch, saving and quitting with exit code 0, and the files it leaves.
#include "quill/editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "edit_rig.h"
#include "quill/files.h"
#include "quill/keyboard.h"
#include "quill/quill.h"
#include "quill/state.h"
#include "quill/window.h"
#include "rig.h"

namespace quill {
namespace {

using test::InEditor;
using test::StartWindows;

void Put(pc::sim::Session& s, const std::string& name, const std::string& bytes) {
  std::ofstream(s.drive() / name, std::ios::binary) << bytes;
}

std::string Get(pc::sim::Session& s, const std::string& name) {
  std::ifstream in(s.drive() / name, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Stage {
  std::string wait_for;  // shown on the screen dump (with its cursor line) before the keys go
  std::string keys;
};

// Runs the editor; each stage's keys are typed once the editor waits for a key with the
// stage's text on the screen; the screen seen then is kept in `screens`.
int RunEditor(pc::sim::Session& s, std::vector<std::string> args, std::vector<Stage> stages,
              std::vector<std::string>& screens) {
  size_t next = 0;
  s.on_idle([&](pc::sim::Session& session) {
    if (next >= stages.size()) return false;
    std::string dump = session.dump();
    if (dump.find(stages[next].wait_for) == std::string::npos) return true;
    screens.push_back(dump);
    session.keys(stages[next++].keys);
    return true;
  });
  args.insert(args.begin(), "QUILL");
  return s.run(run, args);
}

TEST(QuillEditor, StartsOnUpToThreeFiles) {
  pc::sim::Session s;
  Put(s, "A.TXT", "first\r\n");
  Put(s, "B.TXT", "second\r\n");
  std::vector<std::string> screens;
  // Four names: three windows; the third names a new file.
  int code = RunEditor(s, {"a.txt", "B.TXT", "c.txt", "d.txt"},
                       {{"cursor 21,1", "<Ctrl-K><Ctrl-Q><Ctrl-K><Ctrl-Q><Ctrl-K><Ctrl-Q>"}}, screens);
  EXPECT_EQ(code, 0) << s.failure();
  ASSERT_GE(screens.size(), 1u);
  const std::string& screen = screens[0];
  EXPECT_NE(screen.find(" 2|    A.TXT"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" 3|first"), std::string::npos) << screen;
  EXPECT_NE(screen.find("14|    B.TXT"), std::string::npos) << screen;
  EXPECT_NE(screen.find("15|second"), std::string::npos) << screen;
  EXPECT_NE(screen.find("20|    C.TXT"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("D.TXT"), std::string::npos) << screen;
  // Abandoning unchanged windows writes nothing; the new file's test file is gone again.
  EXPECT_EQ(Get(s, "A.TXT"), "first\r\n");
  EXPECT_FALSE(std::filesystem::exists(s.drive() / "C.TXT"));
  EXPECT_FALSE(std::filesystem::exists(s.drive() / "A.BAK"));
}

TEST(QuillEditor, WildcardsAndNoNamesGiveOneNonameWindow) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"A.TXT", "*.TXT", "B.TXT"}}) {
    pc::sim::Session s;
    Put(s, "A.TXT", "first\r\n");
    std::vector<std::string> screens;
    // " New File" stays for 1.5 s, then the prompt line is cleared.
    int code = RunEditor(s, args, {{" 1| New File", ""}, {"cursor 3,1", "<Ctrl-K><Ctrl-Q>"}},
                         screens);
    EXPECT_EQ(code, 0) << s.failure();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_NE(screens[1].find(" 1|\n 2|    NONAME"), std::string::npos) << screens[1];
    EXPECT_NE(screens[1].find("14|\n"), std::string::npos) << screens[1];  // one window
    EXPECT_GE(s.now_ns(), 1'500'000'000u);
  }
}

TEST(QuillEditor, TypeSplitSaveAndQuit) {
  pc::sim::Session s;
  Put(s, "A.TXT", "hello\r\nworld\r\n");
  std::vector<std::string> screens;
  // Type into A, add a window on B, type there, back to A, save both and quit.
  int code = RunEditor(
      s, {"A.TXT"},
      {{"cursor 3,1", "X<Ctrl-O><Ctrl-A>B.TXT<Enter>"},
       {"cursor 15,1", "new<Enter>text<Ctrl-O><Ctrl-N><Down><End>!"},
       {"cursor 4,7", "<Ctrl-K><Ctrl-S><Ctrl-K><Ctrl-X>"},
       {"cursor 4,5", "<Ctrl-K><Ctrl-X>"}},
      screens);
  EXPECT_EQ(code, 0) << s.failure();
  ASSERT_GE(screens.size(), 3u);
  EXPECT_NE(screens[1].find("14|    B.TXT"), std::string::npos) << screens[1];
  EXPECT_EQ(Get(s, "A.TXT"), "Xhello\r\nworld!\r\n\x1a");
  EXPECT_EQ(Get(s, "A.BAK"), "Xhello\r\nworld!\r\n\x1a");  // saved twice
  EXPECT_EQ(Get(s, "B.TXT"), "new\r\ntext\x1a");
  EXPECT_FALSE(std::filesystem::exists(s.drive() / "B.BAK"));
}

TEST(QuillEditor, AbandonAsksWheneverModified) {
  // Even before any file is open (no Add window binding), a change is not dropped unasked.
  pc::sim::Session s;
  std::vector<std::string> screens;
  int code = RunEditor(s, {}, {{"cursor 3,1", "abc<Ctrl-K><Ctrl-Q>"}, {"Save it?", "N"}},
                       screens);
  EXPECT_EQ(code, 0) << s.failure();
  ASSERT_GE(screens.size(), 2u);
  EXPECT_NE(screens[1].find(" 1| NONAME File modified. Save it? (Y/N)"), std::string::npos)
      << screens[1];
  // Y saves the window under its name, NONAME in the current directory.
  pc::sim::Session y;
  screens.clear();
  code = RunEditor(y, {}, {{"cursor 3,1", "abc<Ctrl-K><Ctrl-Q>"}, {"Save it?", "Y"}}, screens);
  EXPECT_EQ(code, 0) << y.failure();
  EXPECT_EQ(Get(y, "NONAME"), "abc\x1a");
}

TEST(QuillEditor, AFileThatCannotBeOpenedIsNotEdited) {
  // Root opens read-only files, so a directory stands in as well. As the first file: the
  // message, and the editor ends with the file as it was. As the second of three: only that
  // window is missing.
  for (bool directory : {true, false}) {
    if (!directory && geteuid() == 0) continue;
    for (bool first : {true, false}) {
      pc::sim::Session s;
      Put(s, "A.TXT", "first\r\n");
      Put(s, "C.TXT", "third\r\n");
      if (directory) {
        std::filesystem::create_directory(s.drive() / "RO.TXT");
      } else {
        Put(s, "RO.TXT", "keep me\r\n");
        std::filesystem::permissions(s.drive() / "RO.TXT", std::filesystem::perms::owner_read);
      }
      std::vector<std::string> args = first ? std::vector<std::string>{"RO.TXT"}
                                            : std::vector<std::string>{"A.TXT", "RO.TXT", "C.TXT"};
      std::vector<Stage> stages = {{"File access denied", "<Esc>"}};
      if (!first) stages.push_back({"cursor 15,1", "<Ctrl-K><Ctrl-Q><Ctrl-K><Ctrl-Q>"});
      std::vector<std::string> screens;
      int code = RunEditor(s, args, stages, screens);
      EXPECT_EQ(code, 0) << s.failure();
      ASSERT_EQ(screens.size(), stages.size()) << s.failure();
      if (!first) {
        EXPECT_NE(screens[1].find(" 2|    A.TXT"), std::string::npos) << screens[1];
        EXPECT_NE(screens[1].find("14|    C.TXT"), std::string::npos) << screens[1];
        EXPECT_NE(screens[1].find("15|third"), std::string::npos) << screens[1];
        EXPECT_EQ(screens[1].find("RO.TXT"), std::string::npos) << screens[1];
      }
      if (directory) {
        EXPECT_TRUE(std::filesystem::is_directory(s.drive() / "RO.TXT"));
      } else {
        EXPECT_EQ(Get(s, "RO.TXT"), "keep me\r\n");
      }
      EXPECT_FALSE(std::filesystem::exists(s.drive() / "RO.BAK"));
    }
  }
}

// A name from the command line is the file opened and saved: '/' separates as '\' does, a
// path longer than the prompt's field is not cut, a host path is found on its drive, and a
// name no drive can hold is refused with a message naming it.
TEST(QuillEditor, CommandLineNamesOpenTheFileNamed) {
  std::string deep;
  for (int i = 0; i < 7; ++i) deep += "D123456" + std::to_string(i) + "/";
  std::string longer;
  for (int i = 0; i < 30; ++i) longer += "LONGPATH/";
  std::string outside =
      (std::filesystem::temp_directory_path() / ("quill-outside-" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(outside);
  std::ofstream(outside + "/motd") << "outside\n";
  struct Case {
    const char* what;
    std::string file;     // on the drive, below C:\ ('/' separated)
    std::string arg;      // "@" stands for the drive's host path
    const char* refusal;  // the message, or nullptr when the file opens
  } cases[] = {
      {"a Linux relative path", "SUB/NOTES.TXT", "SUB/notes.txt", nullptr},
      {"a path longer than the prompt", deep + "NOTE.TXT", deep + "note.txt", nullptr},
      {"a host path on the drive", "SUB/NOTES.TXT", "@/SUB/NOTES.TXT", nullptr},
      {"a host path on no drive", "", outside + "/motd", "No drive holds"},
      {"a path over 255 characters", "", longer + "x.txt", "Path not found"},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    if (!c.file.empty()) {
      std::filesystem::create_directories((s.drive() / c.file).parent_path());
      Put(s, c.file, "old\r\n");
    }
    std::string arg = c.arg;
    if (arg[0] == '@') arg = s.drive().string() + arg.substr(1);
    std::vector<Stage> stages;
    if (c.refusal)
      stages = {{c.refusal, "<Esc>"}};
    else
      stages = {{" 3|old", "new<Ctrl-K><Ctrl-X>"}};
    std::vector<std::string> screens;
    int code = RunEditor(s, {arg}, stages, screens);
    EXPECT_EQ(code, 0) << c.what << s.failure();
    EXPECT_EQ(screens.size(), 1u) << c.what << s.failure();
    if (c.refusal && std::string(c.refusal) == "No drive holds") {
      // The path's end, and the message whole on row 1.
      EXPECT_NE(screens[0].find("/motd (set PC_DRIVES)- Press <Esc> to continue"),
                std::string::npos)
          << screens[0];
    }
    if (!c.refusal) {
      EXPECT_EQ(Get(s, c.file), "newold\r\n\x1a") << c.what;
      std::string bak = c.file.substr(0, c.file.rfind('.')) + ".BAK";
      EXPECT_EQ(Get(s, bak), "old\r\n") << c.what;
    }
    size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(s.drive()))
      files += e.is_regular_file();
    EXPECT_EQ(files, c.refusal ? 0u : 2u) << c.what;  // no other file made
  }
  std::filesystem::remove_all(outside);
}

// A new file named from the root with '/' is the root's, as with '\\': only a name whose DOS
// reading leads nowhere is taken as a host path.
TEST(QuillEditor, ANewFileFromTheRootIsTheDrives) {
  pc::sim::Session s;
  std::vector<std::string> screens;
  int code = RunEditor(s, {"/new.txt"}, {{"NEW.TXT", "x<Ctrl-K><Ctrl-X>"}}, screens);
  EXPECT_EQ(code, 0) << s.failure();
  EXPECT_EQ(Get(s, "NEW.TXT"), "x\x1a");
}

// A file that does not fit in memory: what was read is edited, and saving it over its own file
// asks first, naming how many lines were read; N (or Esc) keeps the file and the window.
TEST(QuillEditor, ATextReadShortAsksBeforeReplacingItsFile) {
  pc::sim::Config config;
  config.heap = 256u << 10;
  pc::sim::Session s(config);
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  Put(s, "BIG.TXT", bytes);
  std::vector<std::string> screens;
  int code = RunEditor(s, {"BIG.TXT"},
                       {{"Insufficient memory", "<Esc>"},
                        {"cursor 3,1", "<Ctrl-K><Ctrl-S>"},
                        {"lines were read", "N"},
                        {"cursor 3,1", "<Ctrl-K><Ctrl-X>"},
                        {"lines were read", "<Esc>"},
                        {"cursor 3,1", "<Ctrl-K><Ctrl-X>"},
                        {"lines were read", "Y"}},
                       screens);
  EXPECT_EQ(code, 0) << s.failure();
  ASSERT_EQ(screens.size(), 7u) << s.failure();
  size_t at = screens[2].find(" 1| BIG.TXT: only ");
  ASSERT_NE(at, std::string::npos) << screens[2];
  int read = std::stoi(screens[2].substr(at + 18));
  EXPECT_GT(read, 100);
  EXPECT_LT(read, 20000);
  EXPECT_NE(screens[2].find("lines were read. Replace the whole file? (Y/N)"), std::string::npos);
  // Only the yes wrote the file: the lines read, and the old file whole in the backup.
  EXPECT_EQ(Get(s, "BIG.BAK"), bytes);
  std::string saved = Get(s, "BIG.TXT");
  EXPECT_EQ(saved.substr(0, 20), bytes.substr(0, 20));
  EXPECT_LT(saved.size(), bytes.size());
}

TEST(QuillEditor, ReadsLinesAsStoredAndWritesThemBack) {
  std::string x998(998, 'x');
  // Four lines of 900 and one of 487 put the fifth line's CR last in the first 4096 bytes.
  std::string chunked;
  for (int i = 0; i < 4; ++i) chunked += std::string(900, char('a' + i)) + "\r\n";
  chunked += std::string(487, 'e') + "\r\nend\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;  // the opened text ends with the broken line's empty half
    std::string written;
  } cases[] = {
      {"CR LF lines", "ab\r\ncd\r\n", {"ab", "cd", ""}, "ab\r\ncd\r\n\x1a"},
      {"no final CR LF", "ab\r\ncd", {"ab", "cd", ""}, "ab\r\ncd\r\n\x1a"},
      {"an empty file", "", {"", ""}, "\r\n\x1a"},
      {"Ctrl-Z ends the data", "ab\r\ncd\x1aignored\r\n", {"ab", "cd", ""},
       "ab\r\ncd\r\n\x1a"},
      {"a lone LF and trailing blanks", "a\nb  \r\n", {"a\nb", ""}, "a\nb\r\n\x1a"},
      {"a long line in pieces of 998", std::string(2000, 'x'),
       {x998, x998, "xxxx", ""}, x998 + "\r\n" + x998 + "\r\nxxxx\r\n\x1a"},
      {"CR LF across the first chunk's end", chunked, {}, chunked + "\x1a"},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    Put(s, "IN.TXT", c.bytes);
    InEditor(s, [&] {
      StartWindows();
      OpenFileInWindow("C:\\IN.TXT");
      std::vector<std::string> text = test::TextOf(CurrentWindow);
      if (!c.lines.empty()) EXPECT_EQ(text, c.lines) << c.what;
      else EXPECT_EQ(text.size(), 7u) << c.what;
      EXPECT_FALSE(CurrentWindow->Modified) << c.what;
      EXPECT_EQ(CurrentWindow->FileName, "C:\\IN.TXT");
      test::ExpectWindowsValid(c.what);
      WriteTextFile("C:\\OUT.TXT", true);
    });
    EXPECT_EQ(s.failure(), "") << c.what;
    EXPECT_EQ(Get(s, "OUT.TXT"), c.written) << c.what;
  }
}

TEST(QuillEditor, UnboundCommandsOnlyClearThePromptLine) {
  pc::sim::Session s;
  InEditor(s, [] {
    StartWindows({"abc"});
    for (int c : {33, 36, 48, 50, 100, 150, 192}) {
      ShowPrompt("something");
      ErrorFlag = AbortFlag = Abortable = true;
      ExecuteCommand(uint8_t(c));
      EXPECT_EQ(std::string(PromptText, 9), std::string(9, ' ')) << c;
      EXPECT_FALSE(ErrorFlag || AbortFlag || Abortable) << c;
      EXPECT_EQ(test::TextOf(CurrentWindow), std::vector<std::string>{"abc"});
    }
  });
  EXPECT_EQ(s.failure(), "");
}

}  // namespace
}  // namespace quill
