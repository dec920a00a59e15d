// CW_IO: the Morse engine. The timer is reprogrammed to a fast rate and on every tick one
// interrupt handler keys the transmitter element by element from a queue of code bytes,
// counts down the PTT delays, samples the receive line and decodes received Morse into a queue
// of codes while tracking the sender's speed; every 32nd, 64th or 128th tick it keeps the
// status clock and calls the previous timer handler, so the PC keeps its 18.2 Hz tick.
//
// The main program fills the transmit queue (XmtChar), empties the receive queue (RcvChar)
// and runs embedded commands ("|W25" and a carriage return in the sent text).
//
// Every word the handler shares with the main program is atomic. Durations are in ticks of
// the fast timer; they are 32-bit here because 16 bits overflow at the fast rate with long PTT
// delays.
#pragma once

#include <atomic>
#include <cstdint>

namespace ditdah {

// ---- Rate and settings ----------------------------------------------------------------------
extern std::atomic<int32_t> divisor;   // 2048, 1024 or 512 (SLOW, MEDIUM, FAST)
extern std::atomic<int16_t> multiple;  // fast ticks per 18.2 Hz tick
extern uint8_t divHI, divLO;
extern int32_t wpmconv;                // dot length at 1 WPM, in ticks
extern int32_t rcvconv;                // receive-speed scale, in eighths of a tick

extern int wpm;          // character speed, 1..499
extern int fwpm;         // Farnsworth speed, 0 = off
extern int weight;       // dash-to-dot ratio in tenths, 20..40
extern int32_t xmtcomp;  // keying compensation in ticks
extern char CWCompStr[5];  // the compensation as entered (milliseconds), for the configuration file
extern int32_t ptt_on_delay, ptt_off_delay;  // in ticks
extern int rcvwpm;       // receive speed shown on the status line
extern char XRLOCKED;    // 1: the receive threshold follows wpm instead of rcvwpm

// Derived by setparams; read by the handler.
extern std::atomic<int32_t> dot_tpi, dash_tpi, ie_tpi, ic_tpi, iw_tpi, ptt_1, ptt_2;
extern std::atomic<int32_t> e2c;  // decision threshold in eighths of a tick

// ---- Transmit side ------------------------------------------------------------------------
constexpr int kRingSize = 4096;
extern uint8_t xmtbuff[kRingSize];
extern std::atomic<uint16_t> xmtloadptr, xmtsendptr;
extern std::atomic<uint8_t> xch;        // code in progress above its sentinel; 1 = nothing left
extern std::atomic<int32_t> cw_count;   // ticks to the keyer's next step
extern std::atomic<int16_t> xmtactive, xmt_paus, MCW, autosleep;
extern std::atomic<int32_t> ptt_on;     // PTT countdown; 0 while PTT keying is off
// Tuning: off, PTT up with the on-delay running, carrier keyed.
constexpr int16_t kTuneOff = 0, kTuneWaiting = 1, kTuneKeyed = 2;
extern std::atomic<int16_t> tune;

// Embedded command being collected.
extern int special;
extern char cmdstr[80];
extern int cmdstrptr;

extern int file_abort;  // set to stop a file transmission
extern int UPPER;       // 1: received letters in upper case
extern int tzone;       // hours added to the clock (TIMEZONE)

// ---- Receive side -------------------------------------------------------------------------
extern std::atomic<uint16_t> lastbits, testbits;
extern std::atomic<int16_t> cwstate;
extern std::atomic<uint16_t> inpcount;  // eighths of a tick since the last edge; saturates
extern std::atomic<uint16_t> codein;
extern std::atomic<int16_t> tracking, cwduplex;
constexpr int beta = 4;
extern uint8_t rcvbuff[kRingSize];
extern std::atomic<uint16_t> rcvloadptr, rcvptr;
extern std::atomic<uint32_t> rcv_dropped;  // codes lost because the receive queue was full

extern std::atomic<int16_t> rt_count;

// ---- Timing parameters --------------------------------------------------------------------
void setparams();
void SetCPU(int index);
// The setters validate: a refused value keeps the old one and returns false.
bool SetWPM(int n);             // 1..499
bool SetFWPM(int n);            // 0 (off) or more
bool SetWeight(int tenths);     // 20..40
void SetXMTcomp(int ms);
void SetPttOnDelay(float seconds);
void SetPttOffDelay(float seconds);
int RcvWPM();

// ---- Keyer and decoder --------------------------------------------------------------------
void cw_io_reset();  // the start-of-program state, with the SLOW rate computed
void install_int8();
void remove_int8();
void newint8();
int XmtChar(int ch);
int ClearXmtBuffer();
void XMTPause();
int Xmtng();
int RcvChar();
void ParseSpecial(int ch);
void TuneON();
void TuneOFF();
// PTT keying switched on or off by the operator. Off waits for an element being keyed to end
// and drops PTT at once.
void ptt_keying_on();
void ptt_keying_off();
int SendDits();
void wait_(int n);
void inittime();

}  // namespace ditdah
