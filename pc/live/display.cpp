// Video memory on a terminal. Each frame compares the cells with the last frame and hands only
// the changed ones to curses, which does its own minimal update of the terminal.
#define NCURSES_WIDECHAR 1
#include "pc/live/display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "pc/backend.h"
#include "pc/cp437.h"

// Last: curses defines macros with common names.
#include <curses.h>

namespace pc::detail::live {
namespace {

// PC colour numbers (blue 1, green 2, red 4) to curses colour numbers (red 1, green 2, blue 4).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// With bg in 0..7 the numbers never collide: white on blue is 7 * 8 + 1 = 57. Eight foregrounds
// end at pair 63 and sixteen at 127, hence the 64 and 128 pairs that start() asks for.
short pair_of(int fg, int bg) { return short(fg * 8 + bg); }

std::string cap(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  // tigetstr answers null for a capability the terminal lacks and -1 for a name that is no string
  // capability. Both become an empty string, which callers test for or simply append.
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return s;
}

wchar_t glyph(uint8_t c) {
  const char32_t u = cp437::to_unicode(c);
  // NUL and the like would move the terminal's cursor or show nothing.
  if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) return L' ';
  return static_cast<wchar_t>(u);
}

}  // namespace

bool Display::start(FILE* in, FILE* out, int out_fd, std::string& error) {
  out_ = out;
  out_fd_ = out_fd;
  const char* term = getenv("TERM");
  SCREEN* screen = nullptr;
  if (term != nullptr && *term != '\0') screen = newterm(term, out, in);
  // An unknown TERM still has a good chance with the commonest kind.
  if (screen == nullptr) screen = newterm("xterm", out, in);
  if (screen == nullptr) {
    error = "cannot use the terminal (TERM=" + std::string(term ? term : "") + ")";
    return false;
  }
  set_term(screen);
  screen_ = screen;
  // cap() needs the terminal description that newterm() loads, so this test cannot come earlier.
  // started_ is still false here and stop() would do nothing, so this path frees the screen
  // itself.
  if (cap("cup").empty()) {
    endwin();
    delscreen(screen);
    screen_ = nullptr;
    error = "the terminal cannot place the cursor (TERM=" + std::string(term ? term : "") + ")";
    return false;
  }
  started_ = true;
  linux_console_ = term != nullptr && std::strncmp(term, "linux", 5) == 0;
  // raw() passes Ctrl-C and Ctrl-Z on as bytes instead of signals, nonl() keeps CR apart from LF
  // on input, and keypad off leaves escape sequences undecoded.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  if (has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64) {
    colour_ = true;
    bright_colours_ = COLORS >= 16 && COLOR_PAIRS >= 128;
    // Pair 0 is black on black, as a PC screen starts; the pairs are fg * 8 + bg.
    assume_default_colors(COLOR_BLACK, COLOR_BLACK);
    const int fgs = bright_colours_ ? 16 : 8;
    for (int fg = 0; fg < fgs; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        if (fg == 0 && bg == 0) continue;
        // PC colour 12, bright red, becomes kCursesColour[4] + 8 = 1 + 8 = 9.
        const short f = short(kCursesColour[fg & 7] + (fg & 8));
        init_pair(pair_of(fg, bg), f, kCursesColour[bg]);
      }
    }
  }
  // Encoded once here, so update_rows_text() only copies bytes for each cell.
  for (int c = 0; c < 256; ++c) {
    std::string u;
    cp437::append_utf8(u, char32_t(glyph(uint8_t(c))));
    utf8_len_[c] = uint8_t(u.size());
    std::memcpy(utf8_[c], u.data(), u.size());
  }
  // Without an alternate screen the program's own screen simply stays where it is.
  if (cap("smcup").empty()) keep_screen_ = false;
  // Attributes off, cursor back to normal, alternate screen left, then the cursor shape reset. A
  // capability the terminal lacks adds nothing.
  leave_ = cap("sgr0") + cap("cnorm") + cap("rmcup");
  leave_ += linux_console_ ? "\033[?0c" : "\033[0 q";
  full_ = true;
  return true;
}

// Saves the terminal modes in force now as the ones reset_prog_mode() brings back in resume(), so
// it belongs after any change to them that must survive a suspend.
void Display::keep_terminal_modes() {
  if (started_) def_prog_mode();
}

void Display::write_out(const std::string& s) {
  if (s.empty() || out_fd_ < 0) return;
  // The bytes below bypass the stream, so what it still buffers has to go out first to keep the
  // order.
  fflush(out_);
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(out_fd_, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += size_t(n);
  }
}

void Display::draw_cell(int row, int col, uint16_t cell, bool mono) {
  // Attribute bit 7 is blink, which leaves three bits for the background: 0x9E is blinking, fg 14
  // on bg 1.
  const uint8_t ch = cell & 0xFF, a = cell >> 8;
  const int fg = a & 0x0F, bg = (a >> 4) & 7;
  attr_t attrs = (a & 0x80) ? A_BLINK : A_NORMAL;
  short pair = 0;
  bool visible = true;
  if (mono) {
    // The monochrome adapter knows four looks: invisible, reverse, underlined and normal.
    const int f = fg & 7;
    if (f == 0 && bg == 0) {
      visible = false;
    } else if (f == 0 && bg == 7) {
      attrs |= A_REVERSE;
    } else if (f == 1 && bg == 0) {
      attrs |= A_UNDERLINE;
    }
    if (fg & 8) attrs |= A_BOLD;
    if (colour_) pair = pair_of(7, 0);
  } else if (colour_) {
    // Attribute 0x1F is pair 15 * 8 + 1 = 121 with sixteen colours; with eight it is pair 7 * 8 +
    // 1 = 57, and bold stands in for the intensity bit.
    if (bright_colours_) {
      pair = pair_of(fg, bg);
    } else {
      pair = pair_of(fg & 7, bg);
      if (fg & 8) attrs |= A_BOLD;
    }
  } else {
    if (bg != 0) attrs |= A_REVERSE;
    if (fg & 8) attrs |= A_BOLD;
  }
  wchar_t text[2] = {visible ? glyph(ch) : L' ', L'\0'};
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  mvadd_wch(row, col, &cc);  // ERR in the bottom-right corner only means no cursor advance
}

void Display::draw_notice(int lines, int cols) {
  // The background is set before erase(), which fills the window with it.
  bkgdset(' ' | COLOR_PAIR(colour_ ? pair_of(7, 0) : 0));
  erase();
  const std::string text[] = {
      "The window is " + std::to_string(cols) + "x" + std::to_string(lines) + ".",
      "This program needs 80 columns and 25 rows:",
      "please make the window larger.",
  };
  for (int i = 0; i < 3 && i < lines; ++i) {
    mvaddnstr(i, 0, text[i].c_str(), cols);
  }
}

// Style 0 is hidden, 1 a block, 2 an underline, chosen by the cursor's first scan line: type
// 0x0607 starts at 6 and gives 2, 0x0007 starts at 0 and gives 1, and bit 0x20 of the start byte
// hides it. A position off the 80x25 screen hides it too.
void Display::set_cursor(uint8_t row, uint8_t col, uint16_t type, bool hidden) {
  const uint8_t start = type >> 8;
  int style = (start & 0x20) ? 0 : (start & 0x1F) <= 4 ? 1 : 2;
  if (hidden || row >= kRows || col >= kCols) style = 0;
  // Moved before the early return, because the cursor can change place while its style stays the
  // same.
  if (style != 0) move(row, col);
  if (style == cursor_style_) return;
  curs_set(style == 0 ? 0 : 1);
  cursor_style_ = style;
  if (style == 0) return;
  // Blinking, as the PC's cursor did.
  if (linux_console_) {
    // Only stored here; present() writes it after refresh(), outside curses' own output.
    pending_shape_ = style == 1 ? "\033[?6c" : "\033[?2c";
  } else {
    pending_shape_ = style == 1 ? "\033[1 q" : "\033[3 q";
  }
}

void Display::update_rows_text() {
  // The text is built in the buffer that shown_ does not name, and the index is stored last, after
  // the length, so the published copy stays whole meanwhile.
  const int next = 1 - shown_.load();
  char* out = rows_text_[next];
  size_t len = 0, kept = 0;  // kept: up to the end of the last row with text
  for (int r = 0; r < kRows; ++r) {
    const size_t row_start = len;
    size_t row_end = len;
    for (int c = 0; c < kCols; ++c) {
      const uint16_t cell = cells_[r * kCols + c];
      // The mask ignores blink and intensity, so this hides the same cells that draw_cell() makes
      // invisible in mode 7.
      const bool hidden = mode_ == 7 && ((cell >> 8) & 0x77) == 0;
      const uint8_t ch = hidden ? ' ' : uint8_t(cell & 0xFF);
      std::memcpy(out + len, utf8_[ch], utf8_len_[ch]);
      len += utf8_len_[ch];
      if (!(utf8_len_[ch] == 1 && utf8_[ch][0] == ' ')) row_end = len;
    }
    len = row_end;  // trailing blanks trimmed
    out[len++] = '\r';
    out[len++] = '\n';
    // With text on rows 0 and 2 only, row 1 stays as a bare CR LF and rows 3 to 24 are dropped.
    if (row_end != row_start) kept = len;
  }
  rows_length_[next] = kept;
  shown_.store(next);
}

bool Display::frame_due(uint64_t now_ns, bool force) const {
  if (!started_) return false;
  if (force || full_ || resized_) return true;
  // An ordinary frame needs both a changed generation and kFrameNs since the last one; a forced,
  // full or resized frame skips the pacing.
  return now_ns - last_frame_ns_ >= kFrameNs && screen_generation() != generation_;
}

bool Display::too_small() const { return started_ && (LINES < kRows || COLS < kCols); }

// Mirrors frame_due() for a caller that waits: a time already reached means draw now, and
// UINT64_MAX means nothing is waiting to be drawn.
uint64_t Display::next_frame_ns() const {
  if (!started_) return UINT64_MAX;
  if (full_ || resized_) return last_frame_ns_;
  return screen_generation() != generation_ ? last_frame_ns_ + kFrameNs : UINT64_MAX;
}

// Memory can be written without looking any different, as when a cell gets its old value back. If
// the snapshot equals the last frame, the new generation is marked as seen and no frame is due for
// it.
void Display::settle() {
  if (!started_ || full_ || resized_) return;
  const uint32_t generation = screen_generation();  // before the look: a later write counts
  if (generation == generation_) return;
  ScreenState screen;
  screen_snapshot(screen);
  if (screen.mode != mode_ || screen.row0 != shown_row_ || screen.col0 != shown_col_ ||
      screen.cursor_type != shown_type_ || screen.cursor_visible != shown_visible_ ||
      std::memcmp(screen.cells, cells_, sizeof cells_) != 0)
    return;
  generation_ = generation;
}

void Display::present(uint64_t now_ns, bool force) {
  if (!frame_due(now_ns, force)) return;
  last_frame_ns_ = now_ns;
  generation_ = screen_generation();

  if (resized_) {
    // Cleared before the size is asked for, so a resize flagged during the call is kept for the
    // next frame. The full redraw follows even if the size cannot be read.
    resized_ = false;
    struct winsize ws {};
    if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      resize_term(ws.ws_row, ws.ws_col);
    }
    full_ = true;
  }

  ScreenState screen;
  screen_snapshot(screen);
  const uint16_t* now = screen.cells;
  const uint8_t mode = screen.mode;
  const bool mono = mode == 7;
  const bool small = LINES < kRows || COLS < kCols;
  shown_row_ = screen.row0;
  shown_col_ = screen.col0;
  shown_type_ = screen.cursor_type;
  shown_visible_ = screen.cursor_visible;

  if (small) {
    // The notice is drawn once and again only on a full redraw. Cells, mode and row text are still
    // recorded below, so settle() and the text copy follow the program while the window is too
    // small.
    if (!notice_shown_ || full_) {
      draw_notice(LINES, COLS);
      clearok(curscr, TRUE);
      notice_shown_ = true;
    }
    full_ = false;
    std::memcpy(cells_, now, sizeof cells_);
    mode_ = mode;
    set_cursor(0, 0, screen.cursor_type, true);
    refresh();
    update_rows_text();
    return;
  }
  // The terminal still shows the notice, so cells_ does not describe it and comparing cells would
  // leave parts of the notice behind.
  if (notice_shown_) {
    notice_shown_ = false;
    full_ = true;
  }

  // A mode change redraws every cell, since the same attribute looks different in mono and in
  // colour.
  bool changed = full_ || mode != mode_;
  if (full_) {
    bkgdset(' ' | COLOR_PAIR(0));
    erase();
    // Makes the next refresh() repaint the whole terminal instead of relying on what curses
    // believes is there.
    clearok(curscr, TRUE);
  }
  bool cells_changed = changed;
  for (int i = 0; i < kRows * kCols; ++i) {
    if (!changed && now[i] == cells_[i]) continue;
    draw_cell(i / kCols, i % kCols, now[i], mono);
    cells_changed = true;
  }
  std::memcpy(cells_, now, sizeof cells_);
  mode_ = mode;
  full_ = false;
  // Comes after the cells, because each mvadd_wch() moves the curses cursor.
  set_cursor(screen.row0, screen.col0, screen.cursor_type, !screen.cursor_visible);
  refresh();
  if (!pending_shape_.empty()) {
    write_out(pending_shape_);
    pending_shape_.clear();
  }
  if (cells_changed) update_rows_text();
}

void Display::bell() {
  if (started_) beep();
}

void Display::suspend() {
  if (!started_) return;
  write_out(linux_console_ ? "\033[?0c" : "\033[0 q");
  endwin();
}

void Display::resume() {
  if (!started_) return;
  reset_prog_mode();
  // No real style is -1, so the next set_cursor() sends the shape again after suspend() reset it.
  cursor_style_ = -1;
  full_ = true;
  refresh();
}

void Display::stop() {
  if (!started_) return;
  write_out(linux_console_ ? "\033[?0c" : "\033[0 q");
  curs_set(1);
  endwin();
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  started_ = false;
  // Written after endwin(), which leaves the alternate screen, so the last frame's text lands on
  // the normal screen.
  if (keep_screen_) write_out(std::string(last_rows_text(), last_rows_length()));
}

}  // namespace pc::detail::live
