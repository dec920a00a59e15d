#include "ditdah/kbdmap.h"

#include <cstring>
#include <string>

#include "ditdah/cw_tables.h"
#include "pc/dos.h"

namespace ditdah {

void read_kbd_map(std::FILE* f) {
  std::memset(to_morse, 0, sizeof to_morse);
  std::string line;
  // Line by line, so that a line that does not scan is skipped instead of stopping the scan
  // where it failed; and all three fields are needed, so a failed pattern never reuses the
  // previous line's.
  while (pc::dos::read_line(f, line, 255)) {
    unsigned hex = 0;
    char c = 0;
    char pattern[64];
    if (std::sscanf(line.c_str(), "%2x|%c|%63s", &hex, &c, pattern) != 3) continue;
    unsigned char ch = static_cast<unsigned char>(c);
    if (hex < 0x20 || ch == 0 || ch >= 0x80) continue;
    int code = std::strstr(pattern, "SP") ? 1 : makecode(pattern);
    if (code < 0) continue;
    to_morse[ch] = uint8_t(code);
  }
  to_morse[uint8_t(' ')] = 1;
  init_morse();
}

void write_kbd_map(std::FILE* f) {
  for (int c = 0x20; c < 0x80; ++c) {
    uint8_t code = to_morse[c];
    if (code == 0) continue;
    if (code == 1) {
      std::fprintf(f, "%2x|%c|SP\n", unsigned(c), c);
    } else {
      std::fprintf(f, "%2x|%c|%s\n", unsigned(c), c, makekey(code));
    }
  }
}

}  // namespace ditdah

#include "ditdah/cw_io.h"
#include "window/window.h"

namespace ditdah {
namespace {

constexpr const char* kMapName = "CWKEYS.MAP";
constexpr const char* kTempMap = "CWKEYS.$$$";

void open_message(const char* text) {
  win::open_win(31, 11, 48, 11, win::MESSAGE_FG, win::MESSAGE_BG, 1, "", 2);
  win::wputs(text);
}

}  // namespace

int LoadKbdMap() {
  std::FILE* f = pc::dos::fopen(kMapName, "r");
  if (!f) {
    win::notice("CWKEYS.MAP file not found!");
    return 1;
  }
  open_message("Reading CWKEYS.MAP");
  read_kbd_map(f);
  std::fclose(f);
  wait_(1);
  win::close_win();
  return 1;
}

int SaveKbdMap() {
  open_message("Writing CWKEYS.MAP");
  // Written under a temporary name first: a full disk must not cost the map already saved. A
  // read-only map is refused as one that cannot be opened.
  uint8_t attr = 0;
  const bool read_only = pc::dos::get_attr(kMapName, attr) == 0 && (attr & pc::dos::kAttrReadOnly);
  std::FILE* f = read_only ? nullptr : pc::dos::fopen(kTempMap, "w");
  if (!f) {
    win::notice("CANNOT OPEN Key Mapping File");
    win::close_win();
    return 1;
  }
  write_kbd_map(f);
  bool ok = std::ferror(f) == 0;
  ok = std::fclose(f) == 0 && ok;
  if (ok) {
    pc::dos::erase(kMapName);
    ok = pc::dos::rename(kTempMap, kMapName) == 0;
  }
  if (!ok) pc::dos::erase(kTempMap);
  wait_(1);
  win::close_win();
  if (!ok) win::error_message("Cannot write CWKEYS.MAP");
  return 1;
}

}  // namespace ditdah
