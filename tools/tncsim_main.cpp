/*
 * Passes the command line to tncsim::run and returns its status.
 */
#include "tools/tncsim.h"

int main(int argc, char** argv) { return tncsim::run(argc, argv); }
