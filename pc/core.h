// Inside pc/: the core modules' state hooks and the BIOS data area image, shared by the video,
// keyboard and console code. Not part of the contract with the other pc/ owners.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc/backend.h"

namespace pc::detail {

// Resets at machine start (called by machine_start in this order).
void video_reset(uint8_t mode, bool ega);
void keyboard_reset();
void con_reset();
void heap_reset(size_t budget);

// The BIOS data area, 0040:0000-00FF, as bytes (the tick count at 006Ch is computed on read).
uint8_t bda_get8(unsigned off);
void bda_set8(unsigned off, uint8_t v);
uint16_t bda_get16(unsigned off);
void bda_set16(unsigned off, uint16_t v);

// Offsets in the BIOS data area.
constexpr unsigned kBdaKbdFlags = 0x17, kBdaKbdFlags2 = 0x18, kBdaKbdHead = 0x1A,
                   kBdaKbdTail = 0x1C, kBdaKbdBuf = 0x1E, kBdaKbdBufEnd = 0x3E,
                   kBdaMode = 0x49, kBdaColumns = 0x4A, kBdaPageSize = 0x4C, kBdaPageStart = 0x4E,
                   kBdaCursorPos = 0x50, kBdaCursorType = 0x60, kBdaPage = 0x62,
                   kBdaCrtcPort = 0x63, kBdaTicks = 0x6C, kBdaMidnight = 0x70,
                   kBdaBufStart = 0x80, kBdaBufEndPtr = 0x82, kBdaRows = 0x84, kBdaCharHeight = 0x85;

void bump_screen_generation();

// Physical-address access to video memory (pc/video.cpp); false outside it.
bool vram_read_byte(uint32_t phys, uint8_t& v);
bool vram_write_byte(uint32_t phys, uint8_t v);
bool vram_read_word(uint32_t phys, uint16_t& v);  // even addresses only
bool vram_write_word(uint32_t phys, uint16_t v);

}  // namespace pc::detail

namespace pc::detail {
Backend* backend_or_null();
constexpr size_t kDefaultHeap = size_t(64) << 20;
// The budget without PC_HEAP: a quarter of the machine's memory, never below kDefaultHeap, so
// that a large text is read whole where the machine can hold it.
size_t default_heap();
// A PC_HEAP value: decimal bytes, or with a K, M or G suffix (either case). Nothing else: no
// sign, no blanks, no value past what size_t holds.
std::optional<size_t> parse_heap_size(std::string_view text);
// PC_HEAP from the environment, the default when unset or empty. False, with the message for
// the user in `error`, when it is set to something parse_heap_size does not take.
bool heap_from_environment(size_t& bytes, std::string& error);
}  // namespace pc::detail
