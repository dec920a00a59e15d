// The record store's B-tree index file on its own: opened, checked by the tree checker, walked
// forward and back, and searched for a key taken from the input's tail.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cbt/cbt.h"
#include "cbt/check.h"
#include "fuzz/rig.h"

namespace {

constexpr int kMaxSteps = 400;
std::string g_key;

void read_tree() {
  cbt::cbreset();
  if (cbt::cbinit(6, 2048) != 1) return;
  if (cbt::btree_handle* t = cbt::cbopen("T.IDX", nullptr)) {
    (void)cbt::check_tree(t);
    int32_t item = 0;
    char key[2048];
    int r = cbt::cbfind(t, "", 0, &item);
    for (int step = 0; (r == 1 || r == 2 || r == 3) && step < kMaxSteps; ++step) {
      int16_t len = 0;
      cbt::cbkeylen(t, &len);
      cbt::cbkey(t, key, int16_t(sizeof key));
      r = cbt::cbnext(t, &item);
    }
    r = cbt::cbtail(t, &item);
    for (int step = 0; r == 1 && step < kMaxSteps; ++step) r = cbt::cbprev(t, &item);
    cbt::cbfind(t, g_key.data(), int16_t(g_key.size()), &item);
    cbt::cbmark(t);
    cbt::cbnext(t, &item);
    cbt::cbfindmark(t, &item);
    cbt::cbclose(t);
  }
  cbt::cbexit();
  cbt::cbreset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzzrig::split(data, size, 2);
  g_key.assign(parts[1].substr(0, 200));
  fuzzrig::run({{"T.IDX", parts[0]}}, read_tree);
  return 0;
}
