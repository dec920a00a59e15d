/*
 * Runs keytest::run through pc::run_program and returns its result.
 */
#include "pc/machine.h"
#include "tools/keytest.h"

int main(int argc, char** argv) { return pc::run_program(keytest::run, argc, argv); }
