// The live machine's devices: start and stop, and the teardown a fatal signal may run.
#include <linux/input.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "pc/devices.h"

namespace pc::detail {

void live_devices_start() {
  set_serial_opener(open_live_serial);
  set_parallel_opener(open_live_parallel);
  live_tone_start();
  live_timer_start();
}

void live_devices_stop() {
  live_timer_stop();
  live_tone_stop();
}

namespace {

// Only write(2) and ioctl(2) on descriptors recorded at open.
void idle_line(SignalSafeLine& line, const char* name, bool serial) {
  int fd = line.fd.load();
  int idle = line.idle.load();
  int kind = line.kind.load();
  if (fd < 0 || idle < 0) return;
  if (kind == 1) {
    int set = ((idle & 1) ? TIOCM_DTR : 0) | ((idle & 2) ? TIOCM_RTS : 0);
    int clear = (TIOCM_DTR | TIOCM_RTS) & ~set;
    if (set) ioctl(fd, TIOCMBIS, &set);
    if (clear) ioctl(fd, TIOCMBIC, &clear);
  } else if (kind == 2) {
    unsigned char b = static_cast<unsigned char>(idle);
    ioctl(fd, PPWCONTROL, &b);
  } else if (kind == 3) {
    // "COM1 DTR=d RTS=r" or "LPT1 CTRL=hh", as the recording lines write them.
    static const char kHex[] = "0123456789ABCDEF";
    char text[32];
    int n = 0;
    for (const char* p = name; *p; ++p) text[n++] = *p;
    if (serial) {
      const char* a = " DTR=";
      for (const char* p = a; *p; ++p) text[n++] = *p;
      text[n++] = (idle & 1) ? '1' : '0';
      const char* b = " RTS=";
      for (const char* p = b; *p; ++p) text[n++] = *p;
      text[n++] = (idle & 2) ? '1' : '0';
    } else {
      const char* a = " CTRL=";
      for (const char* p = a; *p; ++p) text[n++] = *p;
      text[n++] = kHex[(idle >> 4) & 15];
      text[n++] = kHex[idle & 15];
    }
    text[n++] = '\n';
    (void)!write(fd, text, static_cast<size_t>(n));
  }
}

}  // namespace

void signal_safe_teardown() {
  idle_line(signal_line_com(1), "COM1", true);
  idle_line(signal_line_com(2), "COM2", true);
  idle_line(signal_line_lpt(1), "LPT1", false);
  idle_line(signal_line_lpt(2), "LPT2", false);
  int tone = signal_tone_fd().load();
  if (tone >= 0) {
    input_event ev{};
    ev.type = EV_SND;
    ev.code = SND_TONE;
    ev.value = 0;
    (void)!write(tone, &ev, sizeof ev);
  }
  // The timer is this process's own thread: it ends with the process.
}

}  // namespace pc::detail
