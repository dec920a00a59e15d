// POPUP: the pick list. A list of texts in a window; the user moves a highlight bar with the
// cursor keys, jumps by hot keys or searches with Ctrl-S, and the chosen index comes back.
#pragma once

namespace win {

// Shows `items` (texts, ended by a null pointer) in a window at top..bottom x left..right
// (screen coordinates) in `fg` on `bg`, with `frame` and `title` as open_win has them and no
// shadow. A left of 0 centres the list on column 40; a right of 0 makes it as wide as the
// longest item (at most up to column 77); a bottom of 0 gives one row per item (at most up to
// row 22). The window never has more rows than there are items. The bar starts on `initial`
// (clamped to the list).
//
// Keys: Enter chooses, Esc gives -1; Up/Down move and wrap round; Home/Ctrl-B, End/Ctrl-E;
// PgUp/PgDn by a window's height, wrapping round; Ctrl-S asks for a text and moves to the next
// item containing it in either case (the current item first). Hot keys (0-9, a-z, A-Z), by
// `type`: 1 matches successive letters of the items (each key the next letter, from the current
// item on), 2 the first capital letter of each item (shown in `hilite`), 0 none.
//
// Returns the chosen index, -1 on Esc, and -1 at once (nothing shown) for an empty list or a
// list with no room.
int popup(int top, int left, int bottom, int right, const char* const* items, int initial,
          int fg, int bg, int hilite, int type, int frame, const char* title);

// The characters that can act as hot keys, and the test for one.
extern const char clist[];
int isallowed(int key);

}  // namespace win
