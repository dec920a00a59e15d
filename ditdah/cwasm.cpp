#include "ditdah/cwasm.h"

#include "pc/machine.h"

namespace ditdah {

std::atomic<int16_t> tport{0};
std::atomic<int16_t> kpolar{0}, ppolar{0}, rpolar{0};
std::atomic<int16_t> tones{1};
std::atomic<int16_t> tonefreq{800};
std::atomic<int16_t> xstate{0};
std::atomic<int16_t> xmt_on{0};

namespace {

constexpr uint16_t kSpeakerPort = 0x61;

bool serial() { return (tport.load() & 2) != 0; }

// Base of the present port: LPT control register or UART modem-control register.
uint16_t control_port() {
  switch (tport.load() & 3) {
    case 0: return 0x37A;
    case 1: return 0x27A;
    case 2: return 0x3FC;
    default: return 0x2FC;
  }
}
uint16_t status_port() {
  switch (tport.load() & 3) {
    case 0: return 0x379;
    case 1: return 0x279;
    case 2: return 0x3FE;
    default: return 0x2FE;
  }
}

// Bit masks and the level each polarity needs, per port kind.
uint8_t key_bit() { return serial() ? 0x02 : 0x04; }
uint8_t ptt_bit() { return serial() ? 0x01 : 0x02; }

// Whether the key/PTT bit is set when the line is active. The parallel port's AUTOFEED output
// is inverted, so its bit is set for a low line.
bool key_bit_set_when_active() { return kpolar.load() == 1; }
bool ptt_bit_set_when_active() { return serial() ? ppolar.load() == 1 : ppolar.load() == 0; }

void write_control(int16_t state) {
  xstate.store(state);
  pc::outb(control_port(), uint8_t(state));
}

void set_bit(uint8_t bit, bool on) {
  int16_t s = xstate.load();
  s = on ? int16_t(s | bit) : int16_t(s & ~bit);
  write_control(s);
}

void speaker_gate(bool on) {
  uint8_t v = pc::inb(kSpeakerPort);
  pc::outb(kSpeakerPort, on ? uint8_t(v | 0x03) : uint8_t(v & ~0x03));
}

}  // namespace

void cwasm_reset() {
  tport = 0;
  kpolar = 0;
  ppolar = 0;
  rpolar = 0;
  tones = 1;
  tonefreq = 800;
  xstate = 0;
  xmt_on = 0;
}

void initport() {
  pc::InterruptsOff lock;
  int16_t s = xstate.load();
  s = key_bit_set_when_active() ? int16_t(s & ~key_bit()) : int16_t(s | key_bit());
  s = ptt_bit_set_when_active() ? int16_t(s & ~ptt_bit()) : int16_t(s | ptt_bit());
  // However the program ends, the platform puts this state back, so a crash never leaves the
  // transmitter keyed, whatever the polarity.
  pc::set_idle_state(control_port(), uint8_t(s));
  write_control(s);
}

void xkdn() {
  pc::InterruptsOff lock;
  speaker_gate(tones.load() != 0);
  set_bit(key_bit(), key_bit_set_when_active());
  xmt_on = 1;
}

void xkup() {
  pc::InterruptsOff lock;
  if (tones.load() != 0) speaker_gate(false);
  set_bit(key_bit(), !key_bit_set_when_active());
  xmt_on = 0;
}

void PTTon() {
  pc::InterruptsOff lock;
  set_bit(ptt_bit(), ptt_bit_set_when_active());
}

void PTToff() {
  pc::InterruptsOff lock;
  set_bit(ptt_bit(), !ptt_bit_set_when_active());
}

int cwinp() {
  uint8_t st = pc::inb(status_port());
  bool high = serial() ? (st & 0x10) != 0 : (st & 0x80) == 0;
  return high == (rpolar.load() == 1) ? 1 : 0;
}

void clrint() { pc::outb(0x20, 0x20); }

void SetToneFreq(int hz) {
  if (hz <= 0) return;  // no pitch for a zero or negative frequency: keep the last one
  tonefreq = int16_t(hz);
  uint32_t div = uint32_t(1193180) / uint32_t(hz);
  pc::outb(0x43, 0xB6);
  pc::outb(0x42, uint8_t(div & 0xFF));
  pc::outb(0x42, uint8_t((div >> 8) & 0xFF));
}

void setPORT(int n) { tport = int16_t(n); }

bool switch_port(int n) {
  if (n < 0 || n > 3) return false;
  {
    pc::InterruptsOff lock;
    // Leave the old port with both lines inactive before looking at the new one.
    if (xmt_on.load() && tones.load()) speaker_gate(false);
    initport();
    tport = int16_t(n);
    // The copy belongs to the old port's register; its other bits mean something else on
    // the new one (LPT INIT would be the UART's OUT1).
    xstate = 0;
  }
  initport();
  return true;
}

bool port_present() { return pc::inb(control_port()) != 0xFF; }

}  // namespace ditdah
