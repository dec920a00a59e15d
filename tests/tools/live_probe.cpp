// A live program for the tmux test: a mono screen with each of the four looks, then a child
// that records the terminal settings it was handed, then the screen again.
//   live_probe <file for the child's stty -a>
//   live_probe --exit-proc    waits for ever; its exit procedure writes EXITPROC.TXT
//   live_probe --screen-parent  draws a marker and spawns itself as --screen-child, which
//                               opens over that screen, adds a line and waits for a key
#include <cstdio>
#include <string>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace live_probe {
namespace {

void put(int row, int col, const std::string& s, uint8_t attr) {
  for (char c : s) pc::vram::put(unsigned(row * 80 + col++), uint16_t(attr << 8 | uint8_t(c)));
}

// An end by SIGTERM still runs the exit procedures (tables write their record counts there).
void write_marker() {
  std::FILE* f = pc::dos::fopen("EXITPROC.TXT", "w");
  if (!f) return;
  std::fputs("exit procedure ran\n", f);
  std::fclose(f);
}

// The parent's screen as the child found it, plus what the child saw of mode and cursor.
int screen_child() {
  const pc::bios::Cursor c = pc::bios::get_cursor();
  put(20, 0,
      "CHILD OVER THE PARENT: mode " + std::to_string(pc::bios::get_mode()) + " cursor " +
          std::to_string(c.row0) + "," + std::to_string(c.col0),
      0x07);
  pc::bios::get_key();
  return 0;
}

int screen_parent(const char* self) {
  put(3, 10, "PARENT MARKER", 0x1E);
  put(5, 0, "Press a key to open the child.", 0x07);
  pc::bios::set_cursor(10, 20);
  pc::bios::get_key();
  const int status = pc::dos::spawn_wait(self, {self, "--screen-child"});
  put(6, 0, "CHILD ENDED " + std::to_string(status), 0x07);
  pc::bios::get_key();
  return 0;
}

int run(int argc, char** argv) {
  if (argc < 2) return 2;
  if (std::string(argv[1]) == "--screen-child") return screen_child();
  if (std::string(argv[1]) == "--screen-parent") return screen_parent(argv[0]);
  if (std::string(argv[1]) == "--exit-proc") {
    pc::at_exit(write_marker);
    put(0, 0, "WAITING FOR THE END", 0x07);
    for (;;) pc::bios::get_key();
  }
  pc::bios::set_mode(7);
  put(0, 0, "PROBE", 0x07);
  put(1, 0, "REVERSE", 0x70);
  put(2, 0, "UNDERLINE", 0x01);
  put(3, 0, "INTENSE", 0x0F);
  put(4, 0, "HIDDEN", 0x00);
  put(5, 0, "Press a key to start the child.", 0x07);
  pc::bios::get_key();
  const int status = pc::dos::spawn_wait(
      "/bin/sh", {"/bin/sh", "-c", "stty -a >\"$0\"; echo CHILD WAS HERE", argv[1]});
  put(6, 0, "CHILD ENDED " + std::to_string(status), 0x07);
  pc::bios::get_key();
  return 0;
}

}  // namespace
}  // namespace live_probe

int main(int argc, char** argv) { return pc::run_program(live_probe::run, argc, argv); }
