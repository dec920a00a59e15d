// ClockText: a time of day or a duration as "HH:MM:SS".
#pragma once

#include <cstdint>
#include <string>

namespace formkit {

inline int ClockError = 0;  // 242 after a negative value, 220 after an unknown kind, else 0

std::string ClockTimeStr();
// Kind: 0 hours, 1 minutes, 2 seconds, 3 BIOS ticks.
std::string SecondsToTimeStr(double value, uint8_t kind);
void ZeroPadTime(std::string& s);

}  // namespace formkit
