// Transmit buffers.
//
// A buffer file (.BFR) is plain text: buffer 0 on the first line, buffer 1 on the second and so
// on; lines after the tenth are ignored, buffers without a line stay empty. The terminal's line
// reader decides what a line is (the TNC terminal: up to the line end, cut at 80 characters;
// the Morse terminal: 80 characters, the 81st lost, the rest the next buffer).
#include "terminal/xmtbuf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/dos.h"
#include "pc/heap.h"
#include "terminal/children.h"
#include "terminal/colors.h"
#include "terminal/common_flags.h"
#include "terminal/files.h"
#include "terminal/profile.h"
#include "terminal/screen.h"
#include "window/popup.h"
#include "window/window.h"

namespace term {

char* xmtbuffer[kXmtBuffers + 1];
int xsel = 0;

namespace {
constexpr int kBufLen = 81;

void empty_buffers() {
  for (int k = 0; k < kXmtBuffers; ++k)
    if (xmtbuffer[k]) xmtbuffer[k][0] = '\0';
}
}  // namespace

void xmtbuf_reset() {
  FreeBuffers();  // left behind by a run that ended without its exit
  xmtbuffer[kXmtBuffers] = nullptr;
  xsel = 0;
}

int InitBuffers() {
  for (int k = 0; k < kXmtBuffers; ++k) {
    if (!xmtbuffer[k]) xmtbuffer[k] = static_cast<char*>(pc::heap::alloc(kBufLen));
    if (!xmtbuffer[k]) win::winPanic("Cannot allocate the transmit buffers");
    xmtbuffer[k][0] = '\0';
  }
  xmtbuffer[kXmtBuffers] = nullptr;
  return 1;
}

int FreeBuffers() {
  for (int k = 0; k < kXmtBuffers; ++k) {
    if (xmtbuffer[k]) pc::heap::free(xmtbuffer[k], kBufLen);
    xmtbuffer[k] = nullptr;
  }
  return 1;
}

bool ReadBufferFile(const char* name) {
  empty_buffers();
  std::FILE* f = pc::dos::fopen(name, "r");
  if (!f) return false;
  std::string line;
  for (int k = 0; k < kXmtBuffers && read_text_line(f, line); ++k) {
    if (!xmtbuffer[k]) continue;
    const size_t n = std::min(line.size(), size_t(kBufLen - 1));
    std::memcpy(xmtbuffer[k], line.data(), n);
    xmtbuffer[k][n] = '\0';
  }
  std::fclose(f);
  return true;
}

int LoadXmtBuffer() {
  int ok = 0;
  const char* answer = GetFileName("Buffer File?", bufferfile, &ok);
  if (!ok) return 0;
  set_name(bufferfile, answer);
  if (!ReadBufferFile(bufferfile))
    win::error_message((std::string("Cannot open ") + bufferfile).c_str());
  return 0;
}

int ModifyBuffer() {
  int ok = 0;
  const char* answer = GetFileName("Buffer File?", bufferfile, &ok);
  if (!ok) return 0;
  set_name(bufferfile, answer);
  clockoff();
  if (!getscreen()) {
    clockon();
    win::error_message("Not enough memory to save the screen");
    return 0;
  }
  start_program(editor, {bufferfile});
  ReadBufferFile(bufferfile);
  win::cursoroff();
  putscreen();
  clockon();
  report_start(editor);
  return 0;
}

int SelectBuffer() {
  int longest = 0;
  for (int k = 0; k < kXmtBuffers && xmtbuffer[k]; ++k)
    longest = std::max(longest, int(std::strlen(xmtbuffer[k])));
  // Wide enough for the title even when every buffer is empty.
  const int right = std::min(5 + std::max(longest, 18) - 1, 77);
  const int picked = win::popup(5, 5, 0, right, xmtbuffer, 0, win::MESSAGE_FG, win::MESSAGE_BG,
                                win::MESSAGE_FG, 0, 1, "Transmit Buffers");
  if (picked < 0) {
    win::cursoroff();
    return 0;
  }
  xsel = picked;
  execflag = profile.buffer_code;
  return 1;
}

int TransmitBuffer() {
  XmtColors();
  win::winxy(kbd_col, kbd_row);
  if (xsel < 0 || xsel >= kXmtBuffers || !xmtbuffer[xsel]) return 0;
  // A copy: a buffer file loaded meanwhile (an embedded command) must not change the text sent.
  char text[kBufLen];
  std::memcpy(text, xmtbuffer[xsel], kBufLen);
  text[kBufLen - 1] = '\0';
  for (const char* p = text; *p; ++p) {
    if (!send_char(uint8_t(*p), false)) {
      call_ClearXmtBuffer();
      clrxbuff();
      break;
    }
  }
  return 0;
}

}  // namespace term
