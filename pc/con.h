// The console layer: a text window with a cursor and an attribute, written into video memory,
// and the byte-wise keyboard. The record-form toolkit and the configurator write through it.
// It owns only its window and attribute: video memory and the BIOS cursor are the PC's, shared
// with the window library's own console (window/window.cpp), and the last one to move the
// cursor has it.
//
// Coordinates are 1-based screen columns and rows, as the console libraries of the time had
// them; the window (left, top, right, bottom) clips output and defines gotoxy's origin.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc::con {

void window(int left, int top, int right, int bottom);  // ignored when not on the screen
void get_window(int& left, int& top, int& right, int& bottom);
void set_attr(uint8_t attr);
uint8_t attr();
void gotoxy(int x, int y);  // relative to the window; ignored outside it
int wherex();
int wherey();

// Writes at the cursor in the current attribute and moves it. BEL rings, BS moves left (not
// past the window edge), CR to column 1, LF down a row; the window scrolls up at its bottom.
void putch(uint8_t c);
void puts(std::string_view s);
void bell();
void clrscr();   // the window, cursor home
void clreol();   // from the cursor to the window's right edge
void insline();  // inserts a blank row at the cursor row, the rest of the window moves down
void delline();  // deletes the cursor row, the rest moves up, a blank row at the bottom

// Rectangles of cells in screen coordinates (1-based, inclusive); false when off the screen.
bool gettext(int left, int top, int right, int bottom, uint16_t* buf);
bool puttext(int left, int top, int right, int bottom, const uint16_t* buf);

// Byte-wise keyboard: an extended key is read as 0, then its scan code. key_pressed() is true
// while the second byte is waiting.
bool key_pressed();
uint8_t read_key();

// Reads a line with echo and Backspace editing, at most `max` characters; Enter ends it.
std::string read_line(unsigned max);

void sound(unsigned hz);  // the speaker at `hz` until nosound()
void nosound();

}  // namespace pc::con
