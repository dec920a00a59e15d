// The terminal's descriptors and modes. Everything the restore path needs is recorded here at
// open, so it runs from a signal handler with only tcsetattr.
#include "pc/live/tty.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

namespace pc::detail::live {
namespace {

int g_in = -1, g_out = -1;
bool g_opened_dev_tty = false;
termios g_saved{};
volatile sig_atomic_t g_saved_valid = 0;

}  // namespace

bool tty_open(std::string& error) {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    g_in = STDIN_FILENO;
    g_out = STDOUT_FILENO;
  } else {
    // Standard output redirected (DOS output to a file, say): the screen stays on the terminal.
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      error = "this program needs a terminal: start it in a terminal window";
      return false;
    }
    g_in = g_out = fd;
    g_opened_dev_tty = true;
  }
  if (tcgetattr(g_in, &g_saved) != 0) {
    error = "cannot read the terminal's settings";
    tty_close();
    return false;
  }
  g_saved_valid = 1;
  return true;
}

int tty_in_fd() { return g_in; }
int tty_out_fd() { return g_out; }

void tty_raw() {
  if (g_in < 0) return;
  termios t{};
  if (tcgetattr(g_in, &t) != 0) return;
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(g_in, TCSANOW, &t);
}

void tty_restore() {
  if (g_in >= 0 && g_saved_valid) tcsetattr(g_in, TCSANOW, &g_saved);
}

void tty_close() {
  if (g_opened_dev_tty && g_in >= 0) ::close(g_in);
  g_in = g_out = -1;
  g_opened_dev_tty = false;
  g_saved_valid = 0;
}

}  // namespace pc::detail::live
