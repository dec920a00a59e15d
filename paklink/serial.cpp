#include "paklink/serial.h"

#include <cassert>

#include "paklink/config.h"
#include "paklink/timer.h"
#include "pc/machine.h"

namespace paklink {

initserial_t initserial;
// The two sides of the ring on lines of their own: the handler and the main loop each write
// one index at every byte.
alignas(64) uint8_t SerialBuffer[kRingSize];
alignas(64) std::atomic<uint16_t> AppendPtr{0};
alignas(64) std::atomic<uint16_t> ExtractPtr{0};
alignas(64) std::atomic<uint32_t> rx_dropped{0};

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
// A full ring takes the line back once it has drained this far, so that the handler refills
// it in one run rather than one byte per byte taken.
constexpr int kResumeRoom = kRingSize / 2;
// Each side's last look at the other's index: the other only moves it on, so a stale copy
// errs on the safe side and is looked at again only when it says full (empty).
alignas(64) std::atomic<uint16_t> isr_extract{0};  // the handler's
alignas(64) std::atomic<uint16_t> rcv_append{0};   // RcvChar's

uint16_t next(uint16_t i) { return uint16_t((i + 1) % kRingSize); }
int room(uint16_t in, uint16_t out) { return (out - in - 1 + kRingSize) % kRingSize; }

}  // namespace

void SerialISR() {
  pc::disable();
  const uint16_t at = AppendPtr.load(std::memory_order_relaxed);
  assert(at < kRingSize && "receive ring index out of range");
  if (next(at) == isr_extract.load(std::memory_order_relaxed))
    isr_extract.store(ExtractPtr.load(std::memory_order_acquire), std::memory_order_relaxed);
  if (next(at) == isr_extract.load(std::memory_order_relaxed)) {
    // A full ring keeps what it holds: the byte stays in the UART, whose line then waits (a
    // host line buffers and holds the sender back; on a bare UART the next byte overruns it,
    // so the newest is lost, not the 4095 before it). RcvChar takes it once half the ring
    // is free.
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
  isr_extract = 0;
  rcv_append = 0;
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
  if (at == rcv_append.load(std::memory_order_relaxed)) {
    rcv_append.store(AppendPtr.load(std::memory_order_acquire), std::memory_order_relaxed);
    if (at == rcv_append.load(std::memory_order_relaxed)) return -1;
  }
  const int byte = SerialBuffer[at];
  ExtractPtr.store(next(at), std::memory_order_release);
  if (held.load(std::memory_order_relaxed) &&
      room(AppendPtr.load(std::memory_order_relaxed), next(at)) >= kResumeRoom) {
    pc::InterruptsOff off;
    // Room again: take the waiting byte, which lets the UART raise the next interrupt. An
    // overrun meanwhile means bytes behind it were lost.
    // The handler may have taken it meanwhile (and filled the ring again): then the flag is
    // stale, and reading on would lap the ring or read an empty register.
    const uint16_t in = AppendPtr.load(std::memory_order_relaxed);
    if (held && room(in, ExtractPtr.load(std::memory_order_relaxed)) >= kResumeRoom) {
      held = false;
      // This side appends too: the handler's copy must not fall behind what it appends.
      isr_extract.store(ExtractPtr.load(std::memory_order_relaxed), std::memory_order_relaxed);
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
  isr_extract = 0;
  rcv_append = 0;
  rx_dropped = 0;
  base = 0;
  vector = 0;
  mask_bit = 0;
  old_rs232 = nullptr;
  held = false;
  initserial.serial_initial_char = 0;
}

}  // namespace paklink
