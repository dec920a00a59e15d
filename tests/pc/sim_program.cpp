// A program for the rig-in-a-binary test: greets, echoes one key line, ends with code 3.
#include <string>

#include "pc/con.h"
#include "pc/machine.h"

namespace {
int run(int, char**) {
  pc::con::puts("Name? ");
  std::string name = pc::con::read_line(20);
  pc::con::puts("Hello " + name);
  return 3;
}
}  // namespace

int main(int argc, char** argv) { return pc::run_program(run, argc, argv); }
