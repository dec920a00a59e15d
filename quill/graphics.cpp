/*
 * Turns keys into line-drawing characters written straight into the current window's text.
 * GraphicsKey takes each key: A, D and G change the shared direction and set globals and refresh
 * the status on the prompt line, while digits and a few punctuation keys go through Draw, which
 * overwrites one cell and steps the cursor. The settings outlast a toggle of the mode;
 * InitGraphics resets them.
 */
#include "quill/graphics.h"

#include "quill/display.h"
#include "quill/editing.h"
#include "quill/keyboard.h"
#include "quill/state.h"
#include "quill/window.h"

namespace quill {

bool AutoDirection = true;
uint8_t DrawDirection = 0;
int16_t BoxSet = 1;

namespace {

// Keypad order 7 8 9, 4 5 6, 1 2 3 of each set (code page 437).
constexpr uint8_t kBoxChars[5][9] = {
    {0xDA, 0xC2, 0xBF, 0xC3, 0xC5, 0xB4, 0xC0, 0xC1, 0xD9},  // single lines
    {0xC9, 0xCB, 0xBB, 0xCC, 0xCE, 0xB9, 0xC8, 0xCA, 0xBC},  // double lines
    {0xD5, 0xD1, 0xB8, 0xC6, 0xD8, 0xB5, 0xD4, 0xCF, 0xBE},  // double horizontal
    {0xD6, 0xD2, 0xB7, 0xC7, 0xD7, 0xB6, 0xD3, 0xD0, 0xBD},  // double vertical
    {0xB0, 0xB1, 0xB2, 0xDD, 0xDB, 0xDE, 0xDC, 0xDB, 0xDF},  // shades and blocks
};

// The keypad digit's index in a set's nine characters.
int KeypadIndex(uint8_t digit) {
  switch (digit) {
    case '7': return 0;
    case '8': return 1;
    case '9': return 2;
    case '4': return 3;
    case '5': return 4;
    case '6': return 5;
    case '1': return 6;
    case '2': return 7;
    default: return 8;  // '3'
  }
}

bool Stuffing() { return TypeAhead.PendingStuffed > 0; }

// Both size checks come before the write, so a refused character leaves text, cursor and Modified
// untouched.
void Draw(uint8_t ch) {
  WindowRec* w = CurrentWindow;
  LineNode* line = w->CurrentLine;
  if (w->CursorCol > 998) return;
  if (w->CursorCol + 1 >= line->Capacity && !GrowLine(line, w->CursorCol + 1)) return;
  line->Text[w->CursorCol] = ch;  // always over what stands there
  switch (DrawDirection) {
    case 0: CursorRight(); break;
    case 1: CursorDown(); break;
    case 2: CursorLeft(); break;
    default: CursorUp(); break;
  }
  w->Modified = true;
  // While stuffed keys are still unread, painting is left to RedrawPending. The row is read from
  // w->CurrentLine, not `line`, because the step may have changed lines.
  if (!Stuffing()) {
    AdjustHScroll(w);
    PlaceCursor();
    DrawTextRow(w, w->FirstTextRow + w->CursorRow - 1, w->CurrentLine);
    DrawStatusLine(w);
  }
  RedrawPending = true;
}

}  // namespace

void InitGraphics() {
  GraphicsMode = false;
  AutoDirection = true;
  DrawDirection = 0;
  BoxSet = 1;
}

std::string BoxSetPicture(int set) {
  std::string picture(27, ' ');
  // 1-based places in three rows of nine, each row set two columns further right: 12 is row 2,
  // column 3.
  const int at[9] = {1, 3, 5, 12, 14, 16, 23, 25, 27};
  for (int i = 0; i < 9; ++i) picture[size_t(at[i] - 1)] = char(kBoxChars[set - 1][i]);
  return picture;
}

void ShowGraphicsStatus() {
  static const char* const kDirections[4] = {"Right : ", "Down  : ", "Left  : ", "Up    : "};
  ShowPrompt(std::string("GRAPHICS Mode ") + (AutoDirection ? "AUTO   " : "MANUAL ") +
             kDirections[DrawDirection & 3] + BoxSetPicture(BoxSet));
}

void CmdGraphicsToggle() {
  if (GraphicsMode) {
    GraphicsMode = false;  // the command's end clears row 1
    return;
  }
  GraphicsMode = true;
  ShowGraphicsStatus();
}

void GraphicsKey(uint8_t k) {
  if (k >= 'a' && k <= 'z') k = uint8_t(k - 32);
  const uint8_t set = uint8_t(BoxSet);
  switch (k) {
    case 'A': AutoDirection = !AutoDirection; ShowGraphicsStatus(); return;
    case 'D': DrawDirection = uint8_t((DrawDirection + 1) % 4); ShowGraphicsStatus(); return;
    case 'G': BoxSet = int16_t(BoxSet % 5 + 1); ShowGraphicsStatus(); return;
    case '-': Draw(0xC4); return;
    case '=': Draw(0xCD); return;
    case '[': Draw(0xB3); return;
    case ']': Draw(0xBA); return;
    case ' ': Draw(' '); return;
    // Sets 1 and 3 have single verticals, 2 and 4 double ones; for horizontals the single sets are
    // 1 and 4.
    case '.': Draw(set == 5 ? ' ' : set % 2 == 1 ? 0xB3 : 0xBA); return;
    case '0': Draw(set == 5 ? ' ' : (set == 1 || set == 4) ? 0xC4 : 0xCD); return;
    default: break;
  }
  if (k < '1' || k > '9') return;
  if (AutoDirection) {
    // A corner turns the direction before it is drawn, so the step after it already follows the
    // next side: 7 right, 9 down, 3 left, 1 up, clockwise round a box.
    int turn = k == '7' ? 0 : k == '9' ? 1 : k == '3' ? 2 : k == '1' ? 3 : -1;
    if (turn >= 0) {
      DrawDirection = uint8_t(turn);
      ShowGraphicsStatus();
    }
  }
  Draw(kBoxChars[set - 1][KeypadIndex(k)]);
}

}  // namespace quill
