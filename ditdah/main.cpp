/*
 * Passes ditdah::run to pc::run_program and returns its result as exit code.
 */
#include "ditdah/ditdah.h"
#include "pc/machine.h"

int main(int argc, char** argv) { return pc::run_program(ditdah::run, argc, argv); }
