// Code page 437: the PC's character set, glyphs for all 256 codes (01h-1Fh and 7Fh included).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc::cp437 {
char32_t to_unicode(uint8_t c);
std::optional<uint8_t> from_unicode(char32_t u);
std::string to_utf8(std::string_view cp437_bytes);
void append_utf8(std::string& out, char32_t u);
}  // namespace pc::cp437
