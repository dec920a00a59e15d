// The record store against SQLite and Berkeley DB on a logbook-like work, with LMDB as the
// ceiling: records of ten text fields (5 to 100 bytes) with one index on DATE+TIME and one on
// CALLSIGN, both without regard to case. Phases: add N records, look up by call-sign prefix,
// walk each index both ways, change a tenth of the records so that they grow, delete a tenth,
// close and reopen.
//
//   bench_isam                      10^5 and 10^6 records at 512- and 4096-byte blocks
//   bench_isam N [block [ours]]     one size and block ("ours" runs only our side, for profiling)
//
// Every engine gets the same cache (1 MB) and page size and runs without durability: ours
// writes the data file directly and the index through its pool; SQLite in one transaction with
// synchronous off and the journal in memory; Berkeley DB with a private environment, no
// transactions, DB_DUPSORT secondaries through associate; LMDB (when built with it) in one
// write transaction per phase without sync, its secondaries kept by hand. LMDB's page is the
// machine's and its cache is the whole map, which is why it is the ceiling and not a peer.
// Prints operations per second, file bytes per record, and the ratios ours / peer, each phase
// with its aim beside it (add at least even with SQLite and Berkeley DB and within 3x of LMDB,
// modify at least half of SQLite, delete at least even with both) and whether it is met; at
// the end the ratios of every phase side by side.
#include <db.h>
#include <sqlite3.h>
#if HAVE_LMDB
#include <lmdb.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "isam/isam.h"
#include "pc/sim.h"

namespace {

using bench::seconds;
using bench::Rng;

// Budget in bytes for each engine that takes a cache size. Our pool gets it as a buffer count
// (1048576 / 512 = 2048 buffers, or 256 at 4096), SQLite as 1024 KiB and Berkeley DB as plain
// bytes.
constexpr long kCacheBytes = 1 << 20;
// The order here is the column order everywhere: record() fills it, the SQLite table repeats it,
// and the code relies on positions 0 and 1 (DATE, TIME), 2 (CALLSIGN) and 7 (COMMENTS). The null
// ends the list.
const char* const kFields[] = {"DATE", "TIME", "CALLSIGN", "RSTIN", "RSTOUT", "FREQ",
                               "MODE", "COMMENTS", "QSLRCVD", "QSLSENT", nullptr};

void fail(const char* what) {
  std::fprintf(stderr, "bench_isam: %s\n", what);
  std::exit(1);
}

// Record i, the same for every engine.
std::vector<std::string> record(long i) {
  // The seed depends on i alone, so each engine can rebuild the same record without the set being
  // held in memory. The order of the draws below matters too: one draw more or less changes
  // everything after it in the record.
  Rng rng(uint64_t(i) + 1);
  // Both ends are included: with 5 and 100 the modulus is 96, so the length runs from 5 to 100.
  auto letters = [&](int lo, int hi) {
    std::string s(size_t(lo + int(rng() % unsigned(hi - lo + 1))), ' ');
    for (char& c : s) c = char('a' + rng() % 26);
    return s;
  };
  char date[24], time[16];
  // Forty records in a row share a date: i = 85 gives 19900101 + 2 = 19900103. It is a plain
  // rising number, not a calendar date, and keeps its eight digits at the sizes run here.
  std::snprintf(date, sizeof date, "%08ld", 19900101 + i / 40);
  // Zero padding to six digits makes text order equal to number order. The time is random within a
  // date, so the DATE+TIME index is not filled in strictly rising order.
  std::snprintf(time, sizeof time, "%06u", unsigned(rng() % 240000));
  std::string call(size_t(5 + rng() % 6), ' ');
  for (char& c : call) c = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[rng() % 36];
  // About a quarter of the call signs are in lower case, so an index that took case into account
  // would give a different order from the one wanted here.
  if (rng() % 4 == 0) for (char& c : call) c = char(std::tolower(c));
  std::vector<std::string> f = {date, time, call};
  for (int k = 0; k < 7; ++k) f.push_back(letters(5, 100));
  return f;
}

// The seeds start at 1000003 while record() uses i + 1, so up to a million records no prefix
// shares a seed with a record. A prefix need not match any call sign; a lookup then lands on the
// next key after it.
std::string prefix(long i) {
  Rng rng(uint64_t(i) + 1000003);
  std::string p(3, ' ');
  for (char& c : p) c = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[rng() % 36];
  return p;
}

// Adds exactly 20 bytes, so a 100-byte comment becomes 120. The SQLite UPDATE spells out the same
// suffix in its SQL, and the two must stay alike for the engines to do equal work.
std::string grow(const std::string& s) { return s + "-grown-by-twenty-byt"; }

// Counts what the files hold on disk at this moment, so callers flush, sync or commit first. A
// missing file throws.
long file_bytes(const std::vector<std::string>& paths) {
  long n = 0;
  for (auto& p : paths) n += long(std::filesystem::file_size(p));
  return n;
}

// The numbers of one engine.
struct Run {
  // Elapsed seconds for each phase, not rates; rate() turns them into operations per second when
  // printing.
  double add = 0, lookup = 0, walk = 0, modify = 0, del = 0, reopen = 0;
  long bytes_added = 0, bytes_end = 0;
  // Operations really done. A walk counts every index entry passed, so two indexes walked both
  // ways over 100000 records give 400000.
  long walked = 0, modified = 0, deleted = 0;
};

// ---- Ours -------------------------------------------------------------------------------
Run run_ours(long n, long lookups, int block, const std::filesystem::path& dir) {
  using namespace isam;
  Run r;
  // The pool is sized in blocks, hence the division, which needs a block above zero.
  if (isaminit(int(kCacheBytes / block), block) != 1) fail("isaminit");
  isam_db* db = icreate_db("BENCH", block, kFields);
  if (db == nullptr) fail("icreate_db");
  const char* dt[] = {"DATE", "TIME", nullptr};
  const char* cs[] = {"CALLSIGN", nullptr};
  // Both indexes exist before the first record goes in, so the add phase includes the cost of
  // keeping them up.
  if (imkindex(db, "DATETIME", dt) != 1 || imkindex(db, "CALLSIGN", cs) != 1) fail("imkindex");
  isam_index* by_dt = ihandle(db, "DATETIME");
  isam_index* by_cs = ihandle(db, "CALLSIGN");
  r.add = seconds([&] {
    for (long i = 0; i < n; ++i) {
      // Building the record is inside the timed part here and in every peer's add loop, so its
      // cost weighs on all engines alike.
      auto f = record(i);
      // The pointers borrow from f, which must stay alive until iaddrec returns; the eleventh
      // entry is the null that ends the list.
      const char* p[11];
      for (int k = 0; k < 10; ++k) p[k] = f[size_t(k)].c_str();
      p[10] = nullptr;
      if (iaddrec(db, nullptr, p) != 1) fail("iaddrec");
    }
    // Flushing inside the timing charges the add phase for its writes, and it must come before the
    // file sizes are read.
    iflush_db(db);
  });
  std::vector<std::string> files = {(dir / "BENCH.DB").string(), (dir / "BENCH.IDX").string()};
  r.bytes_added = file_bytes(files);
  // Room for the largest record: 8 + 6 + 10 bytes for date, time and call, seven fields of 100, 20
  // bytes of growth and ten NULs come to 754.
  char buf[1200];
  char* ptrs[11];
  r.lookup = seconds([&] {
    for (long i = 0; i < lookups; ++i) {
      std::string p = prefix(i);
      const char* v[] = {p.c_str(), nullptr};
      // Only a negative result is an error, since a random prefix seldom equals a whole key.
      if (ifindkey(db, by_cs, v) < 0) fail("ifindkey");
      if (igetrec(db, by_cs, ptrs, buf, sizeof buf) == -1) fail("igetrec");
    }
  });
  r.walk = seconds([&] {
    for (isam_index* ix : {by_dt, by_cs}) {
      for (int s = ifindhead(db, ix); s == 1; s = ifindnext(db, ix), ++r.walked)
        if (igetrec(db, ix, ptrs, buf, sizeof buf) != 1) fail("igetrec walk");
      for (int s = ifindtail(db, ix); s == 1; s = ifindprev(db, ix), ++r.walked)
        if (igetrec(db, ix, ptrs, buf, sizeof buf) != 1) fail("igetrec walk back");
    }
  });
  r.modify = seconds([&] {
    long i = 0;
    // Every tenth record in DATE+TIME order is changed, at positions 0, 10, 20 and so on. Only the
    // unchanged ones call ifindnext: after a change the index already stands on the following
    // record, and another step would skip one.
    for (int s = ifindhead(db, by_dt); s == 1; ++i) {
      if (i % 10 != 0) {
        s = ifindnext(db, by_dt);
        continue;
      }
      if (igetrec(db, by_dt, ptrs, buf, sizeof buf) != 1) fail("igetrec modify");
      // Only COMMENTS is replaced, and neither index is keyed on it; the other nine pointers still
      // refer to the record as read. The string c has to outlive the imodrec call.
      std::string c = grow(ptrs[7]);
      const char* p[11];
      for (int k = 0; k < 10; ++k) p[k] = ptrs[k];
      p[7] = c.c_str();
      p[10] = nullptr;
      if (imodrec(db, by_dt, p) != 1) fail("imodrec");
      ++r.modified;
      int len = 0;
      s = igetreclen(db, by_dt, &len);  // the change moved the index one record on
    }
  });
  r.del = seconds([&] {
    long i = 0;
    // The tenth is chosen by position in call-sign order, whereas the peers choose by record
    // number. The records deleted therefore differ between engines, and some of ours may be ones
    // that grew.
    for (int s = ifindhead(db, by_cs); s == 1; ++i) {
      if (i % 10 != 0) {
        s = ifindnext(db, by_cs);
        continue;
      }
      if (idelrec(db, by_cs) != 1) fail("idelrec");
      ++r.deleted;
      int len = 0;
      // As in the modify loop, this only asks whether the index still stands on a record after the
      // change; the length itself is not used.
      s = igetreclen(db, by_cs, &len);
    }
    iflush_db(db);
  });
  r.bytes_end = file_bytes(files);
  r.reopen = seconds([&] {
    if (iclose_db(db) != 1) fail("iclose_db");
    // Closing ends the life of the old handles, so both db and by_cs are fetched again. The search
    // for K makes the figure cover the first use of the index as well as the opening.
    db = iopen_db("BENCH");
    // An open that returns a handle but leaves isam_errno set counts as a failure too.
    if (db == nullptr || isam_errno != 0) fail("iopen_db");
    by_cs = ihandle(db, "CALLSIGN");
    const char* v[] = {"K", nullptr};
    ifindkey(db, by_cs, v);
  });
  iclose_db(db);
  isamexit();
  return r;
}

// ---- SQLite -----------------------------------------------------------------------------
void sq(int rc, sqlite3* db, int want = SQLITE_OK) {
  // A finished step reports SQLITE_DONE rather than SQLITE_OK, so callers that run a statement to
  // its end pass that as the wanted code.
  if (rc != want) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}
void exec(sqlite3* db, const char* sql) { sq(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db); }
// The caller owns the statement and must finalize it; sqlite3_close refuses to close a connection
// that still has one open.
sqlite3_stmt* prep(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  sq(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db);
  return s;
}
void read_row(sqlite3_stmt* s) {
  // Asks for the length and the text of all ten columns, so a lookup or walk pays for the whole
  // record and not just for finding it.
  size_t sum = 0;
  for (int k = 0; k < 10; ++k) sum += size_t(sqlite3_column_bytes(s, k)) + (sqlite3_column_text(s, k) != nullptr);
  if (sum == size_t(-1)) std::puts("");  // keeps the reads
}

void sqlite_open(sqlite3** db, const std::string& path, int block, bool create) {
  sq(sqlite3_open(path.c_str(), db), *db);
  // The page size can be chosen only before the database has content; a reopened file keeps the
  // one it was made with.
  if (create) exec(*db, ("PRAGMA page_size=" + std::to_string(block)).c_str());
  // A negative cache size means KiB instead of pages, so this asks for 1024 KiB whatever the page
  // size. This setting and the two below belong to the connection, which is why reopening repeats
  // them.
  exec(*db, ("PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024)).c_str());
  exec(*db, "PRAGMA synchronous=OFF");
  exec(*db, "PRAGMA journal_mode=MEMORY");
}

Run run_sqlite(long n, long lookups, int block, const std::string& path) {
  Run r;
  // A table left from an earlier run would make CREATE TABLE fail.
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite_open(&db, path, block, true);
  exec(db, "CREATE TABLE log(date TEXT, time TEXT, callsign TEXT, rstin TEXT, rstout TEXT, "
           "freq TEXT, mode TEXT, comments TEXT, qslrcvd TEXT, qslsent TEXT)");
  // The collation must be the same in the index and in the queries below, or SQLite could not use
  // the index for their comparisons and ordering.
  exec(db, "CREATE INDEX datetime ON log(date COLLATE NOCASE, time COLLATE NOCASE)");
  exec(db, "CREATE INDEX callsign ON log(callsign COLLATE NOCASE)");
  // The transaction opens outside the timing, but its COMMIT is inside, so the add phase includes
  // writing the pages out. The file size is read only after that.
  exec(db, "BEGIN");
  r.add = seconds([&] {
    sqlite3_stmt* ins = prep(db, "INSERT INTO log VALUES(?,?,?,?,?,?,?,?,?,?)");
    for (long i = 0; i < n; ++i) {
      auto f = record(i);
      for (int k = 0; k < 10; ++k)
        sqlite3_bind_text(ins, k + 1, f[size_t(k)].data(), int(f[size_t(k)].size()), SQLITE_TRANSIENT);
      sq(sqlite3_step(ins), db, SQLITE_DONE);
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    exec(db, "COMMIT");
  });
  r.bytes_added = file_bytes({path});
  // This second transaction spans lookup, walk, modify and delete; its COMMIT is timed at the end
  // of the delete phase.
  exec(db, "BEGIN");
  r.lookup = seconds([&] {
    // The prefix is only a lower bound: the first row at or after it is taken, even if it starts
    // with other letters. Past the last call sign there is no row and nothing is read.
    sqlite3_stmt* q = prep(db, "SELECT * FROM log WHERE callsign >= ?1 COLLATE NOCASE "
                               "ORDER BY callsign COLLATE NOCASE LIMIT 1");
    for (long i = 0; i < lookups; ++i) {
      std::string p = prefix(i);
      sqlite3_bind_text(q, 1, p.data(), int(p.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(q) == SQLITE_ROW) read_row(q);
      sqlite3_reset(q);
    }
    sqlite3_finalize(q);
  });
  r.walk = seconds([&] {
    // The backward statements put DESC on both columns, making the order the exact reverse of the
    // index, so the same index can serve it.
    for (const char* sql : {"SELECT * FROM log ORDER BY date COLLATE NOCASE, time COLLATE NOCASE",
                            "SELECT * FROM log ORDER BY date COLLATE NOCASE DESC, time COLLATE NOCASE DESC",
                            "SELECT * FROM log ORDER BY callsign COLLATE NOCASE",
                            "SELECT * FROM log ORDER BY callsign COLLATE NOCASE DESC"}) {
      sqlite3_stmt* q = prep(db, sql);
      while (sqlite3_step(q) == SQLITE_ROW) {
        read_row(q);
        ++r.walked;
      }
      sqlite3_finalize(q);
    }
  });
  r.modify = seconds([&] {
    sqlite3_stmt* u = prep(db, "UPDATE log SET comments = comments || '-grown-by-twenty-byt' WHERE rowid = ?");
    // Rows inserted into the fresh table get rowids 1, 2, 3 and so on, so rowid is the record
    // number plus one. Rowids 1, 11, 21 are records 0, 10, 20, the same ones the Berkeley DB run
    // changes.
    for (long id = 1; id <= n; id += 10) {
      sqlite3_bind_int64(u, 1, id);
      sq(sqlite3_step(u), db, SQLITE_DONE);
      sqlite3_reset(u);
      ++r.modified;
    }
    sqlite3_finalize(u);
  });
  r.del = seconds([&] {
    sqlite3_stmt* d = prep(db, "DELETE FROM log WHERE rowid = ?");
    // Rowids 5, 15, 25 are records 4, 14, 24, so no record is both grown and deleted in this run.
    for (long id = 5; id <= n; id += 10) {
      sqlite3_bind_int64(d, 1, id);
      sq(sqlite3_step(d), db, SQLITE_DONE);
      sqlite3_reset(d);
      ++r.deleted;
    }
    sqlite3_finalize(d);
    // Changes from the modify phase still held in memory are written by this commit as well, and
    // so count in the delete time.
    exec(db, "COMMIT");
  });
  r.bytes_end = file_bytes({path});
  r.reopen = seconds([&] {
    sqlite3_close(db);
    sqlite_open(&db, path, block, false);
    sqlite3_stmt* q = prep(db, "SELECT * FROM log WHERE callsign >= 'K' COLLATE NOCASE "
                               "ORDER BY callsign COLLATE NOCASE LIMIT 1");
    if (sqlite3_step(q) == SQLITE_ROW) read_row(q);
    sqlite3_finalize(q);
  });
  sqlite3_close(db);
  return r;
}

// ---- Berkeley DB ------------------------------------------------------------------------
// Primary: record number (big-endian) -> the ten fields, each with its NUL. Secondaries: the
// DATE+TIME and CALLSIGN keys, compared without regard to case.
void bdb(int rc, const char* what) {
  if (rc != 0) {
    std::fprintf(stderr, "berkeley db: %s: %s\n", what, db_strerror(rc));
    std::exit(1);
  }
}

// On a tie over the common length the shorter key sorts first, so a search for ABC lands ahead of
// ABC1X. W1AW and w1aw compare equal and become duplicates of one key. The handle is not used,
// which lets lm_nocase pass null.
int nocase(DB*, const DBT* a, const DBT* b) {
  size_t n = std::min(a->size, b->size);
  const unsigned char* x = static_cast<const unsigned char*>(a->data);
  const unsigned char* y = static_cast<const unsigned char*>(b->data);
  for (size_t i = 0; i < n; ++i) {
    // The bytes are read as unsigned because toupper is undefined for negative values other than
    // EOF.
    int c = std::toupper(x[i]) - std::toupper(y[i]);
    if (c != 0) return c;
  }
  return a->size < b->size ? -1 : a->size > b->size ? 1 : 0;
}

// Steps over k NUL-ended strings: for k = 2 it passes 8 + 1 and 6 + 1 bytes and returns offset 16,
// the call sign. The pointer is into the record itself and lives no longer than that buffer; k
// must be below the number of fields.
const char* field(const DBT* data, int k) {
  const char* p = static_cast<const char*>(data->data);
  for (int i = 0; i < k; ++i) p += std::strlen(p) + 1;
  return p;
}

// The two fields already lie side by side, so the key is a slice of the record: date, its NUL,
// then the time without its own, 8 + 1 + 6 = 15 bytes. Zeroing the DBT first leaves its flags
// clear, so the library does not try to free memory that belongs to the record.
int key_datetime(DB*, const DBT*, const DBT* data, DBT* out) {
  std::memset(out, 0, sizeof *out);
  const char* d = field(data, 0);
  out->data = const_cast<char*>(d);
  out->size = u_int32_t(std::strlen(d) + 1 + std::strlen(d + std::strlen(d) + 1));
  return 0;
}

int key_callsign(DB*, const DBT*, const DBT* data, DBT* out) {
  std::memset(out, 0, sizeof *out);
  const char* c = field(data, 2);
  out->data = const_cast<char*>(c);
  // The closing NUL is left out, as it is in the search keys, so that a prefix compares as a true
  // prefix.
  out->size = u_int32_t(std::strlen(c));
  return 0;
}

// One environment holds the shared cache for a primary and two secondary trees. After open, all
// writing goes through the primary, and Berkeley DB keeps the secondaries in step through the
// associations.
struct Bdb {
  DB_ENV* env = nullptr;
  DB *prim = nullptr, *dt = nullptr, *cs = nullptr;
  void open(const std::string& dir, int block, bool create) {
    bdb(db_env_create(&env, 0), "env");
    // The cache must be set before the environment opens: zero gigabytes plus kCacheBytes, in one
    // piece.
    env->set_cachesize(env, 0, kCacheBytes, 1);
    // Creation is asked for even on a reopen, because a private environment lives in this
    // process's memory and has to be built anew each time.
    bdb(env->open(env, dir.c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, 0), "env open");
    u_int32_t flags = create ? DB_CREATE : 0;
    bdb(db_create(&prim, env, 0), "create");
    prim->set_pagesize(prim, u_int32_t(block));
    bdb(prim->open(prim, nullptr, "prim.db", nullptr, DB_BTREE, flags, 0644), "open prim");
    // Page size, duplicates and comparison must be set before each open. The comparison function
    // is not stored in the file, and a tree opened with another order could not find its keys.
    for (DB** s : {&dt, &cs}) {
      bdb(db_create(s, env, 0), "create sec");
      (*s)->set_pagesize(*s, u_int32_t(block));
      (*s)->set_flags(*s, DB_DUPSORT);
      (*s)->set_bt_compare(*s, nocase);
      bdb((*s)->open(*s, nullptr, s == &dt ? "dt.db" : "cs.db", nullptr, DB_BTREE, flags, 0644), "open sec");
    }
    // Must follow the opens and come before the first put. The zero flag means records already
    // present are not indexed again, which suits a reopen where the secondaries are on disk.
    bdb(prim->associate(prim, nullptr, dt, key_datetime, 0), "associate");
    bdb(prim->associate(prim, nullptr, cs, key_callsign, 0), "associate");
  }
  void close() {
    // Secondaries close before the primary they refer to, and the environment last, since all
    // three use its cache.
    cs->close(cs, 0);
    dt->close(dt, 0);
    prim->close(prim, 0);
    env->close(env, 0);
  }
};

std::string encode(const std::vector<std::string>& f) {
  std::string s;
  // The extra byte copies each string's NUL, which is the separator field() looks for.
  for (auto& x : f) s.append(x.c_str(), x.size() + 1);
  return s;
}

Run run_bdb(long n, long lookups, int block, const std::filesystem::path& dir) {
  Run r;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Bdb b;
  b.open(dir.string(), block, true);
  auto pkey = [](long id, unsigned char k[4]) {
    // Highest byte first, so byte order equals number order: 258 becomes 0, 0, 1, 2. New records
    // thus go in at the end of the primary tree.
    for (int i = 0; i < 4; ++i) k[i] = (unsigned char)(uint32_t(id) >> (24 - 8 * i));
  };
  r.add = seconds([&] {
    for (long i = 0; i < n; ++i) {
      unsigned char k[4];
      pkey(i, k);
      std::string v = encode(record(i));
      DBT key{}, data{};
      key.data = k;
      key.size = 4;
      data.data = v.data();
      data.size = u_int32_t(v.size());
      bdb(b.prim->put(b.prim, nullptr, &key, &data, 0), "put");
    }
    // Each tree is its own file and needs its own sync before the sizes are read.
    b.prim->sync(b.prim, 0);
    b.dt->sync(b.dt, 0);
    b.cs->sync(b.cs, 0);
  });
  std::vector<std::string> files = {(dir / "prim.db").string(), (dir / "dt.db").string(),
                                    (dir / "cs.db").string()};
  r.bytes_added = file_bytes(files);
  r.lookup = seconds([&] {
    DBC* c = nullptr;
    b.cs->cursor(b.cs, nullptr, &c, 0);
    for (long i = 0; i < lookups; ++i) {
      std::string p = prefix(i);
      // Both are made afresh each time, because the search overwrites key with the one it found. A
      // get through a secondary returns the primary's data, so the record is fetched as part of
      // it.
      DBT key{}, data{};
      key.data = p.data();
      key.size = u_int32_t(p.size());
      c->get(c, &key, &data, DB_SET_RANGE);
    }
    c->close(c);
  });
  r.walk = seconds([&] {
    for (DB* s : {b.dt, b.cs}) {
      for (u_int32_t dir_flag : {u_int32_t(DB_NEXT), u_int32_t(DB_PREV)}) {
        // A new cursor stands nowhere, so the first DB_NEXT gives the first entry and the first
        // DB_PREV the last. One cursor for both directions would start the second walk where the
        // first stopped.
        DBC* c = nullptr;
        s->cursor(s, nullptr, &c, 0);
        DBT key{}, data{};
        while (c->get(c, &key, &data, dir_flag) == 0) ++r.walked;
        c->close(c);
      }
    }
  });
  r.modify = seconds([&] {
    for (long id = 0; id < n; id += 10) {
      unsigned char k[4];
      pkey(id, k);
      DBT key{}, data{};
      key.data = k;
      key.size = 4;
      bdb(b.prim->get(b.prim, nullptr, &key, &data, 0), "get");
      // The data belongs to the library and lasts only until a later call on the handle, so the
      // fields are copied out before the put.
      std::vector<std::string> f;
      for (int i = 0; i < 10; ++i) f.push_back(field(&data, i));
      f[7] = grow(f[7]);
      std::string v = encode(f);
      DBT nd{};
      nd.data = v.data();
      nd.size = u_int32_t(v.size());
      bdb(b.prim->put(b.prim, nullptr, &key, &nd, 0), "put modify");
      ++r.modified;
    }
  });
  r.del = seconds([&] {
    // Records 4, 14, 24, the same as SQLite's rowids 5, 15, 25. Deleting from the primary also
    // removes the entries in both secondaries.
    for (long id = 4; id < n; id += 10) {
      unsigned char k[4];
      pkey(id, k);
      DBT key{};
      key.data = k;
      key.size = 4;
      bdb(b.prim->del(b.prim, nullptr, &key, 0), "del");
      ++r.deleted;
    }
    b.prim->sync(b.prim, 0);
    b.dt->sync(b.dt, 0);
    b.cs->sync(b.cs, 0);
  });
  r.bytes_end = file_bytes(files);
  r.reopen = seconds([&] {
    b.close();
    // Clears the closed handles before opening again; without the create flag the database files
    // must already exist.
    b = Bdb{};
    b.open(dir.string(), block, false);
    DBC* c = nullptr;
    b.cs->cursor(b.cs, nullptr, &c, 0);
    DBT key{}, data{};
    char k[] = "K";
    key.data = k;
    key.size = 1;
    c->get(c, &key, &data, DB_SET_RANGE);
    c->close(c);
  });
  b.close();
  return r;
}

#if HAVE_LMDB
// ---- LMDB -------------------------------------------------------------------------------
// Primary: record number (big-endian) -> the ten fields as for Berkeley DB; secondaries:
// DATE+TIME and CALLSIGN -> record number, sorted duplicates, keys without regard to case.
void lm(int rc, const char* what) {
  if (rc != 0) {
    std::fprintf(stderr, "lmdb: %s: %s\n", what, mdb_strerror(rc));
    std::exit(1);
  }
}

int lm_nocase(const MDB_val* a, const MDB_val* b) {
  // Wraps the values as DBTs so that LMDB and Berkeley DB share one ordering rule.
  DBT x{}, y{};
  x.data = a->mv_data;
  x.size = u_int32_t(a->mv_size);
  y.data = b->mv_data;
  y.size = u_int32_t(b->mv_size);
  return nocase(nullptr, &x, &y);
}

struct Lmdb {
  MDB_env* env = nullptr;
  MDB_dbi prim = 0, dt = 0, cs = 0;
  void open(const std::string& dir, long n) {
    lm(mdb_env_create(&env), "env");
    lm(mdb_env_set_maxdbs(env, 4), "maxdbs");
    // An upper limit on the data file, not space used at once: a page per record plus 64 MiB, so
    // 100000 records allow 476708864 bytes. Puts fail once the map is full.
    lm(mdb_env_set_mapsize(env, size_t(n) * 4096 + (size_t(64) << 20)), "mapsize");
    lm(mdb_env_open(env, dir.c_str(), MDB_NOSYNC | MDB_NOMETASYNC, 0644), "env open");
    MDB_txn* txn = nullptr;
    lm(mdb_txn_begin(env, nullptr, 0, &txn), "txn");
    lm(mdb_dbi_open(txn, "prim", MDB_CREATE, &prim), "prim");
    lm(mdb_dbi_open(txn, "dt", MDB_CREATE | MDB_DUPSORT, &dt), "dt");
    lm(mdb_dbi_open(txn, "cs", MDB_CREATE | MDB_DUPSORT, &cs), "cs");
    set_cmp(txn);
    // The handles opened in this transaction become usable by later ones only when it commits.
    lm(mdb_txn_commit(txn), "commit");
  }
  void set_cmp(MDB_txn* txn) {
    // The order is not stored in the file, so it must be set before any key is touched. Duplicates
    // keep the default byte order, which for the big-endian record numbers is number order.
    mdb_set_compare(txn, dt, lm_nocase);
    mdb_set_compare(txn, cs, lm_nocase);
  }
  // The caller must end the transaction, by commit to keep changes or by abort when it only read.
  MDB_txn* begin(bool rdonly) {
    MDB_txn* txn = nullptr;
    lm(mdb_txn_begin(env, nullptr, rdonly ? MDB_RDONLY : 0, &txn), "txn");
    set_cmp(txn);
    return txn;
  }
  void close() { mdb_env_close(env); }
};

// Copies nothing: the bytes must stay in place while the value is in use.
MDB_val val(const void* p, size_t n) { return MDB_val{n, const_cast<void*>(p)}; }

// The secondary keys of an encoded record.
std::string dt_key(const char* rec) {
  // The same 15 bytes as key_datetime yields, but as a copy, so the key stays good while the
  // database is being changed.
  return std::string(rec, std::strlen(rec) + 1 + std::strlen(rec + std::strlen(rec) + 1));
}
std::string cs_key(const char* rec) {
  const char* c = rec;
  for (int i = 0; i < 2; ++i) c += std::strlen(c) + 1;
  return c;
}

Run run_lmdb(long n, long lookups, const std::filesystem::path& dir) {
  Run r;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Lmdb l;
  l.open(dir.string(), n);
  auto pkey = [](long id, unsigned char k[4]) {
    for (int i = 0; i < 4; ++i) k[i] = (unsigned char)(uint32_t(id) >> (24 - 8 * i));
  };
  r.add = seconds([&] {
    MDB_txn* txn = l.begin(false);
    for (long i = 0; i < n; ++i) {
      unsigned char k[4];
      pkey(i, k);
      std::string v = encode(record(i));
      MDB_val key = val(k, 4), data = val(v.data(), v.size());
      lm(mdb_put(txn, l.prim, &key, &data, 0), "put");
      std::string d = dt_key(v.data()), c = cs_key(v.data());
      MDB_val dk = val(d.data(), d.size()), ck = val(c.data(), c.size()), id = val(k, 4);
      // LMDB has no associated trees, so each record takes three puts, and the secondaries hold
      // just its number.
      lm(mdb_put(txn, l.dt, &dk, &id, 0), "put dt");
      lm(mdb_put(txn, l.cs, &ck, &id, 0), "put cs");
    }
    lm(mdb_txn_commit(txn), "commit add");
    // The environment is opened without syncing, so the flush is forced here, within the timed
    // part.
    mdb_env_sync(l.env, 1);
  });
  std::vector<std::string> files = {(dir / "data.mdb").string()};
  // The map file is as long as its last page in use.
  auto used = [&] {
    MDB_envinfo info;
    mdb_env_info(l.env, &info);
    // Pages are numbered from 0, so a last page of 999 means 1000 pages, or 4096000 bytes. Pages
    // freed below the last one still count.
    return long(info.me_last_pgno + 1) * 4096;
  };
  r.bytes_added = used();
  r.lookup = seconds([&] {
    MDB_txn* txn = l.begin(true);
    MDB_cursor* c = nullptr;
    lm(mdb_cursor_open(txn, l.cs, &c), "cursor");
    for (long i = 0; i < lookups; ++i) {
      std::string p = prefix(i);
      MDB_val key = val(p.data(), p.size()), id{};
      if (mdb_cursor_get(c, &key, &id, MDB_SET_RANGE) == 0) {
        MDB_val data{};
        // A secondary gives only the record number, so a second search in the primary finds the
        // record. It returns a pointer into the map and makes no copy.
        mdb_get(txn, l.prim, &id, &data);
      }
    }
    mdb_cursor_close(c);
    mdb_txn_abort(txn);
  });
  r.walk = seconds([&] {
    MDB_txn* txn = l.begin(true);
    for (MDB_dbi s : {l.dt, l.cs}) {
      for (MDB_cursor_op op : {MDB_NEXT, MDB_PREV}) {
        MDB_cursor* c = nullptr;
        lm(mdb_cursor_open(txn, s, &c), "cursor");
        MDB_val key{}, id{};
        while (mdb_cursor_get(c, &key, &id, op) == 0) {
          MDB_val data{};
          mdb_get(txn, l.prim, &id, &data);
          ++r.walked;
        }
        mdb_cursor_close(c);
      }
    }
    mdb_txn_abort(txn);
  });
  r.modify = seconds([&] {
    MDB_txn* txn = l.begin(false);
    for (long id = 0; id < n; id += 10) {
      unsigned char k[4];
      pkey(id, k);
      MDB_val key = val(k, 4), data{};
      lm(mdb_get(txn, l.prim, &key, &data), "get");
      DBT d{};
      d.data = data.mv_data;
      d.size = u_int32_t(data.mv_size);
      // The record lies in the map and its pointer is good only until the next write in this
      // transaction, so the fields are copied before the put. COMMENTS is in neither key, so the
      // secondaries need no change.
      std::vector<std::string> f;
      for (int i = 0; i < 10; ++i) f.push_back(field(&d, i));
      f[7] = grow(f[7]);
      std::string v = encode(f);
      MDB_val nd = val(v.data(), v.size());
      lm(mdb_put(txn, l.prim, &key, &nd, 0), "put modify");
      ++r.modified;
    }
    lm(mdb_txn_commit(txn), "commit modify");
  });
  r.del = seconds([&] {
    MDB_txn* txn = l.begin(false);
    for (long id = 4; id < n; id += 10) {
      unsigned char k[4];
      pkey(id, k);
      MDB_val key = val(k, 4), data{};
      lm(mdb_get(txn, l.prim, &key, &data), "get delete");
      // Both keys are copied out while the record is still there; once the first deletion runs,
      // the pointer from mdb_get may no longer be used.
      std::string d = dt_key(static_cast<const char*>(data.mv_data));
      std::string c = cs_key(static_cast<const char*>(data.mv_data));
      MDB_val dk = val(d.data(), d.size()), ck = val(c.data(), c.size()), idv = val(k, 4);
      // Passing the record number removes that one duplicate; a null there would remove every
      // record sharing the key.
      lm(mdb_del(txn, l.dt, &dk, &idv), "del dt");
      lm(mdb_del(txn, l.cs, &ck, &idv), "del cs");
      lm(mdb_del(txn, l.prim, &key, nullptr), "del");
      ++r.deleted;
    }
    lm(mdb_txn_commit(txn), "commit delete");
    mdb_env_sync(l.env, 1);
  });
  r.bytes_end = used();
  r.reopen = seconds([&] {
    l.close();
    l = Lmdb{};
    l.open(dir.string(), n);
    MDB_txn* txn = l.begin(true);
    MDB_cursor* c = nullptr;
    lm(mdb_cursor_open(txn, l.cs, &c), "cursor");
    char k[] = "K";
    MDB_val key = val(k, 1), id{};
    mdb_cursor_get(c, &key, &id, MDB_SET_RANGE);
    mdb_cursor_close(c);
    mdb_txn_abort(txn);
  });
  l.close();
  (void)files;
  return r;
}
#endif

// One size and block: every engine's rates, bytes per record and ratios.
struct Result {
  Run ours, sql, bdb, lmdb;
  bool have_lmdb = false;
};

// A phase too short to measure gives 0 instead of a division by zero.
double rate(long ops, double s) { return s > 0 ? double(ops) / s : 0.0; }

std::string bench_fmt(double v) {
  char b[16];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

void print_one(long n, long lookups, int block, const Result& x) {
  std::printf("\n%ld records, %d-byte pages, 1 MB cache each%s\n", n, block,
              x.have_lmdb ? "" : " (LMDB not built in: its column is skipped)");
  std::printf("%-24s %9s %10s %10s %10s %10s %8s %8s %8s  %s\n", "operations per second", "ops",
              "ours", "sqlite", "berkeley", "lmdb", "x sqlite", "x bdb", "x lmdb",
              "aim (x sqlite / x bdb / x lmdb at least)");
  // An aim of 0 is none; the verdict names every ratio below its aim.
  auto row = [&](const char* what, long ops, double Run::*f, double aim_s, double aim_b,
                 double aim_l) {
    double o = x.ours.*f, s = x.sql.*f, b = x.bdb.*f, l = x.lmdb.*f;
    // Time of the peer over time of ours, so above 1 ours is faster: 3 s against our 2 s gives
    // 1.50. An aim of 0.5 lets ours take twice as long, and 1.0 / 3 three times.
    double rs = s / o, rb = b / o, rl = x.have_lmdb ? l / o : 0.0;
    std::printf("%-24s %9ld %10.0f %10.0f %10.0f %10.0f %8.2f %8.2f %8.2f", what, ops, rate(ops, o),
                rate(ops, s), rate(ops, b), x.have_lmdb ? rate(ops, l) : 0.0, rs, rb, rl);
    if (aim_s == 0 && aim_b == 0 && aim_l == 0) {
      std::printf("  -\n");
      return;
    }
    auto aim = [](double a) { return a == 0 ? std::string("-") : bench_fmt(a); };
    std::string missed;
    if (aim_s > 0 && rs < aim_s) missed += " sqlite";
    if (aim_b > 0 && rb < aim_b) missed += " bdb";
    // Without LMDB its ratio is a filler 0, which must not count as a missed aim.
    if (aim_l > 0 && x.have_lmdb && rl < aim_l) missed += " lmdb";
    std::printf("  %s / %s / %s: %s%s\n", aim(aim_s).c_str(), aim(aim_b).c_str(),
                aim(aim_l).c_str(), missed.empty() ? "met" : "NOT MET for", missed.c_str());
  };
  row("add", n, &Run::add, 1.0, 1.0, 1.0 / 3);
  row("prefix lookup", lookups, &Run::lookup, 0, 0, 0);
  row("walk both indexes", x.ours.walked, &Run::walk, 0, 0, 0);
  row("modify (grow)", x.ours.modified, &Run::modify, 0.5, 0, 0);
  row("delete a tenth", x.ours.deleted, &Run::del, 1.0, 1.0, 0);
  row("close and reopen", 1, &Run::reopen, 0, 0, 0);
  auto bytes = [&](const char* what, long Run::*f, long live_ours, long live_peer) {
    // Here the ratio is peer bytes over ours, so above 1 means our files are the smaller.
    double o = double(x.ours.*f) / double(live_ours);
    double s = double(x.sql.*f) / double(live_peer), b = double(x.bdb.*f) / double(live_peer);
    double l = x.have_lmdb ? double(x.lmdb.*f) / double(live_peer) : 0.0;
    std::printf("%-24s %9s %10.1f %10.1f %10.1f %10.1f %8.2f %8.2f %8.2f\n", what, "", o, s, b, l,
                s / o, b / o, x.have_lmdb ? l / o : 0.0);
  };
  bytes("bytes/record after add", &Run::bytes_added, n, n);
  // The live counts are separate because the two ways of choosing a tenth can differ: of 12
  // records ours deletes positions 0 and 10, leaving 10, while the peers delete only record 4,
  // leaving 11.
  bytes("bytes/record at end", &Run::bytes_end, n - x.ours.deleted, n - x.sql.deleted);
}

Result run_all(long n, int block, const std::filesystem::path& dir) {
  // Lookups stop growing at 100000, so the million-record run does as many as the smaller one.
  long lookups = std::min(n, 100000L);
  Result x;
  x.ours = run_ours(n, lookups, block, dir);
  x.sql = run_sqlite(n, lookups, block, (dir / "peer.sqlite").string());
  std::filesystem::remove(dir / "peer.sqlite");
  x.bdb = run_bdb(n, lookups, block, dir / "bdb");
  std::filesystem::remove_all(dir / "bdb");
#if HAVE_LMDB
  x.lmdb = run_lmdb(n, lookups, dir / "lmdb");
  std::filesystem::remove_all(dir / "lmdb");
  x.have_lmdb = true;
#endif
  // Our files go as well, so the next size or block starts from an empty directory. run_ours has
  // closed them by now.
  for (const char* f : {"BENCH.DB", "BENCH.IDX"}) std::filesystem::remove(dir / f);
  print_one(n, lookups, block, x);
  std::fflush(stdout);
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  // Must live until main returns, since every path below lies in its drive.
  pc::sim::Session session;  // a scratch C: for our files and the peers'
  std::filesystem::path dir = session.drive('C');
  if (argc > 1) {
    long n = std::atol(argv[1]);
    int block = argc > 2 ? std::atoi(argv[2]) : 1024;
    if (argc > 3 && std::strcmp(argv[3], "ours") == 0) {  // for profiling our side
      long lookups = std::min(n, 100000L);
      Run o = run_ours(n, lookups, block, dir);
      std::printf("ours: add %.0f/s lookup %.0f/s walk %.0f/s modify %.0f/s delete %.0f/s close %.0f/s\n",
                  rate(n, o.add), rate(lookups, o.lookup), rate(o.walked, o.walk),
                  rate(o.modified, o.modify), rate(o.deleted, o.del), rate(1, o.reopen));
      return 0;
    }
    run_all(n, block, dir);
    return 0;
  }
  // The whole table: both sizes at both blocks, then every phase's ratio side by side.
  std::map<std::pair<long, int>, Result> all;
  // Each call prints its own table as it finishes; the results are also kept for the summary
  // below.
  for (long n : {100000L, 1000000L})
    for (int block : {512, 4096}) all[{n, block}] = run_all(n, block, dir);
  std::printf("\nthroughput ratio ours / peer at the same page size (above 1: ours faster; close: "
              "time peer / ours)\n");
  for (long n : {100000L, 1000000L}) {
    std::printf("\n%ld records\n%-24s", n, "phase");
    for (int block : {512, 4096})
      std::printf(" %8s%-4d %8s%-4d %8s%-4d", "sqlite", block, "bdb", block, "lmdb", block);
    std::printf("\n");
    const char* names[] = {"add", "lookup by call prefix", "walk by index", "modify (grow)",
                           "delete", "close and reopen"};
    // Runs parallel to names: entry p of both must mean the same phase.
    double Run::*fields[] = {&Run::add, &Run::lookup, &Run::walk, &Run::modify, &Run::del,
                             &Run::reopen};
    for (int p = 0; p < 6; ++p) {
      std::printf("%-24s", names[p]);
      for (int block : {512, 4096}) {
        const Result& x = all[{n, block}];
        double o = x.ours.*fields[p];
        std::printf(" %12.2f %12.2f %12.2f", x.sql.*fields[p] / o, x.bdb.*fields[p] / o,
                    x.have_lmdb ? x.lmdb.*fields[p] / o : 0.0);
      }
      std::printf("\n");
    }
    std::printf("%-24s", "bytes/record at end");
    for (int block : {512, 4096}) {
      const Result& x = all[{n, block}];
      // One live count serves every engine here, because at 100000 and 1000000 records each
      // deletes exactly a tenth.
      double live = double(n - x.ours.deleted);
      std::printf(" %12.1f %12.1f %12.1f", double(x.ours.bytes_end) / live,
                  double(x.sql.bytes_end) / live, double(x.bdb.bytes_end) / live);
    }
    std::printf("   (ours, sqlite, bdb per block)\n");
  }
  std::printf("(LMDB is the ceiling: its pages are the machine's 4096 bytes at both blocks)\n");
  return 0;
}
