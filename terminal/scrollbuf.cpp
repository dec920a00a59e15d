// The scroll-back buffer: 800 lines of received text, its viewer, its save file and its printout.
//
// TERM.BUF, written by SaveScrollBuffer: one text line per buffer line (CR LF in the file), the
// oldest line first, at most 80 characters each.
#include "terminal/scrollbuf.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "pc/dos.h"
#include "pc/heap.h"
#include "terminal/colors.h"
#include "terminal/files.h"
#include "terminal/profile.h"
#include "terminal/screen.h"
#include "window/window.h"

namespace term {

char* ScrollBuffer[kScrollLines];
int sbnbr = -1;
int bufferfull = 0;
char* sb = nullptr;

namespace {

constexpr int kViewRows = 16;  // the viewer covers the menu row and the receive area
constexpr int kPageLines = 64;

const char* line_text(int n) {
  return n >= 0 && n < kScrollLines && ScrollBuffer[n] ? ScrollBuffer[n] : nullptr;
}

void show_line(int row, int n) {
  win::winxy(1, row);
  if (const char* t = line_text(n)) win::wputs(t);
}

// The "Insert New Page" pause between printed pages.
void new_page_prompt() {
  win::open_win(24, 8, 56, 8, win::YELLOW, win::BLACK, 2, "", 2);
  win::wputs("Insert New Page .. Press Any Key");
  win::wgetch();
  win::close_win();
}

}  // namespace

void scrollbuf_reset() {
  // A run that ended without its exit left its lines behind.
  for (auto& p : ScrollBuffer) {
    if (p) pc::heap::free(p, kLineLen);
    p = nullptr;
  }
  sbnbr = -1;
  bufferfull = 0;
  sb = nullptr;
}

int InitScrollBuffer() {
  FreeScrollBuffers();
  for (auto& p : ScrollBuffer) p = nullptr;
  NewBuffer();
  return 1;
}

int NewBuffer() {
  ++sbnbr;
  if (sbnbr >= kScrollLines) {
    sbnbr = 0;
    bufferfull = 1;
  }
  if (!ScrollBuffer[sbnbr]) {
    ScrollBuffer[sbnbr] = static_cast<char*>(pc::heap::alloc(kLineLen));
    if (!ScrollBuffer[sbnbr]) sbnbr = 0;  // out of memory: the buffer wraps early
  }
  sb = ScrollBuffer[sbnbr];
  // Without even a first line the terminal goes on without a scroll-back buffer.
  if (sb) *sb = '\0';
  return 1;
}

int AddBuffr(int ch) {
  if (sbnbr < 0) return 1;  // the buffer has not been started
  if (ch == 13) return NewBuffer();
  if (!sb || sb - ScrollBuffer[sbnbr] >= kLineLen - 1) return 1;
  *sb++ = char(ch);
  *sb = '\0';
  return 1;
}

int FreeScrollBuffers() {
  if (sbnbr >= 0) {
    for (auto& p : ScrollBuffer) {
      if (p) pc::heap::free(p, kLineLen);
      p = nullptr;
    }
  }
  sbnbr = -1;
  bufferfull = 0;
  sb = nullptr;
  return 1;
}

int ClearScrollBuffer() {
  if (win::yesno("Clear All Receive Text?")) {
    FreeScrollBuffers();
    NewBuffer();
  }
  return 1;
}

int SaveScrollBuffer() {
  int ok = 0;
  const char* answer = GetFileName("Buffer File?", BuffFile, &ok);
  if (!ok) return 1;
  if (*answer) set_name(BuffFile, answer);
  if (sbnbr < 0) return 1;
  std::FILE* f = pc::dos::fopen(BuffFile, "w");
  if (!f) {
    win::error_message((std::string("Cannot create ") + BuffFile).c_str());
    return 1;
  }
  // After a wrap the lines above the current one are the older ones: they come first.
  if (bufferfull)
    for (int n = sbnbr + 1; n < kScrollLines; ++n)
      if (const char* t = line_text(n)) std::fprintf(f, "%s\n", t);
  for (int n = 0; n <= sbnbr; ++n)
    if (const char* t = line_text(n)) std::fprintf(f, "%s\n", t);
  std::fclose(f);
  return 1;
}

void ShowFirstBuffer() {
  win::winclrscr();
  show_line(kViewRows, 0);
}

void ShowNextBuffer(int n) {
  win::winscroll(1, 1, kViewRows, win::nCols, 1, VIEW_FG, VIEW_BG);
  win::winxy(1, kViewRows);
  win::winclreol();
  show_line(kViewRows, n);
}

void ShowPrevBuffer(int n) {
  win::winscroll(1, 1, kViewRows, win::nCols, -1, VIEW_FG, VIEW_BG);
  win::winxy(1, 1);
  win::winclreol();
  if (n - (kViewRows - 1) >= 0) show_line(1, n - (kViewRows - 1));
}

int ShowLastBuffer() {
  const int end = bufferfull ? kScrollLines - 1 : sbnbr;
  if (sbnbr == 0 && !bufferfull) return 0;
  win::winclrscr();
  for (int row = 1; row <= kViewRows; ++row) show_line(row, end - kViewRows + row);
  // The position follows what is shown, so Up and Down go on from there.
  return end;
}

int ViewScrollBuffer() {
  clockoff();
  win::open_win(1, kStatusRow, win::nCols, kStatusRow, STATUS_FG, STATUS_BG, 0, "", 0);
  win::wputs("<ESC> done - HOME top - END bottom - UP/DWN arrow ");
  win::open_win(1, 1, win::nCols, kViewRows, VIEW_FG, VIEW_BG, 0, "", 0);
  ShowFirstBuffer();
  int n = 0;
  for (;;) {
    const int key = win::wgetch();
    if (key == 27) break;
    if (key & 0xFF) continue;  // only extended keys count
    switch (key) {
      case 0x4700:  // Home
        ShowFirstBuffer();
        n = 0;
        break;
      case 0x4800:  // Up
        if ((bufferfull && n < kScrollLines - 1) || (!bufferfull && n < sbnbr)) ShowNextBuffer(++n);
        break;
      case 0x5000:  // Down
        if (n > 0) ShowPrevBuffer(--n);
        break;
      case 0x4F00:  // End
        if (!(sbnbr == 0 && !bufferfull)) n = ShowLastBuffer();
        break;
      default:
        break;
    }
  }
  win::close_win();
  win::close_win();
  clockon();
  return 1;
}

int PrintBuffer() {
  win::open_win(30, 8, 50, 8, win::YELLOW, win::BLACK, 2, "", 2);
  std::FILE* prn = pc::dos::fopen("PRN", "w");
  if (!prn) {
    win::close_win();
    win::error_message("Cannot open the printer");
    return 0;
  }
  for (int i = 0; i < kScrollLines && ScrollBuffer[i]; ++i) {
    win::winxy(1, 1);
    win::wprintf_("Printing Line# %3d", i);
    std::fprintf(prn, "%s\n", ScrollBuffer[i]);
    if ((i + 1) % kPageLines == 0) {
      std::fputc('\f', prn);
      std::fflush(prn);
      new_page_prompt();
    }
  }
  std::fputc('\f', prn);
  std::fclose(prn);
  win::close_win();
  return 0;
}

}  // namespace term
