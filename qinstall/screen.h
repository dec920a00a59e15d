// The configurator's screen: its video set-up and attributes, the console and keyboard helpers
// shared by its steps, the main defaults prompts and the screen-attribute editor.
//
// The attribute grid shows attribute a (0..127) as " * " at row (a and 15) + 4, column
// (a div 16) * 3 + 7: a row per foreground, a three-column block per background 0-7.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qinstall {

struct Attributes {
  uint8_t Normal, Highlight, Changed, Reverse, Conflict;
};
extern Attributes DisplayAttributes;

// Key values of ReadCommandKey.
enum CommandKey : uint8_t {
  kCtrlB = 2, kCtrlC = 3, kCtrlD = 4, kCtrlE = 5, kCtrlR = 18, kCtrlS = 19, kCtrlT = 20,
  kCtrlW = 23, kCtrlX = 24, kCtrlZ = 26, kEnter = 13, kEsc = 27,
  kKeyEnd = kCtrlB, kKeyPgDn = kCtrlC, kKeyRight = kCtrlD, kKeyUp = kCtrlE, kKeyPgUp = kCtrlR,
  kKeyLeft = kCtrlS, kKeyHome = kCtrlT, kKeyDown = kCtrlX,
};

void InitInstallerVideo();
void SetDisplayAttributes(bool mono);

void InstallMainDefaults();
void InstallScreenDefaults();
bool RunSnowTest();
void EditAttributeTable(uint8_t* table);
void PickAttribute(uint8_t& entry);
// The grid cell of an attribute; attributes of 80h and above are shown at their place
// without the blink bit, which is the nearest the grid has.
int GridRow(uint8_t attribute);
int GridColumn(uint8_t attribute);
// One move on the grid (Right, Left, Up, Down as ReadCommandKey gives them).
uint8_t MoveOnGrid(uint8_t attribute, uint8_t key);

void ReadIntegerDefault(int16_t& value);
bool AskYesNo(std::string_view prompt, char default_letter);
uint8_t ReadCommandKey();
char ReadChoiceKey(std::string_view prompt, std::string_view letters);
void UpCaseText(std::string& text);
void ClearToLineEnd(int column, int row, uint8_t attribute);
void ShowCentred(int row, uint8_t attribute, std::string_view text);
std::string CentreInField(std::string_view text, char fill, size_t width);
std::string PadRight(std::string_view text, size_t width);
void ShowHelpLine(std::string_view text);
void DrawSingleBox(int left, int top, int right, int bottom, uint8_t attribute);

struct ScreenRect {
  uint8_t top = 0, left = 0, width = 0, height = 0;
  std::vector<uint16_t> cells;  // row by row
};
void SaveScreenRect(ScreenRect& block, int left, int top, int right, int bottom);
void RestoreScreenRect(const ScreenRect& block);

void SetTextAttribute(uint8_t attribute);
void ResetScreen();
void WriteLine(std::string_view text = {});  // console text and an end of line

}  // namespace qinstall
