/*
 * Hands quill::run and the command line to pc::run_program and returns its result.
 */
#include "pc/machine.h"
#include "quill/quill.h"

int main(int argc, char** argv) { return pc::run_program(quill::run, argc, argv); }
