/*
 * Runs the browse demo through pc::run_program and returns its result.
 */
#include "pc/machine.h"
#include "tests/formkit/browse_demo.h"

int main(int argc, char** argv) { return pc::run_program(fkdemo::run, argc, argv); }
