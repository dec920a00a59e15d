/*
 * Draws by poking character-and-attribute words into video memory. InitEditorVideo chooses the
 * segment, colours, cursor shapes and retrace flag, which the drawing routines then read from
 * shared globals. Whole rows are composed in RowChars and RowAttrs, merged into a stack buffer and
 * sent through PutCell, while WriteDirect and SetAttrDirect touch part of a row. RestoreVideo
 * returns to the mode saved at the start.
 */
#include "quill/video.h"

#include "pc/bios.h"
#include "pc/machine.h"
#include "quill/install.h"

namespace quill {

int16_t ScreenWidth = 80;
int16_t ScreenRows = 25;
int16_t PromptRow = 1;
int16_t FirstWindowRow = 2;
int16_t FirstWindowRows = 24;
uint8_t OriginalMode = 3;
bool ColourDisplay = true;
bool EgaPresent = false;
uint16_t ScreenSegment = pc::vram::kColourSeg;
uint8_t AttributeTable[16] = {};
uint8_t ControlAttribute = 0;
uint16_t NormalCursor = 0x0607;
uint16_t InsertCursor = 0x0507;
bool RetraceWait = false;
uint8_t RowChars[80];
uint8_t RowAttrs[80];

namespace {

// Waits for the start of a horizontal retrace (or any point of a vertical one), so that the
// one access that follows falls inside the interval in which the CGA shows no snow. Called
// with interrupts off; the status port keeps toggling, so the loops end.
void WaitRetrace() {
  uint8_t status;
  // Sits out a horizontal retrace already under way, since too little of it may be left for an
  // access; a vertical one (bit 3) lasts long enough to use at once.
  do {
    status = pc::inb(kCgaStatusPort);
    if (status & 0x08) return;
  } while (status & 0x01);
  do {
    status = pc::inb(kCgaStatusPort);
  } while (!(status & 0x01));
}

void PutCell(uint16_t offset, uint16_t cell) {
  if (RetraceWait) {
    // An interrupt between the wait and the write could use up the short retrace, so both run with
    // interrupts off.
    pc::disable();
    WaitRetrace();
    pc::bios::pokew(ScreenSegment, offset, cell);
    pc::enable();
  } else {
    pc::bios::pokew(ScreenSegment, offset, cell);
  }
}

// The number of cells from `column` that stay on the row.
int Clip(int count, int row, int column) {
  if (row < 1 || row > ScreenRows || column < 1 || column > ScreenWidth) return 0;
  // From column 78 of 80 there is room for 3 cells, so a count of 10 becomes 3.
  int room = ScreenWidth - column + 1;
  return count < room ? count : room;
}

}  // namespace

bool DetectEga() { return pc::bios::ega_info(0xFFFF) != 0xFFFF; }

void InitEditorVideo() {
  ScreenWidth = 80;
  ScreenRows = 25;
  PromptRow = 1;
  FirstWindowRow = 2;
  FirstWindowRows = 24;
  OriginalMode = pc::bios::get_mode();
  // The 40-column modes 0 and 1 become their 80-column counterparts 2 and 3; OriginalMode keeps
  // the old number for RestoreVideo.
  uint8_t mode = OriginalMode == 0 ? 2 : OriginalMode == 1 ? 3 : OriginalMode;
  pc::bios::set_mode(mode);
  ColourDisplay = OriginalMode != 7;
  EgaPresent = DetectEga();
  const uint8_t* table;
  if (ColourDisplay) {
    ScreenSegment = pc::vram::kColourSeg;
    table = ScreenDefaultsArea.ColourAttributes;
    NormalCursor = 0x0607;
    InsertCursor = 0x0507;
    // An EGA or later does not snow, whatever the area says.
    if (EgaPresent) ScreenDefaultsArea.SnowFlag = 1;
  } else {
    ScreenSegment = pc::vram::kMonoSeg;
    table = ScreenDefaultsArea.MonoAttributes;
    // The high byte is the cursor's first scan line, the low byte its last; the taller monochrome
    // cell needs 11-12 where colour uses 6-7.
    NormalCursor = 0x0B0C;
    InsertCursor = 0x090C;
  }
  for (int i = 0; i < 16; ++i) AttributeTable[i] = table[i];
  ControlAttribute = AttributeTable[1];
  // Has to follow the EGA test, which may set SnowFlag to 1 and so turn the waiting off.
  RetraceWait = ColourDisplay && ScreenDefaultsArea.SnowFlag == 0;
}

void RestoreVideo() {
  SetCursorShape(NormalCursor);
  pc::bios::set_mode(OriginalMode);
}

void SetCursorShape(uint16_t shape) { pc::bios::set_cursor_type(shape); }

uint16_t ScreenCellAddress(int row, int column) {
  return uint16_t(((row - 1) * ScreenWidth + column - 1) * 2);
}

void WriteDirect(std::string_view text, int row, int column, uint8_t attribute) {
  int n = Clip(int(text.size()), row, column);
  uint16_t offset = ScreenCellAddress(row, column);
  // Without the uint8_t cast, a signed char from 80h up would sign-extend and spoil the attribute
  // byte.
  for (int i = 0; i < n; ++i, offset += 2)
    PutCell(offset, uint16_t(uint8_t(text[size_t(i)]) | attribute << 8));
}

void SetAttrDirect(int count, int row, int column, uint8_t attribute) {
  int n = Clip(count, row, column);
  uint16_t offset = ScreenCellAddress(row, column);
  for (int i = 0; i < n; ++i, offset += 2) {
    if (RetraceWait) {
      pc::disable();
      WaitRetrace();
      pc::bios::pokeb(ScreenSegment, uint16_t(offset + 1), attribute);
      pc::enable();
    } else {
      pc::bios::pokeb(ScreenSegment, uint16_t(offset + 1), attribute);
    }
  }
}

void CopyToScreen(const uint16_t* source, uint16_t offset, int count) {
  for (int i = 0; i < count; ++i, offset += 2) PutCell(offset, source[i]);
}

void CopyFromScreen(uint16_t offset, uint16_t* destination, int count) {
  for (int i = 0; i < count; ++i, offset += 2) {
    // Reads wait as well, because a processor read of CGA memory disturbs the picture just as a
    // write does.
    if (RetraceWait) {
      pc::disable();
      WaitRetrace();
      destination[i] = pc::bios::peekw(ScreenSegment, offset);
      pc::enable();
    } else {
      destination[i] = pc::bios::peekw(ScreenSegment, offset);
    }
  }
}

void MergeRow(uint16_t* destination) {
  for (int i = 0; i < 80; ++i) destination[i] = uint16_t(RowChars[i] | RowAttrs[i] << 8);
}

void MergeRowCtrl(uint16_t* destination) {
  for (int i = 0; i < 80; ++i) {
    uint8_t c = RowChars[i];
    // Character 01h becomes 41h, shown as A in the control colour.
    destination[i] = c < 0x20 ? uint16_t((c + 0x40) | ControlAttribute << 8)
                              : uint16_t(c | RowAttrs[i] << 8);
  }
}

void PaintRow(int row) {
  if (row < 1 || row > ScreenRows) return;
  uint16_t cells[80];
  MergeRow(cells);
  // The buffer holds 80 cells, so a wider screen gets just its first 80 columns painted.
  CopyToScreen(cells, ScreenCellAddress(row, 1), ScreenWidth < 80 ? ScreenWidth : 80);
}

void PaintTextRow(int row) {
  if (row < 1 || row > ScreenRows) return;
  uint16_t cells[80];
  MergeRowCtrl(cells);
  CopyToScreen(cells, ScreenCellAddress(row, 1), ScreenWidth < 80 ? ScreenWidth : 80);
}

}  // namespace quill
