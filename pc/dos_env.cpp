// The DOS environment, date and time on the machine clock, the break flag, the DOS version,
// and the start and end of the DOS layer around each program run.
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "pc/backend.h"
#include "pc/dos.h"
#include "pc/dos_internal.h"
#include "pc/dos_sim.h"
#include "pc/machine.h"
#include "pc/screen_handoff.h"
#include "pc/sim.h"

extern char** environ;

namespace pc::dos {
namespace detail {

namespace {

struct EnvState {
  bool running = false;
  bool sim = false;
  std::vector<std::pair<std::string, std::string>> env;  // in DOS order
  // DOS starts with BREAK=ON here, so a program that turns it off is seen restoring it.
  bool brk = true;
  bool brk_at_start = true;
};
EnvState g_env;

std::vector<std::pair<std::string, std::string>>::iterator find_var(std::string_view name) {
  for (auto it = g_env.env.begin(); it != g_env.env.end(); ++it)
    if (it->first == name) return it;
  std::string u = upper(name);
  for (auto it = g_env.env.begin(); it != g_env.env.end(); ++it)
    if (upper(it->first) == u) return it;
  return g_env.env.end();
}

void put_var(std::string_view name, std::string_view value) {
  auto it = find_var(name);
  if (value.empty()) {
    if (it != g_env.env.end()) g_env.env.erase(it);
    return;
  }
  if (it != g_env.env.end())
    it->second = std::string(value);
  else
    g_env.env.emplace_back(std::string(name), std::string(value));
}

}  // namespace

bool running() { return g_env.running; }
bool break_flag() { return g_env.brk; }

void start_run(const RunStart& start) {
  g_env = EnvState{};
  g_env.running = true;
  g_env.sim = start.sim;
  if (start.sim) sim_run_started();
  if (start.env) {
    for (auto& [k, v] : *start.env) put_var(k, v);
  } else {
    for (char** e = environ; e && *e; ++e) {
      std::string_view kv = *e;
      size_t eq = kv.find('=');
      if (eq == std::string_view::npos || eq == 0) continue;
      // The descriptor of the screen our parent handed us: taken at machine start, and not
      // ours to pass on.
      if (kv.substr(0, eq) == pc::detail::kParentScreenVar) continue;
      g_env.env.emplace_back(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
    }
  }
  // What the test set on the session comes on top of its configuration.
  if (start.sim)
    if (SimDos* d = sim_dos())
      for (auto& [k, v] : d->env) put_var(k, v);
  auto it = find_var("PC_DRIVES");
  init_drives(start.drives, it == g_env.env.end() ? nullptr : it->second.c_str());
  // Children map the same drives, so the whole suite shares one C:.
  put_var("PC_DRIVES", drive_map_text());
  reset_files();
  printer_reset();
}

void end_run() {
  if (!g_env.running) return;
  // Text still buffered in a stream reaches its file before the handle under it goes.
  close_all_streams();
  close_all_handles();
  printer_reset();
  g_env.brk = g_env.brk_at_start;
  g_env.running = false;
}

void ensure_started() {
  if (!g_env.running) start_run(RunStart{});
}

namespace {
void dos_exit_proc() { end_run(); }
}  // namespace

}  // namespace detail
}  // namespace pc::dos

namespace pc::detail {
void dos_start() {
  const Setup& setup = pc::detail::setup();
  pc::dos::detail::RunStart s;
  s.sim = setup.sim;
  s.drives = setup.drives;
  s.env = setup.env;
  pc::dos::detail::start_run(s);
  // Registered first, so it runs after every procedure the program registers.
  pc::at_exit(&pc::dos::detail::dos_exit_proc);
}
}  // namespace pc::detail

namespace pc::dos {
namespace detail {

std::vector<std::string> child_environment() {
  ensure_started();
  std::vector<std::string> r;
  for (auto& [k, v] : g_env.env) r.push_back(k + "=" + v);
  return r;
}

}  // namespace detail

using namespace detail;

std::optional<std::string> getenv(std::string_view name) {
  ensure_started();
  auto it = find_var(name);
  if (it == g_env.env.end()) return std::nullopt;
  return it->second;
}

int setenv(std::string_view name, std::string_view value) {
  ensure_started();
  if (name.empty() || name.find('=') != std::string_view::npos) return kInvalidFunction;
  put_var(name, value);
  return kOk;
}

bool get_break() {
  ensure_started();
  return g_env.brk;
}

void set_break(bool on) {
  ensure_started();
  g_env.brk = on;
}

uint16_t version() { return 0x1E03; }

namespace {
// Local time as seconds since 1970 read as if it were UTC, and the nanoseconds.
void local_now(int64_t& s, uint32_t& ns) { pc::detail::backend().local_clock(s, ns); }

std::tm calendar(int64_t local_s) {
  std::time_t t = std::time_t(local_s);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return tm;
}
}  // namespace

Date get_date() {
  int64_t s;
  uint32_t ns;
  local_now(s, ns);
  std::tm tm = calendar(s);
  return Date{uint16_t(tm.tm_year + 1900), uint8_t(tm.tm_mon + 1), uint8_t(tm.tm_mday),
              uint8_t(tm.tm_wday)};
}

Time get_time() {
  int64_t s;
  uint32_t ns;
  local_now(s, ns);
  std::tm tm = calendar(s);
  return Time{uint8_t(tm.tm_hour), uint8_t(tm.tm_min), uint8_t(tm.tm_sec),
              uint8_t(ns / 10000000u)};
}

// The rig's clock is local time with no zone (UTC); live takes the host's zone.
int64_t unix_time() {
  int64_t s;
  uint32_t ns;
  local_now(s, ns);
  if (pc::detail::backend().is_sim()) return s;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return s - tm.tm_gmtoff;
}

std::tm local_time(int64_t t) {
  std::time_t tt = std::time_t(t);
  std::tm tm{};
  if (pc::detail::backend().is_sim())
    ::gmtime_r(&tt, &tm);
  else
    ::localtime_r(&tt, &tm);
  return tm;
}

}  // namespace pc::dos
