// The configurator on the rig: an editor executable placed in the session's C:, a whole run
// with a key script, and single routines run inside a program body.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pc/sim.h"
#include "qinstall/exefile.h"
#include "qinstall/keys.h"
#include "qinstall/qinstall.h"
#include "qinstall/screen.h"
#include "quill/install.h"

namespace qinstall::test {

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes,
                      bool executable = true) {
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  namespace fs = std::filesystem;
  fs::permissions(p, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// The area's identifier as it stands in a file: its length byte and its 9 characters.
inline std::vector<uint8_t> IdBytes(quill::Area area) {
  std::string id = quill::AreaIdentifier(area);
  std::vector<uint8_t> v(1 + id.size(), 9);
  std::copy(id.begin(), id.end(), v.begin() + 1);
  return v;
}

// A small editor-like file: filler, then each area with its shipped bytes at the given offsets
// (the identifier's length byte at the offset).
inline std::vector<uint8_t> SyntheticExe(size_t size, size_t main_at, size_t screen_at, size_t keys_at) {
  std::vector<uint8_t> f(size, 0x90);
  const quill::Area areas[] = {quill::Area::kMain, quill::Area::kScreen, quill::Area::kKeyboard};
  const size_t at[] = {main_at, screen_at, keys_at};
  for (int i = 0; i < 3; ++i) {
    std::vector<uint8_t> a = IdBytes(areas[i]);
    auto shipped = quill::ShippedAreaBytes(areas[i]);
    a.insert(a.end(), shipped.begin(), shipped.end());
    std::copy(a.begin(), a.end(), f.begin() + ptrdiff_t(at[i]));
  }
  return f;
}

inline std::vector<size_t> Occurrences(const std::vector<uint8_t>& file, const std::vector<uint8_t>& what) {
  std::vector<size_t> at;
  for (auto it = file.begin(); (it = std::search(it, file.end(), what.begin(), what.end())) != file.end(); ++it)
    at.push_back(size_t(it - file.begin()));
  return at;
}

// The file offset of an area's data (behind its identifier) in `file`, or 0.
inline size_t AreaAt(const std::vector<uint8_t>& file, quill::Area area) {
  auto at = Occurrences(file, IdBytes(area));
  return at.size() == 1 ? at[0] + 10 : 0;
}

inline std::function<void()>& Body() {
  static std::function<void()> body;
  return body;
}
inline int RunBody(int, char**) {
  Body()();
  return 0;
}
// Runs `body` as a program on session `s`; returns the exit code.
inline int InProgram(pc::sim::Session& s, std::function<void()> body) {
  Body() = std::move(body);
  int code = s.run(RunBody, {"QINSTALL"});
  Body() = nullptr;
  return code;
}

// The configurator's state as the program sets it up before its steps.
inline void StartModules() {
  InitExeFile();
  InitKeys();
  InitInstallerVideo();
}

inline pc::sim::Config Cga() {
  pc::sim::Config c;
  c.ega = false;
  return c;
}

// The screen text of the whole run's last screen, for failure messages.
inline std::string Screen(const pc::sim::Session& s) { return s.dump(); }

// True when some row of the screen contains `text`.
inline bool OnScreen(const pc::sim::Session& s, const std::string& text) {
  for (int r = 1; r <= 25; ++r)
    if (s.row(r).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace qinstall::test
