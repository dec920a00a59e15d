// The B-tree layer against SQLite on the same work: insert N keys in order and at random, point
// lookups, full scans both ways, deletes. SQLite holds the pairs in an indexed table, in one
// transaction, synchronous off, with the same page size and cache bytes as our pool.
//
//   bench_cbt [N]        (default 100000)
// Prints operations per second for each and the ratio ours / SQLite.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "cbt/cbt.h"
#include "pc/sim.h"

namespace {

using bench::seconds;

// SQLite's page size is the literal 512 in the constructor below, so a new kBlock must be repeated
// there; kBuffers reaches both sides by itself, as a count of buffers here and of pages there.
constexpr int kBlock = 512;
constexpr int kBuffers = 2000;  // 1 MB of cache on both sides

// Zero padding to nine digits makes byte order equal numeric order, so rising i gives rising keys:
// 42 becomes "K000000042", ten characters and a NUL in b.
std::string key_of(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "K%09d", i);
  return b;
}

struct Result {
  const char* what;
  double ours, peer;  // seconds
  long ops;
};

// want exists because sqlite3_step reports a finished write as SQLITE_DONE, not SQLITE_OK; callers
// that step pass it in.
void check(int rc, sqlite3* db, int want = SQLITE_OK) {
  if (rc != want) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

void exec(sqlite3* db, const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }

// Statements from prep belong to the caller and must be finalized before this object goes out of
// scope, because sqlite3_close refuses a connection that still has open ones.
struct Sqlite {
  sqlite3* db = nullptr;
  explicit Sqlite(const std::string& path) {
    std::filesystem::remove(path);
    check(sqlite3_open(path.c_str(), &db), db);
    exec(db, "PRAGMA page_size=512");
    exec(db, ("PRAGMA cache_size=" + std::to_string(kBuffers)).c_str());
    exec(db, "PRAGMA synchronous=OFF");
    exec(db, "PRAGMA journal_mode=MEMORY");
    exec(db, "CREATE TABLE t(k TEXT, v INTEGER)");
    // The index holds v as well as k, so a lookup or an ordered scan can be answered from the
    // index without touching the table.
    exec(db, "CREATE INDEX ti ON t(k COLLATE NOCASE, v)");
  }
  ~Sqlite() { sqlite3_close(db); }
  sqlite3_stmt* prep(const char* sql) {
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db);
    return s;
  }
};

}  // namespace

int main(int argc, char** argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 100000;
  pc::sim::Session session;  // a scratch C: for our files
  std::string sqlite_path = (session.drive('C') / "peer.sqlite").string();

  std::vector<int> order(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) order[size_t(i)] = int(i);
  std::vector<int> shuffled = order;
  // The fixed seed gives the same shuffled order on every run of one build, so figures can be
  // compared between runs.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));
  std::vector<Result> results;
  // Collects what the reads return; the exit status depends on it, so the compiler cannot drop the
  // reads being timed.
  long sink = 0;

  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<int>& keys = pass == 0 ? order : shuffled;
    const char* name = pass == 0 ? "insert in order" : "insert at random";
    cbt::cbreset();
    cbt::cbinit(kBuffers, kBlock);
    cbt::btree_handle* t = cbt::cbcreate("BENCH.IDX", nullptr, kBlock);
    double ours = seconds([&] {
      for (int i : keys) {
        std::string k = key_of(i);
        if (cbt::cbinsert(t, k.data(), int16_t(k.size()), i, 0) != 1) std::exit(2);
      }
      // The flush is inside the timed part to stand against SQLite's COMMIT, which is timed too.
      cbt::cbflush(t);
    });
    Sqlite peer(sqlite_path);
    sqlite3_stmt* ins = peer.prep("INSERT INTO t VALUES(?, ?)");
    double theirs = seconds([&] {
      exec(peer.db, "BEGIN");
      for (int i : keys) {
        std::string k = key_of(i);
        // SQLITE_TRANSIENT makes SQLite copy the key, as k dies at the end of the iteration. The
        // reset after the step is needed before the next bind, which is refused on a statement
        // still in progress.
        sqlite3_bind_text(ins, 1, k.data(), int(k.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 2, i);
        check(sqlite3_step(ins), peer.db, SQLITE_DONE);
        sqlite3_reset(ins);
      }
      exec(peer.db, "COMMIT");
    });
    sqlite3_finalize(ins);
    results.push_back({name, ours, theirs, n});
    // The ordered pass measures insertion only. It closes its store here, and the next pass builds
    // a new one from the shuffled keys and keeps it open for the remaining phases.
    if (pass == 0) {
      cbt::cbclose(t);
      cbt::cbexit();
      continue;
    }

    // Point lookups, scans and deletes on the randomly built pair of stores.
    sqlite3_stmt* find = peer.prep("SELECT v FROM t WHERE k = ? COLLATE NOCASE");
    ours = seconds([&] {
      for (int i : shuffled) {
        std::string k = key_of(i);
        int32_t item = 0;
        // A result of 2 is the only one accepted for a key known to be present; anything else ends
        // the run with status 3.
        if (cbt::cbfind(t, k.data(), int16_t(k.size()), &item) != 2) std::exit(3);
        sink += item;
      }
    });
    theirs = seconds([&] {
      for (int i : shuffled) {
        std::string k = key_of(i);
        sqlite3_bind_text(find, 1, k.data(), int(k.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(find) != SQLITE_ROW) std::exit(3);
        sink += sqlite3_column_int(find, 0);
        sqlite3_reset(find);
      }
    });
    sqlite3_finalize(find);
    results.push_back({"point lookup", ours, theirs, n});

    for (int dir = 0; dir < 2; ++dir) {
      // The scan uses its own handle on the file while t stays open for the deletes. Forward, the
      // first cbnext on the fresh handle must yield the first key; backward, cbtail supplies the
      // last one and cbprev continues from there.
      cbt::btree_handle* s = cbt::cbopen("BENCH.IDX", nullptr);
      char kb[32];
      ours = seconds([&] {
        int32_t item = 0;
        long c = 0;
        int r = dir == 0 ? cbt::cbnext(s, &item) : cbt::cbtail(s, &item);
        for (; r == 1; r = dir == 0 ? cbt::cbnext(s, &item) : cbt::cbprev(s, &item)) {
          cbt::cbkey(s, kb, sizeof kb);
          sink += item + kb[1];
          ++c;
        }
        // The loop stops at any result other than 1, so an early stop shows only in the count; it
        // must equal n.
        if (c != n) { std::fprintf(stderr, "scan %d count %ld\n", dir, c); std::exit(4); }
      });
      cbt::cbclose(s);
      // Both orders match the index's columns and collation, one read forward and one in reverse,
      // so no separate sort is needed.
      sqlite3_stmt* scan = peer.prep(
          dir == 0 ? "SELECT k, v FROM t ORDER BY k COLLATE NOCASE, v"
                   : "SELECT k, v FROM t ORDER BY k COLLATE NOCASE DESC, v DESC");
      theirs = seconds([&] {
        long c = 0;
        while (sqlite3_step(scan) == SQLITE_ROW) {
          sink += sqlite3_column_int(scan, 1) + sqlite3_column_text(scan, 0)[1];
          ++c;
        }
        if (c != n) { std::fprintf(stderr, "scan %d count %ld\n", dir, c); std::exit(4); }
      });
      sqlite3_finalize(scan);
      results.push_back({dir == 0 ? "scan forward" : "scan backward", ours, theirs, n});
    }

    sqlite3_stmt* del = peer.prep("DELETE FROM t WHERE k = ? COLLATE NOCASE AND v = ?");
    ours = seconds([&] {
      // Keys leave in ascending order although the store was built in shuffled order. The item is
      // passed with the key, as v is in the SQL.
      for (int i : order) {
        std::string k = key_of(i);
        if (cbt::cbdelete(t, k.data(), int16_t(k.size()), i) != 1) std::exit(5);
      }
      cbt::cbflush(t);
    });
    theirs = seconds([&] {
      exec(peer.db, "BEGIN");
      for (int i : order) {
        std::string k = key_of(i);
        sqlite3_bind_text(del, 1, k.data(), int(k.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(del, 2, i);
        check(sqlite3_step(del), peer.db, SQLITE_DONE);
        sqlite3_reset(del);
      }
      exec(peer.db, "COMMIT");
    });
    sqlite3_finalize(del);
    results.push_back({"delete", ours, theirs, n});
    cbt::cbclose(t);
    cbt::cbexit();
  }

  std::printf("B-tree layer against SQLite %s, %ld keys, %d-byte blocks, %d buffers\n",
              sqlite3_libversion(), n, kBlock, kBuffers);
  // The ratio divides the peer's seconds by ours, which equals our rate over theirs: 0.5 s against
  // 1.0 s for the same work prints 2.00, so above 1 ours is faster.
  std::printf("%-18s %14s %14s %8s\n", "work", "ours op/s", "sqlite op/s", "ratio");
  for (const Result& r : results)
    std::printf("%-18s %14.0f %14.0f %8.2f\n", r.what, double(r.ops) / r.ours,
                double(r.ops) / r.peer, r.peer / r.ours);
  return sink == 42 ? 1 : 0;
}
