// VIEWWIN: the line viewer and the text-file viewer.
#include "window/viewwin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/dos.h"
#include "pc/heap.h"
#include "window/internal.h"
#include "window/msfiles.h"
#include "window/window.h"

namespace win {

namespace {
constexpr int kEsc = 27, kCtrlB = 2, kCtrlE = 5, kCtrlS = 0x13;
constexpr int kHome = 0x4700, kEnd = 0x4F00, kUp = 0x4800, kDown = 0x5000, kPgUp = 0x4900,
              kPgDn = 0x5100;
// Tabs are expanded after this cut, and 81 of them at width 8 would need 648 characters, so the
// expanded line has its own limit.
constexpr size_t kLineIn = 81;      // characters of a file line the viewer keeps
constexpr size_t kLineOut = 199;    // characters after tab expansion
}  // namespace

int keyin(int key, const int* keys) {
  if (!keys) return 0;
  for (; *keys; ++keys)
    if (*keys == key) return 1;
  return 0;
}

// The colours are set before winclreol so that the blanks take them too. wputs cuts the text at
// the window's right edge.
void view_normal(int row, const char* text, int fg, int bg) {
  winxy(1, row);
  wincolor(fg);
  winbackground(bg);
  winclreol();
  wputs(text);
}

void view_lines(int count, const char* const* lines, int fg, int bg) {
  for (int r = 1; r <= count; ++r) view_normal(r, lines[r - 1], fg, bg);
}

// Keeps one piece of state, `first`, the line shown in row 1. It stays between 0 and count -
// height, so view_lines can read `height` lines from there without meeting the end of the list.
int view_win(int top, int left, int bottom, int right, const char* const* lines, const int* keys,
             int fg, int bg, int frame, const char* title) {
  int count = 0, maxlen = 0;
  if (lines)
    for (; lines[count]; ++count) maxlen = std::max(maxlen, int(std::strlen(lines[count])));
  if (right == 0) right = left + maxlen - 1;
  right = std::min(right, nCols - 3);
  if (bottom == 0) bottom = top + count - 1;
  bottom = std::min(bottom, nLines - 3);
  // Never more rows than lines: there would be nothing to show in the rest.
  bottom = std::min(bottom, top + count - 1);
  int width = right - left + 1, height = bottom - top + 1;
  // With `right` 0, a list of nothing but empty lines has width 0 and also ends here, before a
  // window is opened.
  if (width <= 0 || count == 0 || height < 1) return -1;

  open_win(left, top, right, bottom, fg, bg, frame, title, 2);
  width = detail::open_width(width);
  height = detail::open_height(height);
  int first = 0;
  view_lines(height, lines, fg, bg);
  auto redraw = [&] { view_lines(height, lines + first, fg, bg); };

  int key;
  for (;;) {
    cursoroff();
    key = wgetch();
    // Tested before the switch, so a scrolling key listed in `keys` ends the viewer instead of
    // scrolling.
    if (key == kEsc || keyin(key, keys)) break;
    switch (key) {
      case kCtrlS: {
        char text[31];
        detail::ask_search(text);
        if (!text[0]) break;
        for (int k = first; k < count; ++k) {
          if (!winstristr(lines[k], text)) continue;
          // The line found goes to row 1 unless it is on the last page: with 50 lines and 20 rows,
          // a match at 40 gives first 30 and shows in row 11.
          first = std::clamp(k, 0, count - height);
          redraw();
          break;
        }
        break;
      }
      case kUp:
        if (first > 0) {
          // Only the row freed by the scroll is drawn. The new top line is first - 1 until first
          // itself is lowered below.
          winscroll(1, 1, height, width, -1, fg, bg);
          view_normal(1, lines[first - 1], fg, bg);
          --first;
        }
        break;
      case kDown:
        if (first + 1 <= count - height) {
          winscroll(1, 1, height, width, 1, fg, bg);
          view_normal(height, lines[first + height], fg, bg);
          ++first;
        }
        break;
      case kPgUp:
        if (first == 0) break;
        first = std::max(first - height, 0);
        redraw();
        break;
      case kPgDn:
        if (first == count - height) break;
        first = std::min(first + height, count - height);
        redraw();
        break;
      case kHome:
      case kCtrlB:
        first = 0;
        redraw();
        break;
      case kEnd:
      case kCtrlE:
        first = count - height;
        redraw();
        break;
      default:
        break;
    }
  }
  close_win();
  return key;
}

// Reads the file twice: once to count the lines and size the pointer array, once to store a
// tab-expanded copy of each. The copies must outlive view_win, which works on these pointers, and
// are freed when it returns.
int viewfile(const char* name, int tab, int* choice) {
  if (tab < 1 || tab > 8) tab = 4;
  std::string file = name ? name : "";
  int picked = 0;
  if (file.find_first_of("*?") != std::string::npos) {
    const char* chosen = getfile(file.c_str(), "", 'a', choice);
    if (!*chosen) return 0;
    file = chosen;
    picked = 1;
  }

  std::FILE* f = pc::dos::fopen(file, "r");
  if (!f) return 0;
  std::setvbuf(f, nullptr, _IOFBF, 8192);
  int count = 0;
  while (!std::feof(f)) {
    fgetline(f);
    ++count;
  }
  std::fclose(f);

  // One entry more than there are lines; the memset leaves it null, which is the end mark view_win
  // looks for. The size is kept because the heap's free needs it.
  const size_t array_bytes = size_t(count + 1) * sizeof(char*);
  auto** lines = static_cast<char**>(pc::heap::alloc(array_bytes));
  if (!lines) winPanic("VIEWWIN_1");
  std::memset(lines, 0, array_bytes);

  f = pc::dos::fopen(file, "r");
  if (f) std::setvbuf(f, nullptr, _IOFBF, 8192);
  for (int k = 0; k < count; ++k) {
    // If the second open failed, the lines become empty strings, so the array still has `count`
    // valid entries.
    std::string in = f ? std::string(fgetline(f)).substr(0, kLineIn) : std::string();
    std::string out;
    for (char c : in) {
      if (out.size() >= kLineOut) break;
      if (c == '\t') {
        // Writes at least one blank, then fills up to the next multiple: with tab 4, a tab at
        // length 5 gives 8, and so does one at length 4.
        do out += ' ';
        while (out.size() % size_t(tab) != 0 && out.size() < kLineOut);
      } else {
        out += c;
      }
    }
    out.resize(std::min(out.size(), kLineOut));
    auto* copy = static_cast<char*>(pc::heap::alloc(out.size() + 1));
    if (!copy) winPanic("VIEWWIN_2");
    std::memcpy(copy, out.c_str(), out.size() + 1);
    lines[k] = copy;
  }
  if (f) std::fclose(f);

  view_win(2, 2, 0, 0, lines, nullptr, 15, 0, 1, file.c_str());
  // strlen + 1 equals the size allocated, because each line was built from a C string and holds no
  // inner NUL. The array goes last, as it holds the pointers.
  for (int k = 0; k < count; ++k) pc::heap::free(lines[k], std::strlen(lines[k]) + 1);
  pc::heap::free(lines, array_bytes);
  return picked;
}

}  // namespace win
