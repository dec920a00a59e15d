// Inside pc/: the rig's session state, shared by the owners of Session's methods.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/backend.h"
#include "pc/sim.h"

namespace pc::sim {

class SimBackend;

struct Session::Impl {
  explicit Impl(Session& s, Config c);
  ~Impl();

  Session& self;
  Config config;
  // True for PC_BACKEND=sim in a real binary: DOS uses the process's drives and environment.
  bool host_dos = false;
  std::filesystem::path temp_root;  // removed with the session
  std::map<char, std::filesystem::path> drives;

  // ---- Clock and events ----
  uint64_t now = 0;
  struct Event {
    uint64_t t;
    uint64_t seq;
    bool keeps_alive;  // false for periodic ticks
    std::function<void()> f;
  };
  std::multimap<std::pair<uint64_t, uint64_t>, Event> events;
  uint64_t next_seq = 0;
  int alive_events = 0;  // pending events with keeps_alive
  int64_t start_epoch_s = 0;  // config.start as seconds since 1970 (local time as if UTC)
  void schedule(uint64_t t, std::function<void()> f, bool keeps_alive);
  void run_due(uint64_t t);   // runs events up to t in time order, then the clock reads t
  uint64_t next_event_time() const;
  uint64_t next_alive_time() const;
  int dispatching = 0;  // > 0 while an event (an interrupt, a callback) runs

  // ---- Keys ----
  struct ScriptItem {
    std::vector<uint16_t> words;
    bool type_ahead;
  };
  std::deque<ScriptItem> script;
  std::function<bool(Session&)> idle;
  std::string script_error;     // a key script that did not parse
  bool polled = false;          // the program found the buffer empty since the last wait
  uint64_t last_activity = 0;   // machine time of the last key or awaited event
  bool scroll_lock = false;
  bool release_next();          // moves the next scripted key (or group) into the buffer
  void promote_type_ahead();

  // ---- The run ----
  bool running = false;
  uint64_t run_start = 0;
  int bells = 0;
  std::string failure;
  [[noreturn]] void end_run(const std::string& why);

  std::unique_ptr<SimBackend> backend;
  detail::Backend* prev_backend = nullptr;
  Session* prev_session = nullptr;

  // Per-session state of the DOS layer and the device models (their owners' types).
  std::shared_ptr<void> dos_state;
  std::shared_ptr<void> devices_state;
};

// PC_BACKEND=sim in a real binary: keys from the file PC_SIM_KEYS, one script a line (a line
// that starts with '>' is type-ahead), the last screen to the file PC_SIM_DUMP, failures on
// stderr (the kExit codes of pc/machine.h).
int run_from_environment(ProgramMain main, int argc, char** argv, size_t heap);

}  // namespace pc::sim
