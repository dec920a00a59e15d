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

  // Runs with key groups: after each group but the last the screen is taken (the last group ends
  // the program). The exit code goes to *code. `before`, when set, runs just before each group's
  // keys are given (with the group's number).
  std::vector<std::string> shots(std::vector<std::string> groups,
                                 std::vector<std::string> args = {"LOGBOOK", "TEST"},
                                 int* code = nullptr,
                                 std::function<void(size_t)> before = nullptr) {
    forget();
    std::vector<std::string> out;
    size_t next = 1;
    if (before) before(0);
    s.keys(groups.at(0));
    s.on_idle([&](pc::sim::Session& ss) {
      std::string rows;
      for (int r = 1; r <= 25; ++r) rows += ss.row(r) + "\n";
      out.push_back(rows);
      if (next >= groups.size()) return false;
      if (before) before(next);
      ss.keys(groups[next++]);
      return true;
    });
    const int c = s.run(logbook::run, std::move(args));
    s.on_idle(nullptr);
    if (code != nullptr) *code = c;
    EXPECT_EQ(c, 0) << s.failure();
    return out;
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

  // Runs `body` as a program of its own on the session, with the record store fresh.
  void inside(std::function<void()> body) {
    forget();
    g_inside() = std::move(body);
    const int code = s.run(
        [](int, char**) {
          isam::isamreset();
          cbt::cbreset();
          g_inside()();
          isam::isamexit();
          return 0;
        },
        {"CHECK"});
    g_inside() = nullptr;
    EXPECT_EQ(code, 0) << s.failure();
  }
  static std::function<void()>& g_inside() {
    static std::function<void()> body;
    return body;
  }

  // The log's records in the order of an index, each as its fields joined by '|'; also runs
  // the database checker, whose findings come back as one "check: ..." entry.
  std::vector<std::string> records(const char* index = "DATETIME", const std::string& log = "TEST") {
    std::vector<std::string> out;
    inside([&] {
      isam::isam_db* db = isam::iopen_db(log.c_str());
      if (db == nullptr) {
        out.push_back("cannot open");
        return;
      }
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
    });
    return out;
  }

  // Puts records straight into the log (created by a run first when missing).
  void put(const std::vector<std::vector<std::string>>& recs) {
    if (!exists("TEST.DB")) ok("x");
    inside([&] {
      isam::isam_db* db = isam::iopen_db("TEST");
      ASSERT_NE(db, nullptr);
      for (const auto& r : recs) {
        std::vector<const char*> p;
        for (const auto& f : r) p.push_back(f.c_str());
        p.push_back(nullptr);
        ASSERT_EQ(isam::iaddrec(db, nullptr, p.data()), 1);
      }
      ASSERT_EQ(isam::iclose_db(db), 1);
    });
  }

  // `n` contacts W0, W1, ... put in the log: enough to fill a few kilobytes of a file.
  void put_many(int n) {
    std::vector<std::vector<std::string>> recs;
    for (int k = 0; k < n; ++k)
      recs.push_back(
          {"19940825", "1403", "W" + std::to_string(k), "59", "57", "14.250", "SSB", "", "", ""});
    put(recs);
  }

  // The screens of a run that gives `keys` with only `room` bytes free on the disk while they
  // run, then answers the notice and ends.
  std::vector<std::string> shots_with_room(const std::string& keys, uint64_t room) {
    return shots({"", keys, "q", "x"}, {"LOGBOOK", "TEST"}, nullptr, [&](size_t group) {
      if (group == 1) s.limit_disk(room);
      if (group == 2) s.limit_disk(std::nullopt);
    });
  }

  // Whether a temporary of a file written whole was left in the current directory.
  bool temporary_left() const {
    for (const auto& e : std::filesystem::directory_iterator(host("")))
      if (e.path().extension() == ".$$$") return true;
    return false;
  }

  static void forget() {
    isam::isamexit();
    isam::isamreset();
    cbt::cbreset();
  }
};

// The call sign shown on a screen taken by shots (row 23, columns 15 to 29).
inline std::string call_shown(const std::string& shot) {
  size_t at = 0;
  for (int r = 1; r < 23; ++r) at = shot.find('\n', at) + 1;
  const std::string row = shot.substr(at, shot.find('\n', at) - at);
  // The bars before the call sign are three bytes each in UTF-8.
  return row.substr(row.find("│", row.find("│") + 1) + 3, 15);
}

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
