#include "formkit/IndexFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "formkit/DbfTable.h"
#include "pc/heap.h"
#include "rig.h"

using namespace formkit;
using fkt::F;

namespace {

#pragma pack(push, 1)
struct KeyRec {
  uint8_t deleted;
  PString<6> key;
  PString<4> tag;
};
#pragma pack(pop)

KeyRec rec;
uint8_t keyLen = 6;
std::string KeyOfRec() { return fkt::Str(&rec.key).substr(0, keyLen); }
std::string ShortKey() { return fkt::Str(&rec.key).substr(0, 5); }

void CreateKeyTable(const char* file, const std::vector<std::string>& keys) {
  FieldInfo f[] = {F("KEY", 'C', 6), F("TAG", 'C', 4)};
  WorkArea w;
  CreateDbf(w, file, 2, f);
  USE(file, &rec, sizeof rec);
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string k = keys[i];
    k.resize(6, ' ');
    fkt::SetStr(&rec.key, k);
    std::string tag = "T" + std::to_string((i + 1) % 1000);
    tag.resize(4, ' ');
    fkt::SetStr(&rec.tag, tag);
    Append();
  }
}

// ---- An index checker written from the file layout alone ----
struct Entry {
  std::string key;
  int32_t recno;
};
struct TreeCheck {
  std::string error;
  std::vector<Entry> inorder;
  int32_t nodes = 0;
};

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// `header` off: the header on disk is only brought up to date at close, so only the nodes
// are checked.
TreeCheck CheckTree(const std::vector<uint8_t>& b, int32_t tableCount, bool header = true) {
  TreeCheck t;
  auto fail = [&](std::string e) {
    t.error = e;
    return t;
  };
  if (b.size() < 21 || b[0] != '1' || b[1] != 'V') return fail("bad signature");
  size_t L = b[10], ns = L + 21;
  if (L < 1 || L > 100) return fail("bad key length");
  if (b.size() % ns) return fail("size is not whole nodes");
  t.nodes = int32_t(b.size() / ns) - 1;
  if (header && int32_t(U32(b, 13)) != tableCount) return fail("header count " + std::to_string(U32(b, 13)));
  struct Frame {
    int32_t node, parent;
    std::string lo, hi;  // lo <= key < hi ("" = unbounded)
    bool hasLo, hasHi;
    int stage;
  };
  std::set<int32_t> seen, recs;
  // Iterative in-order walk with bounds.
  std::vector<Frame> st{{1, 0, "", "", false, false, 0}};
  while (!st.empty()) {
    Frame& f = st.back();
    if (f.node < 1 || f.node > t.nodes) return fail("link out of range: " + std::to_string(f.node));
    size_t at = size_t(f.node) * ns;
    int32_t recno = int32_t(U32(b, at)), own = int32_t(U32(b, at + 4)), right = int32_t(U32(b, at + 8)),
            left = int32_t(U32(b, at + 12)), parent = int32_t(U32(b, at + 16));
    std::string key(reinterpret_cast<const char*>(&b[at + 21]), L);
    if (f.stage == 0) {
      if (!seen.insert(f.node).second) return fail("node reached twice: " + std::to_string(f.node));
      if (own != f.node) return fail("own number of node " + std::to_string(f.node));
      if (parent != f.parent) return fail("parent of node " + std::to_string(f.node));
      if (b[at + 20] != L) return fail("key length byte of node " + std::to_string(f.node));
      if (f.hasLo && key < f.lo) return fail("key below its bound at node " + std::to_string(f.node));
      if (f.hasHi && !(key < f.hi)) return fail("key not below its bound at node " + std::to_string(f.node));
      f.stage = 1;
      if (left) {
        Frame c{left, f.node, f.lo, key, f.hasLo, true, 0};
        st.push_back(c);
      }
      continue;
    }
    if (f.stage == 1) {
      if (!(tableCount == 0 && recno == 0)) {
        t.inorder.push_back({key, recno});
        if (!recs.insert(recno).second) return fail("record twice: " + std::to_string(recno));
      }
      f.stage = 2;
      if (right) {
        Frame c{right, f.node, key, f.hi, true, f.hasHi, 0};
        st.push_back(c);
      }
      continue;
    }
    st.pop_back();
  }
  if (int32_t(recs.size()) != tableCount) return fail("keys " + std::to_string(recs.size()));
  if (tableCount > 0) {
    if (*recs.begin() != 1 || *recs.rbegin() != tableCount) return fail("record numbers not 1..count");
    if (t.nodes != tableCount) return fail("unreached nodes: " + std::to_string(t.nodes - tableCount));
    if (!header) return t;
    if (int32_t(U32(b, 2)) != t.inorder.front().recno) return fail("header first");
    if (int32_t(U32(b, 6)) != t.inorder.back().recno) return fail("header last");
  }
  return t;
}

std::string Dump(const TreeCheck& t) {
  std::string s;
  for (auto& e : t.inorder) s += "[" + e.key + ":" + std::to_string(e.recno) + "]";
  return s;
}

}  // namespace

TEST(IndexFiles, HeaderAndNodeCodecs) {
  IndexHeader h;
  h.first = 2;
  h.last = 0x01020304;
  h.keyLength = 3;
  h.bofFlag = 1;
  h.keyCount = 7;
  uint8_t b[21];
  EncodeIndexHeader(h, b);
  std::vector<uint8_t> want = {'1', 'V', 2, 0, 0, 0, 4, 3, 2, 1, 3, 1, 0, 7, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(b, b + 21), want);
  IndexNode n{5, 6, 7, 8, 9, "ABC"};
  uint8_t nb[24];
  EncodeIndexNode(n, 3, nb);
  std::vector<uint8_t> nwant = {5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0, 3, 'A', 'B', 'C'};
  EXPECT_EQ(std::vector<uint8_t>(nb, nb + 24), nwant);
  IndexNode back;
  DecodeIndexNode(nb, 3, back);
  EXPECT_EQ(back.key, "ABC");
  EXPECT_EQ(back.left, 8);
}

// C, A, B, A over records 1-4 gives the layout the builder is known for.
TEST(IndexFiles, BuildLayoutIsDepthFirst) {
  pc::sim::Session s;
  int32_t first = 0;
  fkt::Run(s, [&] {
    keyLen = 1;
    CreateKeyTable("T.DBF", {"C", "A", "B", "A"});
    Index_On(KeyOfRec, "T");
    first = RecNo();
    return 0;
  });
  keyLen = 6;
  auto b = fkt::Bytes(s, "T.IND");
  ASSERT_EQ(b.size(), 5u * 22) << s.failure();
  auto node = [&](int n) {
    size_t at = size_t(n) * 22;
    return std::vector<int32_t>{int32_t(U32(b, at)), int32_t(U32(b, at + 8)), int32_t(U32(b, at + 12)),
                                int32_t(U32(b, at + 16)), b[at + 21]};
  };
  // recno, right, left, parent, key
  EXPECT_EQ(node(1), (std::vector<int32_t>{2, 2, 0, 0, 'A'}));
  EXPECT_EQ(node(2), (std::vector<int32_t>{3, 4, 3, 1, 'B'}));
  EXPECT_EQ(node(3), (std::vector<int32_t>{4, 0, 0, 2, 'A'}));
  EXPECT_EQ(node(4), (std::vector<int32_t>{1, 0, 0, 2, 'C'}));
  EXPECT_EQ(U32(b, 2), 2u);
  EXPECT_EQ(U32(b, 6), 1u);
  EXPECT_EQ(first, 2);
  // Fifteen distinct keys tell depth-first numbering from breadth-first.
  pc::sim::Session s2;
  fkt::Run(s2, [&] {
    keyLen = 1;
    std::vector<std::string> keys;
    for (char c = 'A'; c < 'A' + 15; ++c) keys.push_back(std::string(1, c));
    CreateKeyTable("T.DBF", keys);
    Index_On(KeyOfRec, "T");
    return 0;
  });
  keyLen = 6;
  b = fkt::Bytes(s2, "T.IND");
  std::string order;
  for (int n = 1; n <= 15; ++n) order += char(b[size_t(n) * 22 + 21]);
  EXPECT_EQ(order, "HDLBFACEGJNIKMO");
  EXPECT_EQ(CheckTree(b, 15).error, "");
}

TEST(IndexFiles, BuildEdgeCases) {
  // Empty table: first = last = 0, node 1 with record 0, both flags, DbEof.
  pc::sim::Session s;
  bool eof = false;
  fkt::Run(s, [&] {
    CreateKeyTable("T.DBF", {});
    Index_On(KeyOfRec, "T");
    eof = DbEof();
    return 0;
  });
  auto b = fkt::Bytes(s, "T.IND");
  ASSERT_EQ(b.size(), 2u * 27);
  EXPECT_EQ(U32(b, 2), 0u);
  EXPECT_EQ(U32(b, 6), 0u);
  EXPECT_EQ(U32(b, 27), 0u);
  EXPECT_EQ(U32(b, 27 + 4), 1u);
  EXPECT_TRUE(eof);

  // One record, the area standing at end of file: the key is record 1's.
  pc::sim::Session s1;
  fkt::Run(s1, [&] {
    CreateKeyTable("T.DBF", {"ONLY"});
    SKIP(1);
    Index_On(KeyOfRec, "T");
    return 0;
  });
  b = fkt::Bytes(s1, "T.IND");
  ASSERT_EQ(b.size(), 2u * 27);
  EXPECT_EQ(std::string(b.begin() + 27 + 21, b.begin() + 27 + 27), "ONLY  ");
  EXPECT_EQ(CheckTree(b, 1).error, "");

  // Many equal keys: a right chain in record order, built without recursion.
  pc::sim::Session s2;
  fkt::Run(s2, [&] {
    CreateKeyTable("T.DBF", std::vector<std::string>(3000, "SAME"));
    Index_On(KeyOfRec, "T");
    return 0;
  });
  b = fkt::Bytes(s2, "T.IND");
  auto t = CheckTree(b, 3000);
  EXPECT_EQ(t.error, "");
  ASSERT_EQ(t.inorder.size(), 3000u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(t.inorder[size_t(i)].recno, i + 1);
  EXPECT_EQ(U32(b, 27 + 12), 0u);  // node 1: no left child
}

// Runs of equal keys, among others and alone: the tree's bytes are those the builder always
// wrote (the goldens are FNV-1a hashes of the whole index file).
TEST(IndexFiles, EqualKeyRunsGolden) {
  auto fnv = [](const std::vector<uint8_t>& b) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
    return h;
  };
  std::mt19937 rng(11);
  std::vector<std::string> mixed;
  for (int i = 0; i < 1500; ++i) mixed.push_back(std::string(1, "ABBCCCD"[rng() % 7]));
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    size_t size;
    uint64_t hash;
  } cases[] = {
      {"three long runs and a short one", mixed, 1501 * 27, 0x8d5e3e12ed1b4e3cull},
      {"all equal", std::vector<std::string>(700, "SAME"), 701 * 27, 0x68e0e68faa2bc7aaull},
  };
  for (const auto& c : cases) {
    pc::sim::Session s;
    fkt::Run(s, [&] {
      CreateKeyTable("T.DBF", c.keys);
      Index_On(KeyOfRec, "T");
      return 0;
    });
    auto b = fkt::Bytes(s, "T.IND");
    EXPECT_EQ(CheckTree(b, int32_t(c.keys.size())).error, "") << c.what;
    EXPECT_EQ(b.size(), c.size) << c.what;
    EXPECT_EQ(fnv(b), c.hash) << c.what << std::hex << " 0x" << fnv(b);
  }
}

// A small sort budget forces the work file; the result is the same file, and the work file
// is gone afterwards.
TEST(IndexFiles, WorkFileBuildMatchesInMemory) {
  std::mt19937 rng(7);
  std::vector<std::string> keys;
  for (int i = 0; i < 4000; ++i) keys.push_back(std::string(1, char('A' + rng() % 20)) + char('A' + rng() % 20));
  std::vector<uint8_t> inMemory, paged;
  bool workSeen = false;
  for (size_t budget : {size_t(64) << 20, size_t(20000)}) {
    pc::sim::Config cfg;
    pc::sim::Session s(cfg);
    static bool workUsed;
    workUsed = false;
    fkt::Run(s, [&] {
      CreateKeyTable("T.DBF", keys);
      pc::heap::set_budget(budget);
      // The last key is made when the sort pages have spilled, if they spill at all.
      Index_On(+[] {
        if (RecNo() == 4000)
          workUsed = workUsed || std::filesystem::exists(pc::sim::current()->drive('C') / kSortWorkFile);
        return KeyOfRec();
      }, "T");
      return 0;
    });
    EXPECT_EQ(s.failure(), "");
    EXPECT_EQ(workUsed, budget < 100000) << "budget " << budget;
    (budget > 100000 ? inMemory : paged) = fkt::Bytes(s, "T.IND");
    workSeen = workSeen || std::filesystem::exists(s.drive('C') / kSortWorkFile);
  }
  EXPECT_FALSE(workSeen);
  EXPECT_EQ(CheckTree(inMemory, 4000).error, "");
  EXPECT_TRUE(inMemory == paged) << "sizes " << inMemory.size() << " " << paged.size();
}

TEST(IndexFiles, HaltDuringBuildErasesTheFile) {
  pc::sim::Session s;
  int code = fkt::Run(s, [&] {
    CreateKeyTable("T.DBF", {"A", "B", "C"});
    static int calls = 0;
    calls = 0;
    Index_On(+[]() -> std::string { return ++calls == 3 ? std::string("SHORT") : KeyOfRec(); }, "T");
    return 0;
  });
  EXPECT_EQ(code, 216);
  EXPECT_FALSE(std::filesystem::exists(s.drive('C') / "T.IND"));
  EXPECT_NE(s.dump().find("Expected Length=   6"), std::string::npos) << s.dump();
}

TEST(IndexFiles, FindAndWalk) {
  pc::sim::Session s;
  fkt::Run(s, [&] {
    CreateKeyTable("T.DBF", {"SNOW", "SMYTHE", "SMITH", "ADAMS"});
    Index_On(KeyOfRec, "T");
    EXPECT_TRUE(FIND("SM"));
    EXPECT_TRUE(FindFound);
    EXPECT_EQ(RecNo(), 3);
    EXPECT_EQ(fkt::Str(&rec.key), "SMITH ");
    EXPECT_FALSE(FIND("SX"));
    EXPECT_TRUE(DbEof());
    EXPECT_EQ(RecNo(), 5);
    EXPECT_EQ(FindPriorRec(), 1);  // after a miss: the last key
    EXPECT_EQ(FindNextRec(), 1);   // on the last key: stays, end flag on
    EXPECT_TRUE(IndexEof());
    // Table commands follow the index.
    std::vector<int32_t> order;
    for (GoTop(); !DbEof(); SKIP(1)) order.push_back(RecNo());
    EXPECT_EQ(order, (std::vector<int32_t>{4, 3, 2, 1}));
    order.clear();
    for (GoBottom(); !DbBof(); SKIP(-1)) order.push_back(RecNo());
    EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 3, 4}));
    GO(2);
    SKIP(1);
    EXPECT_EQ(RecNo(), 1);
    // FIND passes over matches that are not visible.
    GO(3);
    DeleteRec();
    HideDeleted = true;
    EXPECT_TRUE(FIND("SM"));
    EXPECT_EQ(RecNo(), 2);
    GO(2);
    DeleteRec();
    EXPECT_FALSE(FIND("SM"));
    EXPECT_TRUE(DbEof());
    return 0;
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(IndexFiles, ReplaceKeepsFileAndMovesKeys) {
  pc::sim::Session s;
  std::vector<uint8_t> before, same, changed;
  fkt::Run(s, [&] {
    CreateKeyTable("T.DBF", {"M", "C", "T", "A", "E"});
    Index_On(KeyOfRec, "T");
    CloseIndexes();
    before = fkt::Bytes(*pc::sim::current(), "T.IND");
    SET_INDEX_TO(KeyOfRec, "T", 1);
    GO(2);
    fkt::SetStr(&rec.tag, "XXXX");
    Replace();  // same key
    CloseIndexes();
    same = fkt::Bytes(*pc::sim::current(), "T.IND");
    SET_INDEX_TO(KeyOfRec, "t.ind", 1);
    GO(2);
    fkt::SetStr(&rec.key, "Z     ");
    Replace();
    CloseIndexes();
    changed = fkt::Bytes(*pc::sim::current(), "T.IND");
    return 0;
  });
  EXPECT_EQ(s.failure(), "");
  EXPECT_TRUE(before == same);
  EXPECT_EQ(changed.size(), before.size());
  auto t = CheckTree(changed, 5);
  EXPECT_EQ(t.error, "");
  EXPECT_EQ(Dump(t), "[A     :4][E     :5][M     :1][T     :3][Z     :2]");
}

// Node 1 with only a right child: the child's entry moves into node 1.
TEST(IndexFiles, RootWithOneChild) {
  pc::sim::Session s;
  std::vector<uint8_t> b;
  fkt::Run(s, [&] {
    CreateKeyTable("T.DBF", {"B"});
    Index_On(KeyOfRec, "T");
    fkt::SetStr(&rec.key, "D     ");
    fkt::SetStr(&rec.tag, "T2  ");
    Append();
    fkt::SetStr(&rec.key, "C     ");
    Append();
    GO(1);
    fkt::SetStr(&rec.key, "E     ");
    Replace();
    CloseIndexes();
    b = fkt::Bytes(*pc::sim::current(), "T.IND");
    return 0;
  });
  auto t = CheckTree(b, 3);
  EXPECT_EQ(t.error, "") << fkt::Hex(b);
  EXPECT_EQ(Dump(t), "[C     :3][D     :2][E     :1]");
  EXPECT_EQ(U32(b, 27), 2u);  // node 1 holds D now
}


// Opens `s`'s table T with the index bytes `ind` on a fresh session `s2`; the error it gives.
int OpenDamagedIndex(pc::sim::Session& s, pc::sim::Session& s2, const std::vector<uint8_t>& ind) {
  std::filesystem::copy_file(s.drive('C') / "T.DBF", s2.drive('C') / "T.DBF");
  fkt::WriteBytes(s2, "T.IND", ind);
  int err = 0;
  fkt::Run(s2, [&] {
    HaltOnError = false;
    USE("T", &rec, sizeof rec);
    SET_INDEX_TO(KeyOfRec, "T", 1);
    err = DbError;
    return 0;
  });
  return err;
}

TEST(IndexFiles, OpenRefusals) {
  pc::sim::Session s;
  fkt::Run(s, [&] {
    CreateKeyTable("T.DBF", {"A", "B"});
    Index_On(KeyOfRec, "T");
    CloseIndexes();
    Append();  // without the index
    HaltOnError = false;
    SET_INDEX_TO(KeyOfRec, "T", 1);
    EXPECT_EQ(DbError, 222);
    EXPECT_NE(DbErrorText.find("Record count mismatch between C:\\T.IND and C:\\T.DBF"), std::string::npos)
        << DbErrorText;
    EXPECT_FALSE(MasterIndexOpen());
    SET_INDEX_TO(KeyOfRec, "T", 17);
    EXPECT_EQ(DbError, 220);
    SET_INDEX_TO(nullptr, "T", 1);
    EXPECT_EQ(DbError, 220);
    Index_On(KeyOfRec, "T");
    EXPECT_EQ(DbError, 0);
    SET_INDEX_TO(KeyOfRec, "T", 2);
    SET_INDEX_TO(KeyOfRec, "T", 3);
    Index_On(ShortKey, "U");  // every index of the area closes; the new one is order 1
    EXPECT_EQ(IndexFileName(1), "C:\\U.IND");
    for (uint8_t o = 2; o <= 16; ++o) EXPECT_EQ(IndexFileName(o), "") << int(o);
    SET_INDEX_TO(KeyOfRec, "T", 2);
    EXPECT_EQ(DbError, 0);
    fkt::SetStr(&rec.key, "AAAAAA");
    Append();
    EXPECT_EQ(DbError, 0);
    keyLen = 5;
    Append();  // order 2 wants 6 characters
    EXPECT_EQ(DbError, 216);
    EXPECT_EQ(DbErrorText, "Incorrect keylength returned by user defined key maker.\r\nExpected Length=   6\r\nKey= [AAAAA]");
    keyLen = 6;
    return 0;
  });
  keyLen = 6;
  EXPECT_EQ(s.failure(), "");
  std::vector<uint8_t> b = fkt::Bytes(s, "T.IND");
  // A signature that is not ours and a key length the format cannot hold.
  for (auto damage : {std::pair<size_t, uint8_t>{0, 'X'}, {10, 0}, {10, 101}}) {
    pc::sim::Session s2;
    auto d = b;
    d[damage.first] = damage.second;
    EXPECT_EQ(OpenDamagedIndex(s, s2, d), damage.first == 0 ? 223 : 222);
    EXPECT_TRUE(fkt::Bytes(s2, "T.IND") == d);  // a refused file is not written
  }
}

// A link cycle in a damaged file ends the walk with 222 instead of hanging.
TEST(IndexFiles, CycleIsAnError) {
  pc::sim::Session s;
  fkt::Run(s, [&] {
    CreateKeyTable("T.DBF", {"A", "B", "C"});
    Index_On(KeyOfRec, "T");
    return 0;
  });
  auto b = fkt::Bytes(s, "T.IND");
  // node 1 = B, left 2 = A, right 3 = C; point C's right child back at node 1.
  size_t at = 3 * 27 + 8;
  b[at] = 1;
  pc::sim::Session s2;
  EXPECT_EQ(OpenDamagedIndex(s, s2, b), 222);
}

// Appends, key changes, GO, SKIP and FIND against a std::multimap, the tree checked after
// every step.
TEST(IndexFiles, RandomAgainstModel) {
  for (unsigned seed : {1u, 2u, 3u}) {
    pc::sim::Session s;
    std::string failure;
    fkt::Run(s, [&] {
      std::mt19937 rng(seed);
      auto randomKey = [&] {
        std::string k;
        for (int i = 0; i < 3; ++i) k += char('A' + rng() % 4);
        return k + "   ";
      };
      std::vector<std::string> start;
      for (int i = 0; i < 12; ++i) start.push_back(randomKey());
      CreateKeyTable("R.DBF", start);
      Index_On(KeyOfRec, "R");
      std::multimap<std::string, int32_t> model;
      for (size_t i = 0; i < start.size(); ++i) model.insert({start[i], int32_t(i + 1)});
      auto order = [&] {
        std::vector<int32_t> v;
        for (auto& [k, r] : model) v.push_back(r);
        return v;
      };
      auto posOf = [&](int32_t r) {
        auto v = order();
        return int32_t(std::find(v.begin(), v.end(), r) - v.begin());
      };
      int32_t pos = 0;  // in model order; size = end of file
      for (int step = 0; step < 400 && failure.empty(); ++step) {
        int op = int(rng() % 5);
        std::string what;
        int32_t count = RecCount();
        if (op == 0) {
          std::string k = randomKey();
          fkt::SetStr(&rec.key, k);
          Append();
          model.insert({k, RecCount()});
          pos = posOf(RecCount());
          what = "Append " + k;
        } else if (op == 1 && pos < count) {
          std::string k = randomKey();
          int32_t r = RecNo();
          for (auto it = model.begin(); it != model.end(); ++it)
            if (it->second == r) {
              model.erase(it);
              break;
            }
          fkt::SetStr(&rec.key, k);
          Replace();
          model.insert({k, r});
          pos = posOf(r);
          what = "Replace " + std::to_string(r) + " " + k;
        } else if (op == 2) {
          int32_t r = int32_t(1 + rng() % uint32_t(count));
          GO(r);
          pos = posOf(r);
          what = "GO " + std::to_string(r);
        } else if (op == 3) {
          int32_t n = int32_t(rng() % 7) - 3;
          what = "SKIP " + std::to_string(n);
          bool atEnd = pos >= count, atBegin = CurrentWorkArea().bof;
          SKIP(n);
          if (n > 0 && !atEnd) pos = std::min(pos + n, count);
          if (n < 0 && !atBegin) pos = std::max(pos + n, 0);
        } else {
          std::string p = randomKey().substr(0, 1 + rng() % 3);
          what = "FIND " + p;
          FIND(p);
          auto v = order();
          pos = count;
          int32_t i = 0;
          for (auto& [k, r] : model) {
            if (k.compare(0, p.size(), p) == 0) {
              pos = i;
              break;
            }
            ++i;
          }
        }
        auto v = order();
        int32_t want = pos < int32_t(v.size()) ? v[size_t(pos)] : RecCount() + 1;
        if (RecNo() != want)
          failure = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + what +
                    ": recno " + std::to_string(RecNo()) + " want " + std::to_string(want);
        if (DbEof() != (pos >= int32_t(v.size())) && failure.empty())
          failure = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + what + ": eof";
        {
          auto t = CheckTree(fkt::Bytes(*pc::sim::current(), "R.IND"), RecCount(), false);
          if (failure.empty() && !t.error.empty())
            failure = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + what + ": " + t.error;
        }
        // The header on disk is written at close: every tenth step the whole file is checked
        // through a close and reopen.
        if (step % 10 == 9 || !failure.empty()) {
          int32_t here = RecNo();
          CloseIndexes();
          auto t = CheckTree(fkt::Bytes(*pc::sim::current(), "R.IND"), RecCount());
          std::string got;
          for (auto& e : t.inorder) got += std::to_string(e.recno) + ",";
          std::string exp;
          for (int32_t r : v) exp += std::to_string(r) + ",";
          if (failure.empty() && !t.error.empty()) failure = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + what + ": " + t.error;
          if (failure.empty() && got != exp)
            failure = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + what +
                      ": order " + got + " want " + exp;
          SET_INDEX_TO(KeyOfRec, "R", 1);
          if (here <= RecCount()) GO(here);
          else {
            GoBottom();
            SKIP(1);
          }
        }
      }
      return 0;
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(s.failure(), "");
  }
}

// Orders opened without a master are closed with the table, their headers written back.
TEST(IndexFiles, LoneOrderIsClosedWithTheTable) {
  pc::sim::Session s;
  fkt::Run(s, [&] {
    CreateKeyTable("T.DBF", {"B", "A"});
    Index_On(KeyOfRec, "T");
    SET_INDEX_TO(KeyOfRec, "", 1);
    SET_INDEX_TO(KeyOfRec, "T", 3);
    EXPECT_FALSE(MasterIndexOpen());
    EXPECT_EQ(IndexFileName(3), "C:\\T.IND");
    USE("", nullptr, 0);
    EXPECT_EQ(IndexFileName(3), "");
    USE("T", &rec, sizeof rec);
    SET_INDEX_TO(KeyOfRec, "T", 3);
    CloseDatabases();
    EXPECT_EQ(IndexFileName(3), "");
    return 0;
  });
  EXPECT_EQ(s.failure(), "");
}

// A program ended from outside (SIGTERM or SIGHUP on the live machine end it through pc::exit)
// runs the exit chain: the table's header count, its end mark and the index header all match
// the records appended since the last close, so outside readers see every one of them.
TEST(IndexFiles, EndFromOutsideWritesTheCounts) {
  pc::sim::Session s;
  int code = fkt::Run(s, [&]() -> int {
    CreateKeyTable("T.DBF", {"D", "B"});
    Index_On(KeyOfRec, "T");
    for (const char* k : {"A     ", "C     ", "E     "}) {
      fkt::SetStr(&rec.key, k);
      Append();
    }
    pc::exit(128 + 15);  // as the live machine ends on SIGTERM
  });
  EXPECT_EQ(code, 143) << s.failure();
  auto dbf = fkt::Bytes(s, "T.DBF");
  const size_t recLen = 11, headLen = 32 * 3 + 1;
  ASSERT_EQ(dbf.size(), headLen + 5 * recLen + 1) << fkt::Hex(dbf);
  EXPECT_EQ(U32(dbf, 4), 5u) << fkt::Hex(dbf, 0, 32);
  EXPECT_EQ(dbf.back(), 0x1A);
  auto ind = fkt::Bytes(s, "T.IND");
  auto t = CheckTree(ind, 5);
  EXPECT_EQ(t.error, "") << Dump(t);
  EXPECT_EQ(Dump(t), "[A     :3][B     :2][C     :4][D     :1][E     :5]");
}

// Opening order 1 moves the table to the first key's record even when it is hidden; other
// orders leave it alone; Index_On passes over hidden records at the front of its order.
TEST(IndexFiles, OpeningMovesOnlyTheMaster) {
  pc::sim::Session s;
  fkt::Run(s, [&] {
    CreateKeyTable("T.DBF", {"C", "A", "B", "D"});
    Index_On(KeyOfRec, "T");
    CloseIndexes();
    GO(2);
    DeleteRec();  // A, first in key order
    HideDeleted = true;
    GO(4);
    SET_INDEX_TO(KeyOfRec, "T", 2);
    EXPECT_EQ(RecNo(), 4);
    SET_INDEX_TO(KeyOfRec, "T", 1);
    EXPECT_EQ(RecNo(), 2);
    EXPECT_EQ(fkt::Str(&rec.key), "A     ");
    CloseIndexes();
    GO(4);
    Index_On(KeyOfRec, "U");
    EXPECT_EQ(RecNo(), 3);  // B: the first visible one
    EXPECT_EQ(fkt::Str(&rec.key), "B     ");
    EXPECT_FALSE(DbEof());
    return 0;
  });
  EXPECT_EQ(s.failure(), "");
}
