/*
 * Runs windemo::run through pc::run_program and returns its result.
 */
#include "pc/machine.h"
#include "tools/windemo.h"

int main(int argc, char** argv) { return pc::run_program(windemo::run, argc, argv); }
