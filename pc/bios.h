// BIOS services: video (INT 10h), keyboard (INT 16h), printer (INT 17h), the BIOS data area,
// and the text video memory.
#pragma once

#include <cstdint>

namespace pc {

// ---- Video memory -------------------------------------------------------------------------
// 16-bit cells, character in the low byte and attribute in the high byte. The colour buffer
// at B800h holds four 80x25 pages (B800:0000-7FFF); the mono buffer at B000h is the same memory
// seen from B000:8000 upwards, plus B000:0000-0FFF for mode 7. Writes outside are ignored.
namespace vram {
constexpr uint16_t kColourSeg = 0xB800;
constexpr uint16_t kMonoSeg = 0xB000;
uint16_t segment();                     // the buffer of the current mode
uint16_t get(unsigned cell);            // cell index in the current buffer (row * 80 + col)
void put(unsigned cell, uint16_t value);
void copy_out(unsigned cell, uint16_t* dst, unsigned n);
void copy_in(unsigned cell, const uint16_t* src, unsigned n);
void move(unsigned to, unsigned from, unsigned n);  // n cells, the runs may overlap
void fill(unsigned cell, uint16_t value, unsigned n);
}  // namespace vram

namespace bios {

// ---- Video (INT 10h) ----------------------------------------------------------------------
uint8_t get_mode();               // 0Fh: 2, 3 or 7 (0 and 1 are set as 2 and 3)
void set_mode(uint8_t mode);      // 00h: clears the screen, cursor home, default cursor shape
uint8_t columns();                // always 80
void set_cursor_type(uint16_t cx);  // 01h: CH start line (bit 5 hides), CL end line
void set_cursor(uint8_t row0, uint8_t col0);  // 02h, page 0
struct Cursor {
  uint8_t row0, col0;
  uint16_t type;
};
Cursor get_cursor();              // 03h
// 06h (scroll up) / 07h (scroll down) over the 0-based inclusive rectangle; lines 0 clears it.
void scroll(uint8_t fn, uint8_t lines, uint8_t attr, uint8_t top0, uint8_t left0, uint8_t bot0,
            uint8_t right0);
// 0Eh teletype on page 0: BEL rings, BS, CR and LF move the cursor, other codes are written
// keeping the cell's attribute; the screen scrolls up at the bottom (the new row takes the
// attribute under the cursor).
void teletype(uint8_t c);
// 12h BL=10h: returns CX; a value other than the input means an EGA or better answered.
uint16_t ega_info(uint16_t cx_in);
// FEh: the multitasker's screen buffer; no multitasker leaves ES:DI unchanged.
void video_buffer(uint16_t& es, uint16_t& di);

// ---- Keyboard (INT 16h) -------------------------------------------------------------------
// Key words: scan code << 8 | character code (character 0 for extended keys).
bool key_ready(uint16_t* peek = nullptr);  // 01h, non-destructive
uint16_t get_key();                        // 00h, waits (relaxing) for a key
void flush_keys();                         // discards all type-ahead

// ---- BIOS data area -----------------------------------------------------------------------
constexpr uint8_t kScrollLock = 0x10;      // 0040:0017 bit 4
constexpr uint8_t kInsertState = 0x80;     // 0040:0017 bit 7
uint8_t kbd_flags();                       // 0040:0017
void set_kbd_flags(uint8_t flags);
uint32_t ticks();                          // 0040:006C: 18.2 Hz ticks since local midnight
constexpr uint32_t kTicksPerDay = 1573040;

// peek/poke by segment:offset reach the BIOS data area (0040h) and video memory only; other
// addresses read 0 and ignore writes.
uint8_t peekb(uint16_t seg, uint16_t off);
uint16_t peekw(uint16_t seg, uint16_t off);
void pokeb(uint16_t seg, uint16_t off, uint8_t value);
void pokew(uint16_t seg, uint16_t off, uint16_t value);

// ---- Printer (INT 17h) --------------------------------------------------------------------
// fn 00h sends `ch`, 01h initialises, 02h reads the status; returns AH (bit 0 time-out,
// bit 3 I/O error, bit 4 selected, bit 5 out of paper, bit 7 not busy).
uint8_t printer(uint8_t fn, uint8_t lpt, uint8_t ch = 0);

}  // namespace bios
}  // namespace pc
