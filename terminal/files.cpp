// The file-name prompt, the capture, receive and transmit files, and printing a file.
#include "terminal/files.h"

#include <cstring>
#include <string>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "terminal/colors.h"
#include "terminal/common_flags.h"
#include "terminal/profile.h"
#include "terminal/screen.h"
#include "window/msfiles.h"
#include "window/window.h"

namespace term {

std::FILE* XmtFile = nullptr;
// The typed answer has 34 characters, but a name picked from a pattern's directory may be as
// long as the name variables it goes into.
char tempstr[kNameLen + 1];

namespace {

constexpr int kAnswerLen = 34;
constexpr int kMarkCol = 20;        // " LOG FILE OPEN " and the abort mark
constexpr int kRcvMarkCol = 35;     // " RECEIVE FILE OPEN "
constexpr int kSavedFrom = 20, kSavedTo = 50;  // the part of row 17 the abort mark borrows

void rules(int col, int n) {
  std::string r(static_cast<size_t>(n), static_cast<char>(kRule));
  status_text(col, r.c_str());
}

void cannot_open(const char* what, const char* name) {
  win::error_message((std::string(what) + name).c_str());
}

// Closes the capture or the receive file and erases its mark; false when what was still
// buffered could not be written.
bool close_capture() {
  const bool written = std::fclose(CaptureFile) == 0;
  CaptureFile = nullptr;
  rules(kMarkCol, 15);
  CaptureFlag = 0;
  return written;
}

bool close_receive() {
  const bool written = std::fclose(RcvFile) == 0;
  RcvFile = nullptr;
  rules(kRcvMarkCol, 19);
  ReceiveFlag = 0;
  return written;
}

void cannot_write(const char* name) {
  win::error_message(("Cannot write " + std::string(name) + ", file closed").c_str());
}

bool put_received(std::FILE* f, int ch, bool through) {
  return std::fputc(ch, f) != EOF && (!through || std::fflush(f) == 0);
}

// A file that cannot take what was received (a full disk) is closed with one notice rather
// than losing the rest of the text unseen.
void to_open_files(int ch, bool through) {
  const int keep = win::win[win::hFocus < 0 ? 0 : win::hFocus].attribute;
  bool told = false;
  if (CaptureFlag && CaptureFile && !put_received(CaptureFile, ch, through)) {
    close_capture();
    cannot_write(CaptureFileName);
    told = true;
  }
  if (ReceiveFlag && RcvFile && !put_received(RcvFile, ch, through)) {
    close_receive();
    cannot_write(RcvFileName);
    told = true;
  }
  if (told) win::winattr(keep);
}

// Sends the open XmtFile with the abort mark on the status line.
void send_open_file() {
  uint16_t saved[kSavedTo - kSavedFrom + 1];
  const unsigned first = unsigned((kStatusRow - 1) * win::nCols + kSavedFrom - 1);
  pc::vram::copy_out(first, saved, kSavedTo - kSavedFrom + 1);
  status_text(kMarkCol, " ** Press <ESC> to abort ** ");
  XMTFile();
  std::fclose(XmtFile);
  XmtFile = nullptr;
  pc::vram::copy_in(first, saved, kSavedTo - kSavedFrom + 1);
  win::winxy(kbd_col, kbd_row);
  XmtColors();
}

}  // namespace

void files_reset() {
  XmtFile = nullptr;
  tempstr[0] = '\0';
}

char* GetFileName(const char* prompt, const char* default_, int* ok) {
  *ok = 0;
  std::strncpy(tempstr, default_ ? default_ : "", kAnswerLen);
  tempstr[kAnswerLen] = '\0';
  const int plen = int(std::strlen(prompt));
  // Placed for prompt, blank and field, with one column more on the right, so that the field's
  // wipe leaves the cursor inside the window and what is typed shows.
  const int left = 40 - (plen + kAnswerLen + 1) / 2;
  const int width = plen + kAnswerLen + 2;
  win::open_win(left, 5, left + width - 1, 5, win::MESSAGE_FG, win::MESSAGE_BG, 1, "", 2);
  win::winxy(1, 1);
  win::wputs(prompt);
  win::wincolor(win::YELLOW);
  win::winbackground(win::BLUE);
  win::winxy(plen + 2, 1);
  win::wputs(tempstr);  // the field's 34 characters: the spare column stays blank
  win::winxy(plen + 2, 1);
  char answer[kAnswerLen + 1];
  win::wgets(answer, kAnswerLen);
  std::strcpy(tempstr, answer);
  // Esc cancels whatever was typed: a cancelled prompt must not create or truncate a file.
  if (win::wgets_returnkey != 27 && tempstr[0]) {
    *ok = 1;
    if (std::strpbrk(tempstr, "*?")) {
      int choice = 0;
      const char* picked = win::getfile(tempstr, "", 'a', &choice);
      set_name(tempstr, picked);
      if (!tempstr[0]) *ok = 0;
    }
  }
  win::close_win();
  return tempstr;
}

void received_to_files(int ch) { to_open_files(ch, false); }

void line_end_to_files() { to_open_files('\n', true); }

int CaptureToggle() {
  if (!CaptureFlag) {
    CaptureFile = pc::dos::fopen(CaptureFileName, "a");
    if (CaptureFile) {
      status_text(kMarkCol, " LOG FILE OPEN ");
      CaptureFlag = 1;
    } else {
      cannot_open("Cannot open ", CaptureFileName);
    }
  } else if (!close_capture()) {
    cannot_write(CaptureFileName);
  }
  XmtColors();
  return 0;
}

int ReceiveFile() {
  if (!ReceiveFlag) {
    int ok = 0;
    const char* answer = GetFileName("Receive File?", RcvFileName, &ok);
    if (ok) {
      set_name(RcvFileName, answer);
      RcvFile = pc::dos::fopen(RcvFileName, "w");
      if (RcvFile) {
        status_text(kRcvMarkCol, " RECEIVE FILE OPEN ");
        ReceiveFlag = 1;
      } else {
        cannot_open("Cannot create ", RcvFileName);
      }
    }
  } else if (!close_receive()) {
    cannot_write(RcvFileName);
  }
  XmtColors();
  return 0;
}

int TransmitFile() {
  int ok = 0;
  const char* answer = GetFileName("Transmit File?", XmtFileName, &ok);
  if (!ok) return 0;
  set_name(XmtFileName, answer);
  XmtFile = pc::dos::fopen(XmtFileName, "r");
  if (!XmtFile) {
    cannot_open("Cannot open ", XmtFileName);
    return 0;
  }
  send_open_file();
  return 0;
}

int AutoFile(const char* path) {
  XmtFile = pc::dos::fopen(path ? path : "", "r");
  if (!XmtFile) {
    cannot_open("Cannot open ", path ? path : "");
    return 0;
  }
  send_open_file();
  return 0;
}

bool send_char(int ch, bool use_abort) {
  int r = call_XmtChar(ch);
  while (r == 0 && !win::winkeypress() && !(use_abort && file_abort())) {
    pc::relax();
    r = call_XmtChar(ch);
  }
  if (win::winkeypress()) {
    if (win::wgetch() == 27) return false;
  }
  if (use_abort && file_abort()) {
    file_abort() = 0;
    return false;
  }
  if (r > 0) {
    DisplayKbdChar(ch);
    ShowXmtChar();
  }
  return true;
}

int XMTFile() {
  XmtColors();
  win::winxy(kbd_col, kbd_row);
  bool aborted = false;
  for (;;) {
    int ch = XmtFile ? std::fgetc(XmtFile) : EOF;
    if (ch == EOF || ch == 26) break;
    if (ch == '\n') ch = 13;
    if (!send_char(ch, true)) {
      aborted = true;
      break;
    }
  }
  if (aborted) {
    call_ClearXmtBuffer();
    clrxbuff();
  }
  return 1;
}

int EnCaptureToggle() {
  execflag = 1;
  return 1;
}

int EnReceiveFile() {
  execflag = profile.receive_code;
  return 1;
}

int EnTransmitFile() {
  execflag = 2;
  return 1;
}

int PrintFile() {
  int ok = 0;
  const char* answer = GetFileName("File?", "*.*", &ok);
  if (!ok) return 0;
  const std::string name = answer;
  std::FILE* in = pc::dos::fopen(name, "r");
  if (!in) {
    cannot_open("Cannot open ", name.c_str());
    return 0;
  }
  std::FILE* prn = pc::dos::fopen("PRN", "w");
  if (!prn) {
    std::fclose(in);
    win::error_message("Cannot open the printer");
    return 0;
  }
  win::open_win(30, 8, 50, 8, win::YELLOW, win::BLACK, 2, "", 2);
  std::string line;
  for (int count = 1;; ) {
    win::winxy(1, 1);
    win::wprintf_("Printing Line# %3d", count);
    // The end of the file is seen when a read finds nothing, so no empty line is printed after
    // the last one.
    if (!read_text_line(in, line)) break;
    std::fprintf(prn, "%s\n", line.c_str());
    if (++count % 64 == 0) {
      std::fputc('\f', prn);
      std::fflush(prn);
      win::open_win(24, 8, 56, 8, win::YELLOW, win::BLACK, 2, "", 2);
      win::wputs("Insert New Page .. Press Any Key");
      win::wgetch();
      win::close_win();
    }
  }
  std::fputc('\f', prn);
  std::fclose(prn);
  std::fclose(in);
  win::close_win();
  return 0;
}

}  // namespace term
