// The live side tone. PC_SPEAKER: auto (the default: an ALSA tone generator when the build has
// it, else the pcspkr input device, else silence), alsa, pcspkr, none.
//
// The speaker model calls the sink from timer handlers, so the sink only stores the wanted
// frequency; the tone thread makes the sound. The ALSA generator ramps each edge over a few
// milliseconds so keying does not click.
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#ifdef PC_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include "pc/devices.h"

namespace pc::detail {
namespace {

// Turns the speaker model's frequency into sound on a background thread. The sink stores the
// latest pitch in g_hz, where 0 means silence, and whichever thread live_tone_start chose polls it
// until g_stop is set. Both threads look only at the current value, so changes between two polls
// collapse into the last one. live_tone_stop must run before another start can take effect.
std::atomic<uint32_t> g_hz{0};
std::atomic<bool> g_stop{false};
std::thread g_thread;

// Relaxed order is enough because the frequency stands alone: no other data is published with it.
void sink(uint32_t hz) { g_hz.store(hz, std::memory_order_relaxed); }

bool has_tone(int fd) {
  // The size rounds up to whole longs so that bit EV_MAX itself fits: with EV_MAX 31 and 64-bit
  // longs, (31 + 64) / 64 gives one long.
  unsigned long bits[(EV_MAX + 8 * sizeof(long)) / (8 * sizeof(long))] = {};
  if (ioctl(fd, EVIOCGBIT(0, sizeof bits), bits) < 0) return false;
  if (!(bits[EV_SND / (8 * sizeof(long))] & (1UL << (EV_SND % (8 * sizeof(long)))))) return false;
  unsigned long snd[(SND_MAX + 8 * sizeof(long)) / (8 * sizeof(long))] = {};
  if (ioctl(fd, EVIOCGBIT(EV_SND, sizeof snd), snd) < 0) return false;
  return snd[SND_TONE / (8 * sizeof(long))] & (1UL << (SND_TONE % (8 * sizeof(long))));
}

// Returns the first event device that can be opened for writing and offers SND_TONE, or -1. The
// caller owns the descriptor.
int open_pcspkr() {
  DIR* dir = opendir("/dev/input");
  if (!dir) return -1;
  int found = -1;
  while (dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, "event", 5) != 0) continue;
    std::string path = std::string("/dev/input/") + e->d_name;
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    if (has_tone(fd)) {
      found = fd;
      break;
    }
    close(fd);
  }
  closedir(dir);
  return found;
}

void pcspkr_write(int fd, uint32_t hz) {
  input_event ev{};
  ev.type = EV_SND;
  ev.code = SND_TONE;
  ev.value = static_cast<int>(hz);
  (void)!write(fd, &ev, sizeof ev);
}

void pcspkr_thread(int fd) {
  uint32_t sounding = 0;
  while (!g_stop.load()) {
    uint32_t hz = g_hz.load(std::memory_order_relaxed);
    // Writes only on a change, since the device holds a tone until the next event.
    if (hz != sounding) {
      pcspkr_write(fd, hz);
      sounding = hz;
    }
    timespec ts{0, 500000};
    nanosleep(&ts, nullptr);
  }
  // Without this last event a tone sounding at the stop would go on.
  pcspkr_write(fd, 0);
}

#ifdef PC_HAVE_ALSA
constexpr unsigned kRate = 48000;
constexpr unsigned kPeriod = 96;          // 2 ms
constexpr double kRampSamples = 48 * 4.0;  // 4 ms
constexpr double kTwoPi = 6.283185307179586;

// The library's own messages would land on the program's screen; a missing sound card is
// reported once in our own words instead.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_t* open_alsa() {
  snd_lib_error_set_handler(quiet_alsa);
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                         20000) < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

void alsa_thread(snd_pcm_t* pcm) {
  int16_t buf[kPeriod];
  double phase = 0, gain = 0;
  double freq = 800;
  while (!g_stop.load()) {
    uint32_t hz = g_hz.load(std::memory_order_relaxed);
    double target = hz ? 1.0 : 0.0;
    // A zero leaves freq alone, so the fade-out keeps the last pitch while the gain falls.
    if (hz) freq = hz;
    for (unsigned i = 0; i < kPeriod; ++i) {
      // Each sample moves the gain by 1/192, so a full edge spans two 96-sample periods; min and
      // max stop it exactly on the target.
      if (gain < target) gain = std::min(target, gain + 1.0 / kRampSamples);
      if (gain > target) gain = std::max(target, gain - 1.0 / kRampSamples);
      // The phase carries over between buffers and pitch changes, which keeps the waveform
      // continuous.
      phase += kTwoPi * freq / kRate;
      if (phase > kTwoPi) phase -= kTwoPi;
      buf[i] = static_cast<int16_t>(std::sin(phase) * gain * 8000);
    }
    // The blocking write paces the loop, so it needs no sleep of its own.
    snd_pcm_sframes_t n = snd_pcm_writei(pcm, buf, kPeriod);
    if (n < 0) snd_pcm_recover(pcm, static_cast<int>(n), 1);
  }
  snd_pcm_drop(pcm);
  snd_pcm_close(pcm);
}
#endif

}  // namespace

void live_tone_start() {
  // A running thread makes a second start a no-op.
  if (g_thread.joinable()) return;
  const char* v = std::getenv("PC_SPEAKER");
  std::string choice = v && *v ? v : "auto";
  g_hz.store(0);
  g_stop.store(false);
  set_tone_sink(sink);
  if (choice == "none") return;
#ifdef PC_HAVE_ALSA
  if (choice == "auto" || choice == "alsa") {
    if (snd_pcm_t* pcm = open_alsa()) {
      g_thread = std::thread(alsa_thread, pcm);
      return;
    }
    if (choice == "alsa") {
      device_notice("PC_SPEAKER=alsa: no sound device; the side tone is silent");
      return;
    }
  }
#else
  if (choice == "alsa") {
    device_notice("PC_SPEAKER=alsa: built without ALSA; the side tone is silent");
    return;
  }
#endif
  // Under auto, a failed ALSA open falls through to here, and finding no device here either stays
  // silent without a notice.
  if (choice == "auto" || choice == "pcspkr") {
    int fd = open_pcspkr();
    if (fd >= 0) {
      signal_tone_fd().store(fd);
      g_thread = std::thread(pcspkr_thread, fd);
      return;
    }
    if (choice == "pcspkr") device_notice("PC_SPEAKER=pcspkr: no PC speaker device; the side tone is silent");
  }
}

void live_tone_stop() {
  set_tone_sink(nullptr);
  g_hz.store(0);
  if (!g_thread.joinable()) return;
  g_stop.store(true);
  // The join comes before the close because the pcspkr thread still writes its final zero to the
  // descriptor. The ALSA thread closes its own handle.
  g_thread.join();
  int fd = signal_tone_fd().exchange(-1);
  if (fd >= 0) close(fd);
}

}  // namespace pc::detail
