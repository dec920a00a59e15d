// The logbook on the rig: a fresh C: per test, whole program runs with scripted keys, and the
// log read back through the record store afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cbt/cbt.h"
#include "isam/internal.h"
#include "logbook/logbook.h"
#include "pc/sim.h"
#include "window/window.h"

namespace logbook_test {

struct Rig {
  pc::sim::Session s;
  explicit Rig(pc::sim::Config c = {}) : s(c) {}
  ~Rig() { forget(); }

  // One run of `logbook TEST [extra]` with the keys; the exit code, -1 for an abnormal end.
  int run(const std::string& keys, std::vector<std::string> args = {"LOGBOOK", "TEST"}) {
    forget();
    s.keys(keys);
    return s.run(logbook::run, std::move(args));
  }
  // A run that must end by itself (its last key X).
  void ok(const std::string& keys, std::vector<std::string> args = {"LOGBOOK", "TEST"}) {
    ASSERT_EQ(run(keys, std::move(args)), 0) << s.failure();
  }

  std::filesystem::path host(const std::string& name) const { return s.drive('C') / name; }
  bool exists(const std::string& name) const { return std::filesystem::exists(host(name)); }
  std::string file(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(host(name), std::ios::binary | std::ios::trunc) << bytes;
  }

  // The log's records in the order of an index, each as its fields joined by '|'; also runs
  // the database checker, whose findings come back as one "check: ..." entry.
  std::vector<std::string> records(const char* index = "DATETIME", const std::string& log = "TEST") {
    forget();
    std::vector<std::string> out;
    isam::isam_db* db = isam::iopen_db(log.c_str());
    if (db == nullptr) return {"cannot open"};
    if (isam::isam_errno != 0) out.push_back("index file unusable");
    const std::string problems = isam::check_db(db);
    if (!problems.empty()) out.push_back("check: " + problems);
    isam::isam_index* ix = isam::ihandle(db, index);
    if (ix == nullptr) out.push_back(std::string("no index ") + index);
    for (int r = ix ? isam::ifindhead(db, ix) : 0; r == 1; r = isam::ifindnext(db, ix)) {
      char buf[512];
      char* p[12] = {};
      if (isam::igetrec(db, ix, p, buf, sizeof buf) != 1) {
        out.push_back("<unreadable>");
        continue;
      }
      std::string line;
      for (int k = 0; k < 10; ++k) line += (k ? "|" : "") + std::string(p[k] ? p[k] : "<null>");
      out.push_back(line);
    }
    isam::iclose_db(db);
    forget();
    return out;
  }

  // Puts records straight into the log (created by a run first when missing).
  void put(const std::vector<std::vector<std::string>>& recs) {
    if (!exists("TEST.DB")) ok("x");
    forget();
    isam::isam_db* db = isam::iopen_db("TEST");
    ASSERT_NE(db, nullptr);
    for (const auto& r : recs) {
      std::vector<const char*> p;
      for (const auto& f : r) p.push_back(f.c_str());
      p.push_back(nullptr);
      ASSERT_EQ(isam::iaddrec(db, nullptr, p.data()), 1);
    }
    ASSERT_EQ(isam::iclose_db(db), 1);
    forget();
  }

  static void forget() {
    isam::isamexit();
    isam::isamreset();
    cbt::cbreset();
  }
};

// A contact as the tests give it: call, date, time, rst in, rst out, freq, mode, comments,
// qsl rcvd, qsl sent (record order: date first).
inline std::vector<std::string> contact(std::string call, std::string date, std::string time,
                                        std::string comments = "", std::string rcvd = "",
                                        std::string sent = "", std::string mode = "SSB") {
  return {date, time, call, "59", "57", "14.250", mode, comments, rcvd, sent};
}

// Runs `body` as a program with the window library ready and a window like the logbook's.
inline std::function<void()> g_body;
inline int in_window(pc::sim::Session& s, std::function<void()> body) {
  g_body = std::move(body);
  return s.run(
      [](int, char**) {
        win::reset();
        logbook::reset_entry();
        win::open_win(1, 21, 80, 25, 0, 7, 1, "", 0);
        g_body();
        return 0;
      },
      {"FORMTEST"});
}

}  // namespace logbook_test
