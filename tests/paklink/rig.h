// PAKLINK's modules on the rig: a body run as a program with PAKLINK's settings at their
// defaults and COMMON started with the TNC profile, the UART of COM1 programmed when asked.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "paklink/config.h"
#include "paklink/modes.h"
#include "paklink/paklink.h"
#include "paklink/serial.h"
#include "paklink/timer.h"
#include "pc/sim.h"
#include "tests/pc/file_bytes.h"
#include "tests/pc/rig_stages.h"
#include "terminal/common.h"
#include "window/window.h"

namespace pktest {

inline std::function<void()> g_body;
inline bool g_install = false;

// Runs `body` as a program; with `install` the clock is hooked and the UART programmed
// (released again after the body), with the screen built as PAKLINK builds it.
inline int run_body(pc::sim::Session& s, std::function<void()> body, bool install = false) {
  g_body = std::move(body);
  g_install = install;
  const int code = s.run(
      [](int, char**) {
        win::reset();
        paklink::config_reset();
        paklink::timer_reset();
        paklink::serial_reset();
        paklink::modes_reset();
        term::Profile p = term::tnc_profile();
        p.XmtChar = paklink::XmtChar;
        p.mn = paklink::mn;
        term::common_start(p);
        if (g_install) {
          paklink::intercept_timer(nullptr);
          EXPECT_TRUE(paklink::InstallSerialISR());
          term::InitBuffers();
          term::InitScreen();
          term::InitScrollBuffer();
        }
        g_body();
        if (g_install) {
          paklink::restore_timer();
          paklink::DeInstallSerialISR();
          term::FreeScrollBuffers();
          term::FreeBuffers();
        }
        return 0;
      },
      {"PKTEST"});
  EXPECT_EQ(s.failure(), "") << s.dump(true);
  return code;
}

using pctest::read_file;
using pctest::write_file;

// Row `row` of the screen with trailing blanks cut.
inline std::string trimmed(const pc::sim::Session& s, int row) {
  std::string t = s.row(row);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The transmit area's rows that hold text, joined with '|'.
inline std::string xmt_area(const pc::sim::Session& s) {
  std::string all;
  for (int r = 18; r <= 25; ++r) {
    const std::string t = trimmed(s, r);
    if (t.empty()) continue;
    if (!all.empty()) all += '|';
    all += t;
  }
  return all;
}

using pctest::stages;

}  // namespace pktest
