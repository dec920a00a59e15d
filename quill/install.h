// The install areas: the editor's defaults, screen attributes and key bindings, kept inside its
// own executable where the configurator rewrites them. This module is shared by the editor and
// the configurator: the area layouts, the shipped values and the command list with its names.
//
// Every area in the executable is a length byte 09h, a 9-character identifier, then the fields.
// The identifiers occur once in the editor's file, inside the area images of install.cpp; no
// other code or literal spells them (AreaIdentifier reads them back from the images).
//
// MainDefaultsArea, 8 bytes behind its identifier:
//   offset size field             shipped
//   0      2    UndoLines         14h 00h  signed 16 bits, little-endian, 0..32767; 0 = no undo
//   2      4    DefaultExtension  00h 43h 00h 00h  length byte (0..3) and up to 3 characters
//   6      1    InsertMode        1        insert mode of every new window (0 overwrite)
//   7      1    AutoIndentMode    1        autoindent of every new window (0 off)
//
// ScreenDefaultsArea, 33 bytes:
//   0      16   MonoAttributes    07 0F 70 07 70 07 0F 70 0F 0F 0F 01 0F 0F 0F 0F
//   16     16   ColourAttributes  1F 1B 70 71 70 07 0F 70 0F 0F 0F 0F 0F 0F 0F 0F
//   32     1    SnowFlag          0 (non-zero: the display does not snow, never wait for retrace)
//
// KeyboardArea, 770 bytes:
//   0      2    AreaSize          768 (00h 03h): the bytes of the key list that follow
//   2      768  key list          entries, a 0 length byte, zero bytes to the end
// A key list entry: Length n (1..4; 0 ends the list), n key bytes (control code 1..31 or 127,
// a printable character after a first control key, or 0 and a BIOS scan code), CommandNumber.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

enum class Area { kMain, kScreen, kKeyboard };

constexpr size_t kIdLength = 9;
constexpr size_t kMainSize = 8;
constexpr size_t kScreenSize = 33;
constexpr size_t kKeyboardSize = 770;
constexpr size_t kKeyListSize = 768;
constexpr int kMaxKeys = 4;

size_t AreaDataSize(Area area);

// The 9 identifier characters of an area, read from the area image itself.
std::string AreaIdentifier(Area area);

// The bytes behind the identifier as the executable was built (its shipped values, unless the
// file was patched and this is that file's image).
std::vector<uint8_t> ImageAreaBytes(Area area);

// The shipped bytes behind each identifier.
std::span<const uint8_t> ShippedAreaBytes(Area area);

// ---- Main defaults ------------------------------------------------------------------------
struct MainDefaults {
  int16_t UndoLines = 0;
  uint8_t DefaultExtension[4] = {0, 0, 0, 0};  // length byte, then the characters
  uint8_t InsertMode = 0;
  uint8_t AutoIndentMode = 0;
};
MainDefaults DecodeMainDefaults(std::span<const uint8_t, kMainSize> bytes);
std::array<uint8_t, kMainSize> EncodeMainDefaults(const MainDefaults& m);
// The default extension as text: at most 3 characters, whatever the length byte says.
std::string DefaultExtensionText(const MainDefaults& m);
void SetDefaultExtension(MainDefaults& m, std::string_view ext);  // cut to 3 characters

// ---- Screen defaults ----------------------------------------------------------------------
struct ScreenDefaults {
  uint8_t MonoAttributes[16] = {};
  uint8_t ColourAttributes[16] = {};
  uint8_t SnowFlag = 0;
};
ScreenDefaults DecodeScreenDefaults(std::span<const uint8_t, kScreenSize> bytes);
std::array<uint8_t, kScreenSize> EncodeScreenDefaults(const ScreenDefaults& s);

// ---- Key list -----------------------------------------------------------------------------
struct KeyListEntry {
  uint8_t Length = 0;
  uint8_t Keys[kMaxKeys] = {0, 0, 0, 0};
  uint8_t CommandNumber = 0;
  std::string_view keys() const { return {reinterpret_cast<const char*>(Keys), Length}; }
  bool operator==(const KeyListEntry&) const = default;
};

struct KeyboardDefaults {
  uint16_t AreaSize = 0;
  std::array<uint8_t, kKeyListSize> KeyList{};
};
KeyboardDefaults DecodeKeyboardDefaults(std::span<const uint8_t, kKeyboardSize> bytes);
std::array<uint8_t, kKeyboardSize> EncodeKeyboardDefaults(const KeyboardDefaults& k);

// Walks a key list to its 0 length byte. The walk stops early, at the first entry that breaks
// the rules (a length above 4, an entry or the final 0 not inside `size` bytes); `valid` then
// tells false and the entries before it are returned. `bytes` is the length of the entries read.
struct KeyListWalk {
  std::vector<KeyListEntry> entries;
  size_t bytes = 0;
  bool valid = true;
};
KeyListWalk DecodeKeyList(std::span<const uint8_t> list);
// Writes the entries and the final 0 into `out`, zero-filling the rest; false when they do not
// fit (nothing is written then).
bool EncodeKeyList(std::span<const KeyListEntry> entries, std::span<uint8_t> out);

// ---- Commands -----------------------------------------------------------------------------
struct CommandInfo {
  uint8_t Number;
  const char* Name;
};
constexpr int kCommandCount = 82;
constexpr uint8_t kAbortCommand = 192;
std::span<const CommandInfo> Commands();   // in number order
const char* CommandName(uint8_t number);  // nullptr for a number without a command
// The shipped key list: 117 entries in command order, each command's primary binding first.
std::span<const KeyListEntry> ShippedBindings();

// ---- The editor's memory copies -----------------------------------------------------------
// What the editor works with: read from its own executable at start (LoadInstallAreas), changed
// in memory only by its commands (undo limit, default extension) and its video set-up.
extern MainDefaults MainDefaultsArea;
extern ScreenDefaults ScreenDefaultsArea;
extern KeyboardDefaults KeyboardArea;

// Copies the three areas from the program's own initialised data, where the loader put the
// bytes of the executable file (patched ones included), into the memory copies above. Values
// that would break the editor are made safe (UndoLines below 0 is 0).
void LoadInstallAreas();

}  // namespace quill
