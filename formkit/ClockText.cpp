#include "formkit/ClockText.h"

#include <cmath>

#include "formkit/ToolCore.h"
#include "pc/bios.h"

namespace formkit {

void ZeroPadTime(std::string& s) {
  for (char& c : s) {
    if (c == ' ') c = '0';
  }
}

std::string SecondsToTimeStr(double value, uint8_t kind) {
  ClockError = 0;
  if (value < 0 || kind > 3) {
    ClockError = value < 0 ? kNegativeTime : kInvalidParameter;
    return "  :  :  ";
  }
  static const double kPerUnit[4] = {3600.0, 60.0, 1.0, 1.0 / 18.2065};
  // std::round takes halves away from zero.
  double total = std::round(value * kPerUnit[kind]);
  int32_t secs = total >= 2147483647.0 ? INT32_MAX : int32_t(total);
  int32_t h = secs / 3600;
  secs -= h * 3600;
  int32_t m = secs / 60;
  secs -= m * 60;
  // Hours are not wrapped at 24; a count of 100 or more keeps its first two digits.
  auto part = [](int32_t v) {
    std::string s = std::to_string(v);
    if (s.size() < 2) s.insert(0, 1, ' ');
    s.resize(2);
    ZeroPadTime(s);
    return s;
  };
  return part(h) + ":" + part(m) + ":" + part(secs);
}

std::string ClockTimeStr() { return SecondsToTimeStr(double(pc::bios::ticks()), 3); }

}  // namespace formkit
