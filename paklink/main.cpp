/*
 * Hands paklink::run to pc::run_program, whose result becomes the exit status.
 */
#include "paklink/paklink.h"
#include "pc/machine.h"

int main(int argc, char** argv) { return pc::run_program(paklink::run, argc, argv); }
