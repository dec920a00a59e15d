// DbfPrint: the print device (printer, console and alternate file), the printer wait and the
// turning mark shown while tables are read and written.
#include "formkit/DbfTable.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "formkit/DbfInternal.h"
#include "formkit/ToolCore.h"
#include "pc/bios.h"
#include "pc/con.h"
#include "pc/dos.h"
#include "pc/le.h"
#include "pc/machine.h"

namespace formkit {

using namespace dbf;

// ---- Print device ----------------------------------------------------------------------------

namespace dbf {
uint8_t spinIndex = 0;
}  // namespace dbf

namespace {
constexpr uint8_t kSpinChars[4] = {0x10, 0x1F, 0x11, 0x1E};
}  // namespace

void SpinStep() {
  if (!SpinnerSwitch) return;
  spinIndex = uint8_t((spinIndex + 1) % 4);
  uint16_t cell = pc::vram::get(79);
  pc::vram::put(79, uint16_t((cell & 0xFF00) | kSpinChars[spinIndex]));
}

uint8_t GetVideoMode() { return pc::bios::get_mode(); }
uint16_t VideoSegment() { return GetVideoMode() == 7 ? 0xB000 : 0xB800; }

uint8_t PrinterStatus(uint16_t printer) {
  uint8_t st = pc::bios::printer(2, uint8_t(printer));
  bool error = st & 0x08, selected = st & 0x10, paperOut = st & 0x20;
  if (selected && !error && !paperOut) return 16;
  if (error && !paperOut) return 0;
  if (error && paperOut) return 32;
  return 64;
}

void WaitForPrinter() {
  if (PrinterState == 0) return;
  int x = pc::con::wherex(), y = pc::con::wherey();
  uint16_t row[80];
  pc::con::gettext(1, 1, 80, 1, row);
  pc::con::gotoxy(1, 1);
  pc::con::clreol();
  uint8_t code = PrinterStatus(PrinterNumber);
  const char* msg = code == 0    ? "Printer NOT selected."
                    : code == 32 ? "Paper OUT."
                    : code == 16 ? ""
                                 : "Not Selected or Paper Out.";
  pc::con::puts(std::string(msg) + " Waiting for printer.  Press <Esc> to abort.");
  bool esc = false;
  for (;;) {
    if (pc::con::key_pressed()) {
      uint8_t c = pc::con::read_key();
      if (c == 0) pc::con::read_key();
      else if (c == 27) esc = true;
    }
    if (esc || PrinterStatus(PrinterNumber) == 16) break;
    pc::relax();
  }
  pc::con::puttext(1, 1, 80, 1, row);
  if (esc) {
    SetError(kWriteFault, "Program Aborted by User due to Printer Error.");
    if (HaltOnError) ErrorHalt();
    return;
  }
  DbError = 0;
  pc::con::gotoxy(x, y);
}

int PrintDeviceOutput(TextDevice& d) {
  if (d.fill == 0) return 0;
  if (ConsoleOn)
    for (uint16_t i = 0; i < d.fill; ++i) pc::con::putch(d.buffer[i]);
  if (PrinterOn) {
    if (DbError == kWriteFault) {
      d.fill = 0;
      return 0;
    }
    for (uint16_t i = 0; i < d.fill; ++i) {
      PrinterState = PrinterStatus(PrinterNumber) == 16 ? 0 : kWriteFault;
      for (;;) {
        WaitForPrinter();
        if (DbError == kWriteFault) {
          d.fill = 0;
          return 0;
        }
        uint8_t st = pc::bios::printer(0, uint8_t(PrinterNumber), d.buffer[i]);
        bool error = st & 0x08, selected = st & 0x10, paperOut = st & 0x20;
        PrinterState = 160;
        if (selected && !error && !paperOut) PrinterState = 0;
        else if (error && paperOut) PrinterState = 159;
        if (PrinterState == 0) break;
      }
    }
  }
  int e = 0;
  if (AlternateOn) {
    if (!AlternateFile.f) {
      e = kNotOpen;
    } else {
      std::fwrite(d.buffer, 1, d.fill, AlternateFile.f);
      if (std::ferror(AlternateFile.f)) e = kDiskWrite;
    }
  }
  DbError = int16_t(e);
  if (e && HaltOnError) {
    Assign(DbErrorText, "Output error, alternate file: " + AlternateFile.name, 255);
    ErrorHalt();
  }
  d.fill = 0;
  return 0;
}

int PrintDeviceOpen(TextDevice& d) {
  d.mode = TextDevice::kOutput;
  return 0;
}
int PrintDeviceFlush(TextDevice& d) { return PrintDeviceOutput(d); }
int PrintDeviceClose(TextDevice&) { return 0; }

void PrintDeviceInit(TextDevice& d) {
  d.mode = TextDevice::kClosedMode;
  d.fill = 0;
  d.open = PrintDeviceOpen;
  d.output = PrintDeviceOutput;
  d.flush = PrintDeviceFlush;
  d.close = PrintDeviceClose;
  d.name.clear();
}

void DeviceWrite(TextDevice& d, std::string_view s) {
  for (char c : s) {
    d.buffer[d.fill++] = uint8_t(c);
    if (d.fill == sizeof d.buffer && d.output) d.output(d);
  }
}

void DeviceWriteLn(TextDevice& d, std::string_view s) {
  DeviceWrite(d, s);
  DeviceWrite(d, "\r\n");
  if (d.flush) d.flush(d);
}

}  // namespace formkit
