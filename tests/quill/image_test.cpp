// The install areas in the built editor: each identifier occurs once in the executable and the
// bytes behind it are the shipped ones; a patched copy of a program that carries the areas
// starts with the patched values, read from its own image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/sim.h"
#include "quill/install.h"
#include "quill/keytable.h"
#include "quill/textstore.h"
#include "quill/video.h"
#include "rig.h"

namespace quill {
namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<size_t> Occurrences(const std::vector<uint8_t>& file, const std::string& id) {
  std::vector<size_t> at;
  for (auto it = file.begin();
       (it = std::search(it, file.end(), id.begin(), id.end())) != file.end(); ++it)
    at.push_back(size_t(it - file.begin()));
  return at;
}

const std::string kIds[] = {std::string("QUILL") + "MAIN", std::string("QUILL") + "SCRN",
                            std::string("QUILL") + "KBD_"};
const Area kAreas[] = {Area::kMain, Area::kScreen, Area::kKeyboard};

TEST(QuillEditorImage, EachIdentifierOnceWithTheShippedBytesBehindIt) {
  std::vector<uint8_t> exe = ReadFile(QUILL_EXE);
  ASSERT_GT(exe.size(), 1000u) << QUILL_EXE;
  for (int i = 0; i < 3; ++i) {
    std::vector<size_t> at = Occurrences(exe, kIds[i]);
    ASSERT_EQ(at.size(), 1u) << kIds[i] << " in " << QUILL_EXE;
    ASSERT_GT(at[0], 0u);
    EXPECT_EQ(exe[at[0] - 1], 9) << "length byte of " << kIds[i];
    auto shipped = ShippedAreaBytes(kAreas[i]);
    ASSERT_LE(at[0] + 9 + shipped.size(), exe.size());
    EXPECT_TRUE(std::equal(shipped.begin(), shipped.end(), exe.begin() + ptrdiff_t(at[0] + 9)))
        << kIds[i];
  }
}

// The child half of the test below: run only inside a patched copy of this test program (which
// carries the editor's area images as the editor does), it starts the editor's units on a CGA
// and writes down what they took from the areas. A ChildHalf suite is not registered with ctest.
TEST(QuillEditorImageChildHalf, ReportsWhatTheStartUpRead) {
  const char* report = std::getenv("QUILL_AREA_REPORT");
  if (!report) GTEST_SKIP() << "runs inside a patched copy only";
  pc::sim::Config cga;
  cga.ega = false;
  pc::sim::Session s(cga);
  std::ofstream out(report);
  int code = test::InEditor(s, [&] {
    out << UndoStack.Limit << ' ' << DefaultExtensionText(MainDefaultsArea) << "| "
        << int(MainDefaultsArea.InsertMode) << ' ' << int(MainDefaultsArea.AutoIndentMode) << ' '
        << std::hex << int(AttributeTable[0]) << ' ' << int(AttributeTable[1]) << ' '
        << RetraceWait << ' ' << int(AbortKey);
  });
  EXPECT_EQ(code, 0) << s.failure();
}

// The one occurrence of an area in an executable: its length byte, identifier and shipped bytes.
size_t FindShippedArea(const std::vector<uint8_t>& exe, int area) {
  std::vector<uint8_t> pattern{9};
  pattern.insert(pattern.end(), kIds[area].begin(), kIds[area].end());
  auto shipped = ShippedAreaBytes(kAreas[area]);
  pattern.insert(pattern.end(), shipped.begin(), shipped.end());
  std::vector<size_t> at;
  for (auto it = exe.begin();
       (it = std::search(it, exe.end(), pattern.begin(), pattern.end())) != exe.end(); ++it)
    at.push_back(size_t(it - exe.begin()) + 1 + 9);
  EXPECT_EQ(at.size(), 1u) << kIds[area];
  return at.empty() ? 0 : at[0];
}

struct PatchCase {
  const char* what;
  std::vector<uint8_t> main;   // from offset 0 of the main defaults
  uint8_t colour_text;         // ColourAttributes[0]
  uint8_t snow;                // SnowFlag
  uint8_t abort_key;           // command 192's key, the last entry of the list
  std::string report;
};

// Patches a copy of this test program, runs the child half in it and returns its report.
std::string RunPatchedCopy(const PatchCase& c) {
  std::vector<uint8_t> exe = ReadFile(QUILL_TESTS_EXE);
  size_t main = FindShippedArea(exe, 0), screen = FindShippedArea(exe, 1),
         keys = FindShippedArea(exe, 2);
  if (!main || !screen || !keys) return "areas not found";
  std::copy(c.main.begin(), c.main.end(), exe.begin() + ptrdiff_t(main));
  exe[screen + 16] = c.colour_text;
  exe[screen + 32] = c.snow;
  exe[keys + 2 + 464] = c.abort_key;  // length 1, key, 192: the key is at list offset 464

  namespace fs = std::filesystem;
  // Beside the test program: each build tree has its own.
  static int run = 0;
  fs::path dir = fs::path(QUILL_TESTS_EXE).parent_path() / ("patched_areas_" + std::to_string(++run));
  fs::create_directories(dir);
  fs::path copy = dir / "quill_test_patched", report = dir / "report.txt";
  {
    std::ofstream out(copy, std::ios::binary);
    out.write(reinterpret_cast<const char*>(exe.data()), std::streamsize(exe.size()));
  }
  fs::permissions(copy, fs::perms::owner_all);
  std::string command = "QUILL_AREA_REPORT='" + report.string() + "' '" + copy.string() +
                        "' --gtest_filter=QuillEditorImageChildHalf.ReportsWhatTheStartUpRead >/dev/null 2>&1";
  int status = std::system(command.c_str());
  std::ifstream in(report);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  fs::remove_all(dir);
  if (status != 0) got += " (child status " + std::to_string(status) + ")";
  return got;
}

TEST(QuillEditorImage, PatchedCopyChangesWhatTheEditorReads) {
  const PatchCase cases[] = {
      {"shipped bytes", {0x14, 0, 0, 0x43, 0, 0, 1, 1}, 0x1F, 0, 0x15, "20 | 1 1 1f 1b 1 15"},
      {"undo 7, .TXT, overwrite, no autoindent, 2Eh, no snow, abort on Ctrl-C",
       {7, 0, 3, 'T', 'X', 'T', 0, 0}, 0x2E, 1, 0x03, "7 TXT| 0 0 2e 1b 0 3"},
      {"a negative undo limit reads as no undo", {0xFE, 0xFF}, 0x1F, 0, 0x15,
       "0 | 1 1 1f 1b 1 15"},
  };
  for (const PatchCase& c : cases) EXPECT_EQ(RunPatchedCopy(c), c.report) << c.what;
}

}  // namespace
}  // namespace quill
