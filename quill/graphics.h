// Box drawing: while the mode is on, printable keys draw line-drawing characters of the
// chosen set and step the cursor on in the drawing direction.
#pragma once

#include <cstdint>
#include <string>

namespace quill {

extern bool AutoDirection;
extern uint8_t DrawDirection;  // 0 right, 1 down, 2 left, 3 up
extern int16_t BoxSet;         // 1..5

void InitGraphics();
// The 27-character picture of a set: its nine characters in a 3 x 9 grid.
std::string BoxSetPicture(int set);
void ShowGraphicsStatus();
void CmdGraphicsToggle();  // 108
void GraphicsKey(uint8_t k);

}  // namespace quill
