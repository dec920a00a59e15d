// POPMENU: the menu bar on screen row 1 with a pull-down list under each title, nested lists,
// hot letters and movement between neighbouring titles with Left and Right.
//
// A program describes its menus as static tables:
//
//   int do_open();                          // an action: 1 closes all menus, 0 shows the
//   SUBMENU hf_list[] = {{"Hf", do_hf, nullptr}, {nullptr, nullptr, nullptr}};
//   SUBMENU modes[] = {
//       {"Packet", popmenu, hf_list},       // `popmenu` as the action opens `nextsub`
//       {"\xC4\xC4\xC4\xC4", nullptr, nullptr},  // no action: a separator the bar can rest on
//       {"Open", do_open, nullptr},
//       {nullptr, nullptr, nullptr}};
//   MENU bar[] = {{"Modes", modes}, {nullptr, nullptr}};
//   lasthsel = ExecMenu(bar, lasthsel, nullptr);
//
// An action's result: 1 closes all menus; 0 ends the list, which the bar opens again with
// the bar on the same item; 27 and 7500h close all menus; 4B00h and 4D00h move to the
// neighbouring title. Limits: at most 20 items in a list (more end the program with "Too many
// MENU items"), at most 9 titles, the bar text (each title and two blanks) 79 characters.
#pragma once

namespace win {

struct SUBMENU {
  const char* subname;    // item text; null ends the list
  int (*func)();          // action, `popmenu` for a nested list, or null for none
  const SUBMENU* nextsub;  // the nested list when func is `popmenu`
};

struct MENU {
  const char* mname;       // title; null ends the bar
  const SUBMENU* submenu;  // its pull-down list (at least one item)
};

// Colours of the lists and of the bar, set by the programs from their colour settings.
extern int POP_FG, POP_BG, POP_HI, MENU_FG, MENU_BG;

// Screen column of each title (entry after the last: the column after the bar text), the item
// remembered per title while the bar is open, and the bar's text.
extern int hpos[10];
extern int lastvsel[20];
extern char menuline[80];

// Runs the bar over `table` from title `start` (title 0 when there is no such title) until an
// action or a key closes all menus; returns the title active then. `idle`, when not null, is
// called again and again while no key is waiting.
int ExecMenu(const MENU* table, int start, void (*idle)());
// Opens the bar window and draws the titles; returns the index of the last title, or -1 for an
// empty table.
int OpenMenu(const MENU* table);
void CloseMenu();
// Draws title `index` highlighted (`on`) or normal.
void light(const MENU* table, int index, int on);

// One pull-down list over `table` with its inner top-left cell at `top`, `left`, the bar on
// `initial`, hot letters by `type` (1 first character, 2 first capital, else none), `frame`
// as open_win has it and a see-through shadow. Enter runs the item's action (a nested list opens
// to the right of this one); a hot letter only moves the bar. Results: 27 (Esc, also from a
// nested list), 7500h (close all: Ctrl-End or an action returning 1), item + 8000h (Left),
// item + 8100h (Right), the item index (an action ran, or a nested list ended otherwise), -1
// (empty table or no room, nothing shown).
int popmenu(int top, int left, const SUBMENU* table, int initial, int type, int frame,
            void (*idle)());
// The marker action of an item that opens its nested list; never run as an action.
int popmenu();

}  // namespace win
