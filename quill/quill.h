// The editor program.
#pragma once

namespace quill {

// The program's run function: the start-up of the units in their order, then the editing, then
// the display restored; ends with exit code 0.
int run(int argc, char** argv);

// The start-up of the units, in the order in which they read what earlier ones set.
void StartEditor(int argc, char** argv);

}  // namespace quill
