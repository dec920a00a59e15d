// Inside pc/: the rig's key script language (see Session::keys in pc/sim.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc::sim {
// Appends the key words of `script` to `out`; false (and why in `error`) when it does not parse.
bool parse_key_script(std::string_view script, std::vector<uint16_t>& out, std::string& error);
}  // namespace pc::sim
