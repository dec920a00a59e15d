// Starting the station's other programs from the terminals, waiting for them, with the whole
// screen saved before and put back after.
#pragma once

#include <string>
#include <vector>

namespace term {

extern unsigned short* fullscreen;  // the saved screen, 25 x 80 cells

bool getscreen();  // false when there is no memory for the copy
void putscreen();
int ExecQSOREC();
int ExecTRAFMSG();
int ExecCOUNTRIES();
int ExecEDITOR();
int ExecCOMMAND();
// Starts `program` with `args` after it and waits; sets errcode and returns it.
int start_program(const char* program, const std::vector<std::string>& args);
// After the screen is back: an error message when the last start failed.
void report_start(const char* program);

void children_reset();

}  // namespace term
