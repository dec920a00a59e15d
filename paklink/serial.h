// The serial driver for the link to the TNC: an 8250-family UART on COM1 or COM2. Received
// bytes arrive by interrupt into a 4096-byte ring that the main loop drains; bytes are sent one
// at a time by polling, with flow control on CTS and a two-second time-out.
#pragma once

#include <atomic>
#include <cstdint>

namespace paklink {

constexpr int kRingSize = 4096;
constexpr int TIMEOUT = 2;  // seconds

// The line-control byte, from bit 0 up.
union initserial_t {
  uint8_t serial_initial_char;
  struct {
    uint8_t wordlen : 2;   // WORDLEN - 5
    uint8_t stopbits : 1;  // STOPBITS - 1
    uint8_t parity : 3;    // 0 none, 1 odd, 3 even
    uint8_t brk : 1;
    uint8_t divlatch : 1;
  } serial_initial_bits;
};
extern initserial_t initserial;

extern uint8_t SerialBuffer[kRingSize];
extern std::atomic<uint16_t> AppendPtr;   // written only by SerialISR
extern std::atomic<uint16_t> ExtractPtr;  // written only by RcvChar
// Overruns seen behind a full ring: while the main loop is 4095 bytes behind, received bytes
// wait in the UART and the line's buffer; what arrives beyond those is lost, newest first.
extern std::atomic<uint32_t> rx_dropped;

// The UART registers as offsets from its base.
enum : uint16_t { kRbr = 0, kThr = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7 };

// Programs the UART of SERIALPORT and hooks its interrupt. False, with nothing hooked, when no
// UART answers there (the device behind the port could not be opened).
bool InstallSerialISR();
// Gives back the port programmed at start-up: interrupts off, DTR and RTS dropped, the mask bit
// set, the old vector back. Nothing when nothing was installed.
void DeInstallSerialISR();
void SerialISR();
int XmtChar(int ch);   // 1 written to the UART, 0 the time-out passed first
int RcvChar();         // the next received byte, or -1

uint16_t serial_base();  // of the port programmed at start-up (0 before)

void serial_reset();

}  // namespace paklink
