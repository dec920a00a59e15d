// The install areas in the built editor: each identifier occurs once in the executable, the
// bytes behind it are the shipped ones, and a patched copy changes what the editor reads.
#include <gtest/gtest.h>

#include <algorithm>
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

// Writes a copy of the editor with bytes of the area behind `id` replaced from `offset` on.
void Patch(std::vector<uint8_t>& exe, const std::string& id, size_t offset,
           std::vector<uint8_t> bytes) {
  std::vector<size_t> at = Occurrences(exe, id);
  ASSERT_EQ(at.size(), 1u);
  std::copy(bytes.begin(), bytes.end(), exe.begin() + ptrdiff_t(at[0] + 9 + offset));
}

TEST(QuillEditorImage, PatchedCopyChangesWhatTheEditorReads) {
  std::vector<uint8_t> exe = ReadFile(QUILL_EXE);
  Patch(exe, kIds[0], 0, {7, 0, 3, 'T', 'X', 'T', 0, 1});  // undo 7, .TXT, overwrite
  Patch(exe, kIds[1], 16, {0x2E});                          // colour text attribute
  // Command 192 is the last entry: its key byte is at list offset 466 - 2.
  Patch(exe, kIds[2], 2 + 464, {0x03});

  for (const char* argv0 : {"QUILL.EXE", "QUILL", "C:\\QUILL.EXE"}) {
    pc::sim::Session s;
    {
      std::ofstream out(s.drive('C') / "QUILL.EXE", std::ios::binary);
      out.write(reinterpret_cast<const char*>(exe.data()), std::streamsize(exe.size()));
    }
    int code = s.run(quill::run, {argv0});
    EXPECT_EQ(code, 0) << s.failure();
    EXPECT_EQ(MainDefaultsArea.UndoLines, 7) << argv0;
    EXPECT_EQ(UndoStack.Limit, 7);
    EXPECT_EQ(DefaultExtensionText(MainDefaultsArea), "TXT");
    EXPECT_EQ(MainDefaultsArea.InsertMode, 0);
    EXPECT_EQ(AttributeTable[0], 0x2E);
    EXPECT_EQ(AttributeTable[1], 0x1B);
    EXPECT_EQ(AbortKey, 0x03);
  }

  // Without its file the editor works with the image it was built with.
  pc::sim::Session s;
  EXPECT_EQ(s.run(quill::run, {"QUILL"}), 0) << s.failure();
  EXPECT_EQ(MainDefaultsArea.UndoLines, 20);
  EXPECT_EQ(UndoStack.Limit, 20);
  EXPECT_EQ(AttributeTable[0], 0x1F);
  EXPECT_EQ(AbortKey, kCtrlU);
}

TEST(QuillEditorImage, NegativeUndoLimitReadsAsNoUndo) {
  std::vector<uint8_t> exe = ReadFile(QUILL_EXE);
  Patch(exe, kIds[0], 0, {0xFE, 0xFF});
  pc::sim::Session s;
  {
    std::ofstream out(s.drive('C') / "QUILL.EXE", std::ios::binary);
    out.write(reinterpret_cast<const char*>(exe.data()), std::streamsize(exe.size()));
  }
  EXPECT_EQ(s.run(quill::run, {"QUILL.EXE"}), 0) << s.failure();
  EXPECT_EQ(UndoStack.Limit, 0);
}

}  // namespace
}  // namespace quill
