// The live screen: video memory drawn on a real terminal through ncursesw.
//
// Runs on the main thread only (at polls, waits and relaxes); interrupt handlers write video
// memory and their changes show at the next frame. The signal path never calls in here: it
// uses what leave_sequence() and last_rows_text() prepared.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pc::detail::live {

class Display {
 public:
  static constexpr int kRows = 25, kCols = 80;
  static constexpr uint64_t kFrameNs = 1'000'000'000 / 30;

  // Starts ncursesw on the terminal; false with `error` set when the terminal cannot be used.
  bool start(FILE* in, FILE* out, int out_fd, std::string& error);
  bool started() const { return started_; }
  // Whether the last frame stays on the normal screen at the end (not for a child of a suite
  // program: its parent repaints over it at once).
  void set_keep_screen(bool keep) { keep_screen_ = keep; }
  bool keep_screen() const { return keep_screen_; }
  // Records the terminal's present modes as the ones resume() goes back to.
  void keep_terminal_modes();

  // Shows what changed since the last frame, at most 30 frames a second unless `force`.
  void present(uint64_t now_ns, bool force);
  // Whether present() would draw a frame now.
  bool frame_due(uint64_t now_ns, bool force) const;
  // When present() will draw the changes made since the last frame (UINT64_MAX: none).
  uint64_t next_frame_ns() const;
  // Video memory written since the last frame with what it already held (a program that
  // rewrites its status line on every loop) is no change: no frame is due for it.
  void settle();
  // Redraws everything on the next present (after a resize, a child, or on demand).
  void invalidate() { full_ = true; }
  void window_resized() { resized_ = true; }
  // The terminal, as the last frame found it, has fewer than 80 columns or 25 rows (the
  // notice is up instead of the screen).
  bool too_small() const;
  void bell();

  // Around a child: the terminal in its normal state, then taken back and redrawn.
  void suspend();
  void resume();
  // Ends curses. With keep_screen(), the rows of the last frame are printed on the normal
  // screen so they stay visible, as on DOS.
  void stop();

  // What restores the terminal's screen state (attributes, cursor, normal screen), prepared
  // at start for the signal path.
  const std::string& leave_sequence() const { return leave_; }
  // The last frame's rows as UTF-8, blank rows at the end left out, CR LF after each; the
  // buffer is written only by present(), so the signal path may read it.
  const char* last_rows_text() const { return rows_text_[shown_.load()]; }
  size_t last_rows_length() const { return rows_length_[shown_.load()]; }

 private:
  void draw_cell(int row, int col, uint16_t cell, bool mono);
  void draw_notice(int lines, int cols);
  void set_cursor(uint8_t row, uint8_t col, uint16_t type, bool hidden);
  void update_rows_text();
  void write_out(const std::string& s);

  void* screen_ = nullptr;  // the curses SCREEN (its type stays out of this header)
  bool started_ = false;
  bool keep_screen_ = true;
  bool colour_ = false;
  bool bright_colours_ = false;  // 16 foreground colours; else intensity is shown as bold
  bool linux_console_ = false;
  FILE* out_ = nullptr;
  int out_fd_ = -1;
  bool full_ = true;
  bool resized_ = false;
  bool notice_shown_ = false;
  uint64_t last_frame_ns_ = 0;
  uint32_t generation_ = 0;
  uint8_t shown_row_ = 0, shown_col_ = 0;  // the cursor the last frame was drawn with
  uint16_t shown_type_ = 0;
  bool shown_visible_ = false;
  uint16_t cells_[kRows * kCols] = {};
  uint8_t mode_ = 0;
  int cursor_style_ = -1;  // 0 hidden, 1 block, 2 underline
  std::string pending_shape_;  // written after the frame, so curses' output comes first
  char utf8_[256][4] = {};
  uint8_t utf8_len_[256] = {};
  std::string leave_;
  // Two buffers, so the signal path always finds a whole one.
  char rows_text_[2][kRows * (kCols * 3 + 2)] = {};
  size_t rows_length_[2] = {};
  std::atomic<int> shown_{0};
};

}  // namespace pc::detail::live
