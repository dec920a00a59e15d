#include "paklink/serial.h"

#include <cassert>

#include "paklink/config.h"
#include "paklink/timer.h"
#include "pc/machine.h"

namespace paklink {

initserial_t initserial;
uint8_t SerialBuffer[kRingSize];
std::atomic<uint16_t> AppendPtr{0};
std::atomic<uint16_t> ExtractPtr{0};
std::atomic<uint32_t> rx_dropped{0};

namespace {

constexpr uint16_t kPicMask = 0x21, kPicCommand = 0x20;
constexpr uint8_t kEoi = 0x20;
constexpr uint8_t kDtrRtsOut2 = 0x0B;
constexpr uint8_t kCts = 0x10, kThre = 0x20;

// What was programmed at start-up: a LoadConfig may change SERIALPORT later, but the release
// must address this port.
uint16_t base = 0;
uint8_t vector = 0;
uint8_t mask_bit = 0;
pc::Isr old_rs232 = nullptr;
std::atomic<bool> held{false};  // a byte waits in the UART because the ring was full

uint16_t next(uint16_t i) { return uint16_t((i + 1) % kRingSize); }

}  // namespace

void SerialISR() {
  pc::disable();
  const uint16_t at = AppendPtr.load(std::memory_order_relaxed);
  assert(at < kRingSize && "receive ring index out of range");
  if (next(at) == ExtractPtr.load(std::memory_order_acquire)) {
    // A full ring keeps what it holds: the byte stays in the UART, whose line then waits (a
    // host line buffers and holds the sender back; on a bare UART the next byte overruns it,
    // so the newest is lost, not the 4095 before it). RcvChar takes it once there is room.
    held = true;
  } else {
    SerialBuffer[at] = pc::inb(uint16_t(base + kRbr));
    AppendPtr.store(next(at), std::memory_order_release);
  }
  pc::outb(kPicCommand, kEoi);
  pc::enable();
}

bool InstallSerialISR() {
  const int port = SERIALPORT == 2 ? 2 : 1;
  const uint16_t b = uint16_t(0x3F8 - (port - 1) * 0x100);
  // A UART keeps what is written to its scratch register; an absent one reads FFh.
  pc::outb(uint16_t(b + kScr), 0x5A);
  if (pc::inb(uint16_t(b + kScr)) != 0x5A) return false;

  initserial.serial_initial_char = 0;
  initserial.serial_initial_bits.parity = uint8_t(PARITY == 2 ? 3 : PARITY);
  initserial.serial_initial_bits.stopbits = uint8_t(STOPBITS - 1);
  initserial.serial_initial_bits.wordlen = uint8_t(WORDLEN - 5);
  initserial.serial_initial_bits.brk = 0;
  initserial.serial_initial_bits.divlatch = 1;
  AppendPtr = 0;
  ExtractPtr = 0;
  rx_dropped = 0;
  held = false;

  base = b;
  vector = uint8_t(0x0C - (port - 1));
  mask_bit = uint8_t(1u << (5 - port));
  old_rs232 = pc::get_vector(vector);
  pc::set_vector(vector, SerialISR);

  const int32_t baud = baud_supported(BAUD) ? BAUD : 9600;
  const uint32_t divisor = uint32_t(115200 / baud);
  pc::disable();
  pc::outb(uint16_t(base + kLcr), initserial.serial_initial_char);
  pc::outb(uint16_t(base + 0), uint8_t(divisor & 0xFF));
  pc::outb(uint16_t(base + 1), uint8_t(divisor >> 8));
  initserial.serial_initial_bits.divlatch = 0;
  pc::outb(uint16_t(base + kLcr), initserial.serial_initial_char);
  pc::outb(uint16_t(base + kMcr), kDtrRtsOut2);
  pc::outb(kPicMask, uint8_t(pc::inb(kPicMask) & ~mask_bit));
  pc::outb(uint16_t(base + kIer), 1);
  pc::inb(uint16_t(base + kRbr));
  pc::inb(uint16_t(base + kIir));
  pc::inb(uint16_t(base + kLsr));
  pc::inb(uint16_t(base + kMsr));
  pc::enable();
  return true;
}

void DeInstallSerialISR() {
  if (!base) return;
  pc::disable();
  pc::outb(uint16_t(base + kLcr), uint8_t(pc::inb(uint16_t(base + kLcr)) & 0x7F));
  pc::outb(uint16_t(base + kIer), 0);
  pc::outb(uint16_t(base + kMcr), 0);
  pc::outb(kPicMask, uint8_t(pc::inb(kPicMask) | mask_bit));
  pc::set_vector(vector, old_rs232);
  pc::enable();
  base = 0;
}

int XmtChar(int ch) {
  if (!base) return 0;
  ticker = uint16_t(TIMEOUT * 182 / 10 + 1);
  pc::outb(uint16_t(base + kMcr), kDtrRtsOut2);
  while (!(pc::inb(uint16_t(base + kMsr)) & kCts) || !(pc::inb(uint16_t(base + kLsr)) & kThre)) {
    if (ticker.load() == 0) return 0;
    pc::relax();
  }
  pc::outb(uint16_t(base + kThr), uint8_t(ch));
  return 1;
}

int RcvChar() {
  const uint16_t at = ExtractPtr.load(std::memory_order_relaxed);
  assert(at < kRingSize && "receive ring index out of range");
  if (at == AppendPtr.load(std::memory_order_acquire)) return -1;
  const int byte = SerialBuffer[at];
  ExtractPtr.store(next(at), std::memory_order_release);
  if (held.load()) {
    pc::InterruptsOff off;
    // Room again: take the waiting byte, which lets the UART raise the next interrupt. An
    // overrun meanwhile means bytes behind it were lost.
    // The handler may have taken it meanwhile (and filled the ring again): then the flag is
    // stale, and reading on would lap the ring or read an empty register.
    const uint16_t in = AppendPtr.load(std::memory_order_relaxed);
    if (held && next(in) != ExtractPtr.load(std::memory_order_relaxed)) {
      held = false;
      const uint8_t lsr = pc::inb(uint16_t(base + kLsr));
      if (lsr & 0x02) rx_dropped.fetch_add(1, std::memory_order_relaxed);
      if (lsr & 0x01) {
        SerialBuffer[in] = pc::inb(uint16_t(base + kRbr));
        AppendPtr.store(next(in), std::memory_order_release);
      }
    }
  }
  return byte;
}

uint16_t serial_base() { return base; }

void serial_reset() {
  AppendPtr = 0;
  ExtractPtr = 0;
  rx_dropped = 0;
  base = 0;
  vector = 0;
  mask_bit = 0;
  old_rs232 = nullptr;
  held = false;
  initserial.serial_initial_char = 0;
}

}  // namespace paklink
