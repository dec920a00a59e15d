/*
 * Starts the program by handing trafmsg::run and the command line to pc::run_program.
 */
#include "pc/machine.h"
#include "trafmsg/trafmsg.h"

int main(int argc, char** argv) { return pc::run_program(trafmsg::run, argc, argv); }
