// The toolkit's index files: a sound table of eight records, and T.IND from the input opened on
// it as its master index, then walked both ways and searched with the key at the input's tail.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formkit/DbfTable.h"
#include "formkit/IndexFiles.h"
#include "formkit/ToolCore.h"
#include "fuzz/rig.h"

namespace {

constexpr int kMaxSteps = 400;

#pragma pack(push, 1)
struct Rec {
  uint8_t deleted;
  formkit::PString<6> key;
};
#pragma pack(pop)

Rec rec;
std::string g_find;

std::string KeyOfRec() { return rec.key.str(); }

void make_table() {
  using namespace formkit;
  FieldInfo f[1];
  f[0].name.assign("KEY");
  f[0].type = 'C';
  f[0].length = 6;
  WorkArea w;
  CreateDbf(w, "T.DBF", 1, f);
  USE("T", &rec, sizeof rec);
  for (const char* k : {"M     ", "C     ", "T     ", "A     ", "E     ", "C     ", "Z     ", "B     "}) {
    rec.key.assign(k);
    Append();
  }
}

void read_index() {
  using namespace formkit;
  StartToolkitUnits();
  make_table();
  if (DbError) return;
  HaltOnError = false;  // go on after an error, as a program that handles them does
  SET_INDEX_TO(KeyOfRec, "T", 1);
  if (DbError) return;
  GoTop();
  for (int step = 0; !DbEof() && step < kMaxSteps && !DbError; ++step) SKIP(1);
  GoBottom();
  for (int step = 0; !DbBof() && step < kMaxSteps && !DbError; ++step) SKIP(-1);
  FIND(g_find);
  FIND("C");
  FindFirstRec();
  FindLastRec();
  CloseIndexes();
  CloseDatabases();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzzrig::split(data, size, 2);
  g_find.assign(parts[1].substr(0, 100));
  fuzzrig::run({{"T.IND", parts[0]}}, read_index);
  return 0;
}
