// The toolkit's table files: T.DBF from the input, opened with a record variable of the size its
// header asks for, walked to the end and back with every record decoded into the variable.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formkit/DbfTable.h"
#include "formkit/ToolCore.h"
#include "fuzz/rig.h"

namespace {

constexpr int kMaxSteps = 400;
std::vector<uint8_t> g_header;

void read_table() {
  using namespace formkit;
  StartToolkitUnits();
  HaltOnError = false;  // go on after an error, as a program that handles them does
  DbfHeaderInfo info;
  if (DecodeDbfHeader(g_header.data(), g_header.size(), info) != 0) return;
  const uint16_t size = RecordVarSizeOf(info.fields);
  std::vector<uint8_t> variable(size ? size : 1);
  USE("T", variable.data(), size);
  if (DbError) return;
  for (int n = 1; n <= FieldCount(); ++n) {
    Field(n);
    FieldType(n);
    FieldLen(n);
    FieldDec(n);
  }
  RecCount();
  LUpdate();
  GoTop();
  for (int step = 0; !DbEof() && step < kMaxSteps && !DbError; ++step) SKIP(1);
  GoBottom();
  for (int step = 0; !DbBof() && step < kMaxSteps && !DbError; ++step) SKIP(-1);
  GO(RecCount());
  CloseDatabases();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_header.assign(data, data + size);
  fuzzrig::run({{"T.DBF", {reinterpret_cast<const char*>(data), size}}}, read_table);
  return 0;
}
