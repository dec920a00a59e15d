// Access to the editor's executable: finding an install area by its identifier and rewriting
// its bytes in place.
//
// The file is searched in chunks of kScanSize bytes; each further chunk begins with the last
// identifier length + 1 bytes of the one before, so an identifier across a chunk border is found.
// The chunk in memory is searched first by the next look-up, so a small file is read once.
//
// Before anything is written the whole file is checked: an ELF file must be as long as its
// headers say, and each identifier must occur exactly once with its area inside the file. A
// foreign, truncated or doubly patched file is refused untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos.h"

namespace qinstall {

constexpr size_t kScanSize = 65519;

extern std::string ExeName;
extern pc::dos::Handle ExeFile;
extern std::vector<uint8_t> ScanBuffer;
extern uint16_t ScanCount;
extern uint32_t ScanTotal;
extern bool ScanLoaded;
// Set by a WriteInstallArea that failed after some bytes reached the file and could not put
// the old bytes back.
extern bool AreaDamaged;

void InitExeFile();  // module state as the program starts

void StartInstall(std::string_view name, std::string_view version);
// Opens the editor's executable for reading and writing. `name` is resolved as the program
// name is in the current directory (exact, any case, or without .EXE); never elsewhere.
bool OpenExeFile(std::string_view name, pc::dos::Handle& file);
// Refuses a file that is not a built editor (FatalError with the area's not-found message, or
// the read error for a truncated one).
void CheckInstallFile();
uint32_t FindInstallArea(std::string_view id, uint8_t* data, size_t size);
uint16_t SearchBuffer(std::string_view id, size_t count, const uint8_t* buffer);
bool WriteInstallArea(uint32_t position, const uint8_t* data, size_t size);
// FatalError with `text`, noting a possibly damaged area when the failed write left one.
[[noreturn]] void WriteFailed(std::string_view text);
[[noreturn]] void FatalError(std::string_view text);
void FinishInstall();

}  // namespace qinstall
