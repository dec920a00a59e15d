// A toolkit program for the terminal test: the browse screen on a table of 1000 records.
#include "tests/formkit/browse_demo.h"

#include <string>

#include "formkit/Toolkit.h"

namespace fkdemo {
namespace {

#pragma pack(push, 1)
// Packed, because USE gets just an address and a size. After the deleted byte the members follow
// the order of the field list in run.
struct Rec {
  uint8_t deleted;
  formkit::PString<30> name;
  formkit::PString<4> nbr;
  int32_t qty;
};
#pragma pack(pop)
Rec g_rec;

// Reads the shared record buffer, so the key belongs to whichever record is in it at the time.
std::string NbrKey() { return g_rec.nbr.str(); }

formkit::FieldInfo Field(const char* name, char type, uint8_t len) {
  formkit::FieldInfo f;
  f.name.assign(name);
  f.type = type;
  f.length = len;
  return f;
}

}  // namespace

int run(int, char**) {
  using namespace formkit;
  StartToolkit();
  if (!FileExists("BIG.DBF")) {
    FieldInfo f[] = {Field("NAME", 'C', 30), Field("NBR", 'C', 4), Field("QTY", 'N', 6)};
    WorkArea w;
    CreateDbf(w, "BIG.DBF", 3, f);
    USE("BIG", &g_rec, sizeof g_rec);
    for (int i = 1; i <= 1000; ++i) {
      // Empties the buffer, so nothing of the previous record carries over into the next Append.
      ClearRecord();
      g_rec.name.assign("Name" + std::to_string(i));
      g_rec.nbr.assign(std::to_string(i));
      g_rec.qty = i * 3;
      Append();
    }
    Index_On(NbrKey, "BIG");
    // Closed here so that a new table and an existing one go through the same open below.
    CloseDatabases();
  }
  USE("BIG", &g_rec, sizeof g_rec);
  SET_INDEX_TO(NbrKey, "BIG", 1);
  GoTop();
  Browse("");
  CloseDatabases();
  return 0;
}

}  // namespace fkdemo
