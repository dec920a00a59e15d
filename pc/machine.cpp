// Machine start and end, the exit procedures, idle and time: the parts of pc/machine.h that do
// not belong to a device model.
#include "pc/machine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "pc/backend.h"
#include "pc/core.h"
#include "pc/screen_handoff.h"

namespace pc {
namespace detail {
namespace {

// Read at nearly every platform call from every thread: on a line nothing else writes.
struct alignas(64) BackendSlot {
  Backend* ptr = nullptr;
};
BackendSlot g_backend;
Setup g_setup;
std::vector<void (*)()> g_exit_procs;
// The thread that runs the program: pc::exit unwinds to run_program/Session::run only there.
// Both are set before the machine's threads start; the interrupt thread reads them.
std::thread::id g_main_thread;
std::atomic<bool> g_running{false};
// An end asked for by a handler on the live interrupt thread, for the program thread to carry
// out at its next platform call: the exit procedures and the teardown touch state that only
// the program thread owns. kExitAsked | the code's 32 bits, 0 when none; the first one holds.
constexpr uint64_t kExitAsked = uint64_t{1} << 32;
std::atomic<uint64_t> g_exit_request{0};

bool take_exit_request(int& code) {
  if (g_exit_request.load(std::memory_order_relaxed) == 0) return false;
  const uint64_t r = g_exit_request.exchange(0);
  if (r == 0) return false;
  code = static_cast<int>(static_cast<uint32_t>(r));
  return true;
}

}  // namespace

Backend& backend() {
  if (!g_backend.ptr) {
    std::fputs("pc: no machine is running (start the program with pc::run_program or a "
               "pc::sim::Session)\n",
               stderr);
    std::abort();
  }
  return *g_backend.ptr;
}

void set_backend(Backend* b) { g_backend.ptr = b; }
Backend* backend_or_null() { return g_backend.ptr; }

const Setup& setup() { return g_setup; }

void machine_start(const Setup& s) {
  g_setup = s;
  g_exit_procs.clear();
  video_reset(s.mode, s.ega);
  // A live child of a suite program opens over its parent's screen; the rig's children are
  // the tests' callbacks, drawing on the same machine.
  static bool looked_for_parent_screen = false;
  if (!s.sim && !looked_for_parent_screen) {
    looked_for_parent_screen = true;
    take_parent_screen(std::getenv(kParentScreenVar));
  }
  keyboard_reset();
  con_reset();
  heap_reset(s.heap);
  g_exit_request.store(0);
  g_main_thread = std::this_thread::get_id();
  g_running = true;
  devices_start();
  dos_start();
}

void exit_if_requested() {
  if (g_exit_request.load(std::memory_order_relaxed) == 0) return;
  if (std::this_thread::get_id() != g_main_thread || !g_running.load()) return;
  int code = 0;
  if (take_exit_request(code)) throw RunEnd{code};
}

bool exit_asked() { return g_exit_request.load(std::memory_order_relaxed) != 0; }

int finish_run(int code) {
  // A handler that ended the program just before main returned still names the code.
  take_exit_request(code);
  while (!g_exit_procs.empty()) {
    void (*proc)() = g_exit_procs.back();
    g_exit_procs.pop_back();
    try {
      proc();
    } catch (const RunEnd& e) {
      code = e.code;
    }
  }
  device_teardown();
  g_running = false;
  g_exit_request.store(0);
  return code;
}

void host_local_clock(int64_t& local_s, uint32_t& ns) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm lt{};
  localtime_r(&ts.tv_sec, &lt);
  local_s = int64_t(ts.tv_sec) + lt.tm_gmtoff;
  ns = uint32_t(ts.tv_nsec);
}

}  // namespace detail

void exit(int code) {
  if (detail::g_running.load()) {
    if (std::this_thread::get_id() == detail::g_main_thread) throw detail::RunEnd{code};
    if (detail::delivering_interrupt()) {
      // A handler on the live interrupt thread: the program thread ends the program; the
      // handler ends here, as one that never returns.
      uint64_t none = 0;
      detail::g_exit_request.compare_exchange_strong(
          none, detail::kExitAsked | static_cast<uint32_t>(code));
      throw detail::HandlerEnd{};
    }
  }
  // Outside a run, or from another thread: there is no frame to unwind to.
  code = detail::finish_run(code);
  if (detail::g_backend.ptr) detail::g_backend.ptr->teardown(code);
  std::fflush(nullptr);
  std::_Exit(code & 0xFF);
}

void at_exit(void (*proc)()) { detail::g_exit_procs.push_back(proc); }

void relax() { detail::backend().relax(); }

void delay_ms(unsigned ms) {
  detail::Backend& b = detail::backend();
  b.wait_until(b.now_ns() + uint64_t(ms) * 1000000u);
}

uint64_t now_ns() { return detail::backend().now_ns(); }

}  // namespace pc
