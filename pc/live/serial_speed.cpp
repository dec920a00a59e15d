// Any bit rate on a tty, through termios2 (kept apart: its header clashes with <termios.h>).
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace pc::detail {

bool tty_set_custom_speed(int fd, unsigned rate) {
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~CBAUD;
  t.c_cflag |= BOTHER;
  t.c_cflag &= ~(CBAUD << IBSHIFT);
  t.c_cflag |= BOTHER << IBSHIFT;
  t.c_ispeed = rate;
  t.c_ospeed = rate;
  return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace pc::detail
