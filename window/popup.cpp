// POPUP: the pick list.
#include "window/popup.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "window/internal.h"
#include "window/window.h"

namespace win {

const char clist[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// strchr turns the key into a char, so the range test comes first: Up (4800h) would otherwise
// become 0 and match the NUL that ends clist.
int isallowed(int key) {
  return key > 0 && key < 256 && std::strchr(clist, key) != nullptr ? 1 : 0;
}

namespace {

constexpr int kEnter = 13, kEsc = 27, kCtrlB = 2, kCtrlE = 5, kCtrlS = 0x13;
constexpr int kHome = 0x4700, kEnd = 0x4F00, kUp = 0x4800, kDown = 0x5000, kPgUp = 0x4900,
              kPgDn = 0x5100;

int upper(int c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

// Writes the whole text and then the hot letter over it in `hilite`. In "open File" with type 2
// the F is at offset 5, so column 6 is rewritten. A hot letter beyond `width` is skipped, since
// winxy would pull the column back to the last one and overwrite another letter.
void popup_normal(int row, const char* text, int width, const char* hot, int fg, int bg,
                  int hilite, int type) {
  winxy(1, row);
  wincolor(fg);
  winbackground(bg);
  winclreol();
  wputs(text);
  if (type != 0 && hot && *hot) {
    const char* at = std::strchr(text, *hot);
    const int col = at ? int(at - text) + 1 : 0;
    if (col >= 1 && col <= width) {
      winxy(col, row);
      wincolor(hilite);
      wputchar(uint8_t(*at));
    }
  }
}

// The bar covers the item's text only; the rest of the row keeps the list's background.
void popup_reverse(int row, const char* text, int fg, int bg) {
  // winclreol clears in the background already in the window's attribute, which must be the
  // list's; popup therefore runs popup_normal or popup_choices before this.
  winxy(1, row);
  wincolor(fg);
  winclreol();
  wincolor(bg);
  winbackground(fg & 7);
  wputs(text);
}

void popup_choices(int width, int height, const char* const* items, const char* const* hot,
                   int fg, int bg, int hilite, int type) {
  for (int r = 1; r <= height; ++r)
    popup_normal(r, items[r - 1], width, hot[r - 1], fg, bg, hilite, type);
}

}  // namespace

// Works out the rectangle and the hot letters, opens the window and runs a key loop until Enter or
// Esc. `sel` is the item under the bar, `first` the item in row 1 and `row` the bar's row. A key
// handler must leave sel equal to first + row - 1, and first between 0 and count - height, because
// rows are drawn from items[first] on without a bounds test.
int popup(int top, int left, int bottom, int right, const char* const* items, int initial,
          int fg, int bg, int hilite, int type, int frame, const char* title) {
  int count = 0, maxlen = 0;
  if (items)
    for (; items[count]; ++count) maxlen = std::max(maxlen, int(std::strlen(items[count])));

  if (left == 0) left = 40 - maxlen / 2;
  left = std::max(left, 1);
  if (right == 0) right = left + maxlen - 1;
  right = std::min(right, nCols - 3);
  int width = right - left + 1;
  if (bottom == 0) bottom = top + count - 1;
  bottom = std::min(bottom, nLines - 3);
  // Never more rows than items: the rows below the last item would have nothing to show.
  bottom = std::min(bottom, top + count - 1);
  int height = bottom - top + 1;
  if (width <= 0 || count == 0 || height < 1) return -1;

  // Pointers into the caller's texts, not copies. Under type 2 an item without a capital keeps
  // null and no hot key reaches it.
  std::vector<const char*> hot(size_t(count), nullptr);
  for (int k = 0; k < count; ++k) {
    if (type == 1) {
      hot[size_t(k)] = items[k];
    } else if (type == 2) {
      for (const char* p = items[k]; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') {
          hot[size_t(k)] = p;
          break;
        }
    }
  }
  open_win(left, top, right, bottom, fg, bg, frame, title, 0);
  // open_win clamps the rectangle to the screen, so the window can be smaller than asked: rows -1
  // to 5 ask for 7 but get 5.
  width = detail::open_width(width);
  height = detail::open_height(height);

  int sel = std::clamp(initial, 0, count - 1);
  int row, first;
  if (height == count) {
    row = sel + 1;
    first = 0;
  } else {
    row = 1;
    first = sel;
  }
  // Brings sel into view with as full a last page as there is.
  auto place = [&] {
    // With 10 items, 4 rows and sel 8, first drops from 8 to 6 and the bar goes to row 3.
    if (first > count - height) {
      first = count - height;
      row = sel - first + 1;
    }
  };
  place();
  auto redraw = [&] {
    popup_choices(width, height, items + first, hot.data() + first, fg, bg, hilite, type);
    popup_reverse(row, items[sel], fg, bg);
  };
  auto show = [&](int k) {
    sel = k;
    row = 1;
    first = sel;
    place();
    redraw();
  };
  redraw();

  // Number of letters matched so far under type 1, and so the position in the item compared next.
  int j = 0;
  int result;
  for (;;) {
    cursoroff();
    const int key = wgetch();
    if (key == kEnter) {
      result = sel;
      break;
    }
    if (key == kEsc) {
      result = -1;
      break;
    }
    switch (key) {
      case kHome:
      case kCtrlB:
        first = 0, row = 1, sel = 0;
        redraw();
        j = 0;
        break;
      case kEnd:
      case kCtrlE:
        row = height, first = count - height, sel = count - 1;
        redraw();
        j = 0;
        break;
      case kUp:
        // The old row is repainted before row and sel change, which removes the bar there.
        // Stepping above item 0 repaints the last page; stepping above row 1 scrolls the list down
        // and leaves the freed row to popup_reverse.
        popup_normal(row, items[sel], width, hot[size_t(sel)], fg, bg, hilite, type);
        --row, --sel, j = 0;
        if (sel < 0) {
          sel = count - 1, row = height, first = count - height;
          popup_choices(width, height, items + first, hot.data() + first, fg, bg, hilite, type);
        } else if (row < 1) {
          row = 1, --first;
          winscroll(1, 1, height, width, -1, fg, bg);
        }
        popup_reverse(row, items[sel], fg, bg);
        break;
      case kDown:
        popup_normal(row, items[sel], width, hot[size_t(sel)], fg, bg, hilite, type);
        ++row, ++sel, j = 0;
        if (sel >= count) {
          sel = 0, first = 0, row = 1;
          popup_choices(width, height, items + first, hot.data() + first, fg, bg, hilite, type);
        } else if (row > height) {
          row = height, ++first;
          winscroll(1, 1, height, width, 1, fg, bg);
        }
        popup_reverse(row, items[sel], fg, bg);
        break;
      case kPgUp:
        first -= height;
        if (first < 0) first = count - height;  // from the top, to the last page
        row = 1, sel = first;
        redraw();
        j = 0;
        break;
      case kPgDn:
        // With 10 items and 4 rows, first goes from 0 to 4, then to 8, cut to 6 to keep the page
        // full, then to 10, which wraps to 0.
        first += height;
        if (first >= count) first = 0;
        first = std::min(first, count - height);
        row = 1, sel = first;
        redraw();
        j = 0;
        break;
      case kCtrlS: {
        char text[31];
        detail::ask_search(text);
        if (!text[0]) break;
        open_win(30, 10, 50, 10, 15, 4, 2, nullptr, 2);
        wputs(" *** SEARCHING *** ");
        // From the current item on, so the same search finds the same item again.
        int found = -1;
        for (int k = sel; k < count && found < 0; ++k)
          if (winstristr(items[k], text)) found = k;
        for (int k = 0; k <= sel && found < 0; ++k)
          if (winstristr(items[k], text)) found = k;
        // Has to come before show: output goes to the top window, which is the search box until it
        // closes.
        close_win();
        if (found >= 0) {
          j = 0;
          show(found);
        }
        break;
      }
      default:
        if (type > 0 && isallowed(key)) {
          const int want = upper(key);
          int found = -1;
          if (type == 1) {
            // With Alpha, Beta and Bravo, B finds Beta and sets j to 1; R then starts at Beta,
            // compares second letters and finds Bravo. A key that matches nothing leaves j and the
            // bar alone.
            for (int k = j > 0 ? sel : 0; k < count && found < 0; ++k)
              if (int(std::strlen(items[k])) > j && upper(uint8_t(items[k][j])) == want) found = k;
            if (found >= 0) ++j;
          } else {
            for (int k = 0; k < count && found < 0; ++k)
              if (hot[size_t(k)] && upper(uint8_t(*hot[size_t(k)])) == want) found = k;
          }
          if (found >= 0) show(found);
        }
        break;
    }
  }
  close_win();
  cursoron();
  return result;
}

}  // namespace win
