#include "qinstall/exefile.h"

#include <algorithm>
#include <cstring>

#include "pc/con.h"
#include "pc/le.h"
#include "pc/machine.h"
#include "qinstall/keys.h"
#include "qinstall/screen.h"
#include "quill/install.h"

namespace qinstall {

std::string ExeName;
pc::dos::Handle ExeFile = -1;
std::vector<uint8_t> ScanBuffer;
uint16_t ScanCount = 0;
uint32_t ScanTotal = 0;
bool ScanLoaded = false;
bool AreaDamaged = false;

namespace {

size_t LastRead = 0;  // bytes of the last chunk read; 0 at the end of the file

// Reads up to `n` bytes at the current position; false on a read error.
bool ReadSome(uint8_t* into, size_t n, size_t& got) {
  got = 0;
  return pc::dos::read(ExeFile, into, n, got) == pc::dos::kOk;
}

bool SeekTo(uint32_t position) {
  uint32_t at = 0;
  return pc::dos::seek(ExeFile, int32_t(position), pc::dos::kSeekSet, at) == pc::dos::kOk &&
         at == position;
}

// Fills the buffer from the start of the file.
void LoadFirstChunk() {
  if (!SeekTo(0)) FatalError("Seek error while reading from " + ExeName);
  size_t got;
  if (!ReadSome(ScanBuffer.data(), kScanSize, got)) FatalError("I/O error reading from" + ExeName);
  ScanLoaded = true;
  ScanTotal = ScanCount = uint16_t(got);
  LastRead = got;
}

// Keeps the last `keep` bytes and reads behind them. A failed read counts as the end.
void LoadNextChunk(size_t keep) {
  std::memmove(ScanBuffer.data(), ScanBuffer.data() + ScanCount - keep, keep);
  size_t got;
  if (!ReadSome(ScanBuffer.data() + keep, kScanSize - keep, got)) got = 0;
  LastRead = got;
  ScanTotal += uint32_t(got);
  ScanCount = uint16_t(got + keep);
}

const char* NotFoundMessage(quill::Area area) {
  switch (area) {
    case quill::Area::kMain: return "Main defaults ID string not found in QUILL.EXE";
    case quill::Area::kScreen: return "Screen defaults ID string not found in QUILL.EXE";
    case quill::Area::kKeyboard: return "Unable to locate keyboard installation area";
  }
  return "";
}

uint64_t Get64(const uint8_t* p) { return pc::le::get32(p) | uint64_t(pc::le::get32(p + 4)) << 32; }

// An ELF executable is whole when its header tables and every segment and section with file
// bytes lie inside the file. Returns the bytes the headers need, or 0 when the file is whole
// or not ELF (its other checks then decide).
uint64_t ElfBytesNeeded(uint64_t file_size) {
  uint8_t h[64] = {};
  size_t got = 0;
  if (!SeekTo(0) || !ReadSome(h, sizeof h, got) || got < 52) return 0;
  static const uint8_t kMagic[4] = {0x7F, 'E', 'L', 'F'};
  if (std::memcmp(h, kMagic, 4) != 0 || h[5] != 1) return 0;  // little-endian only
  const bool wide = h[4] == 2;
  if (wide && got < 64) return 0;
  uint64_t needed = wide ? 64 : 52;
  auto reach = [&](uint64_t offset, uint64_t length) {
    uint64_t end = offset + length;
    needed = std::max(needed, end < offset ? UINT64_MAX : end);
  };
  auto word = [&](const uint8_t* p) { return wide ? Get64(p) : pc::le::get32(p); };
  const uint64_t phoff = word(h + (wide ? 0x20 : 0x1C)), shoff = word(h + (wide ? 0x28 : 0x20));
  const uint16_t phsize = pc::le::get16(h + (wide ? 0x36 : 0x2A));
  const uint16_t phnum = pc::le::get16(h + (wide ? 0x38 : 0x2C));
  const uint16_t shsize = pc::le::get16(h + (wide ? 0x3A : 0x2E));
  const uint16_t shnum = pc::le::get16(h + (wide ? 0x3C : 0x30));
  reach(phoff, uint64_t(phsize) * phnum);
  reach(shoff, uint64_t(shsize) * shnum);
  if (needed > file_size) return needed;
  // The tables are there: each entry's own bytes.
  std::vector<uint8_t> entry(std::max<size_t>(std::max(phsize, shsize), 1));
  for (uint16_t i = 0; i < phnum && phsize >= (wide ? 0x28 : 0x14); ++i) {
    if (!SeekTo(uint32_t(phoff + uint64_t(i) * phsize)) || !ReadSome(entry.data(), phsize, got))
      return 0;
    reach(word(entry.data() + (wide ? 8 : 4)), word(entry.data() + (wide ? 0x20 : 0x10)));
  }
  for (uint16_t i = 0; i < shnum && shsize >= (wide ? 0x28 : 0x18); ++i) {
    if (!SeekTo(uint32_t(shoff + uint64_t(i) * shsize)) || !ReadSome(entry.data(), shsize, got))
      return 0;
    if (pc::le::get32(entry.data() + 4) == 8) continue;  // no bytes in the file (.bss)
    reach(word(entry.data() + (wide ? 0x18 : 0x10)), word(entry.data() + (wide ? 0x20 : 0x14)));
  }
  return needed > file_size ? needed : 0;
}

}  // namespace

void InitExeFile() {
  ExeName.clear();
  ExeFile = -1;
  ScanBuffer.clear();
  ScanCount = 0;
  ScanTotal = 0;
  ScanLoaded = false;
  AreaDamaged = false;
  LastRead = 0;
}

void StartInstall(std::string_view name, std::string_view version) {
  ExeName = std::string(name.substr(0, 64));
  SetTextAttribute(DisplayAttributes.Highlight);
  pc::con::clrscr();
  pc::con::puts("\r\n" + ExeName + " Installation Program Version " + std::string(version) +
                "\r\n\r\n");
  if (!OpenExeFile(ExeName, ExeFile)) FatalError("Executable file " + ExeName + " not found");
  ScanBuffer.assign(kScanSize, 0);
  ScanLoaded = false;
  CheckInstallFile();
}

bool OpenExeFile(std::string_view name, pc::dos::Handle& file) {
  // The name as a program name in the current directory only: the explicit directory keeps
  // the resolution from looking beside the configurator.
  std::string here = ".\\" + std::string(name);
  auto host = pc::dos::resolve_program(here);
  if (!host) return false;
  std::vector<std::string> candidates{here};
  if (size_t dot = here.rfind('.'); dot != std::string::npos && dot > 2) candidates.push_back(here.substr(0, dot));
  for (const std::string& c : candidates) {
    if (pc::dos::to_host(c) != host) continue;
    // A running editor (a busy text file) cannot be opened for writing: not found either.
    return pc::dos::open(c, pc::dos::kReadWrite, file) == pc::dos::kOk;
  }
  return false;
}

void CheckInstallFile() {
  const quill::Area areas[] = {quill::Area::kMain, quill::Area::kScreen, quill::Area::kKeyboard};
  std::string ids[3];
  uint32_t at[3] = {0, 0, 0};
  int seen[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) ids[i] = quill::AreaIdentifier(areas[i]);
  const size_t keep = quill::kIdLength - 1;  // an occurrence is counted in one chunk only

  if (!SeekTo(0)) FatalError("Seek error while reading from " + ExeName);
  std::vector<uint8_t> chunk(kScanSize);
  size_t held = 0;
  uint32_t base = 0;  // file position of chunk[0]
  for (;;) {
    size_t got;
    if (!ReadSome(chunk.data() + held, kScanSize - held, got))
      FatalError("I/O error reading from" + ExeName);
    held += got;
    for (int i = 0; i < 3; ++i) {
      auto from = chunk.begin(), end = chunk.begin() + ptrdiff_t(held);
      while ((from = std::search(from, end, ids[i].begin(), ids[i].end())) != end) {
        uint32_t p = base + uint32_t(from - chunk.begin());
        ++from;
        if (p == 0) continue;  // no room for the length byte: the search never finds it there
        if (++seen[i] == 1) at[i] = p + uint32_t(ids[i].size());
      }
    }
    if (got == 0) break;
    size_t k = std::min(keep, held);
    std::memmove(chunk.data(), chunk.data() + held - k, k);
    base += uint32_t(held - k);
    held = k;
  }
  uint32_t file_size = base + uint32_t(held);
  // A file cut short after its areas would still be found and patched: its own headers tell.
  if (uint64_t needed = ElfBytesNeeded(file_size))
    FatalError(ExeName + " is cut short: " + std::to_string(file_size) + " bytes of " +
               std::to_string(needed));
  for (int i = 0; i < 3; ++i) {
    if (seen[i] != 1) FatalError(NotFoundMessage(areas[i]));
    if (at[i] + quill::AreaDataSize(areas[i]) > file_size) FatalError("I/O error reading from" + ExeName);
  }
  // A key list the keyboard step would refuse is refused before the first area is written.
  std::vector<uint8_t> keyboard(quill::kKeyboardSize);
  size_t got = 0;
  if (!SeekTo(at[2])) FatalError("Seek error while reading from " + ExeName);
  if (!ReadSome(keyboard.data(), keyboard.size(), got) || got < keyboard.size())
    FatalError("I/O error reading from" + ExeName);
  if (const char* fault = KeyListFault(keyboard.data() + 2, uint16_t(keyboard[0] | keyboard[1] << 8)))
    FatalError(fault);
}

uint16_t SearchBuffer(std::string_view id, size_t count, const uint8_t* buffer) {
  size_t n = id.size();
  if (n == 0 || count < n) return 0;
  for (size_t p = 0; p + n <= count; ++p)
    if (buffer[p] == uint8_t(id[0]) && std::memcmp(buffer + p + 1, id.data() + 1, n - 1) == 0)
      return uint16_t(p);
  return 0;
}

uint32_t FindInstallArea(std::string_view id, uint8_t* data, size_t size) {
  const size_t L = id.size() + 1;
  uint16_t p = ScanLoaded ? SearchBuffer(id, ScanCount, ScanBuffer.data()) : 0;
  if (p == 0) {
    LoadFirstChunk();
    for (;;) {
      p = SearchBuffer(id, ScanCount, ScanBuffer.data());
      if (p != 0) break;
      if (ScanCount < L || LastRead == 0) return 0;
      LoadNextChunk(L);
    }
  }
  size_t offset = size_t(p) + id.size();
  uint32_t position = ScanTotal - ScanCount + uint32_t(offset);
  if (offset + size <= ScanCount) {
    std::memcpy(data, ScanBuffer.data() + offset, size);
  } else {
    if (!SeekTo(position)) FatalError("Seek error while reading from " + ExeName);
    size_t got;
    if (!ReadSome(data, size, got) || got < size) FatalError("I/O error reading from" + ExeName);
  }
  return position;
}

bool WriteInstallArea(uint32_t position, const uint8_t* data, size_t size) {
  AreaDamaged = false;
  // The bytes there now, to put back when only part of the new ones gets written.
  std::vector<uint8_t> old(size);
  size_t got;
  bool have_old = SeekTo(position) && ReadSome(old.data(), size, got) && got == size;
  if (!SeekTo(position)) FatalError("Seek error while writing to " + ExeName);
  size_t put = 0;
  int err = pc::dos::write(ExeFile, data, size, put);
  if (err == pc::dos::kOk && put == size) return true;
  if (put == 0) return false;
  size_t back = 0;
  AreaDamaged = !(have_old && SeekTo(position) &&
                  pc::dos::write(ExeFile, old.data(), put, back) == pc::dos::kOk && back == put);
  return false;
}

void WriteFailed(std::string_view text) {
  if (AreaDamaged) FatalError(std::string(text) + "; the area may be damaged");
  FatalError(text);
}

void FatalError(std::string_view text) {
  std::string t(text.substr(0, 80));
  ResetScreen();
  pc::con::puts("\r\n" + t + "\r\n");
  pc::exit(1);
}

void FinishInstall() {
  if (ExeFile >= 0) pc::dos::close(ExeFile);
  ExeFile = -1;
  ResetScreen();
}

}  // namespace qinstall
