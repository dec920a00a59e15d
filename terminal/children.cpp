// Starting the other programs. Each is started from an argument vector and waited for: no
// shell ever sees a name, so a file name typed or picked (a;rm ...) is only a file name.
#include "terminal/children.h"

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/heap.h"
#include "terminal/common_flags.h"
#include "terminal/files.h"
#include "terminal/profile.h"
#include "terminal/screen.h"
#include "window/window.h"

namespace term {

unsigned short* fullscreen = nullptr;

namespace {

constexpr unsigned kCells = unsigned(win::nLines * win::nCols);
constexpr size_t kBytes = kCells * sizeof(unsigned short);

// A child started around a saved screen, with the clock stopped when `stop_clock`.
int run_saved(const char* program, const std::vector<std::string>& args, bool stop_clock,
              bool show_cursor) {
  if (stop_clock) clockoff();
  if (!getscreen()) {
    if (stop_clock) clockon();
    win::error_message("Not enough memory to save the screen");
    return 0;
  }
  if (show_cursor) win::cursoron();
  start_program(program, args);
  win::cursoroff();
  putscreen();
  if (stop_clock) clockon();
  report_start(program);
  return 0;
}

}  // namespace

void children_reset() {
  if (fullscreen) pc::heap::free(fullscreen, kBytes);
  fullscreen = nullptr;
}

bool getscreen() {
  if (fullscreen) putscreen();
  fullscreen = static_cast<unsigned short*>(pc::heap::alloc(kBytes));
  if (!fullscreen) return false;
  pc::vram::copy_out(0, fullscreen, kCells);
  return true;
}

void putscreen() {
  if (!fullscreen) return;
  pc::vram::copy_in(0, fullscreen, kCells);
  pc::heap::free(fullscreen, kBytes);
  fullscreen = nullptr;
}

int start_program(const char* program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  errcode = pc::dos::spawn_wait(program, argv);
  return errcode;
}

void report_start(const char* program) {
  if (errcode == -1) win::error_message((std::string("Cannot start ") + program).c_str());
}

int ExecQSOREC() { return run_saved(logprog, {logbook}, true, true); }

int ExecTRAFMSG() { return run_saved(ntsprog, {}, true, false); }

// The clock is left running here, as it always was for the country lookup.
int ExecCOUNTRIES() { return run_saved(countries, {countrylist}, false, false); }

int ExecEDITOR() {
  win::open_win(5, 5, 75, 6, win::WHITE, win::BLACK, 0, "", 0);
  win::wprintf_("%s", editfile);
  win::wgetch();
  win::close_win();
  int ok = 0;
  const char* answer = GetFileName("Edit File?", editfile, &ok);
  if (!ok) return 0;
  set_name(editfile, answer);
  return run_saved(editor, {editfile}, true, false);
}

int ExecCOMMAND() {
  clockoff();
  win::open_win(1, 1, 80, 25, win::WHITE, win::BLACK, 0, "", 0);
  win::cursoron();
  const std::string comspec = pc::dos::command_processor();
  start_program(comspec.c_str(), {});
  win::close_win();
  win::cursoroff();
  clockon();
  report_start(comspec.c_str());
  return 0;
}

}  // namespace term
