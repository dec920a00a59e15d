// Windows and texts for the editing tests: a first window on a given text, the text read back,
// and the idle work run to its end before the screen is looked at.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/sim.h"
#include "quill/editor.h"
#include "quill/keyboard.h"
#include "quill/state.h"
#include "quill/textstore.h"
#include "quill/window.h"

namespace quill::test {

// The current window shows `lines` (one empty line for none), cursor on line 1, column 1.
inline void SetText(const std::vector<std::string>& lines) {
  WindowRec* w = CurrentWindow;
  FreeText(w);
  LineNode* first = nullptr;
  LineNode* last = nullptr;
  for (const std::string& s : lines.empty() ? std::vector<std::string>{""} : lines) {
    LineNode* l = AllocLine(int(s.size()) + 1);
    std::memcpy(l->Text + 1, s.data(), s.size());
    if (last) LinkAfter(last, l);
    else first = l;
    last = l;
  }
  w->TopLine = w->CurrentLine = first;
  w->CursorRow = w->CursorCol = 1;
  w->LineNumber = 1;
}

inline std::vector<std::string> TextOf(const WindowRec* w) {
  std::vector<std::string> out;
  for (const LineNode* l = FirstLine(w); l; l = l->Next)
    out.emplace_back(reinterpret_cast<const char*>(l->Text + 1), size_t(LineLength(l)));
  return out;
}

inline int LineNo(const WindowRec* w, const LineNode* line) {
  int n = 1;
  for (const LineNode* l = FirstLine(w); l; l = l->Next, ++n)
    if (l == line) return n;
  return 0;
}

// The cursor to line n (1-based), column c, scrolled as the cursor commands would.
inline void MoveTo(int n, int c) {
  WindowRec* w = CurrentWindow;
  w->CurrentLine = FirstLine(w);
  for (int i = 1; i < n; ++i) w->CurrentLine = w->CurrentLine->Next;
  w->TopLine = w->CurrentLine;
  w->CursorRow = 1;
  w->CursorCol = int16_t(c);
  w->LineNumber = n;
}

// The first window, counted as opened (as after the first Add window).
inline void StartWindows(const std::vector<std::string>& lines = {}) {
  OpenFirstWindow();
  WindowCount = 1;
  SetText(lines);
}

// Keys handled as the edit loop handles them (stuffed, so no prompt is drawn).
inline void Keys(std::string_view keys) {
  StuffKeys(keys);
  while (TypeAheadUsed() > 0 && !QuitRequested) HandleKey();
}

inline void ExpectWindowsValid(const char* when) {
  const char* fault = CheckWindows();
  EXPECT_EQ(fault, nullptr) << when << ": " << (fault ? fault : "");
}

// Every message the editor shows waits for Esc: the rig answers it and keeps its text; when
// the editor waits for anything else, the next of `replies` is typed.
inline std::vector<std::string> Messages;
inline std::vector<std::string> Replies;

inline void AnswerMessages(pc::sim::Session& s) {
  Messages.clear();
  Replies.clear();
  s.on_idle([](pc::sim::Session& session) {
    std::string row = session.row(1);
    if (row.find("Press <Esc>") != std::string::npos) {
      Messages.push_back(row);
      session.keys("<Esc>");
      return true;
    }
    if (Replies.empty()) return false;
    session.keys(Replies.front());
    Replies.erase(Replies.begin());
    return true;
  });
}

inline bool Shown(std::string_view text) {
  for (const std::string& m : Messages)
    if (m.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace quill::test
