// Database files: the header, create/open/close, the fall-back without an index file, the
// start and exit of the layer and its messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <cstring>

#include "cbt/blockio.h"
#include "pc/dos.h"
#include "tests/isam/rig.h"

using namespace isam;
using isam_test::Rec;
using isam_test::Rig;

namespace {

// Drives the database layer from creation to exit and checks both what its calls return and the
// bytes it leaves in its files. The tests work in a Rig, name databases in lower case and read the
// files back under upper-case names such as LOG.DB. An open has three outcomes: null with an
// error, a handle with isam_errno 0, or a handle with isam_errno 12, where the records are there
// but only the physical index can be used. Several tests damage, cut or replace the files between
// a close and the next open, then check which outcome follows and that a rebuild gives a sound
// database.
const char* const kLogFields[] = {"DATE", "TIME", "CALLSIGN", "RSTIN", "RSTOUT", "FREQ",
                                  "MODE", "COMMENTS", "QSLRCVD", "QSLSENT", nullptr};

}  // namespace

TEST(IsamDb, GoldenHeaderOfNewLogbook) {
  Rig rig;
  isam_db* db = icreate_db("log", 0, kLogFields);
  ASSERT_NE(db, nullptr) << isam_errno;
  EXPECT_EQ(isam_errno, 0);
  // The header is two 16-bit words and the names with their NULs: 4 + 67 = 71, and 67 is the 0x43
  // checked below.
  EXPECT_EQ(db->data_start, 71);
  // Two bytes of length word plus one NUL for each of the ten string fields.
  EXPECT_EQ(db->min_reclen, 12);
  ASSERT_EQ(iclose_db(db), 1);
  std::vector<uint8_t> want = {0x43, 0x00, 0x0A, 0x00};
  // The + 1 takes in each name's NUL, which the file stores as the separator.
  for (const char* const* f = kLogFields; *f; ++f) want.insert(want.end(), *f, *f + std::strlen(*f) + 1);
  auto got = rig.bytes("LOG.DB");
  EXPECT_EQ(got, want) << isam_test::hex(got.data(), got.size());
  auto idx = rig.bytes("LOG.IDX");
  // A control block and one leaf, 512 bytes each.
  ASSERT_EQ(idx.size(), 1024u);
  // One leaf holding the descriptor of the physical index: key 00 "Physical Index" 00, item 0.
  const uint8_t* leaf = idx.data() + 512;
  EXPECT_EQ(leaf[12] | leaf[13] << 8, 1);
  // Keys are packed against the end of the block, so the only key is its last 16 bytes: a zero
  // byte, 14 letters and a NUL.
  std::string key(reinterpret_cast<const char*>(idx.data() + 1024 - 16), 16);
  EXPECT_EQ(key, std::string("\0Physical Index\0", 16));
}

// Compares the whole index file byte by byte, so any change in block layout, key packing or index
// numbering shows up here.
TEST(IsamDb, GoldenIndexFileWithTheLogbooksTwoIndexes) {
  Rig rig;
  isam_db* db = icreate_db("log", 0, kLogFields);
  ASSERT_NE(db, nullptr) << isam_errno;
  const char* dt[] = {"DATE", "TIME", nullptr};
  const char* call[] = {"CALLSIGN", nullptr};
  ASSERT_EQ(imkindex(db, "DATETIME", dt), 1);
  ASSERT_EQ(imkindex(db, "CALLSIGN", call), 1);
  ASSERT_EQ(iclose_db(db), 1);
  std::vector<uint8_t> want(1024, 0);
  // Block 0: block size 512; root, highest, first and last leaf 1; no free block; height 1.
  const uint8_t ctl[] = {0x00, 0x02, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                         1,    0,    0, 0, 0, 0, 0, 0, 1, 0, 0x01, 0x02};
  std::copy(std::begin(ctl), std::end(ctl), want.begin());
  // Block 1: a leaf of the three descriptors in name order, keys packed up to the block's end.
  uint8_t* leaf = want.data() + 512;
  // The count of 3 is followed by the offset of the lowest key: the keys take 19 + 20 + 16 = 55
  // bytes, and 512 - 55 = 457 = 0x1C9.
  const uint8_t hdr[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0xC9, 0x01};
  std::copy(std::begin(hdr), std::end(hdr), leaf);
  // Each entry is key offset, key length and a four-byte item. The offsets follow from the
  // lengths: 457 + 19 = 476 = 0x1DC, and 476 + 20 = 496 = 0x1F0.
  const uint8_t entries[] = {0xC9, 0x01, 19, 0, 2, 0, 0, 0,   // CALLSIGN, index 2
                             0xDC, 0x01, 20, 0, 1, 0, 0, 0,   // DATETIME, index 1
                             0xF0, 0x01, 16, 0, 0, 0, 0, 0};  // Physical Index, index 0
  std::copy(std::begin(entries), std::end(entries), leaf + 16);
  // The lengths are given because the keys hold NULs; without them each string would end at its
  // leading zero byte.
  const std::string keys = std::string("\0CALLSIGN\0CALLSIGN\0", 19) +
                           std::string("\0DATETIME\0DATE\0TIME\0", 20) +
                           std::string("\0Physical Index\0", 16);
  std::copy(keys.begin(), keys.end(), leaf + 457);
  auto got = rig.bytes("LOG.IDX");
  EXPECT_EQ(got, want) << isam_test::hex(got.data(), got.size());
}

TEST(IsamDb, FieldSpecsGiveTypesRawLengthsAndMinimum) {
  Rig rig;
  const char* specs[] = {"NAME", "COUNT,I", "DATA,B:16", nullptr};
  isam_db* db = icreate_db("t", 0, specs);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->types, (std::vector<uint8_t>{0, 2, 7}));
  // Only the B field takes its length from the spec; the others hold 1 here, even COUNT, which
  // stores two bytes.
  EXPECT_EQ(db->raw_lengths, (std::vector<int>{1, 1, 16}));
  // 2 for the length word, 1 for the empty string's NUL, 2 for the integer and 16 for the raw
  // data.
  EXPECT_EQ(db->min_reclen, 21);
  char** names = igetfldnames(db);
  EXPECT_STREQ(names[0], "NAME");
  EXPECT_STREQ(names[1], "COUNT,I");
  EXPECT_STREQ(names[2], "DATA,B:16");
  EXPECT_EQ(names[3], nullptr);
  // A pointer that is no database handle gives null and error 1.
  EXPECT_EQ(igetfldnames(reinterpret_cast<isam_db*>(names)), nullptr);
  EXPECT_EQ(isam_errno, 1);

  // Here min is the least the field itself can take, without the record's length word. Type
  // letters count in either case, a B length of 0 or none becomes 1, and 40000 is held to 32767.
  struct Case {
    const char* spec;
    uint8_t type;
    int min;
  } cases[] = {{"A", 0, 1}, {"A,s", 0, 1}, {"A,C", 1, 1}, {"A,u", 3, 2}, {"A,L", 4, 4},
               {"A,F", 5, 4}, {"A,D", 6, 8}, {"A,B", 7, 1}, {"A,B0", 7, 1}, {"A,B40000", 7, 32767},
               {"A,Q", 0, 0}};
  for (auto& c : cases) {
    const char* one[] = {c.spec, nullptr};
    isam_db* d = icreate_db("one", 0, one);
    ASSERT_NE(d, nullptr) << c.spec;
    EXPECT_EQ(d->types[0], c.type) << c.spec;
    // The sum is capped too: for B40000, 2 + 32767 still gives 32767.
    EXPECT_EQ(d->min_reclen, std::min(2 + c.min, 32767)) << c.spec;
    // The next pass creates the same name again, which is refused while the database is open.
    iclose_db(d);
  }
  // A database without fields would write empty records: refused.
  const char* none[] = {nullptr};
  EXPECT_EQ(icreate_db("none", 0, none), nullptr);
  EXPECT_EQ(isam_errno, 7);
}

TEST(IsamDb, CreateOpenCloseAndInUse) {
  Rig rig;
  isam_db* db = icreate_db("log", 0, kLogFields);
  ASSERT_NE(db, nullptr);
  // The open database is recognised under other spellings of its name: with the extension, in
  // other case, with a drive or with a relative path.
  EXPECT_EQ(icreate_db("LOG.DB", 0, kLogFields), nullptr);
  EXPECT_EQ(isam_errno, 3);
  EXPECT_EQ(iopen_db("c:\\log"), nullptr);
  EXPECT_EQ(isam_errno, 3);
  EXPECT_EQ(idbhandle("./log"), db);
  Rec r({"940825", "1403", "W1AW", "599", "579", "14.025", "CW", "hi", "N", "Y"});
  ASSERT_EQ(iaddrec(db, nullptr, r.get()), 1);
  ASSERT_EQ(iflush_db(db), 1);
  ASSERT_EQ(iclose_db(db), 1);
  // The handle died with the first close, so a second close is refused, not repeated.
  EXPECT_EQ(iclose_db(db), -1);
  EXPECT_EQ(isam_errno, 1);
  EXPECT_EQ(idbhandle("log"), nullptr);

  db = iopen_db("log");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isam_errno, 0);
  isam_index* phys = ihandle(db, "physical index");
  ASSERT_NE(phys, nullptr);
  EXPECT_EQ(isam_test::walk(db, phys, 2), (std::vector<std::string>{"W1AW"}));
  iclose_db(db);
  // Creating over a closed database truncates it.
  db = icreate_db("log", 0, kLogFields);
  ASSERT_NE(db, nullptr);
  // Only the header is left; the record added before is gone.
  EXPECT_EQ(rig.bytes("LOG.DB").size(), 71u);
  iclose_db(db);
  EXPECT_EQ(iopen_db("nothere"), nullptr);
  EXPECT_EQ(isam_errno, 10);
}

// Refusal must come before any change: a create truncates an existing database, so it has to see
// the lock first.
TEST(IsamDb, ADatabaseHeldByAnotherWriterIsRefused) {
  Rig rig;
  isam_db* db = icreate_db("log", 0, kLogFields);
  ASSERT_NE(db, nullptr);
  Rec r({"940825", "1403", "W1AW", "599", "579", "14.025", "CW", "hi", "N", "Y"});
  ASSERT_EQ(iaddrec(db, nullptr, r.get()), 1);
  ASSERT_EQ(iclose_db(db), 1);
  const std::vector<uint8_t> before = rig.bytes("LOG.DB");
  // Another program holds the database (its lock is on the file, not in our tables).
  for (const char* held : {"LOG.DB", "LOG.IDX"}) {
    pc::dos::Handle other;
    ASSERT_EQ(pc::dos::open(held, pc::dos::kReadWrite, other), 0);
    ASSERT_EQ(pc::dos::lock_exclusive(other), 0);
    EXPECT_EQ(iopen_db("log"), nullptr) << held;
    EXPECT_EQ(isam_errno, 3) << held;
    if (std::string(held) == "LOG.DB") {
      EXPECT_EQ(icreate_db("log", 0, kLogFields), nullptr);
      EXPECT_EQ(isam_errno, 3);
    }
    // Gives up the lock, so that the next pass tests the other file alone and the open after the
    // loop can succeed.
    pc::dos::close(other);
  }
  EXPECT_EQ(rig.bytes("LOG.DB"), before);
  // Let go, it opens again.
  db = iopen_db("log");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(iclose_db(db), 1);
}

TEST(IsamDb, MissingOrBadIndexFileFallsBackToPhysical) {
  Rig rig;
  isam_db* db = icreate_db("log", 0, kLogFields);
  ASSERT_NE(db, nullptr);
  const char* dt[] = {"DATE", "TIME", nullptr};
  ASSERT_EQ(imkindex(db, "DATETIME", dt), 1);
  for (const char* call : {"K1ABC", "W1AW", "DL1XYZ"}) {
    Rec r({"940825", "1403", call, "599", "579", "14.025", "CW", "", "N", "N"});
    ASSERT_EQ(iaddrec(db, nullptr, r.get()), 1);
  }
  iclose_db(db);
  auto idx = rig.bytes("LOG.IDX");
  std::filesystem::remove(rig.host("LOG.IDX"));
  db = iopen_db("log");
  ASSERT_NE(db, nullptr);
  // Error 12 comes with a valid handle here: a caller that tests only for null would miss that the
  // indexes are gone.
  EXPECT_EQ(isam_errno, 12);
  EXPECT_EQ(ihandle(db, "DATETIME"), nullptr);
  EXPECT_EQ(isam_errno, 12);
  isam_index* phys = ihandle(db, iphysical);
  ASSERT_NE(phys, nullptr);
  EXPECT_EQ(isam_test::walk(db, phys, 2), (std::vector<std::string>{"K1ABC", "W1AW", "DL1XYZ"}));
  // No index can be defined until inew_index_file has made a file to hold it.
  EXPECT_EQ(imkindex(db, "CALL", nullptr), -1);
  EXPECT_EQ(isam_errno, 12);
  // An add without an index file appends; a rebuild then restores the indexes from the records.
  Rec r({"940826", "0000", "AA1A", "", "", "", "", "", "", ""});
  ASSERT_EQ(iaddrec(db, phys, r.get()), 1);
  EXPECT_EQ(inew_index_file(db, 0, 0), 1);  // the file is gone: no overwrite needed
  const char* call[] = {"CALLSIGN", nullptr};
  // Defining the index fills it from the data file, so AA1A, added while there was no index file,
  // is found as well.
  ASSERT_EQ(imkindex(db, "CALLSIGN", call), 1);
  EXPECT_EQ(check_db(db), "");
  EXPECT_EQ(isam_test::walk(db, ihandle(db, "CALLSIGN"), 2),
            (std::vector<std::string>{"AA1A", "DL1XYZ", "K1ABC", "W1AW"}));
  // The index file exists again, so a last argument of 0 now refuses to replace it.
  EXPECT_EQ(inew_index_file(db, 0, 0), -1);
  EXPECT_EQ(isam_errno, 21);
  EXPECT_EQ(inew_index_file(reinterpret_cast<isam_db*>(&r), 0, 1), -1);
  EXPECT_EQ(isam_errno, 1);
  iclose_db(db);
  // A damaged control block is refused the same way.
  idx = rig.bytes("LOG.IDX");
  // Byte 24 lies in the control block, just behind the height; the leaf and its keys stay intact.
  idx[24] ^= 0xFF;
  rig.write_bytes("LOG.IDX", idx);
  db = iopen_db("log");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isam_errno, 12);
  iclose_db(db);
}

TEST(IsamDb, DamagedHeaderIsRefused) {
  Rig rig;
  const char* specs[] = {"A", "B", nullptr};
  iclose_db(icreate_db("h", 0, specs));
  auto good = rig.bytes("H.DB");
  // The sound header is 4, 0, 2, 0, 'A', 0, 'B', 0: the length of the names, the field count, then
  // the names. Each case breaks one relation between them; 0xFE, 0xFF reads as -2, and a length of
  // 3 ends on 'B' without its NUL.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"names_len 0", {0, 0, 2, 0}},
      {"negative names_len", {0xFE, 0xFF, 2, 0, 'A', 0, 'B', 0}},
      {"no fields", {4, 0, 0, 0, 'A', 0, 'B', 0}},
      {"count above specs", {4, 0, 3, 0, 'A', 0, 'B', 0}},
      {"count below specs", {4, 0, 1, 0, 'A', 0, 'B', 0}},
      {"unterminated", {3, 0, 2, 0, 'A', 0, 'B', 0}},
      {"names past the end", {40, 0, 2, 0, 'A', 0, 'B', 0}},
      {"short", {4, 0}},
  };
  for (auto& c : cases) {
    rig.write_bytes("H.DB", c.bytes);
    EXPECT_EQ(iopen_db("h"), nullptr) << c.what;
    EXPECT_EQ(isam_errno, 7) << c.what;
  }
  rig.write_bytes("H.DB", good);
  // The good bytes open at once, so none of the refused opens left the database registered as in
  // use.
  isam_db* db = iopen_db("h");
  ASSERT_NE(db, nullptr);
  iclose_db(db);
}

TEST(IsamDb, TornTailIsCutAtOpen) {
  Rig rig;
  const char* specs[] = {"A", nullptr};
  isam_db* db = icreate_db("t", 0, specs);
  Rec a({"first"}), b({"second"});
  iaddrec(db, nullptr, a.get());
  iaddrec(db, nullptr, b.get());
  iclose_db(db);
  auto bytes = rig.bytes("T.DB");
  size_t good = bytes.size();
  // An append whose length word never reached the disk: zero word, then its fields.
  for (auto tail : {std::vector<uint8_t>{0, 0, 'x', 'y', 0}, std::vector<uint8_t>{9, 0, 'x'},
                    std::vector<uint8_t>{7}}) {
    // Starts from the two good records again, since the pass before added a third.
    auto torn = bytes;
    torn.insert(torn.end(), tail.begin(), tail.end());
    rig.write_bytes("T.DB", torn);
    // A crash leaves the index file marked as being changed: it is refused, and the tail cut.
    std::filesystem::remove(rig.host("T.IDX"));
    db = iopen_db("t");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(isam_errno, 12);
    EXPECT_EQ(check_db(db), "");
    Rec c({"third"});
    ASSERT_EQ(iaddrec(db, nullptr, c.get()), 1);
    EXPECT_EQ(isam_test::walk(db, ihandle(db, iphysical)),
              (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(inew_index_file(db, 0, 1), 1);
    iclose_db(db);
    // Just the slot of "third" was added, 2 + 5 + 1 bytes; had the torn bytes stayed, the file
    // would be longer.
    EXPECT_EQ(rig.bytes("T.DB").size(), good + 8);
  }
}

TEST(IsamDb, ADataFileCutBehindACleanIndexFileIsSettledAtOpen) {
  // A log of 15 records, cleanly closed, then its data file cut short: inside the
  // first record, at a slot boundary, inside a later record, and by the last byte only. The
  // open finds it, keeps the whole records, takes the index file as unusable, and a rebuild
  // gives a sound database; nothing of a cut record survives.
  Rig rig;
  const char* specs[] = {"CALL", "NOTE", nullptr};
  const char* const call_key[] = {"CALL", nullptr};
  std::vector<int32_t> ends;  // where each slot ends
  {
    isam_db* db = icreate_db("cut", 0, specs);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(imkindex(db, "CALL", call_key), 1);
    for (int i = 0; i < 15; ++i) {
      Rec r({"K" + std::to_string(100 + i), std::string(size_t(5 + i), 'n')});
      ASSERT_EQ(iaddrec(db, nullptr, r.get()), 1);
      ends.push_back(int32_t(db->data_size));
    }
    ASSERT_EQ(iclose_db(db), 1);
  }
  const auto whole = rig.bytes("CUT.DB"), index = rig.bytes("CUT.IDX");
  // Takes the first slot's size off its end: the length word, "K100" with its NUL, and five n's
  // with theirs.
  const size_t start = size_t(ends[0]) - (2 + 5 + 6);  // the first slot's offset
  struct Case {
    size_t cut;
    size_t kept;  // records left
  };
  // Slot i takes 13 + i bytes from offset 14, so ends[6] is 126 and ends[9] is 189. A cut at 193
  // leaves four bytes of the eleventh record, and the open must go back to 189. The cut at 126
  // leaves a well-formed chain of slots, so the data file alone cannot show the loss.
  for (Case c : {Case{start + 3, 0}, Case{size_t(ends[6]), 7}, Case{size_t(ends[9]) + 4, 10},
                 Case{whole.size() - 1, 14}}) {
    rig.write_bytes("CUT.DB", std::vector<uint8_t>(whole.begin(), whole.begin() + long(c.cut)));
    // The pass before rebuilt the index file; the one that matches the full data must be back for
    // the mismatch to arise.
    rig.write_bytes("CUT.IDX", index);
    isam_db* db = iopen_db("cut");
    ASSERT_NE(db, nullptr) << c.cut;
    EXPECT_EQ(isam_errno, 12) << c.cut;
    // Error 12 alone does not tell a cut data file from a missing index file; icut_short does.
    EXPECT_EQ(icut_short(db), 1) << c.cut;
    EXPECT_EQ(db->data_size, c.kept == 0 ? start : size_t(ends[c.kept - 1])) << c.cut;
    // The rebuild must come first, as imkindex fails with error 12 while there is no usable index
    // file.
    ASSERT_EQ(inew_index_file(db, 0, 1), 1);
    ASSERT_EQ(imkindex(db, "CALL", call_key), 1);
    EXPECT_EQ(check_db(db), "") << c.cut;
    EXPECT_EQ(isam_test::walk(db, ihandle(db, "CALL")).size(), c.kept) << c.cut;
    // A record added now is found under its own key, and the old keys under theirs.
    Rec n({"NEW", "x"});
    ASSERT_EQ(iaddrec(db, nullptr, n.get()), 1);
    const char* const key[] = {"K100", nullptr};
    if (c.kept > 0) {
      // A result of 2 means the exact key was found. With no records kept there is no K100 to look
      // for.
      ASSERT_EQ(ifindkey(db, ihandle(db, "CALL"), key), 2);
      EXPECT_EQ(isam_test::read(db, ihandle(db, "CALL"))[0], "K100");
    }
    ASSERT_EQ(iclose_db(db), 1);
    db = iopen_db("cut");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(isam_errno, 0) << "settled once: " << c.cut;
    EXPECT_EQ(icut_short(db), 0);
    EXPECT_EQ(check_db(db), "");
    iclose_db(db);
  }
  // An untouched database opens without a word.
  rig.write_bytes("CUT.DB", whole);
  std::filesystem::remove(rig.host("CUT.IDX"));
  isam_db* db = iopen_db("cut");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(icut_short(db), 0) << "a missing index file is not a cut data file";
  ASSERT_EQ(inew_index_file(db, 0, 1), 1);
  ASSERT_EQ(imkindex(db, "CALL", call_key), 1);
  iclose_db(db);
  db = iopen_db("cut");
  EXPECT_EQ(isam_errno, 0);
  EXPECT_EQ(icut_short(db), 0);
  iclose_db(db);
}

TEST(IsamDb, ErrorsStartAndExit) {
  Rig rig;
  EXPECT_STREQ(isammsg(0), "No Isam error");
  EXPECT_STREQ(isammsg(9), "Error from cbt level");
  EXPECT_STREQ(isammsg(25), "key number >= key count");
  EXPECT_STREQ(isammsg(26), "Unknown isam error number");
  EXPECT_STREQ(isammsg(-1), "Unknown isam error number");
  ASSERT_EQ(isaminit(6, 1024), 1);
  // A second start is refused with error 22 and leaves the first one's 1024-byte buffers in place.
  EXPECT_EQ(isaminit(5, 512), -1);
  EXPECT_EQ(isam_errno, 22);
  EXPECT_EQ(cbt::cbbufsize(), 1024);
  isam_db* a = icreate_db("a", 0, kLogFields);
  isam_db* b = icreate_db("b", 1024, kLogFields);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Blocks may be as large as the buffer but no larger: 1024 was accepted for b, 2048 is refused
  // with error 20.
  EXPECT_EQ(icreate_db("c", 2048, kLogFields), nullptr);
  EXPECT_EQ(isam_errno, 20);
  // Neither database was closed by hand; the exit closes both, and their handles are dead
  // afterwards.
  EXPECT_EQ(isamexit(), 1);
  EXPECT_EQ(I_db_objs, nullptr);
  EXPECT_EQ(cbt::cbbufsize(), 0);
  EXPECT_TRUE(I_db_key.buf.empty());
  EXPECT_EQ(iflush_db(a), -1);
  EXPECT_EQ(isam_errno, 1);
  // Both files were closed cleanly.
  ASSERT_EQ(isaminit(6, 1024), 1);
  a = iopen_db("a");
  ASSERT_NE(a, nullptr);
  // Error 0 is the proof of a clean close, since an unusable index file would give 12.
  EXPECT_EQ(isam_errno, 0);
  b = iopen_db("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(isam_errno, 0);
}

// A crash at any write of a creation (new, or over a closed database): the database under its
// own name is whole and opens cleanly, or there is none and a new creation succeeds.
TEST(IsamDb, CreationCutShortLeavesNoDatabase) {
  using Files = std::map<std::string, std::vector<uint8_t>>;
  auto files_of = [](const Rig& rig) {
    Files out;
    for (auto& e : std::filesystem::directory_iterator(rig.host("")))
      out[e.path().filename().string()] = rig.bytes(e.path().filename().string());
    return out;
  };
  for (bool over_old : {false, true}) {
    std::vector<Files> snaps;
    {
      Rig rig;
      if (over_old) {
        isam_db* db = icreate_db("log", 0, kLogFields);
        ASSERT_NE(db, nullptr);
        Rec r({"940825", "1403", "W1AW", "599", "579", "14.025", "CW", "hi", "N", "Y"});
        ASSERT_EQ(iaddrec(db, nullptr, r.get()), 1);
        ASSERT_EQ(iclose_db(db), 1);
      }
      // Keeps a copy of all files at every write the creation makes, each a state that a crash
      // could leave on disk.
      cbt::set_io_hook([&](cbt::IoOp op, pc::dos::Handle, bool) {
        if (op == cbt::IoOp::kWrite) snaps.push_back(files_of(rig));
        return true;
      });
      isam_db* db = icreate_db("log", 0, kLogFields);
      // The hook holds references to rig and snaps, so it must be gone before they are; this also
      // keeps the close's writes out of the snapshots.
      cbt::set_io_hook(nullptr);
      ASSERT_NE(db, nullptr);
      ASSERT_EQ(iclose_db(db), 1);
      snaps.push_back(files_of(rig));
    }
    // Guards against a hook that is not called, which would leave the loop below with almost
    // nothing to check.
    ASSERT_GT(snaps.size(), 3u);
    for (size_t i = 0; i < snaps.size(); ++i) {
      Rig rig;
      for (auto& [name, bytes] : snaps[i]) rig.write_bytes(name, bytes);
      // If LOG.DB exists under its own name it must open with error 0, not merely with 12. Either
      // the old or the new database will do, as both have the same fields.
      if (snaps[i].count("LOG.DB")) {
        isam_db* db = iopen_db("log");
        ASSERT_NE(db, nullptr) << "snapshot " << i << " over_old " << over_old << ": " << isam_errno;
        EXPECT_EQ(isam_errno, 0) << "snapshot " << i << " over_old " << over_old;
        EXPECT_EQ(std::string(igetfldnames(db)[2]), "CALLSIGN");
        iclose_db(db);
      } else {
        isam_db* db = icreate_db("log", 0, kLogFields);
        ASSERT_NE(db, nullptr) << "snapshot " << i << ": " << isam_errno;
        ASSERT_EQ(iclose_db(db), 1);
        std::set<std::string> names;
        for (auto& [name, bytes] : files_of(rig)) names.insert(name);
        // The new creation must also clear away whatever files the interrupted one left under
        // other names.
        EXPECT_EQ(names, (std::set<std::string>{"LOG.DB", "LOG.IDX"})) << "snapshot " << i;
      }
    }
  }
}
