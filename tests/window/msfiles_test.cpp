// The file lists and picker in a temporary directory, the line reader, the viewer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "tests/window/winrig.h"
#include "window/msfiles.h"
#include "window/viewwin.h"
#include "window/window.h"

namespace {

using pc::sim::Session;
using wintest::run_body;
namespace fs = std::filesystem;

void touch(const fs::path& p, const std::string& bytes = "x") {
  // Makes TERM on first use; an existing directory is no error, so repeated calls for the same
  // place are fine.
  fs::create_directories(p.parent_path());
  // Binary mode keeps CR and LF exactly as given, which the line reader cases depend on; the
  // temporary stream closes the file at the end of the statement.
  std::ofstream(p, std::ios::binary) << bytes;
}

// Runs `body` with `keys`; when it first waits, `look` sees the screen and `then` is typed.
void run_waiting(Session& s, const char* keys, std::function<void()> body,
                 std::function<void(Session&)> look, const char* then) {
  // Queued before the body starts, so these keys are used up first and `look` sees the screen they
  // led to, before `then` is typed.
  s.keys(keys);
  wintest::look_once(s, look, then);
  run_body(s, body);
}

TEST(Files, GetfilesMatchesCaseBlindNormalFilesOnly) {
  Session s;
  const fs::path c = s.drive('C');
  // Mixed case, a name without extension and one too long for 8.3. The long name and the directory
  // sub.txt fit *.txt but must not be listed.
  for (const char* n : {"a.txt", "B.TXT", "c.Txt", "notes.doc", "README", "longfilename.txt"})
    touch(c / n);
  fs::create_directories(c / "sub.txt");
  std::vector<std::string> txt, all;
  int n_txt = 0, n_all = 0;
  run_body(s, [&] {
    n_txt = win::getfiles("*.txt");
    win::sortfiles('a');
    // Copied into strings at once, because the second getfiles call refills the same global list.
    for (int k = 0; k < n_txt; ++k) txt.push_back(win::filelist[k]);
    n_all = win::getfiles("*.*");
    win::sortfiles('d');
    for (int k = 0; k < n_all; ++k) all.push_back(win::filelist[k]);
    // A null pointer follows the last name, so the list can also be walked without the count.
    EXPECT_EQ(win::filelist[n_all], nullptr);
    win::DestroyFilesArray();
  });
  // Names come back in upper case whatever their case on disk, and README shows below that *.*
  // also takes a name without a dot.
  EXPECT_EQ(txt, std::vector<std::string>({"A.TXT", "B.TXT", "C.TXT"}));
  EXPECT_EQ(all, std::vector<std::string>({"README", "NOTES.DOC", "C.TXT", "B.TXT", "A.TXT"}));
}

// The text of the picker's row `row`: from column 10 up to its frame, without trailing blanks.
std::string list_row(const Session& s, int row) {
  std::string t = s.text(row, 10, 8);
  // The frame can fall inside the eight cells: NEW.TXT takes seven and ║ the eighth. Without a
  // frame, find gives npos and the whole text is kept.
  t = t.substr(0, t.find("║"));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

TEST(Files, PickerAnswers) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* extra;
    int order;
    const char* keys;
    // The cases that open no list start from 7, an index none of them could pick, to show that the
    // choice is left untouched.
    int initial;
    const char* shown;  // rows 3..5 of the list while it waited ("" no list)
    const char* answer;
    int choice;
  };
  // Expected answers carry the pattern's drive or directory in front of the picked name, while the
  // extra entry is returned as given. Esc sets the choice to -1; a single match is answered
  // without opening a list.
  const Case cases[] = {
      {"second of three, directory in front", "C:\\TERM\\*.TXT", "", 'a', "<Down>", 0,
       "A.TXT|B.TXT|C.TXT", "C:\\TERM\\B.TXT", 1},
      {"descending, initial entry", "TERM\\*.txt", nullptr, 'D', "", 1, "C.TXT|B.TXT|A.TXT",
       "TERM\\B.TXT", 1},
      {"extra sorted among the names", "*.TXT", "NEW.TXT", 'a', "<Down><Down>", 0,
       "A.TXT|B.TXT|NEW.TXT", "NEW.TXT", 2},
      {"Esc gives the extra", "*.TXT", "NEW.TXT", 'a', "<Down><Esc>", 0, "", "NEW.TXT", -1},
      {"Esc without extra", "*.TXT", "", 'a', "<Esc>", 0, "", "", -1},
      {"no match gives the extra at once", "*.XYZ", "NEW.XYZ", 'a', "", 7, "", "NEW.XYZ", 7},
      {"single match keeps its directory", "C:\\TERM\\*.BFR", "", 'a', "", 7, "",
       "C:\\TERM\\ONE.BFR", 7},
      {"single match keeps its drive", "C:*.BFR", "", 'a', "", 7, "", "C:X.BFR", 7},
      {"single match, bare pattern", "*.bfr", "", 'a', "", 7, "", "X.BFR", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    const fs::path root = s.drive('C');
    for (const char* n : {"A.TXT", "B.TXT"}) touch(root / n);
    // C.TXT and ONE.BFR exist just in TERM and X.BFR just in the root, so the answers tell which
    // directory was searched.
    for (const char* n : {"A.TXT", "B.TXT", "C.TXT", "ONE.BFR"}) touch(root / "TERM" / n);
    touch(root / "X.BFR");
    std::string shown, answer;
    int choice = c.initial;
    run_waiting(
        s, c.keys, [&] { answer = win::getfile(c.pattern, c.extra, c.order, &choice); },
        [&](Session& ss) {
          // Runs when the picker waits with its keys used up. If it returns before that, `shown`
          // stays empty, as in both Esc cases.
          shown = list_row(ss, 3) + "|" + list_row(ss, 4) + "|" + list_row(ss, 5);
        },
        "<Enter>");
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(choice, c.choice);
  }
}

TEST(Files, AThousandAndOneFiles) {
  Session s;
  const fs::path c = s.drive('C');
  // One file more than the list can hold: 1001 are made and 1000 are expected back.
  for (int k = 0; k < 1001; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.TXT", k);
    touch(c / name);
  }
  int found = 0, copied = 0, last_row_item = 0;
  std::string first_copied;
  run_waiting(
      s, "<End>",
      [&] {
        found = win::getfiles("*.TXT");
        win::DestroyFilesArray();
        // Room for an 8.3 name: 8 + 1 + 3 characters and the closing null make 13.
        char bufs[5][13];
        char* names[5] = {bufs[0], bufs[1], bufs[2], bufs[3], bufs[4]};
        // The limit of 5 stops the copy at the number of buffers, although far more names match.
        copied = win::GetFileList("*.TXT", names, 5);
        first_copied = names[0];
        int choice = 0;
        // 1000 names found: the extra entry has no room and is not listed.
        std::string answer = win::getfile("*.TXT", "ZZZZ.TXT", 'a', &choice);
        last_row_item = choice;
        EXPECT_NE(answer, "ZZZZ.TXT");
      },
      nullptr, "<Enter>");
  EXPECT_EQ(found, 1000);
  EXPECT_EQ(copied, 5);
  // Checks the length alone, 9 as in F0000.TXT, since which file is found first is not fixed.
  EXPECT_EQ(first_copied.size(), 9u);
  // End goes to the last of 1000 entries, index 999; with the extra listed it would have been
  // 1000.
  EXPECT_EQ(last_row_item, 999);
}

TEST(Files, FgetlineCases) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // feof turns true only after a read has hit the end, so a file ending in LF yields one more,
  // empty line, and an empty file yields one. After a CR the rest up to the LF is dropped: AB, CR,
  // CD gives AB.
  const Case cases[] = {
      {"CR LF, last line without LF", "AB\r\nC", {"AB", "C"}},
      {"ends with CR LF: an empty last read", "X\r\n", {"X", ""}},
      {"a CR ends the text of its line", "AB\rCD\nE\n", {"AB", "E", ""}},
      {"a long line is cut at 255, its rest skipped", std::string(300, 'a') + "\nZ",
       {std::string(255, 'a'), "Z"}},
      {"empty file", "", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    touch(s.drive('C') / "IN.TXT", c.bytes);
    std::vector<std::string> bin, text;
    run_body(s, [&] {
      for (const char* mode : {"rb", "r"}) {
        std::FILE* f = pc::dos::fopen("IN.TXT", mode);
        // A failed ASSERT leaves just this lambda; the comparisons after run_body still run and
        // report the missing lines.
        ASSERT_NE(f, nullptr);
        // The second character tells the modes apart: b in "rb", the closing null in "r". Both
        // must give the same lines.
        auto& out = mode[1] ? bin : text;
        while (!std::feof(f) && out.size() < 10) out.push_back(win::fgetline(f));
        std::fclose(f);
      }
    });
    EXPECT_EQ(bin, c.lines);
    EXPECT_EQ(text, c.lines);
  }
}

const char* const* forty() { return wintest::numbered("Line", 40); }

TEST(Viewer, Paging) {
  struct Case {
    const char* keys;
    const char* top;   // the line on the first row while it waited
    const char* last;  // and on the last (row 22)
  };
  // Rows 2..22 show 21 of the 40 lines, so the last page starts at 40 - 21 + 1 = 20 and no key
  // moves the top beyond it. The search ignores case and matches inside a line; when nothing is
  // found, the top stays.
  const Case cases[] = {
      {"", "Line 01", "Line 21"},
      {"<PgDn>", "Line 20", "Line 40"},
      {"<PgDn><PgDn>", "Line 20", "Line 40"},
      {"<PgDn><PgUp>", "Line 01", "Line 21"},
      {"<Down>", "Line 02", "Line 22"},
      {"<Up>", "Line 01", "Line 21"},
      {"<End>", "Line 20", "Line 40"},
      {"<End><Down>", "Line 20", "Line 40"},
      {"<End><Up>", "Line 19", "Line 39"},
      {"<End><Home>", "Line 01", "Line 21"},
      {"<Ctrl-E><Ctrl-B><PgUp>", "Line 01", "Line 21"},
      {"<Ctrl-S>line 3<Enter>", "Line 20", "Line 40"},   // Line 30, as far as the last page
      {"<Ctrl-S>INE 05<Enter>", "Line 05", "Line 25"},
      {"<Down><Down><Ctrl-S>ine 02<Enter>", "Line 03", "Line 23"},  // only from the top line on
  };
  static const int keys[] = {0x4400, 0};  // F10 ends it too
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Session s;
    std::string top, last;
    int result = 0;
    run_waiting(
        s, c.keys,
        [&] {
          wintest::fill_pattern();
          const auto before = wintest::snapshot();
          // With both sizes 0 the window takes its largest height here, 21 text rows with the
          // bottom frame on row 23.
          result = win::view_win(2, 2, 0, 0, forty(), keys, 15, 0, 1, "T");
          EXPECT_EQ(wintest::snapshot(), before);
        },
        [&](Session& ss) {
          top = ss.text(2, 2, 7);
          // The corner from row 23 is appended to prove that row 22 really is the last text row.
          last = ss.text(22, 2, 7) + ss.text(23, 1, 1);
        },
        "<F10>");
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(last, std::string(c.last) + "└");
    // The viewer returns the code of the key that closed it, here the one passed in `keys`.
    EXPECT_EQ(result, 0x4400);
  }
}

TEST(Viewer, HeightFollowsTheLinesAndEmptyLists) {
  static const char* const three[] = {"one", "two", "three", nullptr};
  static const char* const none[] = {nullptr};
  Session s;
  std::string frame;
  int empty = 0, esc = 0;
  run_waiting(
      s, "",
      [&] {
        wintest::fill_pattern();
        // An empty list must return -1 without waiting; otherwise `look` would run here and miss
        // the three-line window.
        empty = win::view_win(2, 2, 0, 0, none, nullptr, 15, 0, 1, nullptr);
        esc = win::view_win(2, 2, 20, 30, three, nullptr, 15, 0, 1, nullptr);
      },
      [&](Session& ss) { frame = ss.text(5, 1, 3) + "|" + ss.text(6, 1, 3); }, "<Esc>");
  EXPECT_EQ(empty, -1);
  EXPECT_EQ(esc, 27);
  EXPECT_EQ(frame, "└──|...");
}

TEST(Viewer, ViewfileExpandsTabs) {
  struct Case {
    const char* name;
    int tab;
    const char* rows;  // rows 2..4 from column 2 while it waited ("" nothing shown)
    int result;
  };
  // A tab fills up to the next multiple of the tab size: with 4, the a is followed by three
  // blanks, and a leading tab gives four. The result is 1 when the name was a pattern and 0 for a
  // plain name, found or not.
  const Case cases[] = {
      {"TABS.TXT", 4, "a   b|    x|end  ", 0},
      {"TABS.TXT", 0, "a   b|    x|end  ", 0},  // outside 1..8: 4
      {"TABS.TXT", 8, "a       b|        x|end      ", 0},
      {"*.TXT", 2, "a b|  x|end", 1},                    // picked (the only match)
      {"NOPE.TXT", 4, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " tab " + std::to_string(c.tab));
    Session s;
    touch(s.drive('C') / "TABS.TXT", "a\tb\r\n\tx\r\nend");
    std::string rows;
    int result = -1;
    // The second line is the longest, one tab and an x, so tab size + 1 cells; reading further
    // would take in the frame. Tab 0 counts as 4 and gives 5.
    const int w = c.tab == 8 ? 9 : c.tab == 2 ? 3 : 5;  // the longest line
    run_waiting(
        s, "",
        [&] {
          int choice = 0;
          result = win::viewfile(c.name, c.tab, &choice);
        },
        [&](Session& ss) {
          // Not reached for NOPE.TXT, where viewfile returns without waiting and `rows` stays
          // empty.
          rows = ss.text(2, 2, w) + "|" + ss.text(3, 2, w) + "|" + ss.text(4, 2, w);
        },
        "<Esc>");
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(result, c.result);
  }
}

}  // namespace
