/*
 * Hands the command line to skeleton::run through pc::run_program and returns its result.
 */
#include "pc/machine.h"
#include "tests/terminal/skeleton.h"

int main(int argc, char** argv) { return pc::run_program(skeleton::run, argc, argv); }
