// The record-form toolkit's tables against shapelib's DBF library on the same work: append N
// records to a ten-field table, read them all, build an index on the call sign and find N/10
// keys through it, then delete every third record and pack.
//
// shapelib has no index and no pack: its side sorts (key, record) pairs read from the table
// and searches them, and packs by copying the live records into a new table, which is what a
// program over it would do.
//
//   bench_formkit [N]        (default 100000)
// Prints seconds for each step and the ratio ours / shapelib (below 1: ours is faster).
#include <shapefil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "formkit/DbfTable.h"
#include "formkit/IndexFiles.h"
#include "formkit/ToolCore.h"
#include "pc/sim.h"

namespace {

using bench::seconds;

using namespace formkit;

#pragma pack(push, 1)
// The record buffer that USE is given by address and size, which is why it is packed without
// padding. After the deleted byte, the members follow the order of kFields; a field added to one
// must be added to the other at the same place.
struct Qso {
  uint8_t deleted;
  PString<10> call;
  PString<10> date;
  PString<4> time;
  Real48 freq;
  PString<4> mode;
  PString<3> rstin;
  PString<3> rstout;
  uint8_t qsl;
  int32_t count;
  PString<30> note;
};
#pragma pack(pop)

struct Field {
  const char* name;
  char type;
  int len, dec;
};
// The position in this table is also the column number used in Peer, so 0 is CALL and 8 is COUNT.
// COUNT has six digits and holds the record index, which fits up to 999999, that is for N up to
// 1000000.
constexpr Field kFields[10] = {{"CALL", 'C', 10, 0},  {"DATE", 'D', 8, 0},   {"TIME", 'C', 4, 0},
                               {"FREQ", 'N', 9, 3},   {"MODE", 'C', 4, 0},   {"RSTIN", 'C', 3, 0},
                               {"RSTOUT", 'C', 3, 0}, {"QSL", 'L', 1, 0},    {"COUNT", 'N', 6, 0},
                               {"NOTE", 'C', 30, 0}};

int N = 100000;
std::vector<int> perm;     // call-sign numbers in record order
std::vector<int> lookups;  // record indexes to find

// Since perm is a permutation, no two records share a call sign, and a key identifies one record.
// With perm[5] equal to 42, record 5 gets "K000000042", which exactly fills the ten-character
// field.
std::string CallOf(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "K%09d", perm[size_t(i)]);
  return b;
}

template <size_t M>
void Set(PString<M>& p, const std::string& v) {
  p.assign(v);
}

// The current record of our side: appends are filled in here and reads are taken from here, so its
// content changes with each move in the table.
Qso q;
// The key function given to the index calls. It takes no argument and builds the key from whatever
// record is in q at that moment.
std::string CallKey() { return q.call.str(); }

// found and kept are not figures but cross-checks: main compares them between the two sides before
// it prints any time.
struct Times {
  double append = 0, read = 0, index = 0, find = 0, pack = 0;
  long found = 0, kept = 0;
};
// Global because OursProgram runs with a program's signature inside the session and has no other
// way to hand its results back to main.
Times ours, peer;

// The steps depend on each other: the table must be filled before it is read and indexed, the
// index must exist before FIND, and the records are counted after the pack but before the
// databases are closed.
int OursProgram(int, char**) {
  StartToolkitUnits();
  std::vector<FieldInfo> f(10);
  for (int i = 0; i < 10; ++i) {
    f[size_t(i)].name.assign(kFields[i].name);
    f[size_t(i)].type = kFields[i].type;
    f[size_t(i)].length = uint8_t(kFields[i].len);
    f[size_t(i)].decimals = uint8_t(kFields[i].dec);
  }
  WorkArea scratch;
  CreateDbf(scratch, "BENCH.DBF", 10, f.data());
  USE("BENCH", &q, sizeof q);
  ours.append = seconds([] {
    for (int i = 0; i < N; ++i) {
      ClearRecord();
      Set(q.call, CallOf(i));
      Set(q.date, "08/25/94");
      Set(q.time, "1403");
      // The remainder is taken first, so values run from 14.025 to 113.025 and fit the nine-wide
      // field with three decimals; i = 250 gives 64.025.
      q.freq = FromDouble(14.025 + i % 100);
      Set(q.mode, "CW  ");
      Set(q.rstin, "599");
      Set(q.rstout, "579");
      q.qsl = i % 2;
      q.count = i;
      Set(q.note, "bench note " + std::to_string(i));
      Append();
    }
  });
  ours.read = seconds([] {
    long sum = 0;
    // The sum uses fields of the record in q, and the test after the loop uses the sum, so the
    // reading cannot be optimized away.
    for (GoTop(); !DbEof(); SKIP(1)) sum += q.count + q.call.len;
    if (sum == 0) std::puts("");
  });
  ours.index = seconds([] { Index_On(CallKey, "BENCH"); });
  // COUNT holds the zero-based index given at append, so comparing it with i proves that FIND
  // reached the right record and not just some record.
  ours.find = seconds([] {
    for (int i : lookups)
      if (FIND(CallOf(i)) && q.count == i) ++ours.found;
  });
  SET_INDEX_TO(CallKey, "", 1);
  ours.pack = seconds([] {
    // Record numbers start at 1 here. With N = 10 this deletes 3, 6 and 9 and leaves 7, the same
    // records as 2, 5 and 8 in Peer, which counts from 0.
    for (int r = 3; r <= N; r += 3) {
      GO(r);
      DeleteRec();
    }
    TalkOff();
    Pack();
  });
  ours.kept = RecCount();
  CloseDatabases();
  return 0;
}

// Does the same steps through shapelib, with the index kept as a sorted vector in memory. It must
// follow main's filling of perm and lookups, and it expects dir to exist.
void Peer(const std::string& dir) {
  std::string path = dir + "/peer.dbf";
  DBFHandle h = DBFCreate(path.c_str());
  for (const auto& f : kFields) {
    // A numeric field becomes a double if it has decimals and an integer otherwise, so FREQ maps
    // to FTDouble and COUNT to FTInteger.
    DBFFieldType t = f.type == 'C' ? FTString : f.type == 'D' ? FTDate : f.type == 'L' ? FTLogical
                     : f.dec ? FTDouble : FTInteger;
    DBFAddField(h, f.name, t, f.len, f.dec);
  }
  peer.append = seconds([&] {
    for (int i = 0; i < N; ++i) {
      DBFWriteStringAttribute(h, i, 0, CallOf(i).c_str());
      // DBF files store dates as eight digits, year first; this is the day that our side sets as
      // "08/25/94".
      DBFWriteStringAttribute(h, i, 1, "19940825");
      DBFWriteStringAttribute(h, i, 2, "1403");
      DBFWriteDoubleAttribute(h, i, 3, 14.025 + i % 100);
      DBFWriteStringAttribute(h, i, 4, "CW");
      DBFWriteStringAttribute(h, i, 5, "599");
      DBFWriteStringAttribute(h, i, 6, "579");
      DBFWriteLogicalAttribute(h, i, 7, i % 2 ? 'T' : 'F');
      DBFWriteIntegerAttribute(h, i, 8, i);
      DBFWriteStringAttribute(h, i, 9, ("bench note " + std::to_string(i)).c_str());
    }
  });
  DBFClose(h);
  // Reopened so that reading starts from a finished file, and in update mode because the pack step
  // marks records deleted through this handle.
  h = DBFOpen(path.c_str(), "rb+");
  peer.read = seconds([&] {
    long sum = 0;
    int n = DBFGetRecordCount(h);
    for (int i = 0; i < n; ++i) {
      // shapelib returns a pointer into a buffer it reuses, so the length is taken at once, before
      // the next read overwrites it.
      sum += long(std::strlen(DBFReadStringAttribute(h, i, 0)));
      DBFReadStringAttribute(h, i, 1);
      DBFReadStringAttribute(h, i, 2);
      DBFReadDoubleAttribute(h, i, 3);
      DBFReadStringAttribute(h, i, 4);
      DBFReadStringAttribute(h, i, 5);
      DBFReadStringAttribute(h, i, 6);
      DBFReadLogicalAttribute(h, i, 7);
      sum += DBFReadIntegerAttribute(h, i, 8);
      DBFReadStringAttribute(h, i, 9);
    }
    if (sum == 0) std::puts("");
  });
  std::vector<std::pair<std::string, int>> index;
  peer.index = seconds([&] {
    int n = DBFGetRecordCount(h);
    index.reserve(size_t(n));
    // The pair holds a std::string copy of the key, which is needed because the returned buffer
    // does not outlast the next read.
    for (int i = 0; i < n; ++i) index.push_back({DBFReadStringAttribute(h, i, 0), i});
    std::stable_sort(index.begin(), index.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  });
  peer.find = seconds([&] {
    for (int i : lookups) {
      // lower_bound gives the first entry not less than the key, which may be a different key or
      // the end, so the end test must come first and the equality test after it.
      auto it = std::lower_bound(index.begin(), index.end(), CallOf(i),
                                 [](const auto& e, const std::string& k) { return e.first < k; });
      if (it != index.end() && it->first == CallOf(i) &&
          DBFReadIntegerAttribute(h, it->second, 8) == i)
        ++peer.found;
    }
  });
  std::string packed = dir + "/packed.dbf";
  peer.pack = seconds([&] {
    for (int r = 2; r < N; r += 3) DBFMarkRecordDeleted(h, r, 1);
    // The clone has the same fields and no records. Live records are then written at w, which
    // advances only for those kept, so the new table has no gaps.
    DBFHandle out = DBFCloneEmpty(h, packed.c_str());
    int n = DBFGetRecordCount(h), w = 0;
    for (int i = 0; i < n; ++i)
      if (!DBFIsRecordDeleted(h, i)) DBFWriteTuple(out, w++, const_cast<char*>(DBFReadTuple(h, i)));
    peer.kept = DBFGetRecordCount(out);
    DBFClose(out);
  });
  DBFClose(h);
}

}  // namespace

int main(int argc, char** argv) {
  // At least 10 records, so that N / 10 gives at least one lookup; text that is not a number
  // becomes 0 and is raised to 10.
  if (argc > 1) N = std::max(10, std::atoi(argv[1]));
  std::mt19937 rng(1);
  perm.resize(size_t(N));
  for (int i = 0; i < N; ++i) perm[size_t(i)] = i;
  std::shuffle(perm.begin(), perm.end(), rng);
  // Indexes are drawn with repetition. A repeated one is searched and counted again on both sides,
  // so a full score equals lookups.size().
  for (int i = 0; i < N / 10; ++i) lookups.push_back(int(rng() % uint32_t(N)));

  pc::sim::Session s;
  int code = s.run(OursProgram, {"BENCH"});
  if (code != 0) {
    std::fprintf(stderr, "toolkit run ended with %d\n%s\n", code, s.failure().c_str());
    return 1;
  }
  // The process number in the name keeps two runs at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("bench_formkit_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Peer(dir.string());
  std::filesystem::remove_all(dir);

  // Times are printed only if both sides found every lookup and kept the same number of records;
  // otherwise they did different work and the ratios would mean nothing.
  if (ours.found != long(lookups.size()) || peer.found != long(lookups.size()) || ours.kept != peer.kept) {
    std::fprintf(stderr, "results differ: found %ld/%ld, kept %ld/%ld\n", ours.found, peer.found,
                 ours.kept, peer.kept);
    return 1;
  }
  std::printf("%d records of ten fields, %zu FINDs; seconds, ours / shapelib\n", N, lookups.size());
  // Ours is divided by the peer's here, so lower is better: 0.5 s against 2.0 s prints 0.25. A
  // zero peer time prints 0 rather than dividing by it.
  auto line = [](const char* what, double a, double b) {
    std::printf("%-28s %9.3f %9.3f   ratio %6.2f\n", what, a, b, b > 0 ? a / b : 0.0);
  };
  line("append", ours.append, peer.append);
  line("read all", ours.read, peer.read);
  line("index build (Index_On)", ours.index, peer.index);
  line("FIND", ours.find, peer.find);
  line("delete every third + Pack", ours.pack, peer.pack);
  double a = ours.append + ours.read + ours.index + ours.find + ours.pack;
  double b = peer.append + peer.read + peer.index + peer.find + peer.pack;
  line("total", a, b);
  return 0;
}
