/*
 * Passes run to pc::run_program, whose result becomes the exit code.
 */
#include "logbook/logbook.h"
#include "pc/machine.h"

int main(int argc, char** argv) { return pc::run_program(logbook::run, argc, argv); }
