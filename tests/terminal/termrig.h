// Running COMMON on the rig: a body run as a whole program with a profile and fake contract
// routines, and the screen read back as text and attributes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "pc/bios.h"
#include "pc/sim.h"
#include "tests/pc/file_bytes.h"
#include "tests/pc/rig_stages.h"
#include "terminal/common.h"
#include "window/window.h"

namespace termtest {

// What the fake contract routines saw.
struct Fakes {
  std::string sent;       // characters XmtChar accepted
  int clears = 0;         // ClearXmtBuffer calls
  int status = 0;         // DispStatus calls
  int accept_every = 1;   // XmtChar accepts one call in this many (the others give 0)
  int calls = 0;
};
inline Fakes fakes;

inline int fake_xmt(int ch) {
  if (++fakes.calls % fakes.accept_every != 0) return 0;
  fakes.sent += char(ch);
  return 1;
}
inline int fake_clear() {
  ++fakes.clears;
  return 1;
}
inline int fake_status() {
  ++fakes.status;
  return 1;
}

enum class Kind { kTnc, kMorse };
inline const char* kind_name(Kind k) { return k == Kind::kTnc ? "TNC" : "Morse"; }

inline term::Profile profile_of(Kind k) {
  term::Profile p = k == Kind::kTnc ? term::tnc_profile() : term::morse_profile();
  p.XmtChar = fake_xmt;
  p.ClearXmtBuffer = fake_clear;
  p.DispStatus = fake_status;
  return p;
}

inline std::function<void()> g_body;
inline term::Profile g_profile;

// Runs `body` as a program: the window library and COMMON started with the profile, the ten
// buffers allocated, the scroll-back started and the screen built, as the terminals start.
inline int run_body(pc::sim::Session& s, Kind kind, std::function<void()> body,
                    bool build_screen = true) {
  fakes = Fakes{};
  g_profile = profile_of(kind);
  g_body = std::move(body);
  static bool screen;
  screen = build_screen;
  const int code = s.run(
      [](int, char**) {
        win::reset();
        term::common_start(g_profile);
        term::InitBuffers();
        // In the order each terminal starts: the TNC terminal builds its screen first.
        const bool tnc = g_profile.echo_rows == 20;
        if (!tnc) term::InitScrollBuffer();
        if (screen) term::InitScreen();
        if (tnc) term::InitScrollBuffer();
        g_body();
        term::FreeScrollBuffers();
        term::FreeBuffers();
        return 0;
      },
      {"TERMTEST"});
  EXPECT_EQ(s.failure(), "") << s.dump(true);
  return code;
}

using pctest::read_file;
using pctest::write_file;

// Row `row` from `col`, `len` cells, trailing blanks cut.
inline std::string trimmed(const pc::sim::Session& s, int row, int col = 1, int len = 80) {
  std::string t = s.text(row, col, len);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The attribute every cell of rows top..bottom has, or -1 when they differ.
inline int area_attr(const pc::sim::Session& s, int top, int bottom) {
  const int a = s.attr(top, 1);
  for (int r = top; r <= bottom; ++r)
    for (int c = 1; c <= 80; ++c)
      if (s.attr(r, c) != a) return -1;
  return a;
}

// The text of ring row `row`.
inline std::string ring_row(int row) {
  std::string t;
  for (int c = 0; c < term::kEchoCols && term::xbuff[row][c].load(); ++c) t += term::xbuff[row][c].load();
  return t;
}

}  // namespace termtest

namespace termtest {

using pctest::stages;

}  // namespace termtest

namespace termtest {
// `n` rule characters as the screen text shows them.
inline std::string rules(int n) {
  std::string r;
  for (int k = 0; k < n; ++k) r += "─";
  return r;
}

inline std::string attrs_at(const pc::sim::Session& s, int row, int col) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", s.attr(row, col));
  return buf;
}
}  // namespace termtest
