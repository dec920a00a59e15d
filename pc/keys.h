// PC key words (BIOS INT 16h 00h: scan code << 8 | character) for the keys the suite binds.
// Ordinary keys carry their character; extended keys have character 0.
#pragma once

#include <cstdint>

namespace pc::key {
constexpr uint16_t ext(uint8_t scan) { return uint16_t(scan) << 8; }
constexpr uint8_t scan(uint16_t word) { return uint8_t(word >> 8); }
constexpr uint8_t chr(uint16_t word) { return uint8_t(word & 0xFF); }

constexpr uint16_t kEsc = 0x011B, kEnter = 0x1C0D, kTab = 0x0F09, kShiftTab = 0x0F00,
                   kBackspace = 0x0E08, kCtrlBackspace = 0x0E7F, kCtrlEnter = 0x1C0A;
constexpr uint16_t kUp = ext(0x48), kDown = ext(0x50), kLeft = ext(0x4B), kRight = ext(0x4D),
                   kHome = ext(0x47), kEnd = ext(0x4F), kPgUp = ext(0x49), kPgDn = ext(0x51),
                   kIns = ext(0x52), kDel = ext(0x53);
constexpr uint16_t kCtrlLeft = ext(0x73), kCtrlRight = ext(0x74), kCtrlEnd = ext(0x75),
                   kCtrlPgDn = ext(0x76), kCtrlHome = ext(0x77), kCtrlPgUp = ext(0x84);
// F1-F10 and their shifted forms; n is 1..10.
constexpr uint16_t F(int n) { return ext(uint8_t(0x3A + n)); }
constexpr uint16_t ShiftF(int n) { return ext(uint8_t(0x53 + n)); }
constexpr uint16_t CtrlF(int n) { return ext(uint8_t(0x5D + n)); }
constexpr uint16_t AltF(int n) { return ext(uint8_t(0x67 + n)); }
// Alt with a letter ('A'..'Z') or a digit ('0'..'9').
uint16_t alt(char c);
// Ctrl with a letter: character 1..26 with the letter's scan code.
uint16_t ctrl(char c);
// The key word an ordinary character key sends (scan code of the US layout).
uint16_t of_char(uint8_t c);
}  // namespace pc::key
