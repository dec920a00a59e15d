/*
 * Hands the installer to pc::run_program and returns its result as the exit code.
 */
#include "pc/machine.h"
#include "qinstall/qinstall.h"

int main(int argc, char** argv) { return pc::run_program(qinstall::run, argc, argv); }
