/*
 * Hands `run` and the command line to the platform layer, whose result becomes the exit status.
 */
#include "pc/machine.h"
#include "seedtbl/seedtbl.h"

int main(int argc, char** argv) { return pc::run_program(seedtbl::run, argc, argv); }
