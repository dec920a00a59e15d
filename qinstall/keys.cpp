/*
 * Turns the key list of the keyboard area into a table indexed by command number, lets the user
 * edit it and builds a new list from it. InstallKeyboard drives the run: load and check the area,
 * reset and fill the table, copy it to RestorePoint, edit, then check and rebuild until the result
 * is accepted or the user quits. CommandTable, KeyListBuffer and AreaSize are shared state, so
 * loading must come before the editors and the rebuild. The executable is written after both the
 * conflict check and the size check have passed; quitting writes nothing.
 */
#include "qinstall/keys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc/bios.h"
#include "pc/con.h"
#include "pc/machine.h"
#include "qinstall/exefile.h"
#include "qinstall/screen.h"
#include "quill/install.h"
#include "quill/video.h"

namespace qinstall {

// Commands in screen order. The full-screen editor addresses them by a 1-based position, so
// position p is element p - 1, and the value 193 draws a dividing line.
const uint8_t CommandDisplayOrder[kDisplayCount] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   193, 10,  11,  12,  13,  14,  15,  18,
    19,  21,  193, 192, 22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  193, 34,  35,
    37,  193, 108, 41,  42,  43,  44,  45,  151, 193, 46,  47,  49,  153, 193, 52,  53,  54,
    55,  56,  57,  58,  59,  60,  193, 62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,
    73,  74,  75,  76,  77,  78,  79,  80,  81,  61,  193, 127, 104, 105, 106, 107, 133, 135};

std::array<CommandRecord, kTableSize> CommandTable;
std::array<CommandRecord, kTableSize> RestorePoint;
std::array<uint8_t, 769> KeyListBuffer{};
// Room for the list in bytes, taken from the area's size word. A rebuilt list must fit in it, and
// this many bytes are written back.
uint16_t AreaSize = 0;

namespace {

constexpr int kFirstRow = 4, kLastRow = 25;
// Counted in bytes, not keystrokes: an extended key takes two, so two of them fill a sequence.
constexpr size_t kMaxSequence = 4;

std::string Chars(std::initializer_list<uint8_t> codes) {
  std::string s;
  for (uint8_t c : codes) s += char(c);
  return s;
}

const std::string kFullScreenHelp = Chars({0x18}) + "-" + Chars({0x19}) +
                                    "-scroll  PgUp-PgDn-page  " + Chars({0x11, 0xD9}) +
                                    "-modify  R-restore defaults  ESC-exit";
const std::string kFieldHelp = Chars({0x1B}) + "-backspace  C-clear  R-restore  " +
                               Chars({0x11, 0xD9}) + "-accept edit  <Scroll Lock> literal";

// Names for the second byte of an extended key, the one after a 0. Codes without a name keep "?",
// so a look-up with any byte value finds a string.
struct Names {
  std::array<std::string, 256> name;
  Names() {
    name.fill("?");
    static const std::pair<uint8_t, const char*> kNamed[] = {
        {0x01, "AltEsc"}, {0x03, "Ctrl@"},  {0x0E, "AltBks"}, {0x0F, "ShiftTab"}, {0x10, "AltQ"},
        {0x11, "AltW"},   {0x12, "AltE"},   {0x13, "AltR"},   {0x14, "AltT"},     {0x15, "AltY"},
        {0x16, "AltU"},   {0x17, "AltI"},   {0x18, "AltO"},   {0x19, "AltP"},     {0x1A, "Alt["},
        {0x1C, "AltEnter"}, {0x1E, "AltA"}, {0x1F, "AltS"},   {0x20, "AltD"},     {0x21, "AltF"},
        {0x22, "AltG"},   {0x23, "AltH"},   {0x24, "AltJ"},   {0x25, "AltK"},     {0x26, "AltL"},
        {0x27, "Alt;"},   {0x28, "Alt'"},   {0x29, "Alt`"},   {0x2C, "AltZ"},     {0x2D, "AltX"},
        {0x2E, "AltC"},   {0x2F, "AltV"},   {0x30, "AltB"},   {0x31, "AltN"},     {0x32, "AltM"},
        {0x33, "Alt,"},   {0x34, "Alt."},   {0x47, "Home"},   {0x48, "Up"},       {0x49, "PgUp"},
        {0x4A, "AltMin"}, {0x4B, "Lft"},    {0x4C, "Ctr"},    {0x4D, "Rgt"},      {0x4E, "AltPls"},
        {0x4F, "End"},    {0x50, "Dn"},     {0x51, "PgDn"},   {0x52, "Ins"},      {0x53, "Del"},
        {0x72, "CtrlPrt"}, {0x73, "CtrlLft"}, {0x74, "CtrlRgt"}, {0x75, "CtrlEnd"},
        {0x76, "CtrlPgDn"}, {0x77, "CtrlHome"}, {0x82, "Alt-"}, {0x83, "Alt="},
        {0x84, "CtrlPgUp"}, {0x8D, "CtrlUp"}, {0x8E, "CtrlMin"}, {0x8F, "CtrlCtr"},
        {0x90, "CtrlPls"}, {0x91, "CtrlDn"}, {0x92, "CtrlIns"}, {0x93, "CtrlDel"},
        {0x94, "CtrlTab"}, {0x97, "AltHome"}, {0x98, "AltUp"}, {0x99, "AltPgUp"},
        {0x9B, "AltLft"}, {0x9C, "AltCtr"}, {0x9D, "AltRgt"}, {0x9F, "AltEnd"}, {0xA0, "AltDn"},
        {0xA1, "AltPgDn"}, {0xA2, "AltIns"}, {0xA3, "AltDel"}, {0xA5, "AltTab"},
        {0xB1, "Ctrl="}, {0xB2, "Ctrl'"}, {0xB3, "Ctrl`"}, {0xB4, "Ctrl,"}, {0xB5, "Ctrl/"},
        {0xB8, "Ctrl0"}, {0xB9, "Ctrl1"}, {0xBA, "Ctrl;"}, {0xBB, "Ctrl3"}, {0xBC, "Ctrl4"},
        {0xBD, "Ctrl5"}, {0xBE, "Ctrl."}, {0xBF, "Ctrl7"}, {0xC0, "Ctrl8"}, {0xC1, "Ctrl9"}};
    for (auto& [code, n] : kNamed) name[code] = n;
    // Four runs of ten consecutive codes: F1 is 0x3B, so F3 is 0x3D, and the Shift, Ctrl and Alt
    // runs start at 0x54, 0x5E and 0x68.
    for (int i = 0; i < 10; ++i) {
      std::string f = "F" + std::to_string(i + 1);
      name[size_t(0x3B + i)] = f;
      name[size_t(0x54 + i)] = "Shift" + f;
      name[size_t(0x5E + i)] = "Ctrl" + f;
      name[size_t(0x68 + i)] = "Alt" + f;
    }
    for (int i = 0; i < 9; ++i) name[size_t(0x78 + i)] = "Alt" + std::to_string(i + 1);
    name[0x81] = "Alt0";
  }
};

const Names& KeyNames() {
  // Built at the first call and kept until the program ends, so the views that KeyNameEntry hands
  // out stay valid.
  static const Names names;
  return names;
}

KeyField& Field(uint8_t command, int column) {
  return column == 0 ? CommandTable[command].Primary : CommandTable[command].Secondary;
}

uint8_t FieldAttribute(const KeyField& f) {
  const Attributes& d = DisplayAttributes;
  return f.Conflict ? d.Conflict : f.Changed ? d.Changed : d.Normal;
}

bool ScrollLockOn() { return (pc::bios::kbd_flags() & pc::bios::kScrollLock) != 0; }

bool IsPrefix(const std::string& a, const std::string& b) {
  // Equal sequences are prefixes of one another, so a binding used twice also counts. An empty `a`
  // is a prefix of anything, hence the test for empty keys in MarkPrefixConflicts.
  return a.size() <= b.size() && b.compare(0, a.size(), a) == 0;
}

}  // namespace

void InitKeys() {
  for (auto& r : CommandTable) r = CommandRecord{};
  RestorePoint = CommandTable;
  KeyListBuffer.fill(0);
  AreaSize = 0;
}

std::string_view KeyNameEntry(uint8_t code) { return KeyNames().name[code]; }

std::string KeyNameText(uint8_t code) { return "<" + std::string(KeyNameEntry(code)) + ">"; }

// Reads a 0 together with the byte after it as one key, so the bytes 0, 0x48, 0x01 give
// <Up><CtrlA>. A 0 at the very end has no partner and becomes <Null>.
std::string KeySequenceText(std::string_view keys) {
  std::string s;
  for (size_t i = 0; i < keys.size(); ++i) {
    uint8_t c = uint8_t(keys[i]);
    if (c == 0) {
      if (i + 1 < keys.size()) s += KeyNameText(uint8_t(keys[++i]));
      else s += "<Null>";
    } else if (c == 0x1B) {
      s += "<Esc>";
    } else if (c == 0x7F) {
      s += "<CtrlBks>";
    } else if (c < 0x20) {
      // Adding 0x40 gives the letter of the control key: 0x17 becomes 0x57, shown as <CtrlW>. Esc
      // is tested earlier, or it would appear here as <Ctrl[>.
      s += "<Ctrl" + std::string(1, char(c + 0x40)) + ">";
    } else {
      s += char(c);
    }
  }
  return s.substr(0, 80);
}

bool IsListedCommand(uint8_t command) {
  return command != kSeparator &&
         std::find(std::begin(CommandDisplayOrder), std::end(CommandDisplayOrder), command) !=
             std::end(CommandDisplayOrder);
}

void InitCommandTable(std::array<CommandRecord, kTableSize>& table) {
  // Entry 193 is included although it is no command: the full-screen editor takes the cursor
  // column from it when a separator line is current.
  for (int c = 0; c < 194; ++c) {
    CommandRecord& r = table[size_t(c)];
    // Drops keys and flags set earlier, so this has to run before DistributeKeyList.
    r = CommandRecord{};
    // The fields are 22 and 23 cells wide and lie behind the P: and S: labels that ShowCommandLine
    // puts at columns 28 and 54.
    r.Primary.FirstColumn = 31;
    r.Primary.LastColumn = 52;
    r.Secondary.FirstColumn = 57;
    r.Secondary.LastColumn = 79;
    if (const char* name = quill::CommandName(uint8_t(c))) r.Name = name;
  }
}

const char* KeyListFault(const uint8_t* list, uint16_t size) {
  // Tested before decoding, because the size comes from the file and sets how many bytes the
  // decoder is given.
  if (size > quill::kKeyListSize) return "Command list is too large. QUILL.EXE may be corrupted.";
  if (!quill::DecodeKeyList(std::span<const uint8_t>(list, size)).valid)
    return "Keyboard installation area is damaged. QUILL.EXE may be corrupted.";
  return nullptr;
}

uint32_t LoadKeyboardArea() {
  std::vector<uint8_t> block(quill::kKeyboardSize + 1, 0);
  uint32_t position =
      FindInstallArea(quill::AreaIdentifier(quill::Area::kKeyboard), block.data(), quill::kKeyboardSize);
  if (position == 0) FatalError("Unable to locate keyboard installation area");
  // The size word is stored low byte first: the bytes 0x2C, 0x01 mean 300.
  AreaSize = uint16_t(block[0] | block[1] << 8);
  if (const char* fault = KeyListFault(block.data() + 2, AreaSize)) FatalError(fault);
  KeyListBuffer.fill(0);
  std::copy(block.begin() + 2, block.begin() + 2 + quill::kKeyListSize, KeyListBuffer.begin());
  // Points past the size word at the list itself, so the later write leaves the size word alone.
  return position + 2;
}

void DistributeKeyList() {
  // Walked within the area only; LoadKeyboardArea has refused a list that breaks the layout.
  quill::KeyListWalk walk = quill::DecodeKeyList(std::span<const uint8_t>(KeyListBuffer.data(), AreaSize));
  for (const quill::KeyListEntry& e : walk.entries) {
    // An entry skipped here is not in the table, and BuildKeyList works from the table, so it does
    // not come back in the rebuilt list.
    if (!IsListedCommand(e.CommandNumber)) continue;
    CommandRecord& r = CommandTable[e.CommandNumber];
    // List order decides the role: the first sequence of a command becomes its primary, the second
    // its secondary. A third stays out of the table and brings up the warning.
    if (r.Primary.Keys.empty()) {
      r.Primary.Keys = std::string(e.keys());
    } else if (r.Secondary.Keys.empty()) {
      r.Secondary.Keys = std::string(e.keys());
    } else {
      ClearToLineEnd(1, 1, DisplayAttributes.Normal);
      quill::WriteDirect("Warning: more than 2 definitions for command " + r.Name, 1, 1,
                         DisplayAttributes.Normal);
    }
  }
}

void ShowKeyField(uint8_t attribute, int row, const KeyField& field) {
  // Four key bytes can need more room than the field has: four times <CtrlA> is 28 characters
  // against 22 cells in the primary field, so the text is cut.
  size_t width = size_t(field.LastColumn - field.FirstColumn + 1);
  std::string text = KeySequenceText(field.Keys).substr(0, width);
  quill::WriteDirect(PadRight(text, width), row, field.FirstColumn, attribute);
  int column = field.FirstColumn + int(text.size());
  pc::con::gotoxy(std::min(column, int(field.LastColumn)), row);
}

// Edits field.Keys in place and returns whether they differ from the starting keys, so a key typed
// and deleted again counts as no change. `quit` tells the caller that Esc, not Enter, ended the
// edit.
bool EditKeySequence(int row, KeyField& field, bool& quit) {
  const Attributes& d = DisplayAttributes;
  quit = false;
  const std::string start = field.Keys;
  std::string& keys = field.Keys;
  ShowKeyField(d.Reverse, row, field);
  bool shown = false, literal = false;
  for (;;) {
    // Scroll Lock is polled because toggling it delivers no character; a blocking read would leave
    // the mode label out of date until the next key. `shown` forces the first painting.
    bool now = ScrollLockOn();
    if (!shown || now != literal) {
      literal = now;
      shown = true;
      quill::WriteDirect(literal ? "Literal" : "Command", 1, 70, d.Normal);
      ShowKeyField(d.Reverse, row, field);
    }
    if (!pc::con::key_pressed()) {
      pc::relax();
      continue;
    }
    uint8_t c = pc::con::read_key();
    bool done = false;
    if (c == 0) {
      uint8_t scan = pc::con::read_key();
      // Both bytes of an extended key are stored or neither, since half a pair would be read as a
      // different key. With 3 bytes already present the key is ignored.
      if (keys.size() + 2 <= kMaxSequence) keys += std::string(1, '\0') + char(scan);
    } else if (literal) {
      // In literal mode Enter, Esc, Backspace, C and R are stored as key bytes, so Scroll Lock has
      // to be off before the edit can be ended.
      if (keys.size() < kMaxSequence) keys += char(c);
    } else {
      if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
      if (c == 13) {
        done = true;
      } else if (c == 27) {
        quit = true;
        done = true;
      } else if (c == 8) {
        // Removes a keystroke rather than a byte. From 0x0B, 0, 0x48 the first pop takes 0x48 and
        // the second the 0 that introduced it, leaving 0x0B.
        if (!keys.empty()) keys.pop_back();
        if (!keys.empty() && keys.back() == '\0') keys.pop_back();
      } else if (c == 'C') {
        keys.clear();
      } else if (c == 'R') {
        keys = start;
      } else if ((c >= 0x20 && c <= 0x2F) || (c >= 0x3A && c <= 0x7E) || c >= 0x80) {
        // ignored: in command mode these are not key codes the editor binds
      } else if (keys.size() < kMaxSequence) {
        // What gets this far is a control code, a digit or 0x7F, the Ctrl-Backspace byte; other
        // characters need literal mode.
        keys += char(c);
      }
    }
    ShowKeyField(d.Reverse, row, field);
    if (done) break;
  }
  quill::WriteDirect(std::string(7, char(0xCD)), 1, 70, d.Highlight);
  return keys != start;
}

// The sequence is typed into an empty scratch field, so the current keys survive when nothing is
// entered. After a name padded to 26 characters and a 13-character label, input starts at column
// 40 and ends at 60.
bool EditKeyFieldInLine(KeyField& field) {
  KeyField scratch;
  scratch.FirstColumn = uint8_t(pc::con::wherex());
  scratch.LastColumn = uint8_t(scratch.FirstColumn + 20);
  int row = pc::con::wherey();
  bool quit;
  EditKeySequence(row, scratch, quit);
  if (!scratch.Keys.empty()) {
    field.Keys = scratch.Keys;
    field.Changed = 1;
    field.Conflict = 0;
    ShowKeyField(DisplayAttributes.Changed, row, scratch);
  } else {
    ShowKeyField(DisplayAttributes.Normal, row, scratch);
  }
  pc::con::gotoxy(1, row);
  WriteLine();
  return quit;
}

void FastKeyEntry() {
  static const char* kLines[] = {"Press <Enter> to accept default",
                                 "Press keys followed by <Enter> for new key sequence",
                                 "Press <Bksp> to back up one keystroke, C to Clear, R to Restore",
                                 "Press <ScrollLock> to toggle literal mode",
                                 "Press <Escape> to quit entering commands",
                                 "Random access editing is available when you are finished"};
  WriteLine();
  for (const char* l : kLines) WriteLine(l);
  WriteLine();
  for (uint8_t command : CommandDisplayOrder) {
    if (command == kSeparator) continue;
    CommandRecord& r = CommandTable[command];
    pc::con::puts(PadRight(r.Name, 26) + "( Primary ): ");
    if (EditKeyFieldInLine(r.Primary)) break;
    pc::con::puts(PadRight(r.Name, 26) + "(Secondary): ");
    if (EditKeyFieldInLine(r.Secondary)) break;
  }
  WriteLine();
  pc::con::puts("Press a key to invoke full screen key editor ");
  // Takes the rest of an extended key, which would otherwise reach the full-screen editor as a
  // command.
  if (pc::con::read_key() == 0) pc::con::read_key();
}

void ShowCommandLine(uint8_t command, int row) {
  const Attributes& d = DisplayAttributes;
  if (command == kSeparator) {
    quill::WriteDirect(std::string(80, char(0xC4)), row, 1, d.Highlight);
    return;
  }
  const CommandRecord& r = CommandTable[command];
  ClearToLineEnd(1, row, d.Highlight);
  quill::WriteDirect(r.Name, row, 1, d.Highlight);
  quill::WriteDirect("P:", row, 28, d.Highlight);
  quill::WriteDirect("S:", row, 54, d.Highlight);
  ShowKeyField(FieldAttribute(r.Primary), row, r.Primary);
  ShowKeyField(FieldAttribute(r.Secondary), row, r.Secondary);
}

void ShowCommandPage(int first) {
  for (int row = kFirstRow, e = first; row <= kLastRow; ++row, ++e) {
    // `first` and `e` are 1-based positions. Rows past the end of the table are blanked, so
    // nothing of an earlier page stays behind.
    if (e <= kDisplayCount) ShowCommandLine(CommandDisplayOrder[e - 1], row);
    else ClearToLineEnd(1, row, DisplayAttributes.Normal);
  }
}

void EditKeyFieldOnScreen(int row, KeyField& field) {
  const Attributes& d = DisplayAttributes;
  ShowCentred(2, d.Reverse, kFieldHelp);
  bool quit;
  field.Changed = EditKeySequence(row, field, quit) ? 1 : 0;
  if (field.Changed) field.Conflict = 0;
  ShowKeyField(field.Changed ? d.Changed : field.Conflict ? d.Conflict : d.Normal, row, field);
  ShowCentred(2, d.Highlight, kFullScreenHelp);
}

void FullScreenKeyEditor() {
  const Attributes& d = DisplayAttributes;
  ShowCentred(2, d.Highlight, kFullScreenHelp);
  quill::WriteDirect(std::string(80, char(0xCD)), 3, 1, d.Highlight);
  // Position, screen row and top line are tied together: current = top + row - 4. A branch that
  // moves one must move another to match, or the cursor and the edited command drift apart.
  int current = 1, row = kFirstRow, top = 1, column = 0;
  ShowCommandPage(top);
  for (;;) {
    uint8_t command = CommandDisplayOrder[current - 1];
    pc::con::gotoxy(Field(command, column).FirstColumn, row);
    uint8_t key = ReadCommandKey();
    // A changed top is found by comparing with this copy. Branches that need a full redraw set it
    // to 0, a value top does not take.
    int before = top;
    switch (key) {
      case kKeyUp:
      case kCtrlW:
        if (current == 1) break;
        --current;
        if (row == kFirstRow) {
          // On the first row the window scrolls down one line and the freed row alone is drawn.
          // The BIOS counts rows from 0, hence the - 1.
          pc::bios::scroll(7, 1, d.Normal, kFirstRow - 1, 0, kLastRow - 1, 79);
          --top;
          before = top;  // drawn here, not as a page
          ShowCommandLine(CommandDisplayOrder[current - 1], row);
        } else {
          --row;
        }
        break;
      case kKeyDown:
      case kCtrlZ:
        if (current == kDisplayCount) break;
        ++current;
        if (row == kLastRow) {
          pc::bios::scroll(6, 1, d.Normal, kFirstRow - 1, 0, kLastRow - 1, 79);
          ++top;
          before = top;
          ShowCommandLine(CommandDisplayOrder[current - 1], row);
        } else {
          ++row;
        }
        break;
      case kKeyPgUp: {
        // The cursor moves first and the list scrolls for the rest. From position 30 in row 10
        // with top 24, position becomes 9 and row -11; top then drops by 15 to 9 and row returns
        // to 4.
        int n = std::min(21, current - 1);
        current -= n;
        row -= n;
        if (row < kFirstRow) {
          top -= kFirstRow - row;
          row = kFirstRow;
        }
        break;
      }
      case kKeyPgDn: {
        int n = std::min(21, kDisplayCount - current);
        current += n;
        row += n;
        if (row > kLastRow) {
          top += row - kLastRow;
          row = kLastRow;
        }
        break;
      }
      case kKeyHome:
        current = 1, row = kFirstRow, top = 1, column = 0;
        before = 0;
        break;
      case kKeyEnd:
        // Shows the last 22 positions: top is 90 - 21 = 69, which puts position 90 on row 25.
        current = kDisplayCount, row = kLastRow, top = kDisplayCount - 21, column = 1;
        before = 0;
        break;
      case kKeyLeft: column = 0; break;
      case kKeyRight: column = 1; break;
      case kEnter:
        if (command != kSeparator) EditKeyFieldOnScreen(row, Field(command, column));
        break;
      case 'R':
        // Goes back to the keys loaded from the file; edits made in fast entry are dropped too.
        CommandTable = RestorePoint;
        before = 0;
        break;
      case kEsc: return;
    }
    if (top != before) ShowCommandPage(top);
  }
}

// Compares both sequences of one command with both of the other and marks the two fields of a
// clash. <CtrlK> clashes with <CtrlK><CtrlB>, because the first is complete where the second goes
// on.
bool MarkPrefixConflicts(uint8_t a, uint8_t b) {
  bool conflict = false;
  KeyField* fa[] = {&CommandTable[a].Primary, &CommandTable[a].Secondary};
  KeyField* fb[] = {&CommandTable[b].Primary, &CommandTable[b].Secondary};
  for (KeyField* x : fa)
    for (KeyField* y : fb) {
      if (x->Keys.empty() || y->Keys.empty()) continue;
      if (IsPrefix(x->Keys, y->Keys) || IsPrefix(y->Keys, x->Keys)) {
        x->Conflict = y->Conflict = 1;
        conflict = true;
      }
    }
  return conflict;
}

bool CheckConflicts() {
  const Attributes& d = DisplayAttributes;
  ClearToLineEnd(1, 1, d.Normal);
  quill::WriteDirect("Checking for conflicts....", 1, 1, d.Normal);
  // Marks of an earlier pass are cleared first, since the user may have settled those clashes.
  for (int c = 0; c <= 192; ++c) CommandTable[size_t(c)].Primary.Conflict = CommandTable[size_t(c)].Secondary.Conflict = 0;
  bool ok = true;
  for (int c = 0; c <= 192; ++c) {
    char count[8];
    std::snprintf(count, sizeof count, "%4d", c + 1);
    quill::WriteDirect(count, 1, 28, d.Normal);
    CommandRecord& r = CommandTable[size_t(c)];
    // A second binding that is the first one again adds nothing: it goes, as an edit.
    if (!r.Secondary.Keys.empty() && r.Secondary.Keys == r.Primary.Keys) {
      r.Secondary.Keys.clear();
      r.Secondary.Conflict = 0;
      r.Secondary.Changed = 1;
    }
    // A clash between two unedited commands is not looked for, so it does not block the
    // installation. An unedited command is still compared when the other of the pair was edited.
    if (!r.Primary.Changed && !r.Secondary.Changed) continue;
    for (int o = 0; o <= 192; ++o)
      if (o != c && MarkPrefixConflicts(uint8_t(c), uint8_t(o))) ok = false;
  }
  ClearToLineEnd(1, 1, d.Normal);
  return ok;
}

bool BuildKeyList(size_t& needed) {
  std::vector<quill::KeyListEntry> entries;
  // One byte for the final 0; an entry adds its length byte, its keys and its command number.
  // Sequences of 2 and 1 bytes give 1 + 4 + 3 = 8.
  needed = 1;
  for (int c = 0; c <= 192; ++c)
    for (const KeyField* f : {&CommandTable[size_t(c)].Primary, &CommandTable[size_t(c)].Secondary}) {
      if (f->Keys.empty()) continue;
      quill::KeyListEntry e;
      e.Length = uint8_t(f->Keys.size());
      std::memcpy(e.Keys, f->Keys.data(), f->Keys.size());
      e.CommandNumber = uint8_t(c);
      entries.push_back(e);
      needed += f->Keys.size() + 2;
    }
  std::array<uint8_t, 769> rebuilt{};
  // The encoder is given the room in the file, not the whole array. `needed` is complete by now,
  // so the caller can report it after a failure.
  if (!quill::EncodeKeyList(entries, std::span<uint8_t>(rebuilt.data(), AreaSize))) return false;
  KeyListBuffer = rebuilt;
  return true;
}

void ShowInstallTitle() {
  pc::con::clrscr();
  quill::WriteDirect(CentreInField(" Installing: QUILL.EXE ", char(0xCD), 80), 1, 1,
                     DisplayAttributes.Highlight);
}

void InstallKeyboard() {
  const Attributes& d = DisplayAttributes;
  pc::con::clrscr();
  ShowInstallTitle();
  pc::con::gotoxy(1, 3);
  uint32_t position = LoadKeyboardArea();
  InitCommandTable(CommandTable);
  DistributeKeyList();
  // Taken once the table is filled and before either editor can change it.
  RestorePoint = CommandTable;
  if (AskYesNo("Perform fast entry of fully reconfigured keyboard?", 'N')) FastKeyEntry();

  ShowInstallTitle();
  bool install = false;
  for (;;) {
    FullScreenKeyEditor();
    SetTextAttribute(d.Normal);
    ClearToLineEnd(1, 1, d.Normal);
    ClearToLineEnd(1, 2, d.Normal);
    pc::con::gotoxy(1, 1);
    char choice = ReadChoiceKey("W to install keyboard, Q to quit: ", "WQ");
    pc::con::putch(uint8_t(choice));
    if (choice == 'Q') break;
    std::string refusal;
    size_t needed = 0;
    // The conflict check comes first because it also removes secondary sequences that repeat the
    // primary, which shortens the list to be built.
    if (!CheckConflicts()) {
      refusal = "Command conflicts found and marked. Press a key to correct...";
    } else if (!BuildKeyList(needed)) {
      // Written as it stands it would be cut off inside an entry; the user shortens it first.
      refusal = "Key list too large (" + std::to_string(needed) + " bytes, room for " +
                std::to_string(AreaSize) + "). Press a key to correct...";
    } else {
      install = true;
      break;
    }
    ClearToLineEnd(1, 1, d.Reverse);
    quill::WriteDirect(refusal, 1, 1, d.Reverse);
    if (pc::con::read_key() == 0) pc::con::read_key();
    ShowInstallTitle();
  }
  if (!install) return;
  ClearToLineEnd(1, 1, d.Normal);
  quill::WriteDirect("Updating QUILL.EXE...", 1, 1, d.Normal);
  // AreaSize bytes are written even when the new list is shorter, so the whole old list is
  // replaced and the file keeps its layout.
  if (!WriteInstallArea(position, KeyListBuffer.data(), AreaSize))
    WriteFailed("Error writing to keyboard installation area");
}

}  // namespace qinstall
