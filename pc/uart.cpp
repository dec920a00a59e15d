// The 8250 UARTs: COM1 at 3F8h (IRQ 4), COM2 at 2F8h (IRQ 3). No FIFO, as the receive handler
// that takes one byte per interrupt requires.
//
//   reg  read                          write
//   0    RBR (DLL while LCR bit 7)     THR (DLL)
//   1    IER (DLM)                     IER (DLM)
//   2    IIR                           - (the 8250 has no FIFO control)
//   3    LCR                           LCR: bits 0-1 word length - 5, bit 2 two stop bits,
//                                      bits 3-5 parity, bit 6 break, bit 7 divisor latch
//   4    MCR                           MCR: DTR, RTS, OUT1, OUT2 (gates the IRQ), loopback
//   5    LSR: DR, OE, PE, FE, BI, THRE, TEMT
//   6    MSR: DCTS, DDSR, TERI, DDCD, CTS, DSR, RI, DCD
//   7    scratch                       scratch
//
// Interrupt identification by priority: 06h line status, 04h received data, 02h transmitter
// empty, 00h modem status, 01h none. The IRQ output is (OUT2 and something pending); the PIC
// sees its rising edges. Received bytes wait in a host queue behind RBR: each byte moved into
// RBR is a new edge, so a handler that reads one byte per interrupt is called once per byte.
#include <deque>
#include <memory>

#include "pc/devices.h"

namespace pc::detail {
namespace {

constexpr size_t kHostQueue = 4096;  // bytes the host holds behind RBR, as a tty buffer does

// IER: which conditions may interrupt.
constexpr uint8_t kIerRx = 0x01, kIerThre = 0x02, kIerLine = 0x04, kIerModem = 0x08;
constexpr uint8_t kIerAll = kIerRx | kIerThre | kIerLine | kIerModem;
// LCR: the frame format below the break bit, then break and the divisor latch.
constexpr uint8_t kLcrWordLength = 0x03, kLcrTwoStop = 0x04, kLcrParity = 0x08;
constexpr uint8_t kLcrFormat = 0x3F, kLcrBreak = 0x40, kLcrDlab = 0x80;
// MCR: the two outputs the connector carries, the two user outputs, loopback.
constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut1 = 0x04, kMcrOut2 = 0x08;
constexpr uint8_t kMcrLoop = 0x10;
constexpr uint8_t kMcrLines = kMcrDtr | kMcrRts, kMcrUser = kMcrOut1 | kMcrOut2;
constexpr uint8_t kMcrAll = kMcrLines | kMcrUser | kMcrLoop;

struct Uart {
  uint8_t rbr = 0, ier = 0, lcr = kLcrWordLength, mcr = 0, scratch = 0;  // 8 data bits
  uint16_t divisor = 12;  // 9600 baud until the program says otherwise
  bool data_ready = false;
  uint8_t line_errors = 0;  // LSR bits 1-4
  bool thre_pending = false;
  uint8_t inputs = 0;       // MSR bits 4-7 as last seen
  uint8_t deltas = 0;       // MSR bits 0-3
  bool irq_level = false;
  std::deque<uint8_t> queue;
  std::unique_ptr<SerialLine> line;
  bool opened = false;      // an open was tried
  bool absent = false;
  bool idle_known = false;
  bool idle_link = false;  // OUT2 was on: released by dropping everything
  uint8_t idle_mcr = 0;
  uint8_t applied_lcr = 0xFF;
  uint16_t applied_divisor = 0;
  bool applied_outputs = false;
  bool out_dtr = false, out_rts = false, out_break = false;
};

Uart g_uart[2];
SerialOpener g_opener = nullptr;

int irq_of(int com) { return com == 1 ? 4 : 3; }
bool loopback(const Uart& u) { return u.mcr & kMcrLoop; }

uint8_t current_inputs(const Uart& u) {
  if (loopback(u)) {
    uint8_t m = u.mcr;
    return static_cast<uint8_t>(((m & kMcrRts) ? kMsrCts : 0) | ((m & kMcrDtr) ? kMsrDsr : 0) |
                                ((m & kMcrOut1) ? kMsrRi : 0) | ((m & kMcrOut2) ? kMsrDcd : 0));
  }
  return u.line ? u.line->modem_inputs() : 0;
}

void refresh_inputs(Uart& u) {
  uint8_t now = current_inputs(u) & 0xF0;
  uint8_t changed = now ^ u.inputs;
  if (changed & kMsrCts) u.deltas |= 0x01;
  if (changed & kMsrDsr) u.deltas |= 0x02;
  if ((changed & kMsrRi) && !(now & kMsrRi)) u.deltas |= 0x04;  // trailing edge only
  if (changed & kMsrDcd) u.deltas |= 0x08;
  u.inputs = now;
}

uint8_t interrupt_id(const Uart& u) {
  if ((u.ier & kIerLine) && u.line_errors) return 0x06;
  if ((u.ier & kIerRx) && u.data_ready) return 0x04;
  if ((u.ier & kIerThre) && u.thre_pending) return 0x02;
  if ((u.ier & kIerModem) && u.deltas) return 0x00;
  return 0x01;
}

void update_irq(int com) {
  Uart& u = g_uart[com - 1];
  bool level = (u.mcr & kMcrOut2) && interrupt_id(u) != 0x01;
  if (level && !u.irq_level) raise_irq(irq_of(com));
  u.irq_level = level;
}

void apply_outputs(Uart& u) {
  if (!u.line) return;
  // In loopback the outputs are cut from the connector and rest inactive.
  bool dtr = !loopback(u) && (u.mcr & kMcrDtr);
  bool rts = !loopback(u) && (u.mcr & kMcrRts);
  if (u.applied_outputs && dtr == u.out_dtr && rts == u.out_rts) return;
  u.applied_outputs = true;
  u.out_dtr = dtr;
  u.out_rts = rts;
  u.line->set_outputs(dtr, rts);
}

void apply_format(Uart& u) {
  if (!u.line || (u.lcr & kLcrDlab)) return;
  uint8_t format = u.lcr & kLcrFormat;
  if (format != u.applied_lcr || u.divisor != u.applied_divisor) {
    u.applied_lcr = format;
    u.applied_divisor = u.divisor;
    u.line->configure(format, u.divisor ? u.divisor : 65536u);
  }
  bool brk = u.lcr & kLcrBreak;
  if (brk != u.out_break) {
    u.out_break = brk;
    u.line->set_break(brk);
  }
}

// A byte arrives at RBR: the old one is lost when the program did not take it.
void load_rbr(Uart& u, uint8_t byte) {
  if (u.data_ready) u.line_errors |= 0x02;
  u.rbr = byte;
  u.data_ready = true;
}

// `writing_mcr`: the access that opens the line sets the outputs itself, so the host's own
// state at open (DTR and RTS raised) goes straight to the program's.
bool ensure_open(int com, bool writing_mcr = false) {
  Uart& u = g_uart[com - 1];
  if (!u.opened) {
    u.opened = true;
    if (g_opener) u.line = g_opener(com);
    u.absent = !u.line;
    if (u.line) {
      if (u.idle_known) {
        // Declared before the device opened: the line's own record of it starts blank, and
        // the lines start idle rather than as the host's open left them.
        signal_line_com(com).idle.store(u.idle_mcr);
        if (!writing_mcr) u.mcr = static_cast<uint8_t>((u.mcr & ~kMcrLines) | u.idle_mcr);
      }
      if (!writing_mcr) apply_outputs(u);
      apply_format(u);
      u.inputs = u.line->modem_inputs() & 0xF0;
    }
  }
  return !u.absent;
}

}  // namespace

void set_serial_opener(SerialOpener opener) { g_opener = opener; }

void uart_reset() {
  for (auto& u : g_uart) u = Uart{};
}

bool uart_port(uint16_t port, int& com, int& reg) {
  if (port >= 0x3F8 && port <= 0x3FF) {
    com = 1;
  } else if (port >= 0x2F8 && port <= 0x2FF) {
    com = 2;
  } else {
    return false;
  }
  reg = port & 7;
  return true;
}

uint8_t uart_read(int com, int reg) {
  if (!ensure_open(com)) return 0xFF;
  Uart& u = g_uart[com - 1];
  bool dlab = u.lcr & kLcrDlab;
  uint8_t out = 0;
  switch (reg) {
    case 0:
      if (dlab) return static_cast<uint8_t>(u.divisor);
      out = u.rbr;
      u.data_ready = false;
      update_irq(com);  // the line drops here, so the next byte is an edge of its own
      if (!u.queue.empty()) {
        load_rbr(u, u.queue.front());
        u.queue.pop_front();
      }
      break;
    case 1:
      if (dlab) return static_cast<uint8_t>(u.divisor >> 8);
      return u.ier;
    case 2:
      out = interrupt_id(u);
      if (out == 0x02) u.thre_pending = false;
      break;
    case 3:
      return u.lcr;
    case 4:
      return u.mcr;
    case 5: {
      bool empty = loopback(u) || !u.line || u.line->transmitter_empty();
      // Nothing announces the moment the host's queue drains: a polled sender's relax keeps
      // looking often.
      if (!empty) note_status_moving();
      out = static_cast<uint8_t>((u.data_ready ? 0x01 : 0) | u.line_errors |
                                 (empty ? 0x60 : 0));
      u.line_errors = 0;
      break;
    }
    case 6:
      refresh_inputs(u);
      out = static_cast<uint8_t>(u.inputs | u.deltas);
      u.deltas = 0;
      break;
    default:
      return u.scratch;
  }
  update_irq(com);
  return out;
}

void uart_write(int com, int reg, uint8_t value) {
  if (!ensure_open(com, reg == 4)) return;
  Uart& u = g_uart[com - 1];
  bool dlab = u.lcr & kLcrDlab;
  switch (reg) {
    case 0:
      if (dlab) {
        u.divisor = static_cast<uint16_t>((u.divisor & 0xFF00) | value);
        return;
      }
      // The shift register takes the byte at once, so the holding register is empty again:
      // a fresh transmitter-empty interrupt, after the drop that writing THR causes.
      u.thre_pending = false;
      update_irq(com);
      if (loopback(u))
        load_rbr(u, value);
      else if (u.line)
        u.line->transmit(value);
      u.thre_pending = true;
      break;
    case 1:
      if (dlab) {
        u.divisor = static_cast<uint16_t>((u.divisor & 0x00FF) | (value << 8));
        return;
      }
      if ((value & kIerThre) && !(u.ier & kIerThre)) u.thre_pending = true;
      u.ier = value & kIerAll;
      break;
    case 2:
      return;
    case 3:
      u.lcr = value;
      apply_format(u);
      break;
    case 4:
      if (!u.idle_known) {
        // A port the program runs with OUT2 serves an interrupt-driven link; its release
        // drops every line. Otherwise the first state written is its "lines inactive".
        u.idle_known = true;
        u.idle_link = value & kMcrOut2;
        u.idle_mcr = u.idle_link ? 0 : (value & kMcrLines);
        signal_line_com(com).idle.store(u.idle_mcr);
      }
      u.mcr = value & kMcrAll;
      apply_outputs(u);
      refresh_inputs(u);
      break;
    case 5:
    case 6:
      return;  // factory test registers
    default:
      u.scratch = value;
      return;
  }
  update_irq(com);
}

void uart_receive(int com, const uint8_t* bytes, size_t n) {
  Uart& u = g_uart[com - 1];
  if (u.absent || loopback(u)) return;  // in loopback the receiver hears only the transmitter
  for (size_t i = 0; i < n; ++i) {
    if (!u.data_ready && u.queue.empty()) {
      load_rbr(u, bytes[i]);
    } else if (u.queue.size() < kHostQueue) {
      u.queue.push_back(bytes[i]);
    } else {
      u.line_errors |= 0x02;  // the host buffer overflowed: the byte is lost
    }
  }
  update_irq(com);
}

void uart_modem_changed(int com) {
  Uart& u = g_uart[com - 1];
  if (u.absent || !u.line) return;
  refresh_inputs(u);
  update_irq(com);
}

size_t uart_room(int com) {
  const Uart& u = g_uart[com - 1];
  return u.queue.size() < kHostQueue ? kHostQueue - u.queue.size() : 0;
}

uint32_t uart_bit_rate(int com) {
  uint32_t d = g_uart[com - 1].divisor;
  return 115200u / (d ? d : 65536u);
}

unsigned uart_frame_bits(int com) {
  uint8_t lcr = g_uart[com - 1].lcr;
  return 1 + 5 + (lcr & kLcrWordLength) + ((lcr & kLcrParity) ? 1 : 0) +
         ((lcr & kLcrTwoStop) ? 2 : 1);
}

void uart_set_idle(int com, uint8_t mcr) {
  Uart& u = g_uart[com - 1];
  u.idle_known = true;
  u.idle_link = false;
  u.idle_mcr = mcr & kMcrLines;
  signal_line_com(com).idle.store(u.idle_mcr);
}

uint8_t uart_idle_mcr(int com, bool& known) {
  const Uart& u = g_uart[com - 1];
  known = u.idle_known && u.line;
  return u.idle_mcr;
}

void uart_release_lines(int com) {
  Uart& u = g_uart[com - 1];
  if (!u.line || !u.idle_known) return;
  u.mcr = u.idle_link ? 0 : static_cast<uint8_t>((u.mcr & kMcrUser) | u.idle_mcr);
  apply_outputs(u);
  update_irq(com);
}

std::unique_ptr<SerialLine> uart_detach(int com) { return std::move(g_uart[com - 1].line); }

}  // namespace pc::detail
