// COM1 set up the way the TNC terminal's serial driver does it: 8N1 at 115200 / divisor, DTR,
// RTS and OUT2 on, IRQ4 unmasked, receive interrupts only, pending status read away. The
// caller has installed its handler at vector 0Ch.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pctest {

inline void program_com1(uint16_t divisor) {
  pc::InterruptsOff off;
  pc::outb(0x3FB, 0x83);
  pc::outb(0x3F8, static_cast<uint8_t>(divisor));
  pc::outb(0x3F9, static_cast<uint8_t>(divisor >> 8));
  pc::outb(0x3FB, 0x03);
  pc::outb(0x3FC, 0x0B);
  pc::outb(0x21, pc::inb(0x21) & ~0x10);
  pc::outb(0x3F9, 0x01);
  pc::inb(0x3F8);
  pc::inb(0x3FA);
  pc::inb(0x3FD);
  pc::inb(0x3FE);
}

}  // namespace pctest
