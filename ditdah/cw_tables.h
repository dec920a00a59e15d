// The Morse code tables.
//
// Code byte (transmit form): elements from bit 0 upward, first element in bit 0, dash 1 and
// dot 0, one sentinel bit just above the last element ('E' = 2, 'T' = 3, 'A' = 6, 'B' = 17).
// 1 (sentinel alone) is a word space, 0 means the character cannot be sent. At most seven
// elements fit a byte.
//
// Decode form (as the receiver builds it): a leading 1, then the elements in order, first
// element most significant, dash 1 ('A' = 5, 'B' = 24).
#pragma once

#include <cstdint>
#include <string>

namespace ditdah {

extern uint8_t to_morse[128];  // character -> code byte
extern char fm_morse[256];     // decode form -> character (blank where no character has it)

void cw_tables_reset();        // the compiled table, fm_morse rebuilt
void init_morse();             // rebuilds fm_morse from to_morse
// A pattern of '.' and '-' to its code byte; -1 for any other character or more than seven
// elements (they do not fit the byte). An empty pattern gives 1.
int makecode(const char* pattern);
// The pattern of a code byte (at most eight elements).
const char* makekey(int code);

}  // namespace ditdah
