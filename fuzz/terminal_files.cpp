// The terminals' files: a transmit-buffer file (T.BFR) loaded and each buffer sent; received
// bytes kept in the scroll-back, which is then saved to its file (TERM.BUF, the default the
// prompt offers); and a text file (T.TXT) sent as if typed. The input's three parts, in order.
// T.TXT and TERM.BUF are then paged through in the file viewer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/rig.h"
#include "terminal/common.h"
#include "terminal/xmtbuf.h"
#include "window/viewwin.h"
#include "window/window.h"

namespace {

std::string g_received;
std::string g_sent;

int fake_xmt(int ch) {
  if (g_sent.size() < 100000) g_sent += char(ch);
  return 1;
}
int fake_clear() { return 1; }
int fake_status() { return 1; }

void read_files() {
  win::reset();
  term::Profile p = term::tnc_profile();
  p.XmtChar = fake_xmt;
  p.ClearXmtBuffer = fake_clear;
  p.DispStatus = fake_status;
  term::common_start(p);
  term::InitBuffers();
  term::InitScreen();
  term::InitScrollBuffer();
  if (term::ReadBufferFile("T.BFR"))
    for (term::xsel = 0; term::xsel < term::kXmtBuffers; ++term::xsel) term::TransmitBuffer();
  for (unsigned char c : g_received) term::AddBuffr(c);
  term::SaveScrollBuffer();
  term::AutoFile("T.TXT");
  // Paged through as a user looks at a capture or scroll-back file.
  int choice = 0;
  win::viewfile("T.TXT", 8, &choice);
  win::viewfile("TERM.BUF", 4, &choice);
  term::FreeScrollBuffers();
  term::FreeBuffers();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzzrig::split(data, size, 3);
  g_received.assign(parts[1]);
  g_sent.clear();
  fuzzrig::run({{"T.BFR", parts[0]}, {"T.TXT", parts[2]}}, read_files,
                "<Enter><End><PgUp><Up><Home><Ctrl-S>CQ<Enter><Esc><PgDn><Esc>");
  return 0;
}
