// Register semantics of the device models behind inb/outb, and the interrupt path through the
// PIC and the CPU flag, driven with recording lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/devices.h"
#include "pc/machine.h"
#include "tests/pc/com1_setup.h"
#include "tests/pc/dev_fixture.h"

namespace {

using devtest::FakeParallel;
using devtest::FakeSerial;
using pc::inb;
using pc::outb;

class Uart : public devtest::Models {};
class Pic : public devtest::Models {};
class Pit : public devtest::Models {};
class Lpt : public devtest::Models {};
class Teardown : public devtest::Models {};

// ---- UART -----------------------------------------------------------------------------------

TEST_F(Uart, LineControlAndDivisorReachTheLine) {
  struct Case {
    uint8_t lcr;
    uint16_t divisor;
    const char* cfg;
  } cases[] = {
      {0x03, 12, "cfg 03 12"},   // 8N1 9600
      {0x1B, 1, "cfg 1B 1"},     // 8E1 115200: parity 011b in bits 3-5
      {0x0A, 96, "cfg 0A 96"},   // 7O1 1200
      {0x07, 3, "cfg 07 3"},     // 8N2 38400: bit 2 two stop bits
      {0x00, 1047, "cfg 00 1047"},  // 5N1 110
  };
  for (const Case& c : cases) {
    devtest::Models::SetUp();
    outb(0x3FB, static_cast<uint8_t>(0x80 | c.lcr));
    outb(0x3F8, static_cast<uint8_t>(c.divisor));
    outb(0x3F9, static_cast<uint8_t>(c.divisor >> 8));
    outb(0x3FB, c.lcr);
    FakeSerial* line = FakeSerial::last[0];
    ASSERT_NE(line, nullptr);
    ASSERT_FALSE(line->calls.empty());
    EXPECT_EQ(line->calls.back(), c.cfg) << "LCR " << int(c.lcr);
    EXPECT_EQ(inb(0x3FB), c.lcr);
    outb(0x3FB, static_cast<uint8_t>(0x80 | c.lcr));  // DLAB: the divisor reads back
    EXPECT_EQ(inb(0x3F8), c.divisor & 0xFF);
    EXPECT_EQ(inb(0x3F9), c.divisor >> 8);
  }
}

TEST_F(Uart, DivisorLatchHidesDataAndInterruptEnable) {
  outb(0x3F9, 0x05);                 // IER
  outb(0x3FB, 0x83);
  outb(0x3F8, 0x30);                 // DLL, not sent
  outb(0x3F9, 0x00);                 // DLM, IER untouched
  outb(0x3FB, 0x03);
  EXPECT_EQ(inb(0x3F9), 0x05);
  EXPECT_EQ(FakeSerial::last[0]->sent, "");
  outb(0x3F8, 'A');
  EXPECT_EQ(FakeSerial::last[0]->sent, "A");
  EXPECT_EQ(FakeSerial::last[0]->calls.back(), "cfg 03 48");
}

TEST_F(Uart, ModemControlDrivesDtrRtsAndBreak) {
  outb(0x3FC, 0x0B);
  FakeSerial* line = FakeSerial::last[0];
  EXPECT_TRUE(line->dtr);
  EXPECT_TRUE(line->rts);
  EXPECT_EQ(inb(0x3FC), 0x0B);
  outb(0x3FC, 0x02);
  EXPECT_FALSE(line->dtr);
  EXPECT_TRUE(line->rts);
  outb(0x3FB, 0x43);
  EXPECT_EQ(line->calls.back(), "brk 1");
  outb(0x3FB, 0x03);
  EXPECT_EQ(line->calls.back(), "brk 0");
}

TEST_F(Uart, LineStatusFollowsTheTransmitterAndTheReceiver) {
  EXPECT_EQ(inb(0x3FD), 0x60);  // idle: THRE and TEMT
  FakeSerial::last[0]->empty = false;
  EXPECT_EQ(inb(0x3FD), 0x00);  // the host still holds output: a polled sender waits
  FakeSerial::last[0]->empty = true;
  uint8_t b = 'x';
  {
    pc::detail::BusLock bus;
    pc::detail::uart_receive(1, &b, 1);
  }
  EXPECT_EQ(inb(0x3FD), 0x61);
  EXPECT_EQ(inb(0x3F8), 'x');
  EXPECT_EQ(inb(0x3FD), 0x60);
}

TEST_F(Uart, ModemStatusDeltasAreReportedOnceAndClearedByTheRead) {
  EXPECT_EQ(inb(0x3FE), 0xB0);  // CTS, DSR, DCD on, no deltas
  FakeSerial* line = FakeSerial::last[0];
  struct Step {
    uint8_t inputs;
    uint8_t msr;
  } steps[] = {
      {0xA0, 0xA1},  // CTS drops: DCTS
      {0xA0, 0xA0},  // read again: delta gone
      {0xE0, 0xE0},  // RI rises: no TERI (trailing edge only)
      {0xA0, 0xA4},  // RI falls: TERI
      {0x00, 0x0A},  // DSR and DCD drop: DDSR, DDCD
      {0xF0, 0xFB},  // all on: DCTS, DDSR, DDCD; RI rising gives nothing
  };
  for (const Step& s : steps) {
    line->inputs = s.inputs;
    {
      pc::detail::BusLock bus;
      pc::detail::uart_modem_changed(1);
    }
    EXPECT_EQ(inb(0x3FE), s.msr) << "inputs " << std::hex << int(s.inputs);
  }
}

TEST_F(Uart, InterruptIdentificationByPriority) {
  // Loopback lets one test raise every source: two bytes unread make an overrun.
  outb(0x3FC, 0x10);
  inb(0x3FE);  // the switch to loopback changed the inputs; those deltas are not the point
  outb(0x3F9, 0x0F);
  EXPECT_EQ(inb(0x3FA), 0x02);  // THRE, enabled while the holding register is empty
  EXPECT_EQ(inb(0x3FA), 0x01);  // reading IIR took it away
  outb(0x3F8, 'a');
  outb(0x3F8, 'b');
  outb(0x3FC, 0x13);            // loopback DTR and RTS: DSR and CTS change
  struct Step {
    uint16_t port;   // the read that follows the IIR check
    uint8_t iir;
  } steps[] = {
      {0x3FD, 0x06},  // overrun: line status first; reading LSR clears it
      {0x3F8, 0x04},  // received data; reading RBR clears it
      {0x3FA, 0x02},  // transmitter empty again after the writes; reading IIR clears it
      {0x3FE, 0x00},  // modem status; reading MSR clears it
      {0x3FA, 0x01},  // nothing pending
  };
  for (const Step& s : steps) {
    EXPECT_EQ(inb(0x3FA), s.iir) << "before reading " << std::hex << s.port;
    inb(s.port);
  }
}

TEST_F(Uart, LoopbackTurnsOutputsIntoInputs) {
  outb(0x3FC, 0x1F);
  EXPECT_EQ(inb(0x3FE) & 0xF0, 0xF0);
  outb(0x3FC, 0x11);  // DTR only: DSR
  EXPECT_EQ(inb(0x3FE) & 0xF0, 0x20);
  outb(0x3F8, 0x5A);
  EXPECT_EQ(inb(0x3F8), 0x5A);
  EXPECT_EQ(FakeSerial::last[0]->sent, "");  // nothing reaches the line
  EXPECT_FALSE(FakeSerial::last[0]->dtr);    // the outputs rest at the connector
}

TEST_F(Uart, ScratchRegisterAndAbsentPort) {
  outb(0x3FF, 0x42);
  EXPECT_EQ(inb(0x3FF), 0x42);
  pc::detail::set_serial_opener(nullptr);
  EXPECT_EQ(inb(0x2FD), 0xFF);  // COM2 without a device
  EXPECT_EQ(inb(0x2FE), 0xFF);
  EXPECT_EQ(inb(0x3E8), 0xFF);  // no device at all there
}

// ---- The receive interrupt: OUT2, IER, the PIC mask, EOI -------------------------------------

std::string g_rx;
int g_calls = 0;
bool g_send_eoi = true;

void serial_isr() {
  ++g_calls;
  g_rx.push_back(static_cast<char>(inb(0x3F8)));
  if (g_send_eoi) outb(0x20, 0x20);
}

void feed(const char* bytes) {
  pc::detail::BusLock bus;
  pc::detail::uart_receive(1, reinterpret_cast<const uint8_t*>(bytes), std::strlen(bytes));
}

TEST_F(Uart, ReceiveIrqNeedsOut2IerAndTheMaskBit) {
  g_rx.clear();
  g_calls = 0;
  g_send_eoi = true;
  pc::set_vector(0x0C, serial_isr);
  struct Step {
    uint8_t mcr, ier, mask;
    bool delivered;
  } steps[] = {
      {0x03, 0x01, 0xA8, false},  // no OUT2
      {0x0B, 0x00, 0xA8, false},  // receive interrupt not enabled
      {0x0B, 0x01, 0xB8, false},  // IRQ 4 masked
      {0x0B, 0x01, 0xA8, true},
  };
  for (const Step& s : steps) {
    g_calls = 0;
    outb(0x3FC, s.mcr);
    outb(0x3F9, s.ier);
    outb(0x21, s.mask);
    inb(0x3F8);  // nothing left over from the step before
    g_calls = 0;
    feed("z");
    EXPECT_EQ(g_calls, s.delivered ? 1 : 0) << "MCR " << int(s.mcr) << " IER " << int(s.ier)
                                           << " mask " << std::hex << int(s.mask);
  }
}

TEST_F(Uart, OneInterruptPerByteInOrder) {
  g_rx.clear();
  g_calls = 0;
  g_send_eoi = true;
  pc::set_vector(0x0C, serial_isr);
  pctest::program_com1(12);
  feed("hello, world");
  EXPECT_EQ(g_rx, "hello, world");
  EXPECT_EQ(g_calls, 12);
}

TEST_F(Uart, WithoutEoiTheLineIsHeld) {
  g_rx.clear();
  g_calls = 0;
  g_send_eoi = false;
  pc::set_vector(0x0C, serial_isr);
  pctest::program_com1(12);
  feed("ab");
  EXPECT_EQ(g_rx, "a");
  outb(0x20, 0x0B);                // OCW3: read ISR
  EXPECT_EQ(inb(0x20), 0x10);
  g_send_eoi = true;
  outb(0x20, 0x20);
  EXPECT_EQ(g_rx, "ab");
  EXPECT_EQ(inb(0x20), 0x00);
}

// ---- PIC and the CPU flag ---------------------------------------------------------------------

std::vector<int> g_order;
void isr_timer() {
  g_order.push_back(0);
  outb(0x20, 0x20);
}
void isr_com1() {
  g_order.push_back(4);
  outb(0x20, 0x20);
}
void isr_com2_no_eoi() { g_order.push_back(3); }

TEST_F(Pic, StartsWithTheTimerEnabledAndTheSerialLinesMasked) {
  uint8_t mask = inb(0x21);
  EXPECT_EQ(mask & 0x01, 0);
  EXPECT_EQ(mask & 0x18, 0x18);
}

TEST_F(Pic, PriorityNestingAndEoi) {
  g_order.clear();
  pc::set_vector(0x08, isr_timer);
  pc::set_vector(0x0C, isr_com1);
  pc::set_vector(0x0B, isr_com2_no_eoi);
  outb(0x21, 0x00);
  {
    pc::InterruptsOff off;
    pc::detail::raise_irq(4);
    pc::detail::raise_irq(0);
    pc::detail::raise_irq(3);
    EXPECT_TRUE(g_order.empty());  // nothing while disabled
  }
  // Timer first; IRQ 3 then blocks IRQ 4 until its EOI (fully nested).
  EXPECT_EQ(g_order, (std::vector<int>{0, 3}));
  pc::detail::raise_irq(0);  // higher priority than the one in service: delivered
  EXPECT_EQ(g_order, (std::vector<int>{0, 3, 0}));
  outb(0x20, 0x63);          // specific EOI for IRQ 3
  EXPECT_EQ(g_order, (std::vector<int>{0, 3, 0, 4}));
}

TEST_F(Pic, MaskedRequestIsLatchedUntilUnmasked) {
  g_order.clear();
  pc::set_vector(0x0C, isr_com1);
  pc::detail::raise_irq(4);  // masked at start
  EXPECT_TRUE(g_order.empty());
  outb(0x20, 0x0A);          // OCW3: read IRR
  EXPECT_EQ(inb(0x20) & 0x10, 0x10);
  outb(0x21, inb(0x21) & ~0x10);
  EXPECT_EQ(g_order, (std::vector<int>{4}));
}

TEST_F(Pic, NestedDisableDeliversAtTheOutermostEnable) {
  g_order.clear();
  pc::set_vector(0x08, isr_timer);
  pc::disable();
  pc::disable();
  pc::detail::raise_irq(0);
  pc::enable();
  EXPECT_TRUE(g_order.empty());
  EXPECT_TRUE(pc::detail::interrupts_disabled());
  pc::enable();
  EXPECT_EQ(g_order, (std::vector<int>{0}));
  EXPECT_FALSE(pc::detail::interrupts_disabled());
  pc::enable();  // one too many: harmless
  pc::detail::raise_irq(0);
  EXPECT_EQ(g_order, (std::vector<int>{0, 0}));
}

pc::Isr g_old8 = nullptr;
int g_new8 = 0;
void chained_timer() {
  ++g_new8;
  EXPECT_TRUE(pc::detail::interrupts_disabled());
  pc::enable();  // an unbalanced sti inside a handler must not open the CPU lock
  EXPECT_TRUE(pc::detail::interrupts_disabled());
  pc::call_chained(g_old8);  // the BIOS handler sends the EOI
}

TEST_F(Pic, HandlerChainsToTheBiosTimerWhichAcknowledges) {
  g_old8 = pc::get_vector(0x08);
  ASSERT_NE(g_old8, nullptr);
  g_new8 = 0;
  pc::set_vector(0x08, chained_timer);
  for (int i = 0; i < 3; ++i) pc::detail::raise_irq(0);
  EXPECT_EQ(g_new8, 3);  // each acknowledged by the chained handler, so each got through
  outb(0x20, 0x0B);
  EXPECT_EQ(inb(0x20), 0x00);
  EXPECT_FALSE(pc::detail::interrupts_disabled());
  pc::set_vector(0x08, g_old8);
  EXPECT_EQ(pc::get_vector(0x08), g_old8);
}

// ---- PIT and speaker --------------------------------------------------------------------------

TEST_F(Pit, DivisorBytesProgramChannels) {
  struct Case {
    uint8_t lo, hi;
    uint32_t divisor;
  } cases[] = {{0x00, 0x00, 65536}, {0x00, 0x08, 2048}, {0x00, 0x04, 1024}, {0x00, 0x02, 512}};
  for (const Case& c : cases) {
    outb(0x43, 0x36);
    outb(0x40, c.lo);
    outb(0x40, c.hi);
    EXPECT_EQ(pc::detail::pit_divisor(0), c.divisor);
  }
  outb(0x43, 0x36);
  outb(0x40, 0x34);  // only the low byte so far: the old count stays
  EXPECT_EQ(pc::detail::pit_divisor(0), 512u);
  outb(0x40, 0x12);
  EXPECT_EQ(pc::detail::pit_divisor(0), 0x1234u);
}

TEST_F(Pit, SpeakerSoundsOnlyWithBothGateBits) {
  outb(0x43, 0xB6);
  outb(0x42, 1491 & 0xFF);  // 1193180 / 800, as a program computes it
  outb(0x42, 1491 >> 8);
  EXPECT_TRUE(devtest::tones.empty());
  outb(0x61, inb(0x61) | 0x01);
  EXPECT_TRUE(devtest::tones.empty());
  outb(0x61, inb(0x61) | 0x03);
  outb(0x61, inb(0x61) & 0xFC);
  EXPECT_EQ(devtest::tones, (std::vector<uint32_t>{800, 0}));
  outb(0x61, 0x03);
  outb(0x43, 0xB6);
  outb(0x42, 0x52);  // 1193182 / 0x0952 = 500 Hz while sounding
  outb(0x42, 0x09);
  EXPECT_EQ(devtest::tones, (std::vector<uint32_t>{800, 0, 800, 500}));
  EXPECT_EQ(inb(0x61) & 0x03, 0x03);
}

TEST_F(Pit, SpeakerGateWithoutAPitchSoundsAnAudibleTone) {
  outb(0x61, inb(0x61) | 0x03);  // channel 2 never programmed
  EXPECT_EQ(devtest::tones, (std::vector<uint32_t>{800}));
}

TEST_F(Pit, LatchedCountReadsLowThenHigh) {
  outb(0x43, 0x34);
  outb(0x40, 0x00);
  outb(0x40, 0x10);
  outb(0x43, 0x00);  // latch channel 0
  uint8_t lo = inb(0x40);
  uint8_t hi = inb(0x40);
  EXPECT_EQ(lo | (hi << 8), 0x1000);  // the models' clock stands still here
}

// ---- Parallel port ----------------------------------------------------------------------------

TEST_F(Lpt, ControlStatusAndData) {
  outb(0x37A, 0x04);
  outb(0x37A, 0x06);
  ASSERT_NE(FakeParallel::last[0], nullptr);
  EXPECT_EQ(FakeParallel::last[0]->controls, (std::vector<int>{0x04, 0x06}));
  EXPECT_EQ(inb(0x37A) & 0x3F, 0x06);
  FakeParallel::last[0]->status = 0x5F;  // BUSY pin high reads as bit 7 clear
  EXPECT_EQ(inb(0x379), 0x5F);
  outb(0x378, 0xA5);
  EXPECT_EQ(inb(0x378), 0xA5);
  pc::detail::set_parallel_opener(nullptr);
  EXPECT_EQ(inb(0x279), 0xFF);  // LPT2 absent
  EXPECT_EQ(inb(0x27A), 0xFF);
}

// ---- Teardown ---------------------------------------------------------------------------------

TEST_F(Teardown, IdlesLinesStopsTheToneRestoresTheRate) {
  // A Morse keyer on COM1 with active-low lines: its first write (DTR and RTS on) is idle.
  outb(0x3FC, 0x03);
  outb(0x3FC, 0x01);  // key down: RTS low
  // A keyer on LPT1: idle 04h, then INIT cleared and AUTOFEED set.
  outb(0x37A, 0x04);
  outb(0x37A, 0x02);
  // A link on COM2 run with OUT2: released by dropping everything.
  outb(0x2FC, 0x0B);
  outb(0x43, 0x36);
  outb(0x40, 0x00);
  outb(0x40, 0x02);
  outb(0x43, 0xB6);
  outb(0x42, 0xA9);
  outb(0x42, 0x04);
  outb(0x61, 0x03);
  pc::set_vector(0x08, isr_timer);
  pc::detail::device_teardown();
  EXPECT_EQ(devtest::serial_log[0].back(), "out 1 1");
  EXPECT_EQ(devtest::serial_log[1].back(), "out 0 0");
  EXPECT_EQ(devtest::control_log[0].back(), 0x04);
  EXPECT_EQ(pc::detail::pit_divisor(0), 65536u);
  EXPECT_NE(pc::get_vector(0x08), isr_timer);
  ASSERT_FALSE(devtest::tones.empty());
  EXPECT_EQ(devtest::tones.back(), 0u);
}

TEST_F(Teardown, DeclaredIdleIsWrittenWhenThePortOpens) {
  // Declared before any access; the first access only reads, yet the lines go idle at once.
  pc::set_idle_state(0x3FC, 0x03);
  pc::set_idle_state(0x37A, 0x04);
  inb(0x3FE);
  inb(0x379);
  EXPECT_EQ(devtest::serial_log[0], (std::vector<std::string>{"out 1 1"}));
  EXPECT_EQ(inb(0x3FC), 0x03);
  EXPECT_EQ(devtest::control_log[0], (std::vector<int>{0x04}));
  EXPECT_EQ(inb(0x37A) & 0x3F, 0x04);
  EXPECT_EQ(pc::detail::signal_line_com(1).idle.load(), 0x03);
  EXPECT_EQ(pc::detail::signal_line_lpt(1).idle.load(), 0x04);
  // The access that opens a port by writing its control register writes only that.
  pc::set_idle_state(0x2FC, 0x00);
  outb(0x2FC, 0x01);
  EXPECT_EQ(devtest::serial_log[1], (std::vector<std::string>{"out 1 0"}));
}

TEST_F(Teardown, EndedInsideDisableTheNextRunHasInterrupts) {
  g_order.clear();
  pc::disable();
  pc::detail::device_teardown();
  pc::detail::device_reset_models();
  pc::set_vector(0x08, isr_timer);
  pc::detail::raise_irq(0);
  EXPECT_EQ(g_order, (std::vector<int>{0}));
}

}  // namespace
