// SEEDTBL: writes an empty LOGBOOK.DBF with the logbook's ten fields in the current directory,
// stamped with today's date, then replaces itself with the converter RECXFER.EXE, which fills it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/dos.h"

namespace seedtbl {

// One field descriptor as the table stores it: 32 bytes, name NUL-padded to 11.
struct Field_Desc {
  const char* name;
  char type;
  uint8_t length;
  uint8_t dec;
};

// The logbook's fields, except that QSLSENT comes before QSLRCVD.
inline constexpr std::array<Field_Desc, 10> new_dbase_fields = {{
    {"DATE", 'D', 8, 0},
    {"TIME", 'C', 4, 0},
    {"CALLSIGN", 'C', 15, 0},
    {"RSTIN", 'C', 3, 0},
    {"RSTOUT", 'C', 3, 0},
    {"FREQ", 'N', 8, 4},
    {"MODE", 'C', 3, 0},
    {"COMMENTS", 'C', 29, 0},
    {"QSLSENT", 'D', 8, 0},
    {"QSLRCVD", 'D', 8, 0},
}};

inline constexpr const char* kTableName = "LOGBOOK.DBF";
inline constexpr const char* kConverter = "RECXFER.EXE";

// The 32-byte header (`Dbase_Header`) for `today`: version 03h, the year modulo 100, no
// records, header length 353, record length 90.
std::vector<uint8_t> EncodeHeader(const pc::dos::Date& today);
// The ten descriptors (320 bytes) followed by the 0Dh that ends them.
std::vector<uint8_t> EncodeFields();

// Writes the table; 0, or the DOS error (a short write, as on a full disk, gives 29). A table that
// could not be written whole is removed.
int WriteTable(const pc::dos::Date& today);

// The program: 255 when the table cannot be written or the converter cannot be started;
// otherwise the converter's own exit status ends the run.
int run(int argc, char** argv);

}  // namespace seedtbl
