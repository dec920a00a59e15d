// The keyer and decoder on the timer interrupt, and the main program's side of their queues.
#include "ditdah/cw_io.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ditdah/cw_tables.h"
#include "ditdah/cwasm.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "terminal/common_flags.h"
#include "terminal/echo_ring.h"
#include "terminal/screen.h"
#include "terminal/status_clock.h"

namespace ditdah {

uint8_t xmtbuff[kRingSize];
std::atomic<uint16_t> xmtloadptr{0}, xmtsendptr{0};
std::atomic<uint8_t> xch{1};
std::atomic<int32_t> cw_count{1};
std::atomic<int16_t> xmtactive{0}, xmt_paus{0}, MCW{0}, autosleep{0};
std::atomic<int32_t> ptt_on{0};
std::atomic<int16_t> tune{0};

int special = 0;
char cmdstr[80];
int cmdstrptr = 0;
int file_abort = 0;
int UPPER = 0;
int tzone = 0;

std::atomic<uint16_t> lastbits{0}, testbits{15};
std::atomic<int16_t> cwstate{0};
std::atomic<uint16_t> inpcount{0};
std::atomic<uint16_t> codein{1};
std::atomic<int16_t> tracking{1}, cwduplex{0};
uint8_t rcvbuff[kRingSize];
std::atomic<uint16_t> rcvloadptr{0}, rcvptr{0};
std::atomic<uint32_t> rcv_dropped{0};
std::atomic<int16_t> rt_count{32};

namespace {

pc::Isr oldint8 = nullptr;

constexpr uint16_t kRingMask = kRingSize - 1;
constexpr int kEchoLastCol = 80;

uint16_t next(uint16_t i) { return uint16_t((i + 1) & kRingMask); }

bool xmt_queue_empty() {
  return xmtloadptr.load(std::memory_order_acquire) == xmtsendptr.load(std::memory_order_acquire);
}

char echo_cell(int row, int col) {
  if (row < 0 || row >= term::kMaxEchoRows || col < 0 || col >= term::kEchoCols) return 0;
  return term::xbuff[row][col].load(std::memory_order_relaxed);
}

int16_t next_echo_row(int16_t row) {
  return int16_t((row + 1) % std::max(term::xbuff_rows, 1));
}

// The sent position moves to the start of the next ring row.
void sent_position_next_row() {
  term::xoutrow = next_echo_row(term::xoutrow.load());
  term::xoutcol = 0;
}

void store_received(uint16_t code) {
  uint16_t load = rcvloadptr.load(std::memory_order_relaxed);
  uint16_t nxt = next(load);
  if (nxt == rcvptr.load(std::memory_order_acquire)) {
    // Full: the newest code is dropped rather than lapping 4095 unread ones.
    rcv_dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  rcvbuff[load] = uint8_t(code);
  rcvloadptr.store(nxt, std::memory_order_release);
}

// One step of the keyer, at the end of its countdown.
void keyer_step() {
  const bool queue_empty = xmt_queue_empty();
  if (xmtactive == 0 && queue_empty) {
    cw_count = 1;
    return;
  }
  if (xch == 1) {
    cw_count = ic_tpi.load();
    if (xmtactive == 0) {
      cw_count = 1;
      xmtactive = 1;
    } else if (xmt_paus != 0) {
      // Paused between characters: look again after a character gap.
    } else if (queue_empty) {
      xmtactive = 0;
      int16_t row = term::xoutrow, col = term::xoutcol;
      if (echo_cell(row, col) != 0) {
        if (row != term::xinrow) {
          sent_position_next_row();
        } else if (col < kEchoLastCol) {
          term::xoutcol = int16_t(col + 1);
        }
      }
    } else {
      uint16_t send = xmtsendptr.load(std::memory_order_relaxed);
      xch = xmtbuff[send];
      xmtsendptr.store(next(send), std::memory_order_release);
      if (xch == 1) cw_count = iw_tpi.load();
      if (MCW == 1 && ptt_on == 0) {
        ptt_on = ptt_2.load();
        PTTon();
      }
      int16_t col = int16_t(std::min(term::xoutcol + 1, kEchoLastCol));
      term::xoutcol = col;
      if ((echo_cell(term::xoutrow, col) == 0 || col == kEchoLastCol) &&
          term::xoutrow != term::xinrow) {
        sent_position_next_row();
      }
      xmtactive = 1;
      xkup();
    }
    return;
  }
  if (xmt_on != 0) {
    cw_count = ie_tpi.load();
    xkup();
    xch = uint8_t(xch >> 1);
    return;
  }
  if (MCW == 1 && ptt_on == 0) {
    // The hang time ran out between elements: never key without PTT. Raise it and let the
    // on-delay run before this element goes out.
    ptt_on = ptt_2.load();
    PTTon();
    cw_count = 1;
    return;
  }
  cw_count = (xch & 1) ? dash_tpi.load() : dot_tpi.load();
  // Without PTT keying nothing counts the hang down; a count left standing would make the
  // first fetch after PTT keying is switched on think the line already up.
  if (MCW == 1) ptt_on = ptt_1.load();
  xkdn();
}

void decoder_step() {
  uint32_t count = std::min<uint32_t>(uint32_t(inpcount) + 8, 0xFFFF);
  inpcount = uint16_t(count);
  uint16_t bits = uint16_t(((lastbits << 1) & testbits) | uint16_t(cwinp()));
  lastbits = bits;
  const uint32_t threshold = uint32_t(e2c.load()) & 0xFFFF;
  if (bits == testbits && cwstate == 0) {
    cwstate = 1;
    if (count > threshold) {
      store_received(codein);
      codein = 1;
    }
    inpcount = 0;
  } else if (bits == 0 && cwstate == 1) {
    cwstate = 0;
    codein = uint16_t(codein << 1);
    int32_t e = e2c.load();
    if (count > threshold) {
      codein = uint16_t(codein | 1);
      if (tracking == 1 && count / 16 < threshold) e2c = e - (e >> 4) + int32_t((count / 2) >> 4);
    } else if (tracking == 1) {
      e2c = e - (e >> 4) + int32_t((count + count / 2) >> 4);
    }
    inpcount = 0;
  } else if (cwstate == 0 && count / 4 > threshold && codein != 1) {
    store_received(codein);
    codein = 1;
  }
}

// Waits until the queue is empty; a key read meanwhile is consumed, Esc aborts.
void drain() {
  while (!xmt_queue_empty()) {
    term::ShowXmtChar();
    if (pc::bios::key_ready()) {
      uint16_t k = pc::bios::get_key();
      if ((k & 0xFF) == 27) {
        file_abort = 1;
        pc::InterruptsOff lock;
        xmtsendptr.store(xmtloadptr.load());
        return;
      }
    }
    pc::relax();
  }
}

// Drops every queued code and the character in progress; interrupts are off.
void drop_queue_and_character() {
  xmtsendptr.store(xmtloadptr.load());
  cw_count = 1;
  xch = 1;
}

// The number of an embedded command, scanned from its second character; false when none.
bool command_number(int& n) { return std::sscanf(cmdstr + 1, "%d", &n) == 1; }

}  // namespace

void cw_io_reset() {
  divisor = 2048;
  multiple = 32;
  divHI = 8;
  divLO = 0;
  wpmconv = 702;
  rcvconv = 8424;
  wpm = 20;
  fwpm = 0;
  weight = 30;
  xmtcomp = 0;
  std::strcpy(CWCompStr, "  0");
  ptt_on_delay = 1165;
  ptt_off_delay = 6991;
  rcvwpm = 20;
  XRLOCKED = 0;
  std::memset(xmtbuff, 0, sizeof xmtbuff);
  xmtloadptr = 0;
  xmtsendptr = 0;
  xch = 1;
  cw_count = 1;
  xmtactive = 0;
  xmt_paus = 0;
  MCW = 0;
  autosleep = 0;
  ptt_on = 0;
  tune = 0;
  special = 0;
  cmdstr[0] = '\0';
  cmdstrptr = 0;
  file_abort = 0;
  UPPER = 0;
  tzone = 0;
  lastbits = 0;
  testbits = 15;
  cwstate = 0;
  inpcount = 0;
  codein = 1;
  tracking = 1;
  cwduplex = 0;
  std::memset(rcvbuff, 0, sizeof rcvbuff);
  rcvloadptr = 0;
  rcvptr = 0;
  rcv_dropped = 0;
  rt_count = 32;
  oldint8 = nullptr;
  // The start-up values are not those of any rate; compute the SLOW rate's now so that the
  // dialogs and the keyer agree whether or not a configuration file follows.
  SetCPU(0);
}

// What the program's loops watch of the keyer and the decoder (the echo, the ring of codes
// received, the PTT line): the tick wakes them only when it changed.
struct Watched {
  int16_t active, row, col;
  uint16_t sent, received;
  uint8_t element;
  bool ptt;
  int32_t speed;
  bool operator==(const Watched&) const = default;
};

Watched watched() {
  return {xmtactive.load(),   term::xoutrow.load(), term::xoutcol.load(), xmtsendptr.load(),
          rcvloadptr.load(),  xch.load(),           ptt_on.load() != 0,   e2c.load()};
}

void newint8() {
  const Watched before = watched();
  pc::disable();
  if (MCW != 1) ptt_on = 0;
  if (tune == kTuneWaiting && !(MCW == 1 && ptt_on > ptt_1)) {
    // The on-delay is over: key the carrier and hold PTT (no countdown) until TuneOFF.
    tune = kTuneKeyed;
    ptt_on = 0;
    xkdn();
  }
  if (!(MCW == 1 && ptt_on > ptt_1)) {
    int32_t c = cw_count.load() - 1;
    cw_count = c;
    if (c <= 0) keyer_step();
  }
  if (autosleep == 0 && MCW == 1 && ptt_on > 0) {
    if (--ptt_on == 0) PTToff();
  }
  if (xmtactive == 0 || cwduplex == 1) decoder_step();
  pc::enable();

  if (--rt_count <= 0) {
    rt_count = multiple.load();
    term::clock_tick();
    if (oldint8) pc::call_chained(oldint8);
  }
  if (!(watched() == before)) pc::wake_program();
  clrint();
}

void install_int8() {
  inittime();
  pc::disable();
  oldint8 = pc::get_vector(8);
  if (oldint8 == nullptr) {
    pc::enable();
    pc::dos::write_stdout("ERROR finding old clock interrupt vector\n");
    pc::exit(0);
  }
  pc::set_vector(8, newint8);
  pc::set_vector_quiet(8, true);  // it ticks up to 2330 times a second
  pc::outb(0x43, 0x36);
  pc::outb(0x40, divLO);
  pc::outb(0x40, divHI);
  pc::enable();
}

void remove_int8() {
  pc::InterruptsOff lock;
  tune = kTuneOff;
  xkup();
  PTToff();
  pc::outb(0x43, 0x36);
  pc::outb(0x40, 0);
  pc::outb(0x40, 0);
  pc::set_vector_quiet(8, false);
  if (oldint8) pc::set_vector(8, oldint8);
  oldint8 = nullptr;
}

int XmtChar(int ch) {
  if (special == 1) {
    ParseSpecial(ch);
    return -1;
  }
  if (ch == '|') {
    special = 1;
    cmdstr[0] = '\0';
    cmdstrptr = 0;
    return -1;
  }
  pc::InterruptsOff lock;
  uint16_t load = xmtloadptr.load(std::memory_order_relaxed);
  if (ch == 8) {
    if (xmt_queue_empty()) return 0;
    xmtloadptr.store(uint16_t((load - 1) & kRingMask), std::memory_order_release);
    return 1;
  }
  if (next(load) == xmtsendptr.load(std::memory_order_acquire)) return 0;
  // A character without a code can never be sent: it is taken and dropped (-1), not refused
  // for now (0), which would have the file and buffer senders wait for it until a key.
  if (ch < 0 || ch >= 128) return -1;
  uint8_t code = to_morse[ch];
  if (code == 0) return -1;
  xmtbuff[load] = code;
  xmtloadptr.store(next(load), std::memory_order_release);
  return 1;
}

int ClearXmtBuffer() {
  {
    pc::InterruptsOff lock;
    xmtsendptr.store(xmtloadptr.load());
  }
  // While paused the keyer keeps xmtactive set between characters; with nothing left of the
  // character in progress there is nothing to wait for.
  while (xmtactive != 0 && !(xmt_paus != 0 && xch == 1)) pc::relax();
  term::xoutcol = term::xincol.load();
  term::xoutrow = term::xinrow.load();
  return 1;
}

void XMTPause() { xmt_paus = xmt_paus != 0 ? 0 : 1; }

int Xmtng() { return (!xmt_queue_empty() || xch != 1) ? 1 : 0; }

int RcvChar() {
  int32_t e = e2c.load();
  uint16_t bits = 3;
  if (e >= 1151) {
    bits = 63;
  } else if (e >= 575) {
    bits = 31;
  } else if (e >= 287) {
    bits = 15;
  } else if (e >= 143) {
    bits = 7;
  }
  testbits = bits;
  if (e > 0) rcvwpm = rcvconv / e;
  uint16_t ptr = rcvptr.load(std::memory_order_relaxed);
  if (ptr == rcvloadptr.load(std::memory_order_acquire)) return -1;
  uint8_t code = rcvbuff[ptr];
  rcvptr.store(next(ptr), std::memory_order_release);
  int c = static_cast<unsigned char>(fm_morse[code & 0x7F]);
  if (UPPER == 1) c = std::toupper(c);
  return c;
}

void ParseSpecial(int ch) {
  file_abort = 0;
  if (ch != '\r') {
    // Longer commands are cut at the buffer's end; the carriage return still ends them.
    if (cmdstrptr < int(sizeof cmdstr) - 1) {
      cmdstr[cmdstrptr++] = char(ch);
      cmdstr[cmdstrptr] = '\0';
    }
    return;
  }
  cmdstr[cmdstrptr] = '\0';
  special = 0;
  int n = 0;
  switch (std::toupper(static_cast<unsigned char>(cmdstr[0]))) {
    case 'D':
      if (!command_number(n) || n < 0) break;
      drain();
      if (file_abort) break;
      term::clock_off = 1;
      autosleep = 1;
      // Esc ends the sleep as it ends a drain: a long or mistyped |D in a file must not hold
      // the transmitter keyed with no way out.
      for (int s = 0; s < n && !file_abort; ++s) {
        pc::delay_ms(1000);
        while (pc::bios::key_ready())
          if ((pc::bios::get_key() & 0xFF) == 27) {
            file_abort = 1;
            pc::InterruptsOff lock;
            xmtsendptr.store(xmtloadptr.load());
          }
      }
      term::clock_off = 0;
      autosleep = 0;
      break;
    case 'F':
      if (!command_number(n)) break;
      drain();
      if (!file_abort) SetFWPM(n);
      break;
    case 'W':
      if (!command_number(n)) break;
      drain();
      if (!file_abort) SetWPM(n);
      break;
    case 'Q':
      drain();
      if (!file_abort) term::exitflag = 1;
      break;
    case 'M': {
      pc::InterruptsOff lock;
      MCW = 0;
      ptt_on = 0;
      PTTon();
      break;
    }
    default:
      break;
  }
}

void TuneON() {
  pc::InterruptsOff lock;
  drop_queue_and_character();
  if (MCW != 1) {
    ptt_on = 0;
    xkdn();
    return;
  }
  // PTT first; the handler keys down once the on-delay has run. PTT still up from a text has
  // had its on-delay (or is running it).
  if (ptt_on == 0) {
    ptt_on = ptt_2.load();
    PTTon();
  }
  tune = kTuneWaiting;
}

void TuneOFF() {
  pc::InterruptsOff lock;
  tune = kTuneOff;
  xkup();
  // PTT falls after the hang time, as after the last element of a text.
  if (MCW == 1) ptt_on = ptt_1.load();
}

void ptt_keying_on() {
  pc::InterruptsOff lock;
  MCW = 1;
  // The next fetch raises PTT and runs the on-delay before the first key-down.
  ptt_on = 0;
}

void ptt_keying_off() {
  // An element being keyed keeps its PTT to its end.
  for (;;) {
    {
      pc::InterruptsOff lock;
      if (xmt_on == 0) {
        MCW = 0;
        ptt_on = 0;
        PTToff();
        return;
      }
    }
    pc::relax();
  }
}

int SendDits() {
  {
    pc::InterruptsOff lock;
    drop_queue_and_character();
  }
  while (!pc::bios::key_ready()) {
    if (xmt_queue_empty()) XmtChar('e');
    pc::relax();
  }
  pc::bios::get_key();
  ClearXmtBuffer();
  return 0;
}

void wait_(int n) {
  n = std::clamp(n, 0, 5);
  const int start = term::ticks;
  for (;;) {
    int elapsed = ((start - term::ticks) % 91 + 91) % 91;
    if (elapsed >= 18 * n) return;
    pc::relax();
  }
}

void inittime() {
  pc::dos::Time t = pc::dos::get_time();
  int32_t seconds = int32_t(t.hour) * 3600 + int32_t(t.minute) * 60 + int32_t(t.second);
  // Folded into one day: a negative zone in the small hours or a large one in the evening
  // would otherwise give hours like -2 or 26.
  constexpr int32_t kDay = 86400;
  seconds = ((seconds + int32_t(tzone) * 3600) % kDay + kDay) % kDay;
  term::clock_set(seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace ditdah
