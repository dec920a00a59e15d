// The editor's install areas as a patched executable may hold them: the input's bytes taken as
// the three areas in turn (short input zero-filled), made the editor's memory copies as its
// start-up does, and the key table built and asked about every command. The whole input is also
// walked as a bare key list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/rig.h"
#include "quill/install.h"
#include "quill/keytable.h"

namespace {

std::vector<uint8_t> g_bytes;

void load_areas() {
  using namespace quill;
  std::vector<uint8_t> b = g_bytes;
  b.resize(kMainSize + kScreenSize + kKeyboardSize, 0);
  const uint8_t* p = b.data();
  MainDefaultsArea = DecodeMainDefaults(std::span<const uint8_t, kMainSize>(p, kMainSize));
  ScreenDefaultsArea = DecodeScreenDefaults(std::span<const uint8_t, kScreenSize>(p + kMainSize, kScreenSize));
  KeyboardArea = DecodeKeyboardDefaults(
      std::span<const uint8_t, kKeyboardSize>(p + kMainSize + kScreenSize, kKeyboardSize));
  if (MainDefaultsArea.UndoLines < 0) MainDefaultsArea.UndoLines = 0;
  DefaultExtensionText(MainDefaultsArea);
  (void)DecodeKeyList(g_bytes);
  InitKeyTable();
  if (ValidKeyListBytes() > kKeyListSize) fuzzrig::fail("key list longer than its area");
  for (const CommandInfo& c : Commands()) {
    KeysForCommand(c.Number);
    KeysForCommand(c.Number, true);
  }
  // Keys typed against the table, as the editor matches them.
  for (size_t i = 0; i < g_bytes.size() && i < 64; ++i)
    if (AddSequenceKey(g_bytes[i]).result != kPrefix) KeySequence = {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_bytes.assign(data, data + size);
  fuzzrig::run({}, load_areas);
  return 0;
}
