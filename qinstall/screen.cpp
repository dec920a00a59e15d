/*
 * Sets up the video state, supplies the console helpers and edits the main and screen defaults.
 * Both install functions follow one path: find the area, decode it, ask the user, encode the
 * result and write it back at the same position. InitInstallerVideo has to run before them, since
 * it picks DisplayAttributes and the screen segment that decides which attribute table is edited.
 * In the attribute editor a list on the right chooses an entry, and a grid of 128 attributes on
 * the left supplies its new value.
 */
#include "qinstall/screen.h"

#include <algorithm>
#include <charconv>

#include "pc/bios.h"
#include "pc/con.h"
#include "pc/machine.h"
#include "qinstall/exefile.h"
#include "quill/install.h"
#include "quill/video.h"

namespace qinstall {

Attributes DisplayAttributes{0x07, 0x0E, 0x0F, 0x1E, 0x4F};

namespace {

// Entries of the attribute table the user can reach; the other 12 are written back as they were
// read.
constexpr uint8_t kOffered[] = {0, 1, 2, 3};
constexpr const char* kEntryNames[16] = {
    "Normal text", "Marked blocks", "Window status line", "Prompt line", "Block cursor",
    "Normal menu", "Menu frame", "Selected menu item", "Highlighted character in menu",
    "Bold attribute", "Doublestrike attribute", "Underscore attribute", "Superscript attribute",
    "Subscript attribute", "Compressed attribute", "Italic attribute"};
constexpr const char* kSample = " Here is a sample of this attribute. ";  // 37 cells
constexpr int kSampleRow = 9, kSampleColumn = 39, kSampleWidth = 37;

bool IsOffered(int entry) {
  return std::find(std::begin(kOffered), std::end(kOffered), entry) != std::end(kOffered);
}
int EntryRow(int entry) {
  // Counts the offered entries up to this one, so they lie on adjoining rows: entry 0 on row 11
  // and entry 3 on row 14, below the divider on row 10.
  int n = 0;
  for (uint8_t e : kOffered)
    if (e <= entry) ++n;
  return 10 + n;
}

std::string Chars(std::initializer_list<uint8_t> codes) {
  std::string s;
  for (uint8_t c : codes) s += char(c);
  return s;
}

void PaintSample(uint8_t attribute) { quill::SetAttrDirect(kSampleWidth, kSampleRow, kSampleColumn, attribute); }

void DrawGrid() {
  for (int a = 0; a < 128; ++a) quill::WriteDirect(" * ", GridRow(uint8_t(a)), GridColumn(uint8_t(a)), uint8_t(a));
}

// The attribute under a frame cell: a grid cell's, else the screen's.
uint8_t FrameAttribute(int row, int column) {
  const Attributes& d = DisplayAttributes;
  uint8_t background = d.Highlight & 0xF0;
  // Inside the grid the frame takes the background of the cell it covers, three columns to a
  // colour: column 13 gives (13 - 7) / 3 = 2, so 0x20.
  if (row >= 4 && row <= 19 && column >= 7 && column <= 30)
    background = uint8_t((column - 7) / 3 << 4);
  return uint8_t(background | (d.Highlight & 0x0F));
}

void DrawFrame(uint8_t a) {
  static const uint8_t kPattern[3][5] = {{0xDA, 0xC4, 0xC4, 0xC4, 0xBF},
                                         {0xB3, ' ', '*', ' ', 0xB3},
                                         {0xC0, 0xC4, 0xC4, 0xC4, 0xD9}};
  // The frame is 3 rows by 5 columns around a 3-column cell, so it covers parts of the neighbours;
  // PickAttribute saves the same rectangle before the call. The three middle cells keep the
  // attribute itself.
  int r = GridRow(a), c = GridColumn(a);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 5; ++j) {
      int row = r - 1 + i, column = c - 1 + j;
      bool middle = i == 1 && j >= 1 && j <= 3;
      quill::WriteDirect(std::string(1, char(kPattern[i][j])), row, column,
                         middle ? a : FrameAttribute(row, column));
    }
  PaintSample(a);
}

}  // namespace

void SetDisplayAttributes(bool mono) {
  DisplayAttributes = mono ? Attributes{0x07, 0x0F, 0x0F, 0x70, 0x70}
                           : Attributes{0x07, 0x0E, 0x0F, 0x1E, 0x4F};
}

void InitInstallerVideo() {
  quill::ScreenWidth = 80;
  quill::ScreenRows = 25;
  quill::OriginalMode = pc::bios::get_mode();
  uint8_t mode = quill::OriginalMode;
  // The 40-column modes 0 and 1 become their 80-column partners 2 and 3, because the layouts need
  // 80 columns.
  if (mode == 0 || mode == 1) {
    mode = uint8_t(mode + 2);
    pc::bios::set_mode(mode);
  }
  if (mode == 7) {
    quill::ScreenSegment = pc::vram::kMonoSeg;
    quill::NormalCursor = 0x0B0C;
    quill::RetraceWait = false;
    SetDisplayAttributes(true);
  } else {
    quill::ScreenSegment = pc::vram::kColourSeg;
    quill::NormalCursor = 0x0607;
    // Waiting for retrace starts switched on unless an EGA is detected; the snow test can change
    // it later.
    quill::RetraceWait = !quill::DetectEga();
    // Mode 2 is text without colour, so it gets the monochrome set although it uses the colour
    // segment.
    SetDisplayAttributes(mode != 3);
  }
}

// ---- Console helpers ---------------------------------------------------------------------

void SetTextAttribute(uint8_t attribute) { pc::con::set_attr(attribute); }

void ResetScreen() {
  pc::con::set_attr(0x07);
  pc::con::clrscr();
}

void WriteLine(std::string_view text) {
  pc::con::puts(text);
  pc::con::puts("\r\n");
}

void ReadIntegerDefault(int16_t& value) {
  for (;;) {
    pc::con::puts("Press <Enter> to leave unchanged [" + std::to_string(value) + "] ");
    std::string line = pc::con::read_line(10);
    if (line.empty()) break;
    long n = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
    // The whole line has to be a number from 0 to 32767. For 12x the parse stops at the x, and -5
    // parses but is out of range; both ask again and leave `value` alone.
    if (ec == std::errc() && end == line.data() + line.size() && n >= 0 && n <= 32767) {
      value = int16_t(n);
      break;
    }
    WriteLine("Illegal number. Try again....");
  }
  WriteLine();
}

bool AskYesNo(std::string_view prompt, char default_letter) {
  pc::con::puts(std::string(prompt) + " (Y/N/<Enter> for " + default_letter + ") ");
  char answer;
  for (;;) {
    uint8_t c = pc::con::read_key();
    if (c == 0) {
      // Drops the second byte of an extended key, which could pass for an answer: Shift-F6 ends in
      // 0x59, the code of Y.
      pc::con::read_key();
      continue;
    }
    if (c == 13) c = uint8_t(default_letter);
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
    if (c == 'Y' || c == 'N') {
      answer = char(c);
      break;
    }
  }
  WriteLine(std::string(1, answer));
  return answer == 'Y';
}

uint8_t ReadCommandKey() {
  static const uint8_t kAccepted[] = {1, 2, 3, 4, 5, 6, 8, 13, 18, 19, 20, 23, 24, 26, 27, 'C', 'R'};
  for (;;) {
    uint8_t c = pc::con::read_key();
    if (c == 0) {
      switch (uint8_t scan = pc::con::read_key()) {
        case 0x47: c = kKeyHome; break;
        case 0x48: c = kKeyUp; break;
        case 0x49: c = kKeyPgUp; break;
        case 0x4B: c = kKeyLeft; break;
        case 0x4D: c = kKeyRight; break;
        case 0x4F: c = kKeyEnd; break;
        case 0x50: c = kKeyDown; break;
        case 0x51: c = kKeyPgDn; break;
        default: c = scan;
      }
    } else if (c >= 'a' && c <= 'z') {
      c = uint8_t(c - 32);
    }
    // Keys outside the list are passed over and the wait goes on, so callers get a cursor key
    // constant or one of the listed codes.
    if (std::find(std::begin(kAccepted), std::end(kAccepted), c) != std::end(kAccepted)) return c;
  }
}

// `letters` has to hold capitals, since a typed letter is folded before the search. The key is not
// echoed; InstallKeyboard prints it itself.
char ReadChoiceKey(std::string_view prompt, std::string_view letters) {
  pc::con::puts(prompt);
  for (;;) {
    uint8_t c = pc::con::read_key();
    if (c == 0) {
      pc::con::read_key();
      continue;
    }
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
    if (letters.find(char(c)) != std::string_view::npos) return char(c);
  }
}

void UpCaseText(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
}

void ClearToLineEnd(int column, int row, uint8_t attribute) {
  // Column 1 gives 80 blanks. The max keeps a column beyond 81 from turning into a huge unsigned
  // count.
  quill::WriteDirect(std::string(size_t(std::max(0, 81 - column)), ' '), row, column, attribute);
}

void ShowCentred(int row, uint8_t attribute, std::string_view text) {
  ClearToLineEnd(1, row, attribute);
  // A text of 36 characters starts at 41 - 18 = 23, and one of 80 at column 1.
  quill::WriteDirect(text, row, 41 - int(text.size()) / 2, attribute);
}

std::string CentreInField(std::string_view text, char fill, size_t width) {
  if (text.size() >= width) return std::string(text);
  std::string s(width, fill);
  // An odd remainder puts the extra fill character on the right: 23 characters in 80 leave 28
  // before and 29 after.
  s.replace((width - text.size()) / 2, text.size(), text);
  return s;
}

std::string PadRight(std::string_view text, size_t width) {
  std::string s(text);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

void ShowHelpLine(std::string_view text) {
  // The 70 cells from column 6 end at column 75, inside the box EditAttributeTable draws from 5 to
  // 76, so clearing the line spares its border.
  quill::WriteDirect(std::string(70, ' '), 24, 6, DisplayAttributes.Normal);
  quill::WriteDirect(text, 24, (70 - int(text.size())) / 2 + 6, DisplayAttributes.Normal);
}

void DrawSingleBox(int left, int top, int right, int bottom, uint8_t attribute) {
  // Needs right > left, as a negative length would become a huge size_t.
  std::string line(size_t(right - left - 1), char(0xC4));
  quill::WriteDirect(char(0xDA) + line + char(0xBF), top, left, attribute);
  quill::WriteDirect(char(0xC0) + line + char(0xD9), bottom, left, attribute);
  for (int r = top + 1; r < bottom; ++r) {
    quill::WriteDirect(std::string(1, char(0xB3)), r, left, attribute);
    quill::WriteDirect(std::string(1, char(0xB3)), r, right, attribute);
  }
}

void SaveScreenRect(ScreenRect& block, int left, int top, int right, int bottom) {
  block.top = uint8_t(top);
  block.left = uint8_t(left);
  block.width = uint8_t(right - left + 1);
  block.height = uint8_t(bottom - top + 1);
  // Cells are stored row after row without gaps, so row r starts at r * width; RestoreScreenRect
  // counts the same way.
  block.cells.resize(size_t(block.width) * block.height);
  for (int r = 0; r < block.height; ++r)
    quill::CopyFromScreen(quill::ScreenCellAddress(top + r, left), block.cells.data() + r * block.width,
                          block.width);
}

void RestoreScreenRect(const ScreenRect& block) {
  for (int r = 0; r < block.height; ++r)
    quill::CopyToScreen(block.cells.data() + r * block.width,
                        quill::ScreenCellAddress(block.top + r, block.left), block.width);
}

// ---- Main defaults -----------------------------------------------------------------------

void InstallMainDefaults() {
  uint8_t buffer[quill::kMainSize];
  uint32_t position = FindInstallArea(quill::AreaIdentifier(quill::Area::kMain), buffer, sizeof buffer);
  if (position == 0) FatalError("Main defaults ID string not found in QUILL.EXE");
  quill::MainDefaults m = quill::DecodeMainDefaults(std::span<const uint8_t, quill::kMainSize>(buffer));

  WriteLine("Enter number of lines to reserve on Undelete stack.");
  ReadIntegerDefault(m.UndoLines);
  m.InsertMode = AskYesNo("Do you want Insert Mode when QUILL.EXE starts?", 'Y') ? 1 : 0;
  WriteLine();
  m.AutoIndentMode = AskYesNo("Do you want AutoIndent Mode when QUILL.EXE starts?", 'Y') ? 1 : 0;
  WriteLine();
  // A wildcard here would be added to every name the editor is given.
  std::string ext;
  for (;;) {
    WriteLine("Enter 3 letter default extension to apply to filenames.");
    WriteLine("Press <Enter> for none");
    // Cut to three characters before the test, so a wildcard further along the line is dropped
    // rather than refused.
    ext = pc::con::read_line(80).substr(0, 3);
    if (ext.find_first_of("*?") == std::string::npos) break;
    WriteLine("Default extension may not contain wildcards");
  }
  UpCaseText(ext);
  quill::SetDefaultExtension(m, ext);
  WriteLine();

  auto bytes = quill::EncodeMainDefaults(m);
  if (!WriteInstallArea(position, bytes.data(), bytes.size()))
    WriteFailed("Error writing main defaults to QUILL.EXE");
}

// ---- Screen attributes -------------------------------------------------------------------

int GridRow(uint8_t attribute) { return (attribute & 15) + 4; }
int GridColumn(uint8_t attribute) { return ((attribute & 0x7F) >> 4) * 3 + 7; }

// Moves by one cell and wraps within the same row or column: right from 0x75 gives 0x05, up from
// 0x10 gives 0x1F. Another key returns `a` itself, which PickAttribute takes as no move.
uint8_t MoveOnGrid(uint8_t a, uint8_t key) {
  switch (key) {
    case kKeyRight: return a < 112 ? uint8_t(a + 16) : uint8_t(a - 112);
    case kKeyLeft: return a > 15 ? uint8_t(a - 16) : uint8_t(a + 112);
    case kKeyUp:
    case kCtrlW: return (a & 15) != 0 ? uint8_t(a - 1) : uint8_t(a + 15);
    case kKeyDown:
    case kCtrlZ: return (a & 15) != 15 ? uint8_t(a + 1) : uint8_t(a - 15);
  }
  return a;
}

bool RunSnowTest() {
  // Read before the wait is switched off, so the suggested answer still reflects what the video
  // setup detected.
  char default_letter = quill::RetraceWait ? 'Y' : 'N';
  quill::RetraceWait = false;
  pc::con::puts("Press any key to begin snow test...");
  if (pc::con::read_key() == 0) pc::con::read_key();
  // Written without waiting for retrace, so that a display prone to snow shows it now. The answer
  // then sets RetraceWait for the rest of the run.
  for (int i = 0; i < 4000; ++i) quill::WriteDirect(" ", 1, 80, DisplayAttributes.Normal);
  WriteLine();
  bool answer = AskYesNo("Did you see any \"snow\" on your display?", default_letter);
  quill::RetraceWait = answer;
  return answer;
}

// Works on a copy, so Esc leaves `entry` as it was, blink bit included, while Enter stores the
// picked value without that bit.
void PickAttribute(uint8_t& entry) {
  // A blinking attribute from the file is shown, and moved, without its blink bit.
  uint8_t a = entry & 0x7F;
  ScreenRect saved;
  SaveScreenRect(saved, GridColumn(a) - 1, GridRow(a) - 1, GridColumn(a) + 3, GridRow(a) + 1);
  DrawFrame(a);
  ShowHelpLine("Use " + Chars({0x1B, 0x18, 0x19, 0x1A}) + " to move highlight, " +
               Chars({0x11, 0xD9}) + " to select, <Esc> to cancel");
  for (;;) {
    uint8_t key = ReadCommandKey();
    if (key == kEnter) {
      entry = a;
      break;
    }
    if (key == kEsc) break;
    uint8_t next = MoveOnGrid(a, key);
    if (next == a) continue;
    // The old cells go back before the new ones are saved; otherwise parts of the old frame would
    // be saved where the two rectangles overlap.
    RestoreScreenRect(saved);
    a = next;
    SaveScreenRect(saved, GridColumn(a) - 1, GridRow(a) - 1, GridColumn(a) + 3, GridRow(a) + 1);
    DrawFrame(a);
  }
  RestoreScreenRect(saved);
}

void EditAttributeTable(uint8_t* table) {
  const Attributes& d = DisplayAttributes;
  uint8_t work[16];
  std::copy(table, table + 16, work);
  SetTextAttribute(d.Highlight);
  pc::con::clrscr();
  // This shape hides the cursor while the editor is open; the normal one is set again at the end.
  quill::SetCursorShape(0x2000);

  DrawSingleBox(5, 2, 33, 21, d.Highlight);
  quill::WriteDirect(" Choices ", 2, 15, d.Highlight);
  DrawGrid();
  for (uint8_t e : kOffered) quill::WriteDirect(kEntryNames[e], EntryRow(e), 41, d.Normal);
  DrawSingleBox(38, 8, 76, 15, d.Highlight);
  quill::WriteDirect(" Sample ", 8, 53, d.Highlight);
  quill::WriteDirect(kSample, kSampleRow, kSampleColumn, d.Highlight);
  quill::WriteDirect(char(0xC3) + std::string(12, char(0xC4)) + " Attributes " +
                         std::string(13, char(0xC4)) + char(0xB4),
                     10, 38, d.Highlight);
  DrawSingleBox(5, 23, 76, 25, d.Highlight);
  const std::string help = "Use " + Chars({0x18, 0x19}) + " to move highlight, " +
                           Chars({0x11, 0xD9}) + " to select, <Esc> to continue";
  ShowHelpLine(help);

  int current = 0, previous = 0;
  for (;;) {
    PaintSample(work[current]);
    // The previous row is reset first, so the highlight remains when both are the same row, as in
    // the first pass.
    quill::SetAttrDirect(kSampleWidth, EntryRow(previous), kSampleColumn, d.Normal);
    quill::SetAttrDirect(kSampleWidth, EntryRow(current), kSampleColumn, d.Reverse);
    previous = current;
    uint8_t key = ReadCommandKey();
    if (key == kEsc) break;
    if (key == kKeyUp || key == kCtrlW) {
      // Steps over entries that are not offered: up from 0 wraps to 15 and goes on to 3. The
      // search ends because kOffered is not empty.
      do current = current == 0 ? 15 : current - 1;
      while (!IsOffered(current));
    } else if (key == kKeyDown || key == kCtrlZ) {
      do current = current == 15 ? 0 : current + 1;
      while (!IsOffered(current));
    } else if (key == kEnter) {
      PickAttribute(work[current]);
      // PickAttribute has put its own text on the help line.
      ShowHelpLine(help);
    }
  }
  // Esc ends this editor and keeps the choices made so far; it cancels a choice just inside
  // PickAttribute.
  std::copy(work, work + 16, table);
  quill::SetCursorShape(quill::NormalCursor);
}

void InstallScreenDefaults() {
  uint8_t buffer[quill::kScreenSize];
  uint32_t position = FindInstallArea(quill::AreaIdentifier(quill::Area::kScreen), buffer, sizeof buffer);
  if (position == 0) FatalError("Screen defaults ID string not found in QUILL.EXE");
  quill::ScreenDefaults s = quill::DecodeScreenDefaults(std::span<const uint8_t, quill::kScreenSize>(buffer));
  if (quill::ScreenSegment == pc::vram::kColourSeg) {
    // The stored flag is the reverse of the answer: 0 when snow was seen, 1 when it was not.
    s.SnowFlag = RunSnowTest() ? 0 : 1;
    EditAttributeTable(s.ColourAttributes);
  } else {
    EditAttributeTable(s.MonoAttributes);
  }
  SetTextAttribute(DisplayAttributes.Normal);
  // The whole area is encoded, so the attribute table for the other screen type goes back with the
  // values decoded above.
  auto bytes = quill::EncodeScreenDefaults(s);
  if (!WriteInstallArea(position, bytes.data(), bytes.size()))
    WriteFailed("Error writing screen defaults to QUILL.EXE");
}

}  // namespace qinstall
