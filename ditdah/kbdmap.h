// CWKEYS.MAP: the map from keyboard characters to Morse patterns, one line per character that
// has a code, for the characters 20h to 7Fh in ascending order:
//
//   field 1  two lower-case hex digits: the character code (20h or more)
//   '|'
//   field 2  the character itself (the one that is mapped; field 1 is not compared with it)
//   '|'
//   field 3  the pattern, '.' and '-' first element first, or "SP" for a word space
//
//   20| |SP
//   41|A|.-
//
// A line that cannot be used is skipped without a message.
#pragma once

#include <cstdio>

namespace ditdah {

// Replaces to_morse with the map read from `f` (the blank always stays a word space) and
// rebuilds the decode table.
void read_kbd_map(std::FILE* f);
void write_kbd_map(std::FILE* f);

}  // namespace ditdah

namespace ditdah {
// The menu actions "Load kbd map" and "sAve kbd map" on CWKEYS.MAP in the current directory;
// both return 1.
int LoadKbdMap();
int SaveKbdMap();
}  // namespace ditdah
