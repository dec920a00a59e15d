// CWASM: the hardware lines of the Morse terminal. The key and PTT lines of the transmitter
// and the receive line are control/status lines of a parallel port or modem lines of a serial
// port, each with its own polarity; the side tone is the PC speaker gated by port 61h.
//
//   port       register written         key line              PTT line                  receive line (read)
//   LPT1/LPT2  control 37Ah/27Ah        bit 2 INIT: set=high   bit 1 AUTOFEED: clear=high status 379h/279h bit 7 BUSY: clear=high
//   COM1/COM2  modem control 3FCh/2FCh  bit 1 RTS: set=+12V    bit 0 DTR: set=+12V       modem status 3FEh/2FEh bit 4 CTS: set=+12V
//
// Polarity 1 means the line is high when active, 0 low when active.
#pragma once

#include <atomic>
#include <cstdint>

namespace ditdah {

// Settings (configuration keys PORT=, KEYOUT=, PTTOUT=, RCVINP=, TONES, FREQ=). tport: 0 LPT1,
// 1 LPT2, 2 COM1, 3 COM2 (bit 1 serial, bit 0 second port).
extern std::atomic<int16_t> tport;
extern std::atomic<int16_t> kpolar, ppolar, rpolar;
extern std::atomic<int16_t> tones;
extern std::atomic<int16_t> tonefreq;
// The last byte written to the control register; key and PTT changes are made on this copy so
// they do not disturb each other. Shared with the timer handler: the main program changes it
// only with interrupts disabled (the functions below do that themselves).
extern std::atomic<int16_t> xstate;
extern std::atomic<int16_t> xmt_on;  // key line active

void cwasm_reset();  // the defaults, at program start

void initport();     // idle state: key and PTT inactive on the present port
void xkdn();         // key down (speaker gate on when tones are on, else off)
void xkup();         // key up
void PTTon();
void PTToff();
int cwinp();         // 1 = mark on the receive line
void clrint();       // end of interrupt to the PIC
void SetToneFreq(int hz);
void setPORT(int n);

// Idles the present port and switches to `n` (0..3; others are refused); used by the port
// dialog so a PTT left on at the old port never stays keyed.
bool switch_port(int n);

// Whether the present port answers: a port the platform could not open reads FFh everywhere,
// a value its control register never holds.
bool port_present();

}  // namespace ditdah
