// WINDEMO: a menu bar over a patterned screen; each item shows one part of the library.
#include "tools/windemo.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "pc/bios.h"
#include "window/msfiles.h"
#include "window/popmenu.h"
#include "window/popup.h"
#include "window/viewwin.h"
#include "window/window.h"

namespace windemo {
namespace {

using win::MENU;
using win::SUBMENU;

// Set by quit() and read by run(), because the value kept from ExecMenu is the menu title, not a
// wish to leave.
bool g_quit = false;

void paint_background() {
  // Writes all 2000 cells directly to video memory, so it has to run before any window is open.
  for (unsigned c = 0; c < 80 * 25; ++c) pc::vram::put(c, uint16_t(0xB0 | 0x13 << 8));
  // The hint row is part of the background: windows open over it and give it back.
  const char* hint = " F10 menu   Esc exit   (text-window library demo)";
  // Runs over all 80 columns, with blanks past the end of the hint, so the bar fills the row.
  for (unsigned c = 0; c < 80; ++c) {
    const uint8_t ch = c < std::strlen(hint) ? uint8_t(hint[c]) : ' ';
    pc::vram::put(24 * 80 + c, uint16_t(ch | 0x70 << 8));
  }
}

// Each open_win needs its own close_win before the return; the key waits between the closes let
// each step be seen.
int stacked() {
  win::open_win(5, 4, 40, 12, win::WHITE, win::BLUE, 1, " Single frame ", 1);
  win::wputs("A single frame with a solid shadow.\n");
  win::wputs("Any key opens the next window.");
  win::wgetch();
  win::open_win(20, 8, 60, 16, win::YELLOW, win::RED, 2, " Double frame ", 2);
  win::wputs("A double frame, see-through shadow:\n");
  win::wputs("the cells under it keep their text.");
  win::wgetch();
  win::open_win(35, 12, 75, 20, win::BLACK, win::CYAN, 1, " Third ", 1);
  // Twelve lines cannot fit between rows 12 and 20, so the window has to scroll.
  for (int k = 1; k <= 12; ++k) win::wprintf_("Line %d scrolls the window\n", k);
  win::wputs("Any key closes the three in turn.");
  win::wgetch();
  win::close_win();
  win::wgetch();
  win::close_win();
  win::wgetch();
  win::close_win();
  return 0;
}

int box_notice() {
  win::notice("A notice: any key closes it");
  return 0;
}

int box_error() {
  win::error_message("An error message");
  return 0;
}

int box_yesno() {
  const int yes = win::yesno("Is the sky blue?");
  win::notice(yes ? "You said yes" : "You said no");
  return 0;
}

int input_line() {
  win::open_win(10, 8, 70, 9, win::WHITE, win::BLUE, 1, " Line input ", 1);
  win::wputs("Your call sign: ");
  // One byte more than the limit given to wgets, for the terminating zero.
  char call[21];
  win::wgets(call, 20);
  win::winxy(1, 2);
  win::wprintf_("You typed \"%s\" and ended with %s", call,
                win::wgets_returnkey == 27 ? "Esc" : "Enter");
  win::wgetch();
  win::close_win();
  return 0;
}

// The items are pointers into the strings of texts, so each string is assigned before its c_str()
// is taken; a later assignment could move its characters.
int pick_list() {
  static std::string texts[30];
  static const char* items[31];
  static const char* const names[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot",
                                      "Golf", "Hotel", "India", "Juliet", "Kilo", "Lima",
                                      "Mike", "November", "Oscar", "Papa", "Quebec", "Romeo",
                                      "Sierra", "Tango", "Uniform", "Victor", "Whiskey", "X-ray",
                                      "Yankee", "Zulu", "Zero one", "Zero two", "Zero three",
                                      "Zero four"};
  for (int k = 0; k < 30; ++k) {
    texts[k] = names[k];
    items[k] = texts[k].c_str();
  }
  // popup gets no count; the null pointer marks the end of the list, hence 31 slots for 30 names.
  items[30] = nullptr;
  const int k = win::popup(4, 0, 15, 0, items, 0, win::WHITE, win::BLUE, win::YELLOW, 2, 2,
                           " Pick ");
  char msg[60];
  // A negative k means no choice and must not index items. With k = 1 the message is "Picked
  // Bravo"; without a choice the format has no %s and the extra argument is ignored.
  std::snprintf(msg, sizeof msg, k < 0 ? "Nothing picked" : "Picked %s", k < 0 ? "" : items[k]);
  win::notice(msg);
  return 0;
}

int pick_file() {
  int choice = 0;
  const char* name = win::getfile("*.*", "NEW.TXT", 'a', &choice);
  char msg[90];
  // snprintf cuts a long name to fit msg, and choice shows the entry number getfile stored through
  // the pointer.
  std::snprintf(msg, sizeof msg, "Answer: \"%s\" (entry %d)", name, choice);
  win::notice(msg);
  return 0;
}

int view_file() {
  int choice = 0;
  win::viewfile("*.*", 4, &choice);
  return 0;
}

// Returning 0 keeps the demo going. On yes, the flag is set before the 1 is returned, so run()
// finds it as soon as ExecMenu comes back.
int quit() {
  if (!win::yesno("Exit the demo")) return 0;
  g_quit = true;
  return 1;
}

// Differs from vhf() in its result: 1 here to close all the menus, 0 there to go back to the list,
// as their labels in kBands say.
int hf() {
  win::notice("Nested: HF");
  return 1;
}
int vhf() {
  win::notice("Nested: VHF");
  return 0;
}

// Each submenu table ends with a row of nulls, since no length is passed along with it.
const SUBMENU kWindows[] = {{"Stacked windows", stacked, nullptr},
                            {"Line input", input_line, nullptr},
                            {nullptr, nullptr, nullptr}};
// The row of 0xC4 bytes, the CP437 horizontal line, has no action and only divides the messages
// from the question.
const SUBMENU kBoxes[] = {{"Notice", box_notice, nullptr},
                          {"Error", box_error, nullptr},
                          {"\xC4\xC4\xC4\xC4\xC4\xC4", nullptr, nullptr},
                          {"Yes or no", box_yesno, nullptr},
                          {nullptr, nullptr, nullptr}};
const SUBMENU kBands[] = {{"Hf (closes all)", hf, nullptr},
                          {"Vhf (back to the list)", vhf, nullptr},
                          {nullptr, nullptr, nullptr}};
// The nested list uses win::popmenu as its action and hands it kBands through the third member, so
// kBands must be defined first.
const SUBMENU kLists[] = {{"Pick list", pick_list, nullptr},
                          {"Nested list", win::popmenu, kBands},
                          {nullptr, nullptr, nullptr}};
const SUBMENU kFiles[] = {{"Pick a file", pick_file, nullptr},
                          {"View a file", view_file, nullptr},
                          {nullptr, nullptr, nullptr}};
const SUBMENU kQuit[] = {{"Exit", quit, nullptr}, {nullptr, nullptr, nullptr}};
const MENU kBar[] = {{"Windows", kWindows}, {"Boxes", kBoxes}, {"Lists", kLists},
                     {"Files", kFiles},     {"Quit", kQuit},   {nullptr, nullptr}};

}  // namespace

int run(int, char**) {
  win::reset();
  g_quit = false;
  paint_background();
  int title = 0;
  // The menu opens at once, without F10. The title it returns is kept so that the next F10 starts
  // from the same place.
  title = win::ExecMenu(kBar, title, nullptr);
  // Tested before the key wait, so choosing Exit ends the demo without another key.
  while (!g_quit) {
    const int key = win::wgetch();
    if (key == 27) break;
    // 0x4400 is F10: scan code 44h with character 0.
    if (key == 0x4400) title = win::ExecMenu(kBar, title, nullptr);
  }
  pc::bios::set_cursor(24, 0);
  return 0;
}

}  // namespace windemo
