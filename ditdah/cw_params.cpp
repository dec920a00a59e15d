// The operator's Morse settings turned into the tick counts the keyer and decoder use.
#include <algorithm>

#include "ditdah/cw_io.h"

namespace ditdah {

std::atomic<int32_t> divisor{2048};
std::atomic<int16_t> multiple{32};
uint8_t divHI = 8, divLO = 0;
int32_t wpmconv = 702;
int32_t rcvconv = 8424;

int wpm = 20;
int fwpm = 0;
int weight = 30;
int32_t xmtcomp = 0;
char CWCompStr[5] = "  0";
int32_t ptt_on_delay = 1165, ptt_off_delay = 6991;
int rcvwpm = 20;
char XRLOCKED = 0;

std::atomic<int32_t> dot_tpi{35}, dash_tpi{105}, ie_tpi{35}, ic_tpi{70}, iw_tpi{140},
    ptt_1{6991}, ptt_2{9321};
std::atomic<int32_t> e2c{416};

namespace {

struct Rate {
  int32_t divisor;
  int16_t multiple;
};
constexpr Rate kRates[3] = {{2048, 32}, {1024, 64}, {512, 128}};

constexpr int32_t kPitHz = 1193180;

int32_t at_least_one(int32_t ticks) { return std::max<int32_t>(ticks, 1); }

}  // namespace

void setparams() {
  // The setters refuse these; a value written straight from a configuration file still never
  // divides by zero.
  wpm = std::clamp(wpm, 1, 499);
  fwpm = std::clamp(fwpm, 0, 499);
  weight = std::clamp(weight, 20, 40);
  int32_t c = (wpmconv + wpm / 2) / wpm;
  int32_t b = 0;
  if (fwpm != 0) {
    b = (wpmconv + fwpm / 2) / fwpm;
    if (fwpm > wpm) c = b;
  }
  int32_t dot = int32_t(40 * int64_t(c) / (weight + 10));
  int32_t dash = 4 * c - dot;
  dot += xmtcomp;
  dash += xmtcomp;
  int32_t ie = c - xmtcomp;
  int32_t ic = 2 * c;
  int32_t iw = 4 * c;
  if (fwpm != 0) {
    int32_t t = 50 * b - 31 * c;
    ic = 3 * t / 19 - c;
    iw = 4 * t / 19;
  }
  // A duration below one tick would run the keyer's countdown through its whole range and
  // hold the key down; high speeds with a heavy weight or a large compensation get there.
  dot = at_least_one(dot);
  dash = at_least_one(dash);
  ie = at_least_one(ie);
  ic = at_least_one(ic);
  iw = at_least_one(iw);
  // The hang time restarts at every key-down; shorter than the longest stretch between two
  // key-downs, the PTT line would drop in the middle of the text.
  int32_t hang = std::max(ptt_off_delay, dash + ie + iw + ic);
  dot_tpi = dot;
  dash_tpi = dash;
  ie_tpi = ie;
  ic_tpi = ic;
  iw_tpi = iw;
  ptt_1 = hang;
  ptt_2 = std::max<int32_t>(ptt_on_delay, 0) + hang;
  int speed = XRLOCKED ? wpm : rcvwpm;
  e2c = rcvconv / std::max(speed, 1);
}

void SetCPU(int index) {
  if (index >= 0 && index <= 2) {
    multiple = kRates[index].multiple;
    divisor = kRates[index].divisor;
    divHI = uint8_t(divisor >> 8);
    divLO = uint8_t(divisor & 0xFF);
  }
  wpmconv = (7159080 / divisor) / 5;
  rcvconv = (kPitHz / divisor) * 14;
  setparams();
}

bool SetWPM(int n) {
  if (n < 1 || n > 499) return false;
  wpm = n;
  setparams();
  return true;
}

bool SetFWPM(int n) {
  if (n < 0 || n > 499) return false;
  fwpm = n;
  setparams();
  return true;
}

bool SetWeight(int tenths) {
  if (tenths < 20 || tenths > 40) return false;
  weight = tenths;
  setparams();
  return true;
}

void SetXMTcomp(int ms) {
  const float per_ms = float(double(kPitHz) / (double(divisor) * 1000.0));
  xmtcomp = int32_t(float(ms) * per_ms);
  setparams();
}

namespace {
// A delay of more than an hour is taken as an hour: the tick counts stay well inside 32 bits.
int32_t seconds_to_ticks(float seconds) {
  if (!(seconds > 0)) return 0;
  double s = std::min(double(seconds), 3600.0);
  return int32_t(s * kPitHz / divisor);
}
}  // namespace

void SetPttOnDelay(float seconds) {
  ptt_on_delay = seconds_to_ticks(seconds);
  setparams();
}

void SetPttOffDelay(float seconds) {
  ptt_off_delay = seconds_to_ticks(seconds);
  setparams();
}

int RcvWPM() { return rcvwpm; }

}  // namespace ditdah
