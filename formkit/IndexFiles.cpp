// IndexFiles: index files and their building.
//
// Index file (.IND): fixed-size records of L + 21 bytes (the node size). Record 0 is the
// header, record n is node n; the root is always node 1. Little-endian.
//
// Header (first 21 bytes of record 0; the rest of record 0 is unused):
//   offset  size  meaning
//   0       2     signature "1V"
//   2       4     table record number of the first key in index order; 0 when empty
//   6       4     record number of the last key; 0 when empty
//   10      1     key length L, 1..100
//   11      1     beginning flag as last saved (1 = at the beginning)
//   12      1     end flag as last saved
//   13      4     number of keys; equals the table's record count
//   17      4     unused
//
// Node (L + 21 bytes):
//   0       4     table record number; 0 only in the root of an empty index
//   4       4     this node's own number
//   8       4     right child: keys >= this key; 0 = none
//   12      4     left child: keys < this key; 0 = none
//   16      4     parent; 0 for the root
//   20      1+L   the key: a length byte (L), then L characters
//
// Keys compare as unsigned bytes. Equal keys go right, so an in-order walk lists them one
// after another. The tree is never rebalanced after it is built, so every walk is bounded by
// the node count: a link cycle in a damaged file is an error, not a hang.
//
// Sort work file "843~~567.$$$" (only while a build has more entries than fit in memory):
// 128-byte records; page p starts at record p * (page size / 128). A sort entry is
// recno (4) + length byte (L + 2) + key (L) + high and low byte of the record number's low
// 16 bits, E = L + 7 bytes.
#include "formkit/IndexFiles.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "pc/con.h"
#include "pc/dos.h"
#include "pc/heap.h"
#include "pc/le.h"

namespace formkit {

using pc::le::get32;
using pc::le::put32;

// Clearing the block first makes the unused bytes at the end of the header go out as zero. `out`
// must have room for kIndexHeaderSize bytes. Nothing is written to the file here; WriteIndexHeader
// and Index_On do that.
void EncodeIndexHeader(const IndexHeader& h, uint8_t* out) {
  std::memset(out, 0, kIndexHeaderSize);
  out[0] = uint8_t(h.signature[0]);
  out[1] = uint8_t(h.signature[1]);
  put32(out + 2, uint32_t(h.first));
  put32(out + 6, uint32_t(h.last));
  out[10] = h.keyLength;
  out[11] = h.bofFlag;
  out[12] = h.eofFlag;
  put32(out + 13, uint32_t(h.keyCount));
}

// Takes the bytes as they come, with no check of its own. OpenIndexFile tests the key length and
// the signature before it uses any other field.
void DecodeIndexHeader(const uint8_t* in, IndexHeader& h) {
  h.signature[0] = char(in[0]);
  h.signature[1] = char(in[1]);
  h.first = int32_t(get32(in + 2));
  h.last = int32_t(get32(in + 6));
  h.keyLength = in[10];
  h.bofFlag = in[11];
  h.eofFlag = in[12];
  h.keyCount = int32_t(get32(in + 13));
}

// `out` must hold keyLength + 21 bytes. A longer key is cut at keyLength and a shorter one is
// filled up with zero bytes by the memset, so the record has the same size in either case.
void EncodeIndexNode(const IndexNode& n, uint8_t keyLength, uint8_t* out) {
  std::memset(out, 0, size_t(keyLength) + 21);
  put32(out + 0, uint32_t(n.recno));
  put32(out + 4, uint32_t(n.own));
  put32(out + 8, uint32_t(n.right));
  put32(out + 12, uint32_t(n.left));
  put32(out + 16, uint32_t(n.parent));
  out[20] = keyLength;
  std::memcpy(out + 21, n.key.data(), std::min<size_t>(n.key.size(), keyLength));
}

void DecodeIndexNode(const uint8_t* in, uint8_t keyLength, IndexNode& n) {
  n.recno = int32_t(get32(in + 0));
  n.own = int32_t(get32(in + 4));
  n.right = int32_t(get32(in + 8));
  n.left = int32_t(get32(in + 12));
  n.parent = int32_t(get32(in + 16));
  // The stored length byte is not trusted: every key of the file is L long.
  n.key.assign(reinterpret_cast<const char*>(in + 21), keyLength);
}

namespace {

// One open index. The header is kept here while the index is open and reaches the file when
// CloseIndex writes it, whereas nodes are written at once by WriteNode.
struct IndexControl {
  std::string name;
  pc::dos::Handle file = -1;
  uint8_t order = 0;
  uint8_t L = 0;
  KeyMakerFunc keyMaker = nullptr;
  uint16_t nodeSize = 0;
  IndexHeader header;
  // firstKey and lastKey are the keys of header.first and header.last, kept so that AppendIndex
  // can tell without a walk whether a new key moves either end. savedKey is the key of the table's
  // record before it is edited; UpdateKeys needs it to find the old entry.
  std::string firstKey, lastKey, savedKey;
  IndexNode cur;         // the current node
  // While this is set, `cur` still holds the node of the last key, so the test for the end must
  // come before any use of `cur` as a position, as in NextRec and PriorRec.
  bool atEnd = false;    // the current node is the end position
  int32_t freeNode = 0;  // per index: a failed append must not hand it to another index
  // Node numbers run from 1 to nodeCount - 1, and nodeCount itself is the number of the next node
  // to be added at the end of the file.
  int32_t nodeCount = 0;  // records in the file, header included
  std::vector<uint8_t> io;  // one node's bytes
};

// Slot 0 of `order` stays empty, as orders run from 1 to 16. The cache belongs to order 1 and must
// be cleared whenever that index goes, or its nodes would be taken for those of the next master.
struct AreaIndexes {
  std::array<std::unique_ptr<IndexControl>, 17> order;
  std::vector<IndexNode> cache;  // nodes 1..256 of the master; a slot is valid when own != 0
  int32_t endParent = 0;         // the end position's parent: the node of the last key
};

std::array<AreaIndexes, 11> areas;
// The order that FIND and the Find...Rec functions work on. OpenIndexFile, AddKeys and UpdateKeys
// change it for the time of their work and must put it back on each way out.
uint8_t selectedOrder = 1;

// The build in progress, for the exit procedure.
pc::dos::Handle buildFile = -1;
std::string buildName;
bool buildRemembered = false;

AreaIndexes& Area() { return areas[CurrentArea]; }
// An order outside 1 to 16 gives null, the same as an order with no index open, so callers need a
// single test.
IndexControl* Order(uint8_t o) { return o >= 1 && o <= 16 ? Area().order[o].get() : nullptr; }
IndexControl* Sel() { return Order(selectedOrder); }

int32_t TRecCount() { return TableHooks.RecCount ? TableHooks.RecCount() : 0; }
int32_t TRecNo() { return TableHooks.RecNo ? TableHooks.RecNo() : 0; }
std::string TDbfName() { return TableHooks.DbfName ? TableHooks.DbfName() : std::string(); }
// The table unit is reached only through its hooks; its name is empty when no table is open.
bool TableOpen() { return !TDbfName().empty(); }
void TRawGo(int32_t n) {
  if (TableHooks.RawGo) TableHooks.RawGo(n);
}

std::string Pad3(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%3d", v);
  return b;
}

bool StartsWith(const std::string& key, std::string_view prefix) {
  return key.size() >= prefix.size() && std::memcmp(key.data(), prefix.data(), prefix.size()) == 0;
}

// Works on unsigned bytes. When the common part is equal the shorter text comes first: "AB" is
// less than "ABC". Callers may use just the sign of the result, since memcmp does not promise -1
// or 1.
int Compare(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  int c = std::memcmp(a.data(), b.data(), n);
  if (c) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The file name of an index as the program names it: upper case, NOCACHE removed, ".IND" added, full path.
std::string IndexSpecName(std::string_view spec, bool& cache) {
  // Upper case comes first so that the option is found however it was typed. For example "cust
  // nocache" becomes "CUST NOCACHE", then "CUST" with `cache` false, then "CUST.IND", and last the
  // full name.
  std::string t = UpperAZ(RTrim(spec));
  cache = true;
  if (size_t p = t.find(" NOCACHE"); p != std::string::npos) {
    cache = false;
    // The 8 characters are the word with the blank before it.
    t.erase(p, 8);
  }
  t = RTrim(t);
  size_t a = t.find_first_not_of(' ');
  t = a == std::string::npos ? std::string() : t.substr(a);
  // The dot is looked for in the last component, so that a dot in a directory name does not keep
  // the extension from being added.
  if (LastComponent(t).find('.') == std::string_view::npos) t += ".IND";
  std::string full;
  if (pc::dos::full_name(t, full) == 0) return UpperAZ(full);
  return t;
}

// The false result lets a caller report the error and fail in one return statement.
bool KeyLengthError(uint8_t L, const std::string& key) {
  SetIndexError(kInvalidSize, "Incorrect keylength returned by user defined key maker.\r\n"
                              "Expected Length= " + Pad3(L) + "\r\nKey= [" + key + "]");
  return false;
}

// The key maker takes no argument, so the table must already stand on the record whose key is
// wanted. With no key maker the key is empty and fails the length test, since L is at least 1.
bool MakeKey(IndexControl& c, std::string& key) {
  key = c.keyMaker ? c.keyMaker() : std::string();
  return key.size() == c.L || KeyLengthError(c.L, key);
}

bool Corrupt(IndexControl& c) {
  SetIndexError(kCorruptIndex, "Index file corrupted. " + c.name);
  return false;
}

// Gets node n from the cache or from the file, and returns false with the error set when that
// fails. `site` has no effect on the read; it goes into the error text to tell the calling places
// apart.
bool ReadNode(IndexControl& c, int32_t n, IndexNode& out, int site) {
  if (n == 0) {
    SetIndexError(kInternalError,
                  "Invalid Node Number (0) in DBF Area " + std::to_string(CurrentArea) +
                      ", Order " + std::to_string(c.order) + " (L:" + std::to_string(site) + ")");
    return false;
  }
  // Links come straight from the file, so they are held against the node count before they are
  // turned into a file position.
  if (n < 0 || n >= c.nodeCount) return Corrupt(c);
  AreaIndexes& a = Area();
  // The cache has slots up to node 256 and serves order 1 of the current area. Other nodes and
  // other orders are read from the file at each call.
  bool cached = c.order == 1 && n <= 256 && !a.cache.empty();
  if (cached && a.cache[size_t(n)].own != 0) {
    out = a.cache[size_t(n)];
    return true;
  }
  std::vector<uint8_t>& buf = c.io;
  buf.resize(c.nodeSize);
  uint32_t pos = 0;
  size_t got = 0;
  // Record n starts at n times the node size: with L = 10 a node has 31 bytes, and node 3 starts
  // at byte 93.
  int e = IoCode(pc::dos::seek(c.file, int32_t(uint32_t(n) * c.nodeSize), pc::dos::kSeekSet, pos));
  if (!e) e = IoCode(pc::dos::read(c.file, buf.data(), buf.size(), got));
  if (!e && got < buf.size()) e = kDiskRead;
  if (e) {
    SetIndexError(e, "Error reading index file: " + c.name + " (L:" + std::to_string(site) + ")");
    return false;
  }
  DecodeIndexNode(buf.data(), c.L, out);
  // Each node carries its own number, so a mismatch shows that the record is damaged or was never
  // written as this node. The test comes before the cache is filled; a cached node thus has own
  // equal to its slot.
  if (out.own != n) return Corrupt(c);
  if (cached) a.cache[size_t(n)] = out;
  return true;
}

// Writes the node at the place given by its own number. The caller must have set `own`, and must
// write again after any later change to its copy.
bool WriteNode(IndexControl& c, const IndexNode& node) {
  std::vector<uint8_t>& buf = c.io;
  buf.resize(c.nodeSize);
  EncodeIndexNode(node, c.L, buf.data());
  uint32_t pos = 0;
  size_t put = 0;
  int e = IoCode(
      pc::dos::seek(c.file, int32_t(uint32_t(node.own) * c.nodeSize), pc::dos::kSeekSet, pos));
  if (e) {
    SetIndexError(e, "Error reading index file: " + c.name);
    return false;
  }
  e = IoCode(pc::dos::write(c.file, buf.data(), buf.size(), put));
  if (!e && put < buf.size()) e = kDiskWrite;
  if (e) {
    SetIndexError(e, "Error writing index file: " + c.name);
    return false;
  }
  // A node written at or past the end makes the file longer. Without this, ReadNode would refuse
  // the new node's number as out of range.
  if (node.own >= c.nodeCount) c.nodeCount = node.own + 1;
  AreaIndexes& a = Area();
  // The cache follows a write that has succeeded. If it were skipped, ReadNode would go on giving
  // the old links and key.
  if (c.order == 1 && node.own <= 256 && !a.cache.empty()) a.cache[size_t(node.own)] = node;
  return true;
}

// ---- Walks (each bounded by the node count) --------------------------------------------------

bool Extreme(IndexControl& c, bool rightmost, IndexNode& out) {
  // Goes from the root along one side until there is no further child; the left side ends at the
  // first key, the right side at the last. In an empty index the root itself comes back, with
  // record number 0.
  if (!ReadNode(c, 1, out, 1)) return false;
  for (int32_t steps = 0;; ++steps) {
    int32_t next = rightmost ? out.right : out.left;
    if (next == 0) return true;
    if (steps > c.nodeCount) return Corrupt(c);
    if (!ReadNode(c, next, out, 2)) return false;
  }
}

// The in-order neighbour of `from`; false in `exists` at either end.
bool Neighbour(IndexControl& c, const IndexNode& from, bool next, IndexNode& out, bool& exists) {
  // A false return means a read error or a damaged file; a true return with `exists` false means
  // that `from` is the first or last node. Callers must look at both, and use `out` only when
  // `exists` is true.
  exists = false;
  int32_t down = next ? from.right : from.left;
  int32_t steps = 0;
  // With a child on the wanted side, the neighbour lies in that subtree, at its far end toward
  // `from`: for the next key, one step right and then left as far as possible.
  if (down != 0) {
    if (!ReadNode(c, down, out, 3)) return false;
    for (;;) {
      int32_t side = next ? out.left : out.right;
      if (side == 0) break;
      if (++steps > c.nodeCount) return Corrupt(c);
      if (!ReadNode(c, side, out, 4)) return false;
    }
    exists = true;
    return true;
  }
  IndexNode child = from;
  while (child.parent != 0) {
    if (++steps > c.nodeCount) return Corrupt(c);
    IndexNode p;
    if (!ReadNode(c, child.parent, p, 5)) return false;
    // Without such a child, climb until a parent is reached from its other side. Say node 1 has
    // left child 2 and right child 3, both leaves. Next from 2 finds 1.left == 2 and gives node 1;
    // next from 3 climbs past node 1, meets parent 0 and leaves `exists` false. Node numbers are
    // compared and not keys, so equal keys cause no confusion.
    if ((next ? p.left : p.right) == child.own) {
      out = p;
      exists = true;
      return true;
    }
    child = p;
  }
  return true;
}

// Positions c.cur on the first key (in index order) that begins with `key`.
bool FindKey(IndexControl& c, std::string_view key, bool& found) {
  // A true return with `found` false means that no key begins with the given text; `cur`, atEnd
  // and the flags then stay as they were.
  found = false;
  IndexNode n;
  if (!ReadNode(c, 1, n, 6)) return false;
  for (int32_t steps = 0;; ++steps) {
    if (steps > c.nodeCount) return Corrupt(c);
    if (n.recno == 0 && n.left == 0 && n.right == 0) return true;  // the root of an empty index
    // The node's key is cut to the length of the search text, so a hit on the beginning counts as
    // equal. With the full key length this becomes a test for the whole key.
    int cmp = Compare(key, std::string_view(n.key).substr(0, key.size()));
    if (cmp == 0) break;
    int32_t next = cmp > 0 ? n.right : n.left;
    if (next == 0) return true;
    if (!ReadNode(c, next, n, 7)) return false;
  }
  // The descent may hit the middle of a run of matches. With AB1, AB2 and AB3 and AB2 at the root,
  // a search for "AB" stops at AB2, and the walk back then moves to AB1. Matching keys stand next
  // to each other in order, so the first one that differs ends the walk.
  for (int32_t steps = 0;; ++steps) {
    if (steps > c.nodeCount) return Corrupt(c);
    IndexNode prev;
    bool exists = false;
    if (!Neighbour(c, n, false, prev, exists)) return false;
    if (!exists || !StartsWith(prev.key, key)) break;
    n = prev;
  }
  c.cur = n;
  c.atEnd = false;
  // Standing on a key is neither before the first nor after the last.
  c.header.bofFlag = c.header.eofFlag = 0;
  found = true;
  return true;
}

// Moves the index to its first or last key and returns the record number there, or 0 on failure or
// when the index is empty. The table is not moved; that is left to the caller.
int32_t FirstLast(IndexControl& c, bool last) {
  IndexNode n;
  if (!Extreme(c, last, n)) return 0;
  c.cur = n;
  c.atEnd = false;
  // The flags come from the header's end records, so both are 1 for an empty index and 0
  // otherwise. ToEnd relies on setting its own flag after this.
  c.header.bofFlag = c.header.first == 0;
  c.header.eofFlag = c.header.last == 0;
  return n.recno;
}

int32_t NextRec(IndexControl& c) {
  if (TRecCount() == 0) {
    c.header.bofFlag = c.header.eofFlag = 1;
    return c.cur.recno;
  }
  if (c.atEnd) {
    c.header.eofFlag = 1;
    return c.header.last;
  }
  // The end flag is worked out before the move. Arriving on the last key therefore leaves it 0,
  // and the next call, which can go no further, sets it and returns the same record again.
  c.header.eofFlag = c.cur.recno == c.header.last;
  c.header.bofFlag = 0;
  if (c.header.eofFlag) return c.cur.recno;
  IndexNode n;
  bool exists = false;
  if (!Neighbour(c, c.cur, true, n, exists)) return c.cur.recno;
  if (exists) c.cur = n;
  return c.cur.recno;
}

// The mirror of NextRec: the beginning flag is set by a step tried from the first key, not by
// arriving there.
int32_t PriorRec(IndexControl& c) {
  if (TRecCount() == 0) {
    c.header.bofFlag = c.header.eofFlag = 1;
    return c.cur.recno;
  }
  // From the end position, one step back lands on the last key itself, not on the one before it.
  // If that key is also the first, the beginning flag is set at once.
  if (c.atEnd) {
    IndexNode n;
    if (!ReadNode(c, Area().endParent, n, 8)) return 0;
    c.cur = n;
    c.atEnd = false;
    c.header.eofFlag = 0;
    c.header.bofFlag = c.cur.recno == c.header.first;
    return c.cur.recno;
  }
  c.header.bofFlag = c.cur.recno == c.header.first;
  c.header.eofFlag = 0;
  if (c.header.bofFlag) return c.cur.recno;
  IndexNode n;
  bool exists = false;
  if (!Neighbour(c, c.cur, false, n, exists)) return c.cur.recno;
  if (exists) c.cur = n;
  return c.cur.recno;
}

// FirstLast clears atEnd and sets the end flag from the header, so it has to run before the lines
// that mark the end position.
void ToEnd(IndexControl& c) {
  FirstLast(c, true);
  c.header.eofFlag = 1;
  Area().endParent = c.cur.own;
  c.atEnd = true;
}

// ---- Insertion and removal -------------------------------------------------------------------

bool AppendIndex(IndexControl& c, const std::string& key) {
  // Expects the table to stand on the record to be entered, and the record count to include it
  // already. keyCount is left to the caller: AddKeys raises it, while UpdateKeys replaces an entry
  // and so keeps it.
  int32_t rec = TRecNo();
  if (TRecCount() == 1) {
    // The first record of a table takes over the root that an empty index already has, so nothing
    // is linked and the file does not grow.
    IndexNode n{1, 1, 0, 0, 0, key};
    c.header.first = c.header.last = 1;
    c.header.bofFlag = c.header.eofFlag = 1;
    // AddKeys adds 1 after the call, which brings the count to 1.
    c.header.keyCount = 0;
    c.firstKey = c.lastKey = key;
    if (c.nodeCount < 2) c.nodeCount = 2;
    if (!WriteNode(c, n)) return false;
    c.cur = n;
    c.atEnd = false;
    return true;
  }
  IndexNode parent;
  if (!ReadNode(c, 1, parent, 9)) return false;
  bool toLeft = false;
  for (int32_t steps = 0;; ++steps) {
    if (steps > c.nodeCount) return Corrupt(c);
    // Equal keys go right, so a new entry lands behind those with the same key. The descent ends
    // at a node with no child on the wanted side, and that node becomes the parent.
    toLeft = Compare(key, parent.key) < 0;
    int32_t next = toLeft ? parent.left : parent.right;
    if (next == 0) break;
    if (!ReadNode(c, next, parent, 10)) return false;
  }
  // A number freed by DeleteKey is used before the file is made longer. Otherwise the node goes at
  // nodeCount: in a file of 5 records, header included, the new node is number 5.
  int32_t no = c.freeNode ? c.freeNode : c.nodeCount;
  c.freeNode = 0;
  (toLeft ? parent.left : parent.right) = no;
  if (!WriteNode(c, parent)) return false;
  IndexNode n{rec, no, 0, 0, parent.own, key};
  if (!WriteNode(c, n)) return false;
  c.cur = n;
  c.atEnd = false;
  c.header.bofFlag = c.header.eofFlag = 0;
  // An equal key counts as the new last one, as it was placed to the right of its equals. For the
  // first key, equality must not count, because the older entry stays in front.
  if (Compare(key, c.lastKey) >= 0) {
    c.header.last = rec;
    c.lastKey = key;
  }
  if (Compare(key, c.firstKey) < 0) {
    c.header.first = rec;
    c.firstKey = key;
  }
  return true;
}

bool DeleteFail(IndexControl& c) {
  SetIndexError(kInternalError, "Error deleting node: " + c.name);
  return false;
}

// Changes the parent in memory only; the caller has to write it. It fails when neither link leads
// to `from`, since the two nodes then disagree about their relation.
bool SetParentLink(IndexControl& c, IndexNode& p, int32_t from, int32_t to) {
  if (p.left == from) p.left = to;
  else if (p.right == from) p.right = to;
  else return DeleteFail(c);
  return true;
}

// Node 0 stands for "no child", so callers can pass a link on without testing it first.
bool SetParentOf(IndexControl& c, int32_t n, int32_t parent) {
  if (n == 0) return true;
  IndexNode x;
  if (!ReadNode(c, n, x, 11)) return false;
  x.parent = parent;
  return WriteNode(c, x);
}

// Removes the current entry of `c`; only called with two or more records.
bool DeleteKey(IndexControl& c) {
  // Read again by its number, because the links in `cur` may date from before other nodes were
  // changed.
  IndexNode node;
  if (!ReadNode(c, c.cur.own, node, 12)) return false;
  bool exists = false;
  IndexNode nb;
  // The new first or last entry must be found while the node is still linked in; afterwards
  // Neighbour could no longer start from it.
  if (node.recno == c.header.first) {
    if (!Neighbour(c, node, true, nb, exists)) return false;
    if (exists) {
      c.header.first = nb.recno;
      c.firstKey = nb.key;
    }
  }
  if (node.recno == c.header.last) {
    if (!Neighbour(c, node, false, nb, exists)) return false;
    if (exists) {
      c.header.last = nb.recno;
      c.lastKey = nb.key;
    }
  }
  // The root must stay node 1, so a root with one child cannot simply be replaced by that child.
  // Its contents change places with the child's first, which leaves the entry to be removed in a
  // node that has a parent.
  if (node.own == 1 && node.parent == 0 && (node.left == 0 || node.right == 0)) {
    if (node.left == 0 && node.right == 0) return DeleteFail(c);
    bool wasRight = node.right != 0;
    IndexNode child;
    if (!ReadNode(c, wasRight ? node.right : node.left, child, 13)) return false;
    IndexNode root{child.recno, 1, 0, 0, 0, child.key};
    IndexNode moved{node.recno, child.own, 0, 0, 1, node.key};
    // Example: root 1 holds A, its right child 2 holds C, with B in node 3 on the left and D in
    // node 4 on the right. After the exchange node 1 holds C with children 2 and 4, and node 2
    // holds A with right child 3. The order A, B, C, D is kept, and node 2 can be taken out below.
    if (wasRight) {
      root.left = child.own;
      root.right = child.right;
      moved.right = child.left;
    } else {
      root.right = child.own;
      root.left = child.left;
      moved.left = child.right;
    }
    if (!WriteNode(c, root) || !WriteNode(c, moved)) return false;
    if (wasRight) {
      if (!SetParentOf(c, child.right, 1) || !SetParentOf(c, child.left, child.own)) return false;
    } else {
      if (!SetParentOf(c, child.left, 1) || !SetParentOf(c, child.right, child.own)) return false;
    }
    node = moved;
  }
  int32_t freed;
  // With at most one child, that child (or 0) takes the node's place under its parent, and its
  // parent link has to follow. In the example above, node 1 gets 3 as its left child and number 2
  // becomes free.
  if (node.left == 0 || node.right == 0) {
    int32_t child = node.left ? node.left : node.right;
    IndexNode p;
    if (!ReadNode(c, node.parent, p, 14)) return false;
    if (!SetParentLink(c, p, node.own, child) || !WriteNode(c, p)) return false;
    if (!SetParentOf(c, child, node.parent)) return false;
    freed = node.own;
  } else {
    IndexNode s;
    if (!Neighbour(c, node, true, s, exists)) return false;
    // The next key after a node with two children is the leftmost of its right subtree, so it can
    // have no left child. Anything else means damaged links.
    if (!exists || s.recno == node.recno || s.left != 0) return DeleteFail(c);
    // When the successor is the node's own right child, the link to change is in `node`, which is
    // written further down. Writing a second copy read from the file would lose that change.
    if (s.parent == node.own) {
      if (!SetParentLink(c, node, s.own, s.right)) return false;
    } else {
      IndexNode sp;
      if (!ReadNode(c, s.parent, sp, 15)) return false;
      if (!SetParentLink(c, sp, s.own, s.right) || !WriteNode(c, sp)) return false;
    }
    if (!SetParentOf(c, s.right, s.parent)) return false;
    // The node keeps its number, parent and children and takes over the successor's record and
    // key. Nodes linked to it thus need no change, and the successor's number is the one set free.
    node.recno = s.recno;
    node.key = s.key;
    if (!WriteNode(c, node)) return false;
    freed = s.own;
  }
  // There is room for one free number, so each removal must be followed by an insertion before the
  // next removal, as UpdateKeys does.
  if (c.freeNode != 0) return DeleteFail(c);
  c.freeNode = freed;
  return true;
}

// ---- Opening and closing ---------------------------------------------------------------------

void DropIndex(uint8_t area, uint8_t order) {
  // Closes the file without saving the header, for an index that failed to open or does not fit
  // the table. CloseIndex is the way that saves it.
  auto& slot = areas[area].order[order];
  if (!slot) return;
  if (slot->file >= 0) pc::dos::close(slot->file);
  slot.reset();
  if (order == 1) areas[area].cache.clear();
}

// Opens the file into the given order of the current area. On success the index stands on its
// first key, and with order 1 the table stands on that record; on failure the slot is left empty
// if this call filled it.
void OpenIndexFile(uint8_t order, std::string name, bool cacheWanted, KeyMakerFunc keyMaker) {
  if (LastComponent(name).find('.') == std::string_view::npos) name += ".IND";
  pc::dos::Handle h = -1;
  int e = IoCode(pc::dos::open(name, pc::dos::kReadWrite, h));
  if (e) return SetIndexError(e, "Unable to open index: " + name);
  AreaIndexes& a = Area();
  if (order == 1 && !a.cache.empty()) {
    pc::dos::close(h);
    return SetIndexError(kInternalError, "Internal error: Cache already allocated  (L1275).");
  }
  if (a.order[order]) {
    pc::dos::close(h);
    return SetIndexError(kInternalError, "Internal error: IND pointer already allocated (L1145).");
  }
  uint8_t head[kIndexHeaderSize];
  size_t got = 0;
  e = IoCode(pc::dos::read(h, head, sizeof head, got));
  if (!e && got < sizeof head) e = kDiskRead;
  if (e) {
    pc::dos::close(h);
    SetIndexError(e, "Error reading index file: " + name);
    return SetIndexError(kCorruptIndex, "Index file corrupted. " + name + " (Invalid node size).");
  }
  auto c = std::make_unique<IndexControl>();
  DecodeIndexHeader(head, c->header);
  // A key of 0 or more than 100 characters cannot be a node of this format.
  if (c->header.keyLength == 0 || c->header.keyLength > 100) {
    pc::dos::close(h);
    return SetIndexError(kCorruptIndex, "Index file corrupted. " + name + " (Invalid node size).");
  }
  if (c->header.signature[0] != '1' || c->header.signature[1] != 'V') {
    pc::dos::close(h);
    return SetIndexError(kIndexVersion, "Index file version mismatch: " + name);
  }
  uint32_t size = 0;
  pc::dos::file_size(h, size);
  c->name = name;
  c->file = h;
  c->order = order;
  c->L = c->header.keyLength;
  c->nodeSize = uint16_t(c->L + 21);
  c->nodeCount = int32_t(size / c->nodeSize);
  c->keyMaker = keyMaker;
  // The flags saved in the file are replaced, because the index is placed on its first key below
  // and not where it stood when it was closed.
  c->header.bofFlag = c->header.first == 0;
  c->header.eofFlag = c->header.last == 0;
  // Even an empty index has two records, the header and the root.
  if (c->nodeCount < 2) {
    pc::dos::close(h);
    return SetIndexError(kCorruptIndex, "Index file corrupted. " + name);
  }
  IndexControl& ctl = *c;
  a.order[order] = std::move(c);
  // There are 257 slots so that node n can use slot n; slot 0 is not used. If the heap has less
  // room than asked for here, the index works without a cache and ReadNode goes to the file each
  // time.
  if (order == 1 && cacheWanted && pc::heap::max_avail() >= 30977) a.cache.assign(257, IndexNode{});
  uint8_t kept = selectedOrder;
  selectedOrder = order;
  auto fail = [&] {
    selectedOrder = kept;
    DropIndex(CurrentArea, order);
  };
  if (TRecCount() == 0) {
    // With no keys yet, the bounds are set the wrong way round: the lowest value as last key and
    // the highest as first.
    ctl.lastKey.assign(ctl.L, '\0');
    ctl.firstKey.assign(ctl.L, '\xFF');
    if (!ReadNode(ctl, 1, ctl.cur, 16)) return fail();
  } else {
    // The last key is fetched first so that the index ends up on the first one. FirstLast shows a
    // failure only by returning 0, hence the look at DbError after both calls.
    FirstLast(ctl, true);
    ctl.lastKey = ctl.cur.key;
    FirstLast(ctl, false);
    ctl.firstKey = ctl.cur.key;
    if (DbError) return fail();
    if (order == 1) TRawGo(ctl.cur.recno);
  }
  std::string key;
  // Also checks that the key maker fits this file, since its key must have the length in the
  // header. For order 1 it has to come after the move to the first record, as the key is made from
  // the current one.
  if (!MakeKey(ctl, key)) return fail();
  ctl.savedKey = key;
  selectedOrder = kept;
}

// Writes the header bytes alone; what follows them in record 0 is left as it is.
bool WriteIndexHeader(IndexControl& c) {
  uint8_t head[kIndexHeaderSize];
  EncodeIndexHeader(c.header, head);
  uint32_t pos = 0;
  size_t put = 0;
  int e = IoCode(pc::dos::seek(c.file, 0, pc::dos::kSeekSet, pos));
  if (!e) e = IoCode(pc::dos::write(c.file, head, sizeof head, put));
  if (!e && put < sizeof head) e = kDiskWrite;
  if (e) {
    SetIndexError(e, "Error writing index file: " + c.name);
    return false;
  }
  return true;
}

}  // namespace

void CloseIndex(uint8_t area, uint8_t order) {
  if (area < 1 || area > 10 || order < 1 || order > 16) return;
  auto& slot = areas[area].order[order];
  if (!slot) return;
  if (order == 1) areas[area].cache.clear();
  // The control is taken out of its slot first, so the order counts as closed even if the writing
  // or closing below fails.
  std::unique_ptr<IndexControl> c = std::move(slot);
  uint8_t kept = CurrentArea;
  CurrentArea = area;
  bool ok = WriteIndexHeader(*c);
  CurrentArea = kept;
  int e = IoCode(pc::dos::close(c->file));
  // A close error is reported only when the header was written, so that it does not replace the
  // error already set by WriteIndexHeader.
  if (ok && e) SetIndexError(e, "Error closing index file: " + c->name);
}

void CloseIndexes() {
  for (uint8_t o = 1; o <= 16; ++o) CloseIndex(CurrentArea, o);
}

void CloseAreaIndexes() { CloseIndexes(); }

void SET_INDEX_TO(KeyMakerFunc keyMaker, std::string_view spec, uint8_t order) {
  DbError = 0;
  if (order < 1 || order > 16)
    return SetIndexError(kInvalidParameter, "Index Order parameter out of range");
  // A blank name means "close this order and open nothing".
  if (RTrim(spec).find_first_not_of(' ') == std::string::npos) {
    CloseIndex(CurrentArea, order);
    return;
  }
  bool cache = true;
  std::string name = IndexSpecName(spec, cache);
  if (keyMaker == nullptr)
    return SetIndexError(kInvalidParameter,
                         "Attempt to open index with NIL KeyMaker. [SET_INDEX_TO]");
  if (!TableOpen())
    return SetIndexError(kNoDbInUse, "Attempt to open " + UpperAZ(RTrim(spec)) +
                                         " index file with no DBF file open." + " [SET_INDEX_TO]");
  // The old index is closed after the parameters have been checked, so a refused call leaves it
  // open. It must be closed before the open, because OpenIndexFile takes a filled slot for an
  // internal error.
  CloseIndex(CurrentArea, order);
  if (DbError) return;
  OpenIndexFile(order, name, cache, keyMaker);
  IndexControl* c = Order(order);
  if (DbError || !c) return;
  if (c->header.keyCount != TRecCount()) {
    std::string iname = c->name;
    // A count that does not match means the index was not kept with the table; using it
    // would corrupt it further, so it is not left open.
    DropIndex(CurrentArea, order);
    return SetIndexError(kCorruptIndex, "Index file corrupted. \r\nRecord count mismatch between " +
                                            iname + " and " + TDbfName());
  }
  // Opening order 1 may have moved the table to another record, so the saved keys of the other
  // orders have to be taken again too.
  SaveKeys();
}

bool FIND(std::string_view key) {
  DbError = 0;
  if (!TableOpen()) {
    SetIndexError(kNoDbInUse, "No database in use [FIND]");
    return false;
  }
  IndexControl* c = Sel();
  if (!c) {
    SetIndexError(kIndexNotOpen, "Index not open. while searching for \"" + std::string(key) +
                                     "\" in " + TDbfName() + " [FIND]");
    return false;
  }
  FindFound = false;
  // An empty key would match at the root, so it is refused here; the table and the index keep
  // their positions.
  if (key.empty() || TRecCount() == 0) return false;
  if (c->nodeCount < 2) {
    SetIndexError(kCorruptIndex, "Index file corrupted.  [FIND]");
    return false;
  }
  IndexNode keptNode = c->cur;
  bool keptEnd = c->atEnd;
  // A longer search text is cut to the key length, as no stored key could begin with it.
  std::string k(key.substr(0, c->L));
  bool found = false;
  if (!FindKey(*c, k, found)) return false;
  bool master = selectedOrder == 1;
  if (found && master) {
    TRawGo(c->cur.recno);
    // Matches whose records are not visible are passed over in index order. The table has to move
    // along with the index, because RecVisible judges the record the table stands on.
    while (found && TableHooks.RecVisible && !TableHooks.RecVisible()) {
      IndexNode n;
      bool exists = false;
      if (!Neighbour(*c, c->cur, true, n, exists)) return false;
      if (!exists || !StartsWith(n.key, k)) {
        found = false;
        break;
      }
      c->cur = n;
      TRawGo(c->cur.recno);
    }
  }
  if (found) {
    FindFound = true;
    if (master) SaveKeys();
    return true;
  }
  // Puts back the place held before the search. This matters for orders other than 1; the master
  // goes on to the end position just below.
  c->cur = keptNode;
  c->atEnd = keptEnd;
  if (master) {
    FindFound = false;
    // One past the last record is the table's end position, which SyncIndex recognises by the same
    // comparison. Table and index are both put there, so that they agree after a failed search.
    TRawGo(TRecCount() + 1);
    ToEnd(*c);
  }
  return false;
}

int32_t FindFirstRec() {
  IndexControl* c = Sel();
  if (!c) {
    SetIndexError(kIndexNotOpen, "Index not open. [FindFirstRec]");
    return 0;
  }
  return FirstLast(*c, false);
}

int32_t FindLastRec() {
  IndexControl* c = Sel();
  if (!c) {
    SetIndexError(kIndexNotOpen, "Index not open. [FindLastRec]");
    return 0;
  }
  return FirstLast(*c, true);
}

// Moves the index and returns the record number; the caller has to move the table there, as
// Index_On does. At the last key the same number comes back, so a loop must watch IndexEof and not
// the number.
int32_t FindNextRec() {
  IndexControl* c = Sel();
  if (!c) {
    SetIndexError(kIndexNotOpen, "Index not open. [FindNextRec]");
    return 0;
  }
  return NextRec(*c);
}

int32_t FindPriorRec() {
  IndexControl* c = Sel();
  if (!c) {
    SetIndexError(kIndexNotOpen, "Index not open. [FindPriorRec]");
    return 0;
  }
  return PriorRec(*c);
}

// Turns off the progress texts of BuildIndex; DbError is left as it is.
void ResetIndexError() { IndexTalk = false; }

bool MasterIndexOpen() { return Order(1) != nullptr; }

// Answers for order 1, whatever order is selected, and is false when no master index is open.
bool IndexEof() {
  IndexControl* c = Order(1);
  return c && c->header.eofFlag;
}

bool IndexBof() {
  IndexControl* c = Order(1);
  return c && c->header.bofFlag;
}

void SetIndexBof() {
  if (IndexControl* c = Order(1)) c->header.bofFlag = 1;
}

std::string IndexFileName(uint8_t order) {
  IndexControl* c = Order(order);
  return c ? c->name : std::string();
}

KeyMakerFunc OrderKeyMaker(uint8_t order) {
  IndexControl* c = Order(order);
  return c ? c->keyMaker : nullptr;
}

// Brings the master index to the record on which the table already stands, after a move that did
// not go through the index.
void SyncIndex() {
  IndexControl* c = Order(1);
  if (!c) return;
  if (TRecNo() > TRecCount()) {
    ToEnd(*c);
    return;
  }
  std::string key;
  if (!MakeKey(*c, key)) return;
  bool found = false;
  if (!FindKey(*c, key, found)) return;
  std::string shown = "\"" + RTrim(key) + "\"";
  if (!found)
    return SetIndexError(kBeyondRange, "Key: " + shown + " not in index: " + c->name + ". [GO]");
  int32_t rec = TRecNo();
  // FindKey stands on the first entry with this key, but the table may be on a later one. If
  // records 4, 9 and 12 share a key in that order and the table is on 9, one step leads from 4 to
  // 9.
  for (int32_t steps = 0; c->cur.recno != rec && c->cur.key == key; ++steps) {
    if (steps > c->nodeCount) return (void)Corrupt(*c);
    IndexNode n;
    bool exists = false;
    if (!Neighbour(*c, c->cur, true, n, exists)) return;
    if (!exists) break;
    c->cur = n;
  }
  // The loop also ends when the run of equal keys or the index ends, so the result has to be
  // checked once more.
  if (c->cur.recno != rec || c->cur.key != key)
    SetIndexError(kBeyondRange,
                  "Record with key: " + shown + " not in index: " + c->name + ". [GO]");
}

// Enters the table's current record, just appended, in each open order. An error ends the loop,
// leaving the higher orders untouched.
void AddKeys() {
  for (uint8_t o = 1; o <= 16; ++o) {
    IndexControl* c = Order(o);
    if (!c) continue;
    std::string key;
    if (!MakeKey(*c, key)) return;
    uint8_t kept = selectedOrder;
    selectedOrder = o;
    bool ok = AppendIndex(*c, key);
    selectedOrder = kept;
    if (!ok) return;
    // Counted after the insertion has succeeded; SET_INDEX_TO later compares this number with the
    // table's record count.
    ++c->header.keyCount;
  }
}

// Must run when the table has come to a record and before its fields are changed. Once they are
// changed, the key maker can no longer give the key under which the record is filed.
void SaveKeys() {
  for (uint8_t o = 1; o <= 16; ++o) {
    IndexControl* c = Order(o);
    if (!c) continue;
    std::string key;
    if (!MakeKey(*c, key)) return;
    c->savedKey = key;
  }
}

// Refiles the current record in those orders whose key has changed since SaveKeys. It relies on
// savedKey belonging to this very record.
void UpdateKeys() {
  for (uint8_t o = 1; o <= 16; ++o) {
    IndexControl* c = Order(o);
    if (!c) continue;
    std::string key;
    if (!MakeKey(*c, key)) return;
    if (key == c->savedKey) continue;
    // With a single record the key is changed in the root itself. DeleteKey could not be used, as
    // it refuses to remove a root without children.
    if (TRecCount() == 1) {
      IndexNode n;
      if (!ReadNode(*c, 1, n, 17)) return;
      n.key = key;
      if (!WriteNode(*c, n)) return;
      c->cur = n;
      c->firstKey = c->lastKey = c->savedKey = key;
      continue;
    }
    uint8_t kept = selectedOrder;
    selectedOrder = o;
    auto done = [&] { selectedOrder = kept; };
    bool found = false;
    if (!FindKey(*c, c->savedKey, found)) return done();
    if (!found) {
      done();
      return SetIndexError(kInternalError, "Stored Key " + c->savedKey + " not found.");
    }
    int32_t rec = TRecNo();
    // Several records can share the old key, so the entry is identified by its record number as
    // well. Removing the first match would take out another record's entry.
    for (int32_t steps = 0; c->cur.recno != rec && c->cur.key == c->savedKey; ++steps) {
      if (steps > c->nodeCount) {
        done();
        return (void)Corrupt(*c);
      }
      IndexNode n;
      bool exists = false;
      if (!Neighbour(*c, c->cur, true, n, exists)) return done();
      if (!exists) break;
      c->cur = n;
    }
    if (c->cur.recno != rec) {
      done();
      return SetIndexError(kInternalError,
                           "Record number " + std::to_string(rec) + " not found in index.");
    }
    // The removal frees a node number and the insertion takes it, so neither the file size nor
    // keyCount changes. The order matters: inserting first would make the file longer and leave a
    // number free.
    bool ok = DeleteKey(*c) && AppendIndex(*c, key);
    done();
    if (!ok) return;
  }
}

// ---- Index building --------------------------------------------------------------------------

namespace {

// The sort entries in P page buffers, paged to the work file beyond them.
class SortPages {
 public:
  SortPages(uint16_t entrySize, std::string indexName)
      : E_(entrySize), indexName_(std::move(indexName)) {}
  // BuildIndex returns from many places; the destructor frees the pages and removes the work file
  // on each of them.
  ~SortPages() { Release(); }

  // Splits the free heap into pages. With 200000 bytes after the reserve there are 200000 / 65536
  // + 1 = 4 pages; 1562 units of 128 bytes make 390 per page, rounded down to 388, or 49664 bytes.
  // With E = 17 that holds 2921 entries, and an entry never crosses a page border.
  bool Size(int32_t count) {
    size_t avail = pc::heap::max_avail();
    size_t reserve = 2 * size_t(E_) + 2000;
    if (avail <= reserve) return NoMemory(true);
    size_t freeMem = avail - reserve;
    size_t pages = freeMem / 65536 + 1;
    // Three is the least that works: Get may have to spare two pages, the one to avoid and the one
    // last used, and still needs a buffer to load into.
    if (pages < 3) pages = 3;
    size_t units = (freeMem / 128) / pages;
    if (units > 20) units -= units % 4;
    while (units * 128 > 65520) units -= 4;
    pageSize_ = units * 128;
    perPage_ = pageSize_ / E_;
    if (perPage_ == 0) return NoMemory(true);
    // Pages beyond those the entries need would only sit empty.
    size_t needed = (size_t(count) + perPage_ - 1) / perPage_;
    // Continuing the example, 5000 entries need 2 pages, so the 4 are cut down to the minimum of
    // 3.
    if (pages > needed) pages = std::max<size_t>(needed, 3);
    for (size_t i = 0; i < pages; ++i) {
      void* p = pc::heap::alloc(pageSize_);
      if (!p) return NoMemory(false);
      bufs_.push_back(Buffer{static_cast<uint8_t*>(p), -1, false});
    }
    return true;
  }

  // Entry n during key generation (entries come in order).
  uint8_t* Fill(int32_t n) {
    // The first pages each get a buffer of their own and stay in memory. Pages beyond them take
    // turns in the last buffer: with 3 buffers, the first entry of page 3 sends page 2 to the work
    // file and takes its place.
    int32_t page = int32_t(size_t(n) / perPage_);
    if (size_t(page) < bufs_.size()) {
      Buffer& b = bufs_[size_t(page)];
      if (b.page != page) {
        b.page = page;
        std::memset(b.data, 0, pageSize_);
      }
      b.dirty = true;
      return b.data + (size_t(n) % perPage_) * E_;
    }
    if (work_ < 0 && !CreateWork()) return nullptr;
    Buffer& last = bufs_.back();
    if (last.page != page) {
      if (last.dirty && !WritePage(last)) return nullptr;
      last.page = page;
      // Whole pages are written, so the part behind the last entry needs a defined content too.
      std::memset(last.data, 0, pageSize_);
    }
    last.dirty = true;
    return last.data + (size_t(n) % perPage_) * E_;
  }

  // Entry n during the sort and the tree write; `avoid` is a page that must stay in memory.
  uint8_t* Get(int32_t n, int32_t avoid = -1) {
    int32_t page = int32_t(size_t(n) / perPage_);
    for (auto& b : bufs_)
      if (b.page == page) return b.data + (size_t(n) % perPage_) * E_;
    Buffer* victim = nullptr;
    for (auto& b : bufs_)
      if (b.page != avoid && b.page != lastUsed_) {
        victim = &b;
        break;
      }
    if (!victim) victim = &bufs_.front();
    // A changed page must be saved before its buffer is used again, or the exchanges made in it
    // would be lost.
    if (victim->dirty && !WritePage(*victim)) return nullptr;
    if (!ReadPage(*victim, page)) return nullptr;
    lastUsed_ = page;
    return victim->data + (size_t(n) % perPage_) * E_;
  }
  // Must be called after changing an entry and before the next Get. Otherwise the page could be
  // dropped from memory without being written.
  void Touch(int32_t n) {
    int32_t page = int32_t(size_t(n) / perPage_);
    for (auto& b : bufs_)
      if (b.page == page) b.dirty = true;
    lastUsed_ = page;
  }
  int32_t PageOf(int32_t n) const { return int32_t(size_t(n) / perPage_); }
  bool UsedWorkFile() const { return everWork_; }

  // Can run more than once, since the list is emptied and the handle reset the first time.
  void Release() {
    for (auto& b : bufs_) pc::heap::free(b.data, pageSize_);
    bufs_.clear();
    if (work_ >= 0) {
      pc::dos::close(work_);
      work_ = -1;
      // Only the file this build created is erased.
      pc::dos::erase(kSortWorkFile);
    }
  }

 private:
  struct Buffer {
    uint8_t* data;
    int32_t page;
    bool dirty;
  };

  bool NoMemory(bool bare) {
    SetIndexError(kInsufficientMemory,
                  bare ? std::string("Insufficient memory to sort keys: [Index_On]")
                       : "Insufficient memory to sort keys: " + indexName_);
    return false;
  }

  bool CreateWork() {
    // Created new: a file of this name (or a link planted under it) is neither written
    // through nor taken for this build's own, so Release erases only what this build made.
    int e = IoCode(pc::dos::create_new(kSortWorkFile, work_));
    if (e) {
      work_ = -1;
      SetIndexError(e, "Failure sorting keys. [Index_On]");
      return false;
    }
    everWork_ = true;
    return true;
  }

  bool WritePage(Buffer& b) {
    if (work_ < 0 && !CreateWork()) return false;
    uint32_t pos = 0;
    size_t put = 0;
    int e = IoCode(
        pc::dos::seek(work_, int32_t(size_t(b.page) * pageSize_), pc::dos::kSeekSet, pos));
    if (e) {
      SetIndexError(e, "Error reading sort page.  [Index_On]");
      return false;
    }
    e = IoCode(pc::dos::write(work_, b.data, pageSize_, put));
    if (e || put < pageSize_) {
      SetIndexError(e ? e : kDiskWrite, "Write error - disk full. [Index_On]");
      return false;
    }
    b.dirty = false;
    return true;
  }

  bool ReadPage(Buffer& b, int32_t page) {
    uint32_t pos = 0;
    size_t got = 0;
    // With no work file there is nothing a page could be read from, so asking for one is an error.
    int e = work_ < 0 ? kNotOpen
                      : IoCode(pc::dos::seek(work_, int32_t(size_t(page) * pageSize_),
                                             pc::dos::kSeekSet, pos));
    if (e) {
      SetIndexError(e, "Error reading sort page.  [Index_On]");
      return false;
    }
    e = IoCode(pc::dos::read(work_, b.data, pageSize_, got));
    // WritePage stores full pages, the last one included, so a short read means that the page is
    // not there as written.
    if (!e && got < pageSize_) e = kUnexpectedEof;
    if (e) {
      SetIndexError(e, "Error reading sort page. [Index_On]");
      return false;
    }
    b.page = page;
    b.dirty = false;
    return true;
  }

  uint16_t E_;
  std::string indexName_;
  size_t pageSize_ = 0, perPage_ = 0;
  std::vector<Buffer> bufs_;
  pc::dos::Handle work_ = -1;
  bool everWork_ = false;
  int32_t lastUsed_ = -1;
};

// Used while the index is being built and has no IndexControl yet. Nodes do not arrive in the
// order of their numbers, so each is placed by a seek.
bool WriteBuildNode(pc::dos::Handle h, uint8_t L, const IndexNode& n, const std::string& name) {
  std::vector<uint8_t> buf(size_t(L) + 21);
  EncodeIndexNode(n, L, buf.data());
  uint32_t pos = 0;
  size_t put = 0;
  int e = IoCode(pc::dos::seek(h, int32_t(uint32_t(n.own) * buf.size()), pc::dos::kSeekSet, pos));
  if (!e) e = IoCode(pc::dos::write(h, buf.data(), buf.size(), put));
  if (!e && put < buf.size()) e = kDiskWrite;
  if (e) {
    SetIndexError(e, "Error writing index file: " + name + ". [Index_On]");
    return false;
  }
  return true;
}

// Sorts the keys of all records and writes them as a balanced tree from node 1.
bool BuildIndex(KeyMakerFunc keyMaker, uint8_t L, pc::dos::Handle h, const std::string& name,
                int32_t& first, int32_t& last) {
  // Called with two or more records; Index_On handles none and one itself. The steps are: make the
  // entries, sort them, then write the tree from the sorted sequence.
  int32_t count = TRecCount();
  const uint16_t E = uint16_t(L + 7);
  SortPages pages(E, name);
  if (!pages.Size(count)) return false;
  if (IndexTalk) pc::con::puts("Generating keys...\r\n");
  for (int32_t r = 1; r <= count; ++r) {
    // Goes through the table by record number, so entry r - 1 belongs to record r until the sort
    // begins.
    TRawGo(r);
    if (DbError) return false;
    std::string key = keyMaker();
    if (key.size() != L) return KeyLengthError(L, key);
    if (IndexTalk) pc::con::puts("\r" + std::to_string(r));
    uint8_t* e = pages.Fill(r - 1);
    if (!e) return false;
    put32(e, uint32_t(r));
    e[4] = uint8_t(L + 2);
    std::memcpy(e + 5, key.data(), L);
    // The high byte comes first so that a byte comparison puts equal keys in the order of their
    // record numbers. Record 300 gives 1 and 44, and so follows record 299 with 1 and 43.
    e[5 + L] = uint8_t((r >> 8) & 0xFF);
    e[6 + L] = uint8_t(r & 0xFF);
  }
  if (IndexTalk) {
    pc::con::puts("\r      ");
    pc::con::gotoxy(1, pc::con::wherey() - 1);
    pc::con::puts("Sorting keys...   ");
  }
  // Non-recursive quicksort: middle pivot, the smaller part next, the larger pushed.
  const size_t K = size_t(L) + 2;
  std::vector<uint8_t> pivot(E), a(E), b(E);
  std::vector<std::pair<int32_t, int32_t>> stack;
  stack.push_back({0, count - 1});
  while (!stack.empty()) {
    auto [lo, hi] = stack.back();
    stack.pop_back();
    while (lo < hi) {
      uint8_t* p = pages.Get((lo + hi) / 2);
      if (!p) return false;
      // The pivot is copied because the exchanges may move its entry, and its page may leave
      // memory, while the range is being split.
      std::memcpy(pivot.data(), p, E);
      int32_t i = lo, j = hi;
      while (i <= j) {
        for (;;) {
          uint8_t* x = pages.Get(i);
          if (!x) return false;
          if (std::memcmp(x + 5, pivot.data() + 5, K) >= 0) break;
          ++i;
        }
        for (;;) {
          uint8_t* x = pages.Get(j);
          if (!x) return false;
          if (std::memcmp(pivot.data() + 5, x + 5, K) >= 0) break;
          --j;
        }
        if (i <= j) {
          if (i != j) {
            uint8_t* x = pages.Get(i);
            if (!x) return false;
            // Both entries go through copies, since fetching one may push the other's page out.
            // Each Touch comes before the next Get so that a changed page is written back when its
            // buffer is needed.
            std::memcpy(a.data(), x, E);
            uint8_t* y = pages.Get(j, pages.PageOf(i));
            if (!y) return false;
            std::memcpy(b.data(), y, E);
            std::memcpy(y, a.data(), E);
            pages.Touch(j);
            x = pages.Get(i, pages.PageOf(j));
            if (!x) return false;
            std::memcpy(x, b.data(), E);
            pages.Touch(i);
          }
          ++i;
          --j;
        }
      }
      // Going on with the smaller part and pushing the larger keeps the stack short: the range at
      // hand is at most about half as long after each push, so the depth grows with the logarithm
      // of the count.
      if (j - lo < hi - i) {
        if (i < hi) stack.push_back({i, hi});
        hi = j;
      } else {
        if (lo < j) stack.push_back({lo, j});
        lo = i;
      }
    }
  }
  if (IndexTalk) {
    pc::con::gotoxy(1, pc::con::wherey() - 1);
    pc::con::puts("Creating Index File...");
  }
  // Positions count from 1 here, while SortPages counts from 0. The key is copied out, so it stays
  // usable after further pages are loaded.
  auto entry = [&](int32_t pos1, int32_t& rec, std::string& key) {
    if (pos1 < 1) {
      SetIndexError(kInternalError, "Sequence Number less than 0");
      return false;
    }
    if (pos1 > count) {
      SetIndexError(kInternalError, "Sequence Number greater than Max");
      return false;
    }
    uint8_t* x = pages.Get(pos1 - 1);
    if (!x) return false;
    rec = int32_t(get32(x));
    key.assign(reinterpret_cast<const char*>(x + 5), L);
    return true;
  };
  std::string key;
  if (!entry(1, first, key) || !entry(count, last, key)) return false;
  // A stretch of the sorted entries still to be written, with the number its top node will have
  // and the number of that node's parent.
  struct Range {
    int32_t lo, hi, no, parent;
  };
  std::vector<Range> todo{{1, count, 1, 0}};
  int32_t counter = 1;
  while (!todo.empty()) {
    Range r = todo.back();
    todo.pop_back();
    int32_t mid = (r.lo + r.hi) / 2, rec = 0;
    if (!entry(mid, rec, key)) return false;
    // Equal keys must all lie to the right of the node that holds the first of them. The
    // entries are sorted, so the run's start within the range is found by halving, not by
    // walking back one entry at a time through a long run.
    for (int32_t lo = r.lo, hi = mid; lo < hi;) {
      // With the sorted keys A B B B B C D the middle is 4, a B. The halving tries 2, also a B,
      // then 1, an A, and settles on 2. The node takes entry 2, with entry 1 on the left and
      // entries 3 to 7 on the right.
      int32_t m = lo + (hi - lo) / 2, mrec = 0;
      std::string mkey;
      if (!entry(m, mrec, mkey)) return false;
      if (mkey == key) {
        hi = mid = m;
        rec = mrec;
      } else {
        lo = m + 1;
      }
    }
    // The children's numbers are given out before the children exist, so the node can be written
    // once with its final links. An empty side gets 0 and no number, which leaves no gaps in the
    // file.
    int32_t left = mid > r.lo ? ++counter : 0;
    int32_t right = mid < r.hi ? ++counter : 0;
    if (!WriteBuildNode(h, L, IndexNode{rec, r.no, right, left, r.parent, key}, name)) return false;
    if (right) todo.push_back({mid + 1, r.hi, right, r.no});
    if (left) todo.push_back({r.lo, mid - 1, left, r.no});
  }
  return true;
}

// The file is closed before it is erased. buildFile may already be -1 when the build had closed it
// and a later step failed; the erase then still takes place.
void ForgetBuild(bool erase) {
  if (buildFile >= 0) pc::dos::close(buildFile);
  if (erase && buildRemembered) pc::dos::erase(buildName);
  buildFile = -1;
  buildRemembered = false;
  buildName.clear();
}

}  // namespace

void Index_On(KeyMakerFunc keyMaker, std::string_view spec) {
  DbError = 0;
  if (RTrim(spec).find_first_not_of(' ') == std::string::npos)
    return SetIndexError(kInvalidParameter, "Index filename not specified. [Index_On]");
  bool cache = true;
  std::string name = IndexSpecName(spec, cache);
  if (!TableOpen())
    return SetIndexError(kNoDbInUse,
                         "Database not open attempting to index to " + name + ". [Index_On]");
  if (keyMaker == nullptr)
    return SetIndexError(kInvalidParameter,
                         "Attempt to create index with NIL KeyMaker. [Index_On]");
  // Run once on the current record to learn the key length; the key itself is not stored. Every
  // record must later give a key of this same length.
  std::string key = keyMaker();
  if (key.empty() || key.size() > 100)
    return SetIndexError(kInvalidSize, "Invalid key length " + std::to_string(key.size()) +
                                           " for index " + name + ". [Index_On]");
  const uint8_t L = uint8_t(key.size());
  // A build that failed earlier (with HaltOnError off) left its half-built file behind.
  if (buildRemembered) ForgetBuild(true);
  // The new file may have the name of an index that is open in this area. Only order 1 is opened
  // again at the end, so the caller has to reopen the other orders.
  CloseAreaIndexes();
  if (DbError) return;
  int32_t count = TRecCount();
  pc::dos::Handle h = -1;
  int e = IoCode(pc::dos::create(name, h));
  if (e) return SetIndexError(e, "Error creating index file: " + name);
  // From here on any early return leaves the file noted as unfinished, and the next Index_On or
  // the exit procedure erases it. The note is dropped at the very end, after the index has been
  // opened again.
  buildFile = h;
  buildName = name;
  buildRemembered = true;
  IndexHeader head;
  head.keyLength = L;
  head.keyCount = count;
  std::vector<uint8_t> rec0(size_t(L) + 21, 0);
  // Called twice: first to fill record 0 at full node size before any node is written, then again
  // when the first and last records are known.
  auto writeHeader = [&]() {
    EncodeIndexHeader(head, rec0.data());
    uint32_t pos = 0;
    size_t put = 0;
    int err = IoCode(pc::dos::seek(h, 0, pc::dos::kSeekSet, pos));
    if (!err) err = IoCode(pc::dos::write(h, rec0.data(), rec0.size(), put));
    if (!err && put < rec0.size()) err = kDiskWrite;
    if (err) SetIndexError(err, "Error writing index file: " + name);
    return err == 0;
  };
  if (!writeHeader()) return;
  int32_t first = 0, last = 0;
  if (count == 0) {
    // An empty table still gets a root, with record number 0. FindKey knows an empty index by it,
    // and AppendIndex later puts the first record in its place.
    if (!WriteBuildNode(h, L, IndexNode{0, 1, 0, 0, 0, std::string(L, '\0')}, name)) return;
  } else if (count == 1) {
    // The key of record 1 itself, whatever record the area stood on.
    TRawGo(1);
    if (DbError) return;
    std::string k1 = keyMaker();
    if (k1.size() != L) return (void)KeyLengthError(L, k1);
    if (!WriteBuildNode(h, L, IndexNode{1, 1, 0, 0, 0, k1}, name)) return;
    first = last = 1;
  } else {
    if (!BuildIndex(keyMaker, L, h, name, first, last))
      return SetIndexError(kInternalError, "Failure during key sort for " + name + ". [Index_On]");
  }
  head.first = first;
  head.last = last;
  head.bofFlag = first == 0;
  head.eofFlag = last == 0;
  if (!writeHeader()) return;
  e = IoCode(pc::dos::close(h));
  // Reset before the result is tested, so that ForgetBuild does not close the handle a second
  // time.
  buildFile = -1;
  if (e) return SetIndexError(e, "Error closing index file: " + name);
  // IndexSpecName has taken the option out of the name, so it is put back for SET_INDEX_TO. That
  // call also reads the new file back and leaves the table on the first key.
  SET_INDEX_TO(keyMaker, cache ? name : name + " NOCACHE", 1);
  if (DbError) return;
  IndexControl* c = Order(1);
  if (!c) return;
  // Moves on to the first visible record. If none is visible, the step tried from the last key
  // sets the end flag and ends the loop.
  while (TableHooks.RecVisible && !TableHooks.RecVisible() && !c->header.eofFlag) {
    TRawGo(FindNextRec());
    if (DbError) return;
  }
  // The table may have moved since SET_INDEX_TO saved the keys, so they are taken again for the
  // record it stands on now.
  SaveKeys();
  buildRemembered = false;
  buildName.clear();
}

// Removes a half-built index file when the program ends during a build or after one that failed.
void IndexExitProc() {
  if (buildRemembered) ForgetBuild(true);
}

// Must run before the table unit uses any index: it sets the starting state and then fills in
// IndexHooks, through which the functions here can be reached without a direct call.
void InitIndexUnit() {
  InstallExitProc(IndexExitProc);
  buildFile = -1;
  buildRemembered = false;
  buildName.clear();
  FindFound = false;
  for (auto& a : areas) {
    for (auto& o : a.order) o.reset();
    a.cache.clear();
    a.endParent = 0;
  }
  selectedOrder = 1;
  IndexHooks.MasterIndexOpen = MasterIndexOpen;
  IndexHooks.SyncIndex = SyncIndex;
  IndexHooks.FindNextRec = FindNextRec;
  IndexHooks.FindPriorRec = FindPriorRec;
  IndexHooks.FindFirstRec = FindFirstRec;
  IndexHooks.FindLastRec = FindLastRec;
  IndexHooks.IndexEof = IndexEof;
  IndexHooks.IndexBof = IndexBof;
  IndexHooks.AddKeys = AddKeys;
  IndexHooks.IndexFileName = IndexFileName;
  IndexHooks.SaveKeys = SaveKeys;
  IndexHooks.UpdateKeys = UpdateKeys;
  IndexHooks.OrderKeyMaker = OrderKeyMaker;
  IndexHooks.SetIndexBof = SetIndexBof;
  // A pointer to the flag and not its value, so a reader sees the result of the latest FIND.
  IndexHooks.FindFound = &FindFound;
  IndexHooks.CloseIndexes = CloseIndexes;
  IndexUnitReady = true;
}

}  // namespace formkit
