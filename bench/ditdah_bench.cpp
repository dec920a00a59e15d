// Figures for the Morse keyer on the live timer (not a test): text keyed at 2330 Hz into a
// recording line, idle and with every core busy; the mean element-length error and the p99
// edge jitter against the ideal schedule. In the same run, the same figures for another Morse
// library's generator with its silent sound system and keying callback, and the ratios.
// Usage: bench_ditdah [seconds per run, default 60] [wpm, default 25]
#include <libcw.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ditdah/cw_io.h"
#include "ditdah/cw_tables.h"
#include "ditdah/cwasm.h"
#include "pc/devices.h"
#include "pc/machine.h"
#include "terminal/echo_ring.h"
#include "terminal/status_clock.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Edge {
  double t_s;  // wall time of the edge
  bool down;
};

// The sender's own nominal lengths, in seconds: key-down (dot, dash) and key-up (element,
// character and word gaps).
struct Nominal {
  std::vector<double> down, up;
};

struct Figures {
  double element_error_us;  // mean |key-down length - nominal|
  double jitter_p99_us;     // p99 of |edge-to-edge interval - nominal|, both kinds
  size_t edges;
};

double nearest(const std::vector<double>& lengths, double x) {
  double best = 1e9;
  for (double l : lengths) best = std::min(best, std::fabs(x - l));
  return best;
}

// Each interval is compared with the nearest nominal length of its kind, so both senders are
// measured the same way whatever their schedule.
Figures figures(const std::vector<Edge>& edges, const Nominal& nominal) {
  std::vector<double> jitter;
  double err = 0;
  size_t n = 0;
  for (size_t i = 1; i < edges.size(); ++i) {
    double interval = edges[i].t_s - edges[i - 1].t_s;
    bool was_down = edges[i - 1].down;
    double e = nearest(was_down ? nominal.down : nominal.up, interval) * 1e6;
    jitter.push_back(e);
    if (was_down) {
      err += e;
      ++n;
    }
  }
  std::sort(jitter.begin(), jitter.end());
  double p99 = jitter.empty() ? 0 : jitter[std::min(jitter.size() - 1, jitter.size() * 99 / 100)];
  return {n ? err / double(n) : 0, p99, edges.size()};
}

// A text long enough for any run; it repeats.
const char* kText = "CQ CQ CQ DE W1AW W1AW K THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 ";

std::vector<std::thread> start_load(std::atomic<bool>& stop) {
  std::vector<std::thread> load;
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i)
    load.emplace_back([&stop] {
      volatile uint64_t x = 0;
      while (!stop.load(std::memory_order_relaxed)) x = x + 1;
    });
  return load;
}

// ---- Ours ------------------------------------------------------------------------------------
std::mutex g_mu;
std::vector<Edge> g_edges;
Clock::time_point g_t0;
uint64_t g_tick = 0;
int16_t g_key = 0;
double g_period = 0;

void recording_int8() {
  ditdah::newint8();
  ++g_tick;
  int16_t k = ditdah::xmt_on.load();
  if (k != g_key) {
    g_key = k;
    double t = std::chrono::duration<double>(Clock::now() - g_t0).count();
    std::lock_guard<std::mutex> lock(g_mu);
    g_edges.push_back({t, k != 0});
  }
}

Figures ours(double seconds, int wpm, bool loaded) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  if (loaded) load = start_load(stop);
  pc::detail::devices_start();
  ditdah::cw_io_reset();
  ditdah::cwasm_reset();
  ditdah::cw_tables_reset();
  term::echo_ring_reset(100);
  term::status_clock_reset();
  ditdah::tones = 0;
  ditdah::SetCPU(2);
  ditdah::SetWPM(wpm);
  g_period = double(ditdah::divisor) / 1193182.0;
  g_edges.clear();
  g_tick = 0;
  g_key = 0;
  // The handler as the program installs it, less the clock set-up that needs a whole machine.
  {
    pc::InterruptsOff off;
    pc::set_vector(8, recording_int8);
    pc::outb(0x43, 0x36);
    pc::outb(0x40, ditdah::divLO);
    pc::outb(0x40, ditdah::divHI);
  }
  g_t0 = Clock::now();
  const std::string text = kText;
  size_t i = 0;
  while (std::chrono::duration<double>(Clock::now() - g_t0).count() < seconds) {
    if (ditdah::XmtChar(text[i % text.size()]) == 1) {
      ++i;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  {
    pc::InterruptsOff off;
    ditdah::xmtsendptr.store(ditdah::xmtloadptr.load());
  }
  while (ditdah::xmtactive.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ditdah::remove_int8();
  pc::detail::device_teardown();
  stop.store(true);
  for (auto& t : load) t.join();
  std::lock_guard<std::mutex> lock(g_mu);
  const double p = g_period;
  Nominal nominal{{ditdah::dot_tpi * p, ditdah::dash_tpi * p},
                  {ditdah::ie_tpi * p, (ditdah::ie_tpi + ditdah::ic_tpi) * p,
                   (ditdah::ie_tpi + ditdah::iw_tpi + ditdah::ic_tpi) * p}};
  return figures(g_edges, nominal);
}

// ---- Theirs ----------------------------------------------------------------------------------
std::vector<Edge> t_edges;

void their_keying(void*, int key) {
  double t = std::chrono::duration<double>(Clock::now() - g_t0).count();
  std::lock_guard<std::mutex> lock(g_mu);
  t_edges.push_back({t, key != 0});
}

Figures theirs(double seconds, int wpm, bool loaded) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  if (loaded) load = start_load(stop);
  if (cw_generator_new(CW_AUDIO_NULL, nullptr) != CW_SUCCESS) {
    std::printf("peer: no generator\n");
    return {0, 0, 0};
  }
  cw_set_send_speed(wpm);
  int dot, dash, eoe, eoc, eow, add, adj;
  cw_get_send_parameters(&dot, &dash, &eoe, &eoc, &eow, &add, &adj);
  t_edges.clear();
  cw_register_keying_callback(their_keying, nullptr);
  cw_generator_start();
  g_t0 = Clock::now();
  const std::string text = kText;
  size_t i = 0;
  while (std::chrono::duration<double>(Clock::now() - g_t0).count() < seconds) {
    char c = text[i++ % text.size()];
    cw_send_character(c);
    cw_wait_for_tone_queue_critical(4);
  }
  cw_wait_for_tone_queue();
  cw_generator_stop();
  cw_register_keying_callback(nullptr, nullptr);
  cw_generator_delete();
  stop.store(true);
  for (auto& t : load) t.join();

  std::lock_guard<std::mutex> lock(g_mu);
  std::vector<Edge> e;
  for (const Edge& x : t_edges)
    if (e.empty() || e.back().down != x.down) e.push_back(x);
  // Its character gap follows the element gap, its word gap both; a blank sent as a character
  // adds one more character gap.
  Nominal nominal{{dot * 1e-6, dash * 1e-6},
                  {eoe * 1e-6, (eoe + eoc) * 1e-6, (eoe + eoc + eow) * 1e-6,
                   (eoe + 2 * eoc + eow) * 1e-6}};
  return figures(e, nominal);
}

void print(const char* who, const char* load, const Figures& f) {
  std::printf("%-6s %-6s  edges %7zu  element error mean %8.1f us  edge jitter p99 %8.1f us\n", who,
              load, f.edges, f.element_error_us, f.jitter_p99_us);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  int wpm = argc > 2 ? std::atoi(argv[2]) : 25;
  std::printf("Morse keying, %d WPM, %.0f s per run; ours on the timer at 2330 Hz\n", wpm, seconds);
  for (bool loaded : {false, true}) {
    const char* l = loaded ? "loaded" : "idle";
    Figures a = ours(seconds, wpm, loaded);
    Figures b = theirs(seconds, wpm, loaded);
    print("ours", l, a);
    print("peer", l, b);
    std::printf("ratio (peer / ours)  element error %.2f  jitter p99 %.2f\n",
                a.element_error_us > 0 ? b.element_error_us / a.element_error_us : 0,
                a.jitter_p99_us > 0 ? b.jitter_p99_us / a.jitter_p99_us : 0);
  }
  return 0;
}
