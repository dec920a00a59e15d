// A text file in the editor: T.TXT opened into the first window as the editor opens a file,
// B.TXT (the input's second part) read into it at the cursor as the block, the window's text
// and the window ring checked after each, and the text written back out as a save writes it.
// The saved file, opened again in a fresh text, must give the lines that were saved, a line
// longer than a file's line cut as a read cuts it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/rig.h"
#include "quill/editor.h"
#include "quill/files.h"
#include "quill/quill.h"
#include "quill/state.h"
#include "quill/textstore.h"
#include "quill/window.h"

namespace {

void check(const char* when) {
  using namespace quill;
  if (const char* fault = CheckText(FirstLine(CurrentWindow))) {
    std::fprintf(stderr, "%s: %s\n", when, fault);
    fuzzrig::fail("the text chain is unsound");
  }
  if (const char* fault = CheckWindows()) {
    std::fprintf(stderr, "%s: %s\n", when, fault);
    fuzzrig::fail("the window ring is unsound");
  }
}

std::vector<std::string> text_lines() {
  using namespace quill;
  std::vector<std::string> out;
  for (const LineNode* l = FirstLine(CurrentWindow); l; l = l->Next)
    out.emplace_back(reinterpret_cast<const char*>(l->Text + 1), size_t(LineLength(l)));
  return out;
}

void edit_file() {
  using namespace quill;
  char prog[] = "QUILL";
  char* argv[] = {prog, nullptr};
  StartEditor(1, argv);
  OpenFirstWindow();
  WindowCount = 1;
  OpenFileInWindow("C:\\T.TXT");
  check("after opening T.TXT");
  ErrorFlag = AbortFlag = false;
  ReadFileIntoWindow("C:\\B.TXT", true);
  check("after reading B.TXT");
  ErrorFlag = AbortFlag = false;
  WriteTextFile("C:\\T.TXT", true);
  check("after saving");
  if (ErrorFlag || AbortFlag) return;
  const std::vector<std::string> saved = text_lines();
  // A ^Z inside a line ends the file when it is read, and a CR LF inside one (a lone CR
  // joined to a lone LF) ends the line: what follows is not expected back as it was.
  for (const std::string& line : saved)
    if (line.find('\x1a') != std::string::npos || line.find("\r\n") != std::string::npos) return;
  // A line holds up to 999 characters, but a file is read in lines of at most 998: a longer
  // line comes back as pieces of 998 characters and the rest.
  std::vector<std::string> expected;
  for (const std::string& line : saved) {
    size_t at = 0;
    for (; line.size() - at > 998; at += 998) expected.push_back(line.substr(at, 998));
    expected.push_back(line.substr(at));
  }
  FreeText(CurrentWindow);
  if (!NewEmptyText(CurrentWindow)) return;
  CurrentWindow->FileName.clear();
  OpenFileInWindow("C:\\T.TXT");
  check("after opening the saved T.TXT");
  if (!ErrorFlag && !AbortFlag && text_lines() != expected)
    fuzzrig::fail("the saved text reads back different");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzzrig::split(data, size, 2);
  // Esc answers each message a step may show (a line too long, a full memory).
  fuzzrig::run({{"T.TXT", parts[0]}, {"B.TXT", parts[1]}}, edit_file, "<Esc><Esc><Esc><Esc><Esc><Esc>");
  return 0;
}
