// Running pieces of the window library on the rig, and reading the screen back as pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/sim.h"
#include "window/window.h"

namespace wintest {

inline std::function<void()> g_body;

// Runs `body` as a whole program on the session (the library reset first); returns the exit
// code, and fails the test with the rig's dump when the run did not end normally.
inline int run_body(pc::sim::Session& s, std::function<void()> body, bool expect_clean = true) {
  g_body = std::move(body);
  const int code = s.run(
      [](int, char**) {
        win::reset();
        g_body();
        return 0;
      },
      {"WINTEST"});
  if (expect_clean) {
    EXPECT_EQ(s.failure(), "") << s.dump(true);
  }
  return code;
}

// The background every picture is drawn over: '.' on green (2Ah), so that a see-through shadow
// (character kept, 07h) and a solid one (blank, 0Fh) both show.
constexpr uint8_t kPatternAttr = 0x2A;
// "<prefix> 01" .. "<prefix> nn" as a null-terminated list that lives as long as the tests.
inline const char* const* numbered(const char* prefix, int n) {
  static std::map<std::pair<std::string, int>,
                  std::pair<std::vector<std::string>, std::vector<const char*>>>
      lists;
  auto& [texts, ptrs] = lists[{prefix, n}];
  if (ptrs.empty()) {
    for (int k = 1; k <= n; ++k) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%s %02d", prefix, k);
      texts.push_back(buf);
    }
    for (const std::string& t : texts) ptrs.push_back(t.c_str());
    ptrs.push_back(nullptr);
  }
  return ptrs.data();
}

// When the program first waits for a key, `look` sees the screen and `then` is typed; later
// waits end the run.
inline void look_once(pc::sim::Session& s, std::function<void(pc::sim::Session&)> look,
                      const char* then) {
  auto looked = std::make_shared<bool>(false);
  s.on_idle([looked, look, then](pc::sim::Session& ss) {
    if (*looked) return false;
    *looked = true;
    if (look) look(ss);
    ss.keys(then);
    return true;
  });
}

inline void fill_pattern() {
  for (unsigned c = 0; c < 80 * 25; ++c) pc::vram::put(c, uint16_t('.' | kPatternAttr << 8));
}

// A screen in which every cell differs, for byte-exact restore checks.
inline void fill_distinct() {
  for (unsigned c = 0; c < 80 * 25; ++c)
    pc::vram::put(c, uint16_t(('A' + c % 26) | ((c / 26) % 0x7F + 1) << 8));
}

inline std::vector<uint16_t> snapshot() {
  std::vector<uint16_t> v(80 * 25);
  for (unsigned c = 0; c < v.size(); ++c) v[c] = pc::vram::get(c);
  return v;
}

// Rows top..bottom, columns left..right as text, one line per row.
inline std::string picture(const pc::sim::Session& s, int top, int left, int bottom, int right) {
  std::string out;
  for (int r = top; r <= bottom; ++r) out += s.text(r, left, right - left + 1) + "\n";
  return out;
}

// The same rectangle as attribute classes: p the pattern, w `window`, s a solid shadow (0Fh),
// t a see-through shadow (07h), anything else '?'.
inline std::string classes(const pc::sim::Session& s, int top, int left, int bottom, int right,
                           uint8_t window) {
  std::string out;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      const uint8_t a = s.attr(r, c);
      out += a == window ? 'w' : a == kPatternAttr ? 'p' : a == 0x0F ? 's' : a == 0x07 ? 't' : '?';
    }
    out += "\n";
  }
  return out;
}

// Attributes of `len` cells from (row, col) as hex pairs.
inline std::string attrs(const pc::sim::Session& s, int row, int col, int len) {
  std::string out;
  char buf[4];
  for (int c = col; c < col + len; ++c) {
    std::snprintf(buf, sizeof buf, "%02X", s.attr(row, c));
    out += buf;
  }
  return out;
}

// The 1-based screen row on which the cell at `col` has attribute `a`, among rows top..bottom;
// 0 when none (the row of a highlight bar).
inline int row_with_attr(const pc::sim::Session& s, int top, int bottom, int col, uint8_t a) {
  for (int r = top; r <= bottom; ++r)
    if (s.attr(r, col) == a) return r;
  return 0;
}

}  // namespace wintest
