// Every line reader at the edge of its field: nothing typed, one short of full, full, and one
// character too many (the extra key is dropped, with a beep from the window library's readers;
// nothing is written past the field).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "quill/keyboard.h"
#include "quill/state.h"
#include "tests/quill/rig.h"
#include "tests/terminal/termrig.h"
#include "window/window.h"

namespace {

using pc::sim::Session;

// Bytes around a reader's buffer that must come through unchanged.
constexpr char kGuard = '\x55';
constexpr size_t kGuardLen = 8;

struct Reader {
  const char* name;
  int n;  // the most characters the field takes
  bool beeps;  // at a key past the end of the field
  // Reads one line in a session whose keys are set; gives what the reader returned.
  std::function<std::string(Session&)> read;
};

// Runs a window-library reader inside COMMON with a window open for its field.
std::string in_window(Session& s, const std::function<std::string()>& reader) {
  std::string got;
  termtest::run_body(s, termtest::Kind::kTnc, [&] {
    win::open_win(1, 5, 78, 7, 15, 1, 0, nullptr, 0);
    got = reader();
    win::close_win();
  });
  return got;
}

const Reader kReaders[] = {
    {"wgets", 10, true,
     [](Session& s) {
       return in_window(s, [] {
         char buf[kGuardLen + 11 + kGuardLen];
         std::memset(buf, kGuard, sizeof buf);
         win::wgets(buf + kGuardLen, 10);
         for (size_t i : {size_t(0), kGuardLen - 1, kGuardLen + 11, sizeof buf - 1})
           EXPECT_EQ(buf[i], kGuard) << "byte " << i << " of the guard";
         return std::string(buf + kGuardLen);
       });
     }},
    {"wscanf_", 200, true,
     [](Session& s) {
       return in_window(s, [] {
         char word[201] = {};
         const int got = win::wscanf_("%200[^\n]", word);
         return got == 1 ? std::string(word) : "(" + std::to_string(got) + ")";
       });
     }},
    {"GetFileName", 34, true,
     [](Session& s) {
       std::string got;
       termtest::run_body(s, termtest::Kind::kTnc, [&] {
         int ok = 0;
         got = term::GetFileName("File?", "", &ok);
         EXPECT_EQ(ok, got.empty() ? 0 : 1);
       });
       return got;
     }},
    {"editor prompt", 28, false,
     [](Session& s) {
       std::string got;
       quill::test::InEditor(s, [&] {
         quill::AbortFlag = false;
         quill::PromptString("Name?", 30, got);
       });
       EXPECT_EQ(s.failure(), "");
       return got;
     }},
};

TEST(LineReaders, FieldEdges) {
  for (const Reader& r : kReaders) {
    for (int typed : {0, r.n - 1, r.n, r.n + 1}) {
      SCOPED_TRACE(std::string(r.name) + ", " + std::to_string(typed) + " of " +
                   std::to_string(r.n) + " typed");
      std::string text;
      for (int i = 0; i < typed; ++i) text += char('A' + i % 26);
      Session s;
      s.keys(text + "<Enter>");
      const std::string got = r.read(s);
      if (typed == 0 && std::strcmp(r.name, "wscanf_") == 0) {
        EXPECT_EQ(got, "(-1)");  // an empty answer converts nothing
      } else {
        EXPECT_EQ(got, text.substr(0, size_t(r.n)));
      }
      EXPECT_EQ(s.bells(), r.beeps && typed > r.n ? 1 : 0);
    }
  }
}

}  // namespace
