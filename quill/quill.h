// The editor program.
#pragma once

#include <string>

namespace quill {

// The program's run function: the start-up of the units in their order, then the editing, then
// the display restored; ends with exit code 0.
int run(int argc, char** argv);

// The start-up of the units, in the order in which they read what earlier ones set.
void StartEditor(int argc, char** argv);

// The DOS name under which the running editor finds its own executable file (from its
// argument 0), where its install areas are read from.
std::string OwnExecutableName(const char* argv0);

}  // namespace quill
