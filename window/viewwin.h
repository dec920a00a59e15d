// VIEWWIN: a scrolling read-only viewer for a list of lines, with a Ctrl-S search, and
// viewfile, which pages through a text file in it.
#pragma once

namespace win {

// Shows `lines` (ended by a null pointer) in a window at top..bottom x left..right (screen
// coordinates; a right of 0 fits the longest line up to column 77, a bottom of 0 one row per
// line up to row 22) with a see-through shadow. Up/Down scroll by a line, PgUp/PgDn by a
// window, Home/Ctrl-B and End/Ctrl-E go to the ends, Ctrl-S finds a text (either case) from
// the top line on. Esc or a key of `keys` (ended by 0; may be null) ends it: returns that key,
// or -1 at once for an empty list.
int view_win(int top, int left, int bottom, int right, const char* const* lines, const int* keys,
             int fg, int bg, int frame, const char* title);
// Pages through the text file `name` at row 2, column 2 with tabs expanded to multiples of
// `tab` (1..8, else 4). A name with '*' or '?' is first picked with getfile (`choice` as there).
// Returns 1 when the file was picked that way, else 0; a file that cannot be opened shows
// nothing.
int viewfile(const char* name, int tab, int* choice);
// 1 when `key` is in the 0-ended list `keys`, 0 otherwise and for a null list.
int keyin(int key, const int* keys);
// Row `row` of the top window cleared in `fg` on `bg`, with `text`; rows 1..count with lines.
void view_normal(int row, const char* text, int fg, int bg);
void view_lines(int count, const char* const* lines, int fg, int bg);

}  // namespace win
