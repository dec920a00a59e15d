// The rig's DOS side of a Session: environment, injected critical errors, spawned children,
// break state, printer bytes and status.
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "pc/dos.h"
#include "pc/dos_internal.h"
#include "pc/dos_sim.h"
#include "pc/machine.h"
#include "pc/sim.h"
#include "pc/sim/session_impl.h"

namespace pc::dos::detail {

// The state lives in the session (Impl::dos_state), so it ends with it.
SimDos& attached_state(pc::sim::Session::Impl* impl) {
  // Built on first use, so a setter or a query may be the first to touch it. The cast below relies
  // on dos_state holding no other type.
  if (!impl->dos_state) impl->dos_state = std::make_shared<SimDos>();
  return *static_cast<SimDos*>(impl->dos_state.get());
}

// Null when no session is current, so the hooks below test it before use.
SimDos* sim_dos() {
  const pc::sim::Session* s = pc::sim::current();
  return s ? &attached_state(s->impl()) : nullptr;
}

// Empties only what a run records. Injected errors, disk limits and the spawn handler stay, so
// they can be set before the run.
void sim_run_started() {
  if (SimDos* d = sim_dos()) {
    d->spawns.clear();
    d->printed.clear();
  }
}

namespace {

int sim_child(std::string_view program, const std::vector<std::string>& argv, bool* found) {
  pc::sim::SpawnRecord rec{std::string(program), argv};
  SimDos* d = sim_dos();
  *found = d && d->on_spawn;
  if (!d) return -1;
  // Recorded before the handler runs, and even when there is none, so a failed spawn shows up too.
  // The handler gets the local rec, which stays put if spawns grows meanwhile.
  d->spawns.push_back(rec);
  return *found ? d->on_spawn(rec) : -1;
}

constexpr uint8_t kReady = 0x90;       // not busy, selected
constexpr uint8_t kStatusFault = 0x29;  // time-out, I/O error or out of paper: nothing prints

class SimPrinter final : public pc::detail::PrinterSink {
 public:
  // next_ is not rewound, so a job number from before the reset stays unknown to write().
  void reset() override { jobs_.clear(); }
  int open_job() override {
    if (faulted()) return -pc::dos::kNotReady;
    jobs_.insert(next_);
    return next_++;
  }
  int write(int job, const void* data, size_t n, size_t& put) override {
    put = 0;
    if (!jobs_.count(job)) return pc::dos::kInvalidHandle;
    if (faulted()) return pc::dos::kWriteFault;
    // Without a current session the bytes are dropped but still count as written.
    if (SimDos* d = sim_dos()) d->printed.append(static_cast<const char*>(data), n);
    put = n;
    return pc::dos::kOk;
  }
  void close_job(int job) override { jobs_.erase(job); }
  uint8_t status() override {
    SimDos* d = sim_dos();
    return d && d->printer_status ? *d->printer_status : kReady;
  }

 private:
  bool faulted() { return (status() & kStatusFault) != 0; }
  std::set<int> jobs_;
  int next_ = 1;
};

}  // namespace

int sim_spawn_wait(std::string_view program, const std::vector<std::string>& argv, int* error) {
  bool found;
  int status = sim_child(program, argv, &found);
  // A child's own status may also be -1; *error tells the two apart, as it is left alone when a
  // handler ran.
  if (!found && error) *error = pc::dos::kFileNotFound;
  return found ? status : -1;
}

int sim_exec_replace(std::string_view program, const std::vector<std::string>& argv) {
  bool found;
  int status = sim_child(program, argv, &found);
  if (!found) return pc::dos::kFileNotFound;
  pc::exit(status);
}

pc::detail::PrinterSink& sim_printer() {
  static SimPrinter& p = *new SimPrinter;  // never destroyed, as the host's sink
  return p;
}

std::optional<uint8_t> injected_critical(std::string_view dos_full) {
  SimDos* d = sim_dos();
  if (!d || d->critical.empty()) return std::nullopt;
  std::string name = upper(dos_full);
  for (auto& [prefix, code] : d->critical) {
    // Entries are tried in the order they were injected, and the first that covers the name wins.
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // "C:\DATA" covers C:\DATA and C:\DATA\X but not C:\DATABASE.
    if (name.size() == prefix.size() || prefix.back() == '\\' || prefix.back() == ':' ||
        name[prefix.size()] == '\\')
      return code;
  }
  return std::nullopt;
}

size_t injected_room(size_t n) {
  SimDos* d = sim_dos();
  if (!d) return n;
  // The countdown fires once: after fail_write(2, 100) a 512-byte call takes fail_in from 2 to 1
  // and passes, the next reaches 0 and is cut to 100, and later ones pass again. It comes before
  // the disk limit, so only the cut size is charged to disk_left.
  if (d->fail_in > 0 && --d->fail_in == 0) n = std::min(n, d->fail_put);
  if (!d->disk_left) return n;
  size_t room = size_t(std::min<uint64_t>(n, *d->disk_left));
  *d->disk_left -= room;
  return room;
}

}  // namespace pc::dos::detail

namespace pc::sim {

void Session::set_env(std::string name, std::string value) {
  pc::dos::detail::attached_state(impl_).env[name] = value;
  // setenv names no session, so the live environment is touched only while this session is current
  // and DOS is running.
  if (current() == this && pc::dos::detail::running()) pc::dos::setenv(name, value);
}

void Session::inject_critical(std::string dos_prefix, uint8_t code) {
  // Brings the prefix to the form injected_critical compares: "c:/data/" becomes "C:\DATA", while
  // "C:\" keeps its backslash because it has only three characters.
  std::string p = pc::dos::detail::upper(dos_prefix);
  for (char& c : p)
    if (c == '/') c = '\\';
  while (p.size() > 3 && p.back() == '\\') p.pop_back();
  pc::dos::detail::attached_state(impl_).critical.emplace_back(p, code);
}

void Session::limit_disk(std::optional<uint64_t> bytes) {
  pc::dos::detail::attached_state(impl_).disk_left = bytes;
}

void Session::fail_write(uint64_t nth, size_t put) {
  auto& d = pc::dos::detail::attached_state(impl_);
  // Counted from 1; 0 disarms a pending failure.
  d.fail_in = nth;
  d.fail_put = put;
}

void Session::on_spawn(std::function<int(const SpawnRecord&)> child) {
  pc::dos::detail::attached_state(impl_).on_spawn = std::move(child);
}

// A live reference: the list grows with each spawn and sim_run_started empties it.
const std::vector<SpawnRecord>& Session::spawns() const { return pc::dos::detail::attached_state(impl_).spawns; }

bool Session::break_state() const { return pc::dos::detail::break_flag(); }

std::string Session::printed() const { return pc::dos::detail::attached_state(impl_).printed; }

void Session::set_printer_status(uint8_t ah) { pc::dos::detail::attached_state(impl_).printer_status = ah; }

}  // namespace pc::sim
