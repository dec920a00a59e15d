// KEYTEST: shows the PC key word of each key pressed, for users whose terminal sends codes the
// programs do not expect, and as the check of the terminal key decoding.
#pragma once

#include <cstdint>
#include <string>

namespace keytest {

int run(int argc, char** argv);

// A readable name for a key word: "F1", "Shift-F3", "Alt-M", "Ctrl-C", "'a'", "character 82h".
std::string key_name(uint16_t word);

}  // namespace keytest
