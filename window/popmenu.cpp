// POPMENU: menu bar and pull-down menus.
#include "window/popmenu.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"
#include "window/internal.h"
#include "window/window.h"

namespace win {

int POP_FG = 14, POP_BG = 0, POP_HI = 2, MENU_FG = 15, MENU_BG = 0;
// Start column of each title. OpenMenu also stores the column after the last title, so the array
// needs kMaxTitles + 1 elements.
int hpos[10];
// The item last highlighted under each title, kept by ExecMenu while the user moves along the bar.
int lastvsel[20];
char menuline[80];

namespace {

constexpr int kEnter = 13, kEsc = 27;
// These codes lie above 0xFF, so they cannot be mistaken for a character or an item index.
constexpr int kHome = 0x4700, kEnd = 0x4F00, kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00,
              kRight = 0x4D00, kCtrlEnd = 0x7500;
// Also the size of popmenu's hot array, which is why a longer list panics.
constexpr int kMaxItems = 20;
constexpr int kMaxTitles = 9;

int titles = 0;  // titles on the open bar

int upper(int c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

// Rows are cleared before the text, so a row that shows a shorter item after the list scrolled
// keeps nothing of the longer one before it.
void menu_normal(int row, const char* text, int width, char hot, int type) {
  winxy(1, row);
  wincolor(POP_FG);
  winbackground(POP_BG);
  winclreol();
  wputs(text);
  if (type > 0 && hot) {
    // The loop goes on after a match, so each occurrence of the letter within the width is
    // coloured: "SAVE AS" with hot 'S' is marked in columns 1 and 7.
    for (int k = 0; text[k] && k < width; ++k) {
      if (text[k] != hot) continue;
      winxy(k + 1, row);
      wincolor(POP_HI);
      wputchar(uint8_t(hot));
    }
  }
}

void menu_reverse(int row, const char* text) {
  wincolor(POP_FG);
  winxy(1, row);
  // Cleared before the reversed colours are set, so these apply to the item's text only.
  winclreol();
  wincolor(POP_BG);
  // A background has only the values 0 to 7; the default 14 becomes 6.
  winbackground(POP_FG & 7);
  wputs(text);
}

// Draws window rows 1 to count. For a scrolled list the caller advances items and hot by the same
// amount, or the letters would belong to other items.
void menu_choices(int width, int count, const SUBMENU* items, const char* hot, int type) {
  for (int r = 1; r <= count; ++r) menu_normal(r, items[r - 1].subname, width, hot[r - 1], type);
}

}  // namespace

// A marker more than a function: an item whose func points here opens its nextsub list. The longer
// overload recognises the address and calls itself instead of this.
int popmenu() { return 0; }

namespace detail {
void reset_popmenu() {
  POP_FG = 14, POP_BG = 0, POP_HI = 2, MENU_FG = 15, MENU_BG = 0;
  std::fill(std::begin(hpos), std::end(hpos), 0);
  std::fill(std::begin(lastvsel), std::end(lastvsel), 0);
  menuline[0] = '\0';
  titles = 0;
}
}  // namespace detail

// Returns the index of the last title, or -1 for an empty table. The bar's window is open in both
// cases, so the caller must always call CloseMenu.
int OpenMenu(const MENU* table) {
  std::fill(std::begin(hpos), std::end(hpos), 0);
  hpos[0] = 1;
  open_win(1, 1, nCols, 1, 15, 0, 0, nullptr, 0);
  wincolor(MENU_FG);
  winbackground(MENU_BG);
  winclrscr();
  titles = 0;
  menuline[0] = '\0';
  size_t used = 0;
  while (table && table[titles].mname && titles < kMaxTitles) {
    const char* t = table[titles].mname;
    const size_t len = std::strlen(t);
    // The bar text stays within one row; a title that does not fit is cut there.
    for (size_t k = 0; k < len + 2 && used < sizeof menuline - 1; ++k)
      menuline[used++] = k < len ? t[k] : ' ';
    menuline[used] = '\0';
    // Each title takes its length plus two blanks: "File" and "Edit" start at columns 1 and 7.
    hpos[titles + 1] = hpos[titles] + int(len) + 2;
    ++titles;
  }
  winxy(1, 1);
  wputs(menuline);
  return titles - 1;
}

void CloseMenu() { close_win(); }

// Needs the columns set by OpenMenu and the bar as the current window, so ExecMenu calls it only
// while no list is open.
void light(const MENU* table, int index, int on) {
  if (on) {
    wincolor(MENU_BG);
    winbackground(MENU_FG & 7);
  } else {
    wincolor(MENU_FG);
    winbackground(MENU_BG & 7);
  }
  winxy(hpos[index], 1);
  wputs(table[index].mname);
}

// Runs one list at a time under the lit title until a list ends with Esc, kCtrlEnd or -1, then
// returns the index of that title. An empty table gives start back unchanged.
int ExecMenu(const MENU* table, int start, void (*idle)()) {
  std::fill(std::begin(lastvsel), std::end(lastvsel), 0);
  std::fill(std::begin(hpos), std::end(hpos), 0);
  hpos[0] = 1;
  const int last = OpenMenu(table);
  if (last == -1) {
    CloseMenu();
    return start;
  }
  cursoroff();
  int title = (start > last || start < 0) ? 0 : start;
  light(table, title, 1);
  for (;;) {
    const int r = popmenu(3, hpos[title] + 1, table[title].submenu, lastvsel[title], 2, 1, idle);
    // A title whose list cannot be shown (-1) would reopen for ever: it closes the menus.
    if (r == kEsc || r == kCtrlEnd || r == -1) {
      light(table, title, 0);
      cursoron();
      CloseMenu();
      return title;
    }
    // The high byte tells the direction and the low byte the item: 0x8102 means Right was pressed
    // on item 2. That item is remembered for the title being left, and the bar wraps at both ends.
    if ((r >> 8) == 0x81 || (r >> 8) == 0x80) {
      light(table, title, 0);
      lastvsel[title] = r & 0xFF;
      if ((r >> 8) == 0x81)
        title = title + 1 > last ? 0 : title + 1;
      else
        title = title == 0 ? last : title - 1;
      light(table, title, 1);
    }
    // Anything else (an action ended the list, a nested list was left): the same list again.
  }
}

// Returns -1 when the list cannot be shown, the key itself for Esc and kCtrlEnd, the item index
// plus 0x8000 for Left or 0x8100 for Right, and the bare index when an action ended the list.
int popmenu(int top, int left, const SUBMENU* table, int initial, int type, int frame,
            void (*idle)()) {
  int count = 0, maxlen = 0;
  if (table)
    for (; table[count].subname; ++count)
      maxlen = std::max(maxlen, int(std::strlen(table[count].subname)));
  // Keeps the list and its frame on the screen: with 80 columns, left 70 and a longest item of 15,
  // the width becomes 9 and the text covers columns 70 to 78.
  if (left + maxlen + 1 > nCols) maxlen = nCols - left - 1;
  if (count > kMaxItems) winPanic("Too many MENU items");
  if (maxlen <= 0 || count == 0) return -1;
  int visible = count;
  // A list too tall for the screen scrolls: with 25 lines, top 10 and 20 items, 14 rows remain.
  if (top + count + 1 > nLines) visible = nLines - top - 1;
  if (visible < 1) return -1;

  char hot[kMaxItems];
  for (int k = 0; k < count; ++k) {
    const char* t = table[k].subname;
    hot[k] = 0;
    if (t[0] == '-' || uint8_t(t[0]) == 0xDA) continue;
    if (type == 1) {
      hot[k] = t[0];
    } else if (type == 2) {
      // Type 2 takes the first capital as the hot letter, so "eXit" answers to X.
      for (const char* p = t; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') {
          hot[k] = *p;
          break;
        }
    }
  }

  open_win(left, top, left + maxlen - 1, top + visible - 1, POP_FG, POP_BG & 7, frame, nullptr, 2);
  maxlen = detail::open_width(maxlen);
  visible = detail::open_height(visible);

  int n = std::clamp(initial, 0, count - 1);
  // n is the item under the bar, row its window row and first the item on row 1. Each move must
  // keep n == first + row - 1, or the bar and the item run by Enter would differ.
  int row, first;
  if (visible == count) {
    row = n + 1;
    first = 0;
  } else {
    row = 1;
    first = n;
  }
  // Keeps the window full near the end: with 12 items, 5 rows and n 10, first becomes 7 and row 4.
  if (first > count - visible) {
    first = count - visible;
    row = n - first + 1;
  }
  auto redraw = [&] {
    menu_choices(maxlen, visible, table + first, hot + first, type);
    menu_reverse(row, table[n].subname);
  };
  redraw();

  auto next_key = [&] {
    // Repeated before each key, since an action or a nested list may have turned the cursor on.
    cursoroff();
    if (idle)
      while (!winkeypress()) {
        idle();
        pc::relax();
      }
    return wgetch();
  };

  // Number of characters matched so far in a type 1 search; the movement keys start it again.
  int j = 0;
  int key = next_key();
  while (key != kLeft && key != kRight && key != kEsc && key != kCtrlEnd) {
    bool ended = false;
    switch (key) {
      case 0:
        break;
      case kEnter: {
        const SUBMENU& item = table[n];
        if (!item.func) break;
        int res;
        if (item.func == static_cast<int (*)()>(popmenu)) {
          res = popmenu(row + 2, left + maxlen + 2, item.nextsub, 0, type, frame, idle);
        } else {
          res = item.func();
          // An action returning 1 closes everything: kCtrlEnd passes up through each nested list
          // to ExecMenu. A result that is no closing key ends just this list, which ExecMenu then
          // opens again.
          if (res == 1) res = kCtrlEnd;
        }
        // The result ends the list as if it were the key pressed.
        key = res;
        // The break below leaves only the switch; this flag ends the loop without waiting for
        // another key.
        ended = true;
        break;
      }
      case kHome:
        n = 0, row = 1, first = 0, j = 0;
        redraw();
        break;
      case kEnd:
        n = count - 1, row = visible, first = count - visible, j = 0;
        redraw();
        break;
      case kUp:
        menu_normal(row, table[n].subname, maxlen, hot[n], type);
        --n, --row, j = 0;
        if (n < 0) {
          n = count - 1, row = visible, first = count - visible;
          menu_choices(maxlen, visible, table + first, hot + first, type);
        } else if (row < 1) {
          // Scrolling moves the rows already drawn, so only the row under the bar has to be
          // written.
          row = 1, --first;
          winscroll(1, 1, visible, maxlen, -1, POP_FG, POP_BG);
        }
        menu_reverse(row, table[n].subname);
        break;
      case kDown:
        menu_normal(row, table[n].subname, maxlen, hot[n], type);
        ++n, ++row, j = 0;
        if (n >= count) {
          n = 0, first = 0, row = 1;
          menu_choices(maxlen, visible, table + first, hot + first, type);
        } else if (row > visible) {
          row = visible, ++first;
          winscroll(1, 1, visible, maxlen, 1, POP_FG, POP_BG);
        }
        menu_reverse(row, table[n].subname);
        break;
      default:
        if (key > 0 && key < 0x80) {
          // A hot letter only moves the bar; Enter runs the item.
          int found = -1;
          if (type == 2) {
            for (int k = 0; k < count && found < 0; ++k)
              if (hot[k] && upper(uint8_t(hot[k])) == upper(key)) found = k;
          } else if (type == 1) {
            // Compares just character j, starting from the bar after the first match. With "Open"
            // and "Options", O and p stay on the first and t moves to the second. Case counts
            // here, unlike in type 2.
            for (int k = j == 0 ? 0 : n; k < count && found < 0; ++k)
              if (int(std::strlen(table[k].subname)) > j && uint8_t(table[k].subname[j]) == key)
                found = k;
            if (found >= 0) ++j;
          }
          if (found >= 0) {
            n = found, row = 1, first = n;
            if (n > count - visible) {
              first = count - visible;
              row = n - first + 1;
            }
            redraw();
          }
        }
        break;
    }
    if (ended) break;
    key = next_key();
  }
  // Closed before returning, so that the caller's own window is current again.
  close_win();
  if (key == kEsc || key == kCtrlEnd) return key;
  if (key == kLeft) return n + 0x8000;
  if (key == kRight) return n + 0x8100;
  return n;
}

}  // namespace win
