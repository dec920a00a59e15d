/*
 * Holds the editor's changeable defaults as three byte areas inside the program's own data, and
 * converts between those bytes and structures. LoadInstallAreas copies each image out, decodes it
 * and fills the three global structures, so it has to run before their values are used. The
 * shipped values are also kept as separate constants, which stay the same when the images in the
 * program file are rewritten. Key bindings have a further layer: the keyboard area carries a
 * packed list that DecodeKeyList and EncodeKeyList turn into entries and back.
 */
#include "quill/install.h"

#include <algorithm>
#include <cstring>

#include "pc/le.h"

namespace quill {

namespace {

// Key bytes of the shipped bindings.
constexpr uint8_t C(char letter) { return uint8_t(letter - 64); }  // Ctrl-letter
constexpr uint8_t X = 0;                                           // extended key prefix

// Runs at compile time for the table below, so a binding with more bytes than Keys can hold stops
// the build instead of overrunning. Key bytes past Length stay 0.
constexpr KeyListEntry B(uint8_t command, std::initializer_list<uint8_t> keys) {
  KeyListEntry e{};
  e.Length = uint8_t(keys.size());
  int i = 0;
  for (uint8_t k : keys) e.Keys[i++] = k;
  e.CommandNumber = command;
  return e;
}

// Length counts bytes, not key presses: an extended key takes two, the prefix and its code, so {X,
// 0x11, X, 0x1F} is two presses with Length 4. A command may have several entries, one for each
// way to call it. C('S') is 83 - 64 = 19.
constexpr KeyListEntry kShippedBindings[] = {
    B(0, {X, 0x4B}), B(0, {C('S')}),
    B(1, {X, 0x4D}), B(1, {C('D')}),
    B(2, {X, 0x73}), B(2, {C('A')}),
    B(3, {X, 0x74}), B(3, {C('F')}),
    B(4, {X, 0x48}), B(4, {C('E')}),
    B(5, {X, 0x50}), B(5, {C('X')}),
    B(6, {C('W')}),
    B(7, {C('Z')}),
    B(8, {X, 0x51}), B(8, {C('C')}),
    B(9, {X, 0x49}), B(9, {C('R')}),
    B(10, {X, 0x84}), B(10, {C('Q'), C('R')}),
    B(11, {X, 0x76}), B(11, {C('Q'), C('C')}),
    B(12, {X, 0x47}), B(12, {C('Q'), C('S')}),
    B(13, {X, 0x4F}), B(13, {C('Q'), C('D')}),
    B(14, {X, 0x77}), B(14, {C('Q'), C('E')}),
    B(15, {X, 0x75}), B(15, {C('Q'), C('X')}),
    B(18, {C('J'), C('L')}),
    B(19, {C('J'), C('C')}),
    B(21, {C('Q'), C('P')}),
    B(22, {C('Q'), C('U')}), B(22, {X, 0x16}),
    B(23, {C('Q'), C('L')}),
    B(24, {C('I')}),
    B(25, {C('P')}),
    B(26, {C('M')}),
    B(27, {C('N')}),
    B(28, {X, 0x53}), B(28, {C('G')}),
    B(29, {C('H')}), B(29, {0x7F}),
    B(30, {C('T')}),
    B(31, {C('Q'), C('Y')}),
    B(32, {C('Y')}),
    B(34, {C('Q'), C('F')}), B(34, {X, 0x21}),
    B(35, {C('Q'), C('A')}), B(35, {X, 0x13}),
    B(37, {C('L')}),
    B(41, {C('K'), C('Q')}), B(41, {X, 0x10}),
    B(42, {C('K'), C('R')}),
    B(43, {C('K'), C('S')}),
    B(44, {C('K'), C('W')}),
    B(45, {C('K'), C('X')}), B(45, {X, 0x2D}),
    B(46, {C('O'), C('A')}), B(46, {X, 0x11, X, 0x11}),
    B(47, {C('O'), C('S')}), B(47, {X, 0x11, X, 0x1F}),
    B(49, {C('O'), C('N')}), B(49, {X, 0x11, X, 0x31}),
    B(52, {C('K'), C('B')}), B(52, {X, 0x30, X, 0x30}),
    B(53, {C('K'), C('K')}), B(53, {X, 0x30, X, 0x12}),
    B(54, {C('Q'), C('B')}),
    B(55, {C('Q'), C('K')}),
    B(56, {C('K'), C('C')}), B(56, {X, 0x30, X, 0x2E}),
    B(57, {C('K'), C('V')}), B(57, {X, 0x30, X, 0x32}),
    B(58, {C('K'), C('Y')}), B(58, {X, 0x30, X, 0x20}),
    B(59, {C('K'), C('H')}), B(59, {X, 0x30, X, 0x23}),
    B(60, {C('K'), C('T')}),
    B(61, {C('K'), C('M')}),
    B(62, {C('K'), '0'}), B(63, {C('K'), '1'}), B(64, {C('K'), '2'}), B(65, {C('K'), '3'}),
    B(66, {C('K'), '4'}), B(67, {C('K'), '5'}), B(68, {C('K'), '6'}), B(69, {C('K'), '7'}),
    B(70, {C('K'), '8'}), B(71, {C('K'), '9'}),
    B(72, {C('Q'), '0'}), B(73, {C('Q'), '1'}), B(74, {C('Q'), '2'}), B(75, {C('Q'), '3'}),
    B(76, {C('Q'), '4'}), B(77, {C('Q'), '5'}), B(78, {C('Q'), '6'}), B(79, {C('Q'), '7'}),
    B(80, {C('Q'), '8'}), B(81, {C('Q'), '9'}),
    B(104, {C('J'), C('V')}),
    B(105, {C('J'), C('R')}), B(105, {X, 0x32}),
    B(106, {C('V')}), B(106, {X, 0x52}),
    B(107, {C('Q'), C('I')}), B(107, {X, 0x23}),
    B(108, {X, 0x44}), B(108, {X, 0x22}),
    B(127, {C('J'), C('D')}),
    B(133, {C('J'), C('U')}),
    B(135, {C('J'), C('E')}),
    B(151, {C('K'), C('N')}),
    B(153, {C('O'), C('P')}), B(153, {X, 0x11, X, 0x19}),
    B(192, {C('U')}),
};

// The numbers have gaps (15 is followed by 18), so a number is not an index into this table.
// kCommandCount must match the entries: too many will not compile, and too few leave blank ones at
// the end with a null name.
constexpr CommandInfo kCommands[kCommandCount] = {
    {0, "Character left"}, {1, "Character right"}, {2, "Word left"}, {3, "Word right"},
    {4, "Line up"}, {5, "Line down"}, {6, "Scroll up"}, {7, "Scroll down"},
    {8, "Page down"}, {9, "Page up"}, {10, "Top of window"}, {11, "Bottom of window"},
    {12, "Cursor to left side"}, {13, "Cursor to right side"}, {14, "Top of screen"},
    {15, "Bottom of screen"}, {18, "Go to line"}, {19, "Go to column"},
    {21, "Previous cursor position"}, {22, "Undo last deletion"}, {23, "Restore line"},
    {24, "Tab"}, {25, "Insert control char"}, {26, "New line"}, {27, "Insert line"},
    {28, "Delete current character"}, {29, "Delete left character"}, {30, "Delete right word"},
    {31, "Delete line right"}, {32, "Delete line"}, {34, "Find pattern"},
    {35, "Find and replace"}, {37, "Find next"}, {41, "Abandon file"},
    {42, "Read file into window"}, {43, "Save and continue edit"}, {44, "Write block to file"},
    {45, "Save and exit to DOS"}, {46, "Add window"}, {47, "Resize current window"},
    {49, "Next window"}, {52, "Begin block"}, {53, "End block"}, {54, "Top of block"},
    {55, "Bottom of block"}, {56, "Copy block"}, {57, "Move block"}, {58, "Delete block"},
    {59, "Toggle block display"}, {60, "Mark current word"}, {61, "Toggle marker display"},
    {62, "Set marker 0"}, {63, "Set marker 1"}, {64, "Set marker 2"}, {65, "Set marker 3"},
    {66, "Set marker 4"}, {67, "Set marker 5"}, {68, "Set marker 6"}, {69, "Set marker 7"},
    {70, "Set marker 8"}, {71, "Set marker 9"}, {72, "Jump to marker 0"},
    {73, "Jump to marker 1"}, {74, "Jump to marker 2"}, {75, "Jump to marker 3"},
    {76, "Jump to marker 4"}, {77, "Jump to marker 5"}, {78, "Jump to marker 6"},
    {79, "Jump to marker 7"}, {80, "Jump to marker 8"}, {81, "Jump to marker 9"},
    {104, "Show editor version"}, {105, "Show available memory"}, {106, "Toggle insert mode"},
    {107, "Toggle autoindent mode"}, {108, "Graphics Toggle"}, {127, "Log drive/path"},
    {133, "Set undo limit"}, {135, "Set default extension"}, {151, "Save to file"},
    {153, "Previous window"}, {192, "Abort command (1 char)"},
};

// As DecodeMainDefaults reads it: 0x14, 0x00 is an undo limit of 20, the extension length is 0, so
// the three bytes after it are not used as text, and both mode bytes are 1.
constexpr std::array<uint8_t, kMainSize> kShippedMain = {0x14, 0x00, 0x00, 0x43,
                                                         0x00, 0x00, 0x01, 0x01};

// The first row is the mono attributes, the second the colour attributes, and the last byte the
// snow flag.
constexpr std::array<uint8_t, kScreenSize> kShippedScreen = {
    0x07, 0x0F, 0x70, 0x07, 0x70, 0x07, 0x0F, 0x70, 0x0F, 0x0F, 0x0F, 0x01, 0x0F, 0x0F, 0x0F, 0x0F,
    0x1F, 0x1B, 0x70, 0x71, 0x70, 0x07, 0x0F, 0x70, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
    0x00};

// Packs the bindings as the file stores them: the list size low byte first, then length, keys and
// command for each entry. Because the result is a constant, writing past the array stops the
// build. A table that filled it exactly would still compile but leave no 0 to end the list, so
// keep at least one byte free.
constexpr std::array<uint8_t, kKeyboardSize> ShippedKeyboard() {
  std::array<uint8_t, kKeyboardSize> a{};
  a[0] = uint8_t(kKeyListSize & 0xFF);
  a[1] = uint8_t(kKeyListSize >> 8);
  size_t p = 2;
  for (const KeyListEntry& e : kShippedBindings) {
    a[p++] = e.Length;
    for (int i = 0; i < e.Length; ++i) a[p++] = e.Keys[i];
    a[p++] = e.CommandNumber;
  }
  return a;  // the 0 length byte and the zero fill are already there
}
constexpr std::array<uint8_t, kKeyboardSize> kShippedKeyboard = ShippedKeyboard();

// The area images. Each begins with the length byte and the identifier, written out here
// once; the loader maps them from the file, which is where the configurator rewrites them.
// Marked used so that no optimisation drops or folds them, non-const so that they stay in the
// initialised data, and read only through volatile views (AreaImage).
struct [[gnu::packed]] MainLayout {
  // ImageAreaBytes and AreaIdentifier work by offset, not by member: length at 0, identifier from
  // 1, data from 1 + kIdLength. A change to the member order here has to be made there too.
  uint8_t id_length;
  char id[kIdLength];
  std::array<uint8_t, kMainSize> data;
};
struct [[gnu::packed]] ScreenLayout {
  uint8_t id_length;
  char id[kIdLength];
  std::array<uint8_t, kScreenSize> data;
};
struct [[gnu::packed]] KeyboardLayout {
  uint8_t id_length;
  char id[kIdLength];
  std::array<uint8_t, kKeyboardSize> data;
};

// constinit guarantees that the bytes are set at compile time, so no start-up code writes the
// shipped values over ones changed in the file.
[[gnu::used]] constinit MainLayout MainDefaultsImage = {
    9, {'Q', 'U', 'I', 'L', 'L', 'M', 'A', 'I', 'N'}, kShippedMain};
[[gnu::used]] constinit ScreenLayout ScreenDefaultsImage = {
    9, {'Q', 'U', 'I', 'L', 'L', 'S', 'C', 'R', 'N'}, kShippedScreen};
[[gnu::used]] constinit KeyboardLayout KeyboardImage = {
    9, {'Q', 'U', 'I', 'L', 'L', 'K', 'B', 'D', '_'}, kShippedKeyboard};

// Without volatile the compiler could use the initialisers it sees above and ignore bytes changed
// in the file after the build. Callers use the pointer without a null check, so a new Area needs a
// case here as well as in AreaDataSize.
const volatile uint8_t* AreaImage(Area area) {
  switch (area) {
    case Area::kMain: return reinterpret_cast<const volatile uint8_t*>(&MainDefaultsImage);
    case Area::kScreen: return reinterpret_cast<const volatile uint8_t*>(&ScreenDefaultsImage);
    case Area::kKeyboard: return reinterpret_cast<const volatile uint8_t*>(&KeyboardImage);
  }
  return nullptr;
}

}  // namespace

size_t AreaDataSize(Area area) {
  switch (area) {
    case Area::kMain: return kMainSize;
    case Area::kScreen: return kScreenSize;
    case Area::kKeyboard: return kKeyboardSize;
  }
  return 0;
}

std::string AreaIdentifier(Area area) {
  const volatile uint8_t* p = AreaImage(area);
  std::string id(kIdLength, ' ');
  // Index 0 is the length byte, so the characters start one further on.
  for (size_t i = 0; i < kIdLength; ++i) id[i] = char(p[1 + i]);
  return id;
}

// Returns the bytes as the running program has them, which may differ from ShippedAreaBytes. They
// are copied one at a time because the standard copy functions for raw memory do not take volatile
// pointers.
std::vector<uint8_t> ImageAreaBytes(Area area) {
  const volatile uint8_t* p = AreaImage(area) + 1 + kIdLength;
  std::vector<uint8_t> bytes(AreaDataSize(area));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = p[i];
  return bytes;
}

// The spans refer to constants that live as long as the program, so the caller may keep them.
std::span<const uint8_t> ShippedAreaBytes(Area area) {
  switch (area) {
    case Area::kMain: return kShippedMain;
    case Area::kScreen: return kShippedScreen;
    case Area::kKeyboard: return kShippedKeyboard;
  }
  return {};
}

// Layout: bytes 0 and 1 the undo limit, low byte first, 2 to 5 the extension as a length byte and
// three characters, 6 and 7 the modes. The values are taken as they come; LoadInstallAreas deals
// with a negative limit.
MainDefaults DecodeMainDefaults(std::span<const uint8_t, kMainSize> b) {
  MainDefaults m;
  m.UndoLines = int16_t(pc::le::get16(&b[0]));
  std::copy(b.begin() + 2, b.begin() + 6, m.DefaultExtension);
  m.InsertMode = b[6];
  m.AutoIndentMode = b[7];
  return m;
}

std::array<uint8_t, kMainSize> EncodeMainDefaults(const MainDefaults& m) {
  std::array<uint8_t, kMainSize> b{};
  // Going through uint16_t keeps the bit pattern of a negative limit: -1 is stored as 0xFF, 0xFF
  // and decodes to -1 again.
  b[0] = uint8_t(uint16_t(m.UndoLines) & 0xFF);
  b[1] = uint8_t(uint16_t(m.UndoLines) >> 8);
  std::copy(m.DefaultExtension, m.DefaultExtension + 4, b.begin() + 2);
  b[6] = m.InsertMode;
  b[7] = m.AutoIndentMode;
  return b;
}

std::string DefaultExtensionText(const MainDefaults& m) {
  // The length byte comes from the file and can hold up to 255; the cap keeps the read inside the
  // three characters that follow it.
  size_t n = std::min<size_t>(m.DefaultExtension[0], 3);
  return std::string(reinterpret_cast<const char*>(m.DefaultExtension + 1), n);
}

// A longer extension is cut, so "html" is stored as "htm". Characters past the new length keep
// their old values: "C" set over "TXT" leaves C, X, T with length 1, and DefaultExtensionText
// returns "C".
void SetDefaultExtension(MainDefaults& m, std::string_view ext) {
  size_t n = std::min<size_t>(ext.size(), 3);
  m.DefaultExtension[0] = uint8_t(n);
  for (size_t i = 0; i < n; ++i) m.DefaultExtension[1 + i] = uint8_t(ext[i]);
}

ScreenDefaults DecodeScreenDefaults(std::span<const uint8_t, kScreenSize> b) {
  ScreenDefaults s;
  std::copy(b.begin(), b.begin() + 16, s.MonoAttributes);
  std::copy(b.begin() + 16, b.begin() + 32, s.ColourAttributes);
  s.SnowFlag = b[32];
  return s;
}

std::array<uint8_t, kScreenSize> EncodeScreenDefaults(const ScreenDefaults& s) {
  std::array<uint8_t, kScreenSize> b{};
  std::copy(s.MonoAttributes, s.MonoAttributes + 16, b.begin());
  std::copy(s.ColourAttributes, s.ColourAttributes + 16, b.begin() + 16);
  b[32] = s.SnowFlag;
  return b;
}

// Copies the whole list area whatever AreaSize says, and does not check the entries; DecodeKeyList
// does that.
KeyboardDefaults DecodeKeyboardDefaults(std::span<const uint8_t, kKeyboardSize> b) {
  KeyboardDefaults k;
  k.AreaSize = pc::le::get16(&b[0]);
  std::copy(b.begin() + 2, b.end(), k.KeyList.begin());
  return k;
}

std::array<uint8_t, kKeyboardSize> EncodeKeyboardDefaults(const KeyboardDefaults& k) {
  std::array<uint8_t, kKeyboardSize> b{};
  b[0] = uint8_t(k.AreaSize & 0xFF);
  b[1] = uint8_t(k.AreaSize >> 8);
  std::copy(k.KeyList.begin(), k.KeyList.end(), b.begin() + 2);
  return b;
}

// Each entry takes its length plus two bytes: 2, 0x0B, 0x11, 41 is Ctrl-K Ctrl-Q for command 41,
// and the next entry starts 4 bytes on. A 0 in the length position ends the list. When the list is
// bad, valid is cleared but the entries read before that point are kept.
KeyListWalk DecodeKeyList(std::span<const uint8_t> list) {
  KeyListWalk w;
  size_t p = 0;
  for (;;) {
    if (p >= list.size()) {  // no 0 length byte inside the list
      w.valid = false;
      break;
    }
    uint8_t n = list[p];
    if (n == 0) break;
    // The last byte of the entry is its command at p + 1 + n, so the entry fits only if p + n + 2
    // does not exceed the size. The kMaxKeys test also protects the copy into Keys.
    if (n > kMaxKeys || p + 1 + n + 1 > list.size()) {
      w.valid = false;
      break;
    }
    KeyListEntry e;
    e.Length = n;
    for (int i = 0; i < n; ++i) e.Keys[i] = list[p + 1 + i];
    e.CommandNumber = list[p + 1 + n];
    w.entries.push_back(e);
    p += size_t(n) + 2;
  }
  // The offset of the ending 0, which is not counted, or of the entry that could not be read.
  w.bytes = p;
  return w;
}

// Checks and measures everything before the first write, so on false the output is untouched.
// Entries with 1 and 2 key bytes need 1 + 3 + 4 = 8 bytes, the first 1 being the ending 0.
bool EncodeKeyList(std::span<const KeyListEntry> entries, std::span<uint8_t> out) {
  size_t need = 1;
  for (const KeyListEntry& e : entries) {
    if (e.Length < 1 || e.Length > kMaxKeys) return false;
    need += size_t(e.Length) + 2;
  }
  if (need > out.size()) return false;
  // Supplies the ending 0 and clears what remains of a longer earlier list.
  std::fill(out.begin(), out.end(), uint8_t(0));
  size_t p = 0;
  for (const KeyListEntry& e : entries) {
    out[p++] = e.Length;
    for (int i = 0; i < e.Length; ++i) out[p++] = e.Keys[i];
    out[p++] = e.CommandNumber;
  }
  return true;
}

std::span<const CommandInfo> Commands() { return kCommands; }

// Returns null for a number that is not in the table, so callers have to test the result.
const char* CommandName(uint8_t number) {
  for (const CommandInfo& c : kCommands)
    if (c.Number == number) return c.Name;
  return nullptr;
}

std::span<const KeyListEntry> ShippedBindings() { return kShippedBindings; }

MainDefaults MainDefaultsArea;
ScreenDefaults ScreenDefaultsArea;
KeyboardDefaults KeyboardArea;

void LoadInstallAreas() {
  // The start-up reads the areas as the variables they are; it never looks for identifiers.
  std::vector<uint8_t> main = ImageAreaBytes(Area::kMain);
  std::vector<uint8_t> screen = ImageAreaBytes(Area::kScreen);
  std::vector<uint8_t> keyboard = ImageAreaBytes(Area::kKeyboard);
  // A fixed-size span must be given exactly that many bytes; ImageAreaBytes sizes its result by
  // AreaDataSize, which uses the same constants.
  MainDefaultsArea = DecodeMainDefaults(std::span<const uint8_t, kMainSize>(main.data(), kMainSize));
  ScreenDefaultsArea =
      DecodeScreenDefaults(std::span<const uint8_t, kScreenSize>(screen.data(), kScreenSize));
  KeyboardArea =
      DecodeKeyboardDefaults(std::span<const uint8_t, kKeyboardSize>(keyboard.data(), kKeyboardSize));
  // A negative limit would turn the undo stack's bound into nonsense; no undo is the safe reading.
  if (MainDefaultsArea.UndoLines < 0) MainDefaultsArea.UndoLines = 0;
}

}  // namespace quill
