/*
 * Drives the table layer inside simulated machines and compares what reaches the disk with headers
 * and records built by hand. The usual path is CreateDbf through a scratch work area, USE to bind
 * a packed record variable to the selected area, then moves and Append, Replace or Pack acting on
 * that variable, and a look at the file after Run returns. Settings such as HaltOnError, Century
 * and HideDeleted are globals set inside the body. With HaltOnError off an error stays in DbError;
 * otherwise it ends the program. A few tests cover the print device.
 */
#include "formkit/DbfTable.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "pc/bios.h"
#include "pc/con.h"
#include "pc/le.h"
#include "rig.h"

using namespace formkit;
using fkt::F;

namespace {

// A table of every field type and its record variable.
#pragma pack(push, 1)
struct Rec {
  uint8_t deleted;
  PString<10> name;
  PString<10> born;
  uint8_t ok;
  int32_t qty;
  Real48 price;
  int32_t memo;
};
#pragma pack(pop)
// 1 + 11 + 11 + 1 + 4 + 6 + 4: each PString<10> has a length byte in front. Padding anywhere would
// shift the members away from where the table code looks for them.
static_assert(sizeof(Rec) == 38);

// In the file the header takes 32 + 6 * 32 + 1 = 225 bytes and a record 43. The fields start at 1,
// 11, 19, 20, 25 and 33 within the record; the tests below use these offsets directly.
void CreateMixed(const char* file) {
  FieldInfo f[] = {F("name", 'C', 10), F("born", 'D', 8), F("ok", 'L', 1), F("qty", 'N', 5),
                   F("price", 'N', 8, 2), F("memo", 'M', 10)};
  WorkArea scratch;
  CreateDbf(scratch, file, 6, f);
}

// Five records NAME = R1..R5 in a one-field table.
#pragma pack(push, 1)
struct NameRec {
  uint8_t deleted;
  PString<4> name;
};
#pragma pack(pop)

// The file has a 65-byte header and 5-byte records, so record n starts at 65 + 5 * (n - 1).
// `deleted` lists the digits of the records to mark, and `records` should stay below 10 for names
// to fit this pattern.
void CreateFive(const char* file, const char* deleted = "", int records = 5) {
  FieldInfo f[] = {F("NAME", 'C', 4)};
  WorkArea scratch;
  CreateDbf(scratch, file, 1, f);
  static NameRec r;
  USE(file, &r, sizeof r);
  for (int i = 1; i <= records; ++i) {
    // The mark is set in the record variable before Append, so the record goes to disk already
    // deleted, in one write.
    r.deleted = std::strchr(deleted, '0' + i) ? 1 : 0;
    fkt::SetStr(&r.name, "R" + std::to_string(i) + "  ");
    Append();
  }
  CloseDatabases();
}

// Builds the fixed part by hand: the date 25 August 1994 with the year counted from 1900, then the
// record count, header length and record length, low byte first. Tests on another clock overwrite
// bytes 1 to 3.
std::vector<uint8_t> Header32(uint8_t version, uint32_t count, uint16_t hl, uint16_t rl) {
  std::vector<uint8_t> h(32, 0);
  h[0] = version;
  h[1] = 94;
  h[2] = 8;
  h[3] = 25;
  for (int i = 0; i < 4; ++i) h[4 + i] = uint8_t(count >> (8 * i));
  h[8] = uint8_t(hl);
  h[9] = uint8_t(hl >> 8);
  h[10] = uint8_t(rl);
  h[11] = uint8_t(rl >> 8);
  return h;
}

// Appends one 32-byte field descriptor with all unused bytes zero. The name must stay within 10
// characters, or it would run into the type at byte 11.
void AddDescriptor(std::vector<uint8_t>& b, const char* name, char type, uint8_t len, uint8_t dec) {
  std::vector<uint8_t> d(32, 0);
  std::memcpy(d.data(), name, strlen(name));
  d[11] = uint8_t(type);
  d[16] = len;
  d[17] = dec;
  b.insert(b.end(), d.begin(), d.end());
}

}  // namespace

TEST(DbfTable, CreateDbfGoldenBytes) {
  pc::sim::Session s;  // 25 August 1994
  FieldInfo out[5];
  fkt::Run(s, [&] {
    // The widths for L, D and M are wrong on purpose: CreateDbf has to replace 5, 0 and 3 by 1, 8
    // and 10, and drop the memo field's decimals.
    FieldInfo f[] = {F("a", 'C', 10), F("b", 'L', 5), F("c", 'D', 0), F("d", 'N', 8, 2),
                     F("e", 'M', 3, 4)};
    WorkArea w;
    CreateDbf(w, "T.DBF", 5, f);
    std::memcpy(out, f, sizeof f);
    return 0;
  });
  // 83h marks a table with a memo field. The header is 32 + 5 * 32 + 1 = 193 bytes and a record 1
  // + 10 + 1 + 8 + 8 + 10 = 38, using the corrected widths.
  std::vector<uint8_t> want = Header32(0x83, 0, 193, 38);
  AddDescriptor(want, "A", 'C', 10, 0);
  AddDescriptor(want, "B", 'L', 1, 0);
  AddDescriptor(want, "C", 'D', 8, 0);
  AddDescriptor(want, "D", 'N', 8, 2);
  AddDescriptor(want, "E", 'M', 10, 0);
  want.push_back(0x0D);
  want.push_back(0x1A);
  auto got = fkt::Bytes(s, "T.DBF");
  EXPECT_EQ(got, want) << "got" << fkt::Hex(got) << "\nwant" << fkt::Hex(want);
  // The caller's list is normalised in place.
  EXPECT_EQ(out[0].name.str(), "A");
  EXPECT_EQ(out[1].length, 1);
  EXPECT_EQ(out[2].length, 8);
  EXPECT_EQ(out[4].length, 10);
  EXPECT_EQ(out[4].decimals, 0);
  // Offsets count the deleted flag as byte 0, so D starts at 1 + 10 + 1 + 8 = 20.
  EXPECT_EQ(out[3].offset, 20);
}

TEST(DbfTable, MessageTableGoldenBytes) {
  struct {
    const char* name;
    int width;
  } fields[] = {{"MSG_NBR", 4},     {"PRECEDENCE", 1}, {"HANDLING", 1},  {"HANDL_EXT", 5},
                {"STATION", 10},    {"ORIGIN", 15},    {"FILE_TIME", 4}, {"FILE_MONTH", 3},
                {"FILE_DAY", 2},    {"ADDRESSEE", 25}, {"ADDR1", 25},    {"ADDR2", 25},
                {"CITY", 25},       {"STATE", 2},      {"ZIP", 5},       {"PHONE", 13},
                {"TEXT_1", 65},     {"TEXT_2", 65},    {"TEXT_3", 65},   {"TEXT_4", 65},
                {"TEXT_5", 65},     {"SIGN", 25},      {"SIGN_ADR1", 25}, {"SIGN_ADR2", 25},
                {"SIGN_CITY", 25},  {"SIGN_ST", 2},    {"SIGN_ZIP", 5},  {"SIGN_PHN", 13}};
  pc::sim::Session s(fkt::Dated(2024, 3, 9));
  uint16_t varSize = 0;
  fkt::Run(s, [&] {
    std::vector<FieldInfo> f(128);
    for (int i = 0; i < 28; ++i) f[size_t(i)] = F(fields[i].name, 'C', uint8_t(fields[i].width));
    WorkArea w;
    CreateDbf(w, "TRAFMSG.DBF", 28, f.data());
    static uint8_t var[639];
    USE("TRAFMSG", var, 639);
    varSize = RecordVarSize();
    return 0;
  });
  // 28 descriptors give 32 + 28 * 32 + 1 = 929 bytes of header. The widths add up to 610, plus the
  // flag 611; in memory each of the 28 strings also has a length byte, which makes 639.
  std::vector<uint8_t> want = Header32(0x03, 0, 929, 611);
  want[1] = 124;
  want[2] = 3;
  want[3] = 9;
  for (auto& f : fields) AddDescriptor(want, f.name, 'C', uint8_t(f.width), 0);
  want.push_back(0x0D);
  want.push_back(0x1A);
  auto got = fkt::Bytes(s, "TRAFMSG.DBF");
  EXPECT_EQ(got, want) << fkt::Hex(got);
  EXPECT_EQ(varSize, 639);
}

TEST(DbfTable, CreateRefusesBadTypeWithoutAFile) {
  pc::sim::Session s;
  int err = 0;
  char type = 0;
  fkt::Run(s, [&] {
    // Without this the refused type would end the program, and neither the code nor the changed
    // list could be read.
    HaltOnError = false;
    FieldInfo f[] = {F("a", 'C', 10), F("b", 'x', 3)};
    WorkArea w;
    CreateDbf(w, "BAD.DBF", 2, f);
    err = DbError;
    type = f[1].type;
    return 0;
  });
  EXPECT_EQ(err, 211);
  // The type letter is raised to upper case before it is judged, so the caller sees 'X' even
  // though the table was refused.
  EXPECT_EQ(type, 'X');
  EXPECT_FALSE(std::filesystem::exists(s.drive('C') / "BAD.DBF"));
}

// Field values through a write and a read: C cut, D layouts and centuries, L letters, N widths.
TEST(DbfTable, FieldRoundTrips) {
  // A two-digit year takes the century of the machine clock: 99 becomes 2099 under 2024 but 1999
  // under 1994. With Century on, the four digits are stored as given. A blank date is stored as
  // eight spaces and comes back with its separators only.
  struct Case {
    int year;          // of the machine clock
    uint8_t format;    // DateFormat
    bool century;
    std::string born;  // the D member written
    std::string stored;  // YYYYMMDD in the file
    std::string readBack;
  } dates[] = {
      {2024, 0, false, "12/31/99", "20991231", "12/31/99"},
      {2024, 0, false, "  /  /  ", "        ", "  /  /  "},
      {1994, 2, false, "31/12/99", "19991231", "31/12/99"},
      {1994, 5, false, "31.12.99", "19991231", "31.12.99"},
      {1994, 1, false, "99.12.31", "19991231", "99.12.31"},
      {1994, 3, false, "31-12-99", "19991231", "31-12-99"},
      {2024, 0, true, "12/31/1999", "19991231", "12/31/1999"},
      {2024, 4, true, "31.12.2001", "20011231", "31.12.2001"},
  };
  for (const auto& c : dates) {
    pc::sim::Session s(fkt::Dated(c.year));
    std::string read;
    fkt::Run(s, [&] {
      CreateMixed("M.DBF");
      DateFormat = c.format;
      Century = c.century;
      static Rec r;
      USE("M", &r, sizeof r);
      ClearRecord();
      fkt::SetStr(&r.born, c.born);
      Append();
      read = fkt::Str(&r.born);
      return 0;
    });
    auto b = fkt::Bytes(s, "M.DBF");
    ASSERT_GE(b.size(), 225u + 43);
    // BORN follows the flag and the 10 characters of NAME, so it fills bytes 11 to 18 of the first
    // record.
    EXPECT_EQ(std::string(b.begin() + 225 + 11, b.begin() + 225 + 19), c.stored) << c.born;
    EXPECT_EQ(read, c.readBack) << c.born;
  }

  pc::sim::Session s(fkt::Dated(2024));
  Rec got{};
  std::string nameAfter;
  fkt::Run(s, [&] {
    CreateMixed("M.DBF");
    static Rec r;
    USE("M", &r, sizeof r);
    ClearRecord();
    fkt::SetStr(&r.name, "ABCDEFGHIJ");
    r.name.len = 10;
    r.ok = 1;
    r.qty = 123456;  // too wide for N(5)
    r.price = FromDouble(1234.5);
    r.memo = 42;
    Append();
    got = r;
    return 0;
  });
  auto b = fkt::Bytes(s, "M.DBF");
  std::string rec(b.begin() + 225, b.begin() + 225 + 43);
  // Read from the left: the flag, NAME, eight blanks for the empty date, T, five stars for the
  // number that does not fit, then PRICE right-aligned in 8 and the memo number right-aligned in
  // 10.
  EXPECT_EQ(rec, " ABCDEFGHIJ        T***** 1234.50        42");
  EXPECT_EQ(int32_t{got.qty}, 0);  // '*' reads back as no number
  EXPECT_DOUBLE_EQ(ToDouble(got.price), 1234.5);
  EXPECT_EQ(got.ok, 1);
  EXPECT_EQ(int32_t{got.memo}, 42);

  // The cut that only drops fraction digits keeps the number's magnitude.
  EXPECT_EQ(NumberText(1234.5, 5, 2), "1234.");
  // "12345.50" cut to 5 characters loses only its fraction, so it stands. With six integer digits,
  // as in the next line, a cut would change the value, and stars are written instead.
  EXPECT_EQ(NumberText(12345.5, 5, 2), "12345");
  EXPECT_EQ(NumberText(123456.5, 5, 2), "*****");
  // -1.25 is exact in binary, so this is a true tie, and it goes to -1.2 rather than -1.3.
  EXPECT_EQ(NumberText(-1.25, 6, 1), "  -1.2");
  EXPECT_EQ(IntegerText(-42, 5), "  -42");
  EXPECT_EQ(ReadNumber("  "), 0);
  // Trailing characters that are no part of a number make the whole field 0, not 12; leading
  // blanks are accepted.
  EXPECT_EQ(ReadNumber(" 12x"), 0);
  EXPECT_EQ(ReadNumber("  -3.5"), -3.5);
}

// A date that was not changed keeps its century through Replace.
TEST(DbfTable, UnchangedDateKeepsItsCentury) {
  pc::sim::Session s(fkt::Dated(2024));
  std::string stored;
  fkt::Run(s, [&] {
    CreateMixed("M.DBF");
    static Rec r;
    USE("M", &r, sizeof r);
    ClearRecord();
    Century = true;
    fkt::SetStr(&r.born, "12/31/1999");
    Append();
    // The record is read again with two-digit years, so the variable no longer holds the 19.
    // Encoding "12/31/99" afresh under a 2024 clock would store 2099; Replace must notice that the
    // date is unchanged and leave the stored digits alone.
    Century = false;
    GO(1);
    EXPECT_EQ(fkt::Str(&r.born), "12/31/99");
    fkt::SetStr(&r.name, "CHANGED   ");
    Replace();
    return 0;
  });
  auto b = fkt::Bytes(s, "M.DBF");
  EXPECT_EQ(std::string(b.begin() + 225 + 11, b.begin() + 225 + 19), "19991231");
}

TEST(DbfTable, LogicalLetters) {
  pc::sim::Session s;
  std::vector<int> got;
  fkt::Run(s, [&] {
    CreateMixed("M.DBF");
    static Rec r;
    USE("M", &r, sizeof r);
    ClearRecord();
    for (int i = 0; i < 6; ++i) Append();
    CloseDatabases();
    return 0;
  });
  auto b = fkt::Bytes(s, "M.DBF");
  const char letters[] = "yYtTnF";
  // The letters are put into the file directly, since Append would write only its own. OK sits at
  // byte 19 of each 43-byte record, behind the flag, NAME and BORN.
  for (int i = 0; i < 6; ++i) b[225 + size_t(i) * 43 + 19] = uint8_t(letters[i]);
  fkt::WriteBytes(s, "M.DBF", b);
  // The second session has a drive of its own, so the altered file is copied across before it is
  // opened there.
  pc::sim::Session s2;
  std::filesystem::copy_file(s.drive('C') / "M.DBF", s2.drive('C') / "M.DBF");
  fkt::Run(s2, [&] {
    static Rec r;
    USE("M", &r, sizeof r);
    for (int i = 1; i <= 6; ++i) {
      GO(i);
      got.push_back(r.ok);
    }
    return 0;
  });
  EXPECT_EQ(got, (std::vector<int>{1, 1, 1, 1, 0, 0}));
}

// A foreign header may give a logical field no width; its record ends where the field starts.
// The byte behind the record (here a guard) is neither read nor written.
TEST(DbfTable, LogicalFieldOfNoWidthStaysInsideTheRecord) {
  std::vector<FieldInfo> fields = {fkt::F("CALL", 'C', 2), fkt::F("OK", 'L', 0)};
  // No table is opened here, so the offsets are filled in by hand: CALL at 1 and OK at 3, which is
  // also the record length.
  fields[0].offset = 1;
  fields[1].offset = 3;
  // The guard is a 'T' so that reading it by mistake would turn the logical value true.
  uint8_t buffer[4] = {' ', 'A', 'B', 'T'};  // record length 3, then the guard
  uint8_t var[5] = {};
  DecodeRecord(fields, buffer, var);
  EXPECT_EQ(var[4], 0);
  // var[4] is the logical member, behind the flag and the 3 bytes of CALL. It is set to true so
  // that a stray write would put a letter over the 'G'.
  var[4] = 1;
  buffer[3] = 'G';
  EncodeRecord(fields, var, buffer);
  EXPECT_EQ(buffer[3], 'G');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 1), 2), "AB");
}

// Headers that do not describe a table this reader can use safely are refused.
TEST(DbfTable, RefusesBadHeaders) {
  auto good = [] {
    // One 5-byte record behind a 65-byte header, 71 bytes in all with the end mark. Each case
    // damages a fresh copy.
    std::vector<uint8_t> b = Header32(0x03, 1, 65, 5);
    AddDescriptor(b, "A", 'C', 4, 0);
    b.push_back(0x0D);
    for (char c : std::string(" ABCD")) b.push_back(uint8_t(c));
    b.push_back(0x1A);
    return b;
  };
  // Each damage is meant to trip one check. The D case raises the record length to 7 along with
  // the width of 6, so the sizes agree and only the width is wrong; the header length of 0FFFh
  // points far beyond the 71 bytes.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    int code;
  } cases[] = {
      {"good", [](std::vector<uint8_t>&) {}, 0},
      {"version 04h", [](std::vector<uint8_t>& b) { b[0] = 0x04; }, 210},
      {"header longer than the file", [](std::vector<uint8_t>& b) { b[8] = 0xFF; b[9] = 0x0F; }, 210},
      {"no 0Dh", [](std::vector<uint8_t>& b) { b[64] = 'X'; b.resize(65); }, 210},
      {"record length too small", [](std::vector<uint8_t>& b) { b[10] = 3; }, 210},
      {"type X", [](std::vector<uint8_t>& b) { b[32 + 11] = 'X'; }, 211},
      {"D of length 6", [](std::vector<uint8_t>& b) { b[32 + 11] = 'D'; b[32 + 16] = 6; b[10] = 7; }, 211},
      {"cut inside the record", [](std::vector<uint8_t>& b) { b.resize(67); }, 213},
      {"empty file", [](std::vector<uint8_t>& b) { b.clear(); }, 210},
  };
  for (const auto& c : cases) {
    pc::sim::Session s;
    auto b = good();
    c.damage(b);
    fkt::WriteBytes(s, "X.DBF", b);
    int err = -1;
    bool inUse = true;
    fkt::Run(s, [&] {
      HaltOnError = false;
      static uint8_t var[6];
      USE("X", var, 6);
      err = DbError;
      inUse = CurrentWorkArea().inUse;
      return 0;
    });
    EXPECT_EQ(err, c.code) << c.what;
    // A refused header must leave the area free. The file cut to 67 bytes has a good header and
    // fails only when its first record is read, so its area is not checked here.
    if (c.code == 210 || c.code == 211) {
      EXPECT_FALSE(inUse) << c.what;
    }
  }
}

TEST(DbfTable, RecordRangeAndAppendPosition) {
  pc::sim::Session s;
  int e1 = 0, e0 = 0;
  std::string text1;
  int32_t count = 0;
  fkt::Run(s, [&] {
    CreateFive("F.DBF");
    HaltOnError = false;
    static NameRec r;
    USE("F", &r, sizeof r);
    WorkArea& w = CurrentWorkArea();
    GetDbfRecord(w, 6);
    e1 = DbError;
    text1 = DbErrorText;
    PutDbfRecord(w, 0);  // would land in the header
    e0 = DbError;
    // Any number past the end means the next free place: 10 is asked for, but the record becomes
    // number 6, leaving no gap, and the file grows by exactly 5 bytes.
    PutDbfRecord(w, w.count + 5);
    count = w.count;
    return 0;
  });
  EXPECT_EQ(e1, 212);
  // The text carries the file and the routine that refused, so the bracketed name has to match the
  // call made above.
  EXPECT_NE(text1.find("F.DBF)  [GetDbfRecord]"), std::string::npos) << text1;
  EXPECT_EQ(e0, 212);
  EXPECT_EQ(count, 6);
  auto b = fkt::Bytes(s, "F.DBF");
  EXPECT_EQ(b.size(), 65u + 6 * 5 + 1);
  EXPECT_EQ(b[4], 6);
}

// The header's count and the end mark are right after a halt: the exit procedures close tables.
TEST(DbfTable, HaltClosesTablesWithHeaders) {
  pc::sim::Session s;
  int code = fkt::Run(s, [&] {
    CreateFive("F.DBF");
    static NameRec r;
    USE("F", &r, sizeof r);
    Append();
    Append();
    // GO does not come back from this. No line of the body closes the table, so the count of 7 and
    // the end mark checked below have to come from the exit path.
    GO(99);  // halts with 212
    return 0;
  });
  EXPECT_EQ(code, 212);
  // The halt message sits on the row above the cursor, because the line was ended after it.
  EXPECT_EQ(s.text(s.cursor_row() - 1, 1, 36), "Invalid record number = 99 Database ") << s.dump();
  auto b = fkt::Bytes(s, "F.DBF");
  EXPECT_EQ(b[4], 7);
  EXPECT_EQ(b.size(), 65u + 7 * 5 + 1);
  EXPECT_EQ(b.back(), 0x1A);
}

// Files of this process take no more than `bytes` while it lives: a disk that fills up.
struct DiskRoom {
  // Going over the size limit raises SIGXFSZ, which would kill the test process by default. With
  // the signal ignored the write is cut short or fails with an error, as on a full disk.
  explicit DiskRoom(rlim_t bytes) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action);
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~DiskRoom() {
    // The limit goes back first: with the signal's default action restored while the small limit
    // still held, a write in between could end the process.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    sigaction(SIGXFSZ, &old_action, nullptr);
  }
  // The keyword `struct` is needed because a function of the same name hides the type. Both
  // members hold the state to be restored, so objects of this type must end in the reverse order
  // of their creation.
  struct sigaction old_action = {};
  rlimit old_limit{};
};

// A disk that fills in the middle of an appended record: the header must not count the record
// whose bytes are not all there, and the records before it stay readable. A table that could
// not be made is not left behind as a file that no later run can open.
TEST(DbfTable, FullDiskLeavesNoHalfRecordAndNoHalfTable) {
  pc::sim::Session s;
  int appendErr = 0, createErr = 0;
  int32_t count = 0;
  fkt::Run(s, [&] {
    CreateFive("F.DBF");  // 65 + 5 * 5 + 1 bytes
    HaltOnError = false;
    static NameRec r;
    USE("F", &r, sizeof r);
    {
      DiskRoom room(65 + 5 * 5 + 3);  // three bytes of the sixth record: a short write
      fkt::SetStr(&r.name, "R6  ");
      Append();
      appendErr = DbError;
    }
    // By now the limit is lifted, so the close that follows can write the header and the end mark.
    // The count must already be back at 5, before any close.
    count = CurrentWorkArea().count;
    CloseDatabases();
    {
      DiskRoom room(40);  // not even the header
      FieldInfo f[] = {F("NAME", 'C', 4)};
      WorkArea w;
      CreateDbf(w, "NEW.DBF", 1, f);
      createErr = DbError;
    }
    return 0;
  });
  EXPECT_EQ(appendErr, 101);
  EXPECT_EQ(count, 5);
  auto b = fkt::Bytes(s, "F.DBF");
  ASSERT_EQ(b.size(), 65u + 5 * 5 + 1) << fkt::Hex(b);
  EXPECT_EQ(b[4], 5);
  // The end mark stands where the sixth record would have begun, over whatever the short write
  // left there.
  EXPECT_EQ(b[65 + 5 * 5], 0x1A);
  EXPECT_EQ(createErr, 101);
  EXPECT_FALSE(std::filesystem::exists(s.drive('C') / "NEW.DBF"));
}

// One write cut short, wherever it falls in a Pack and the close after it, or in an append:
// the table left counts only whole records, ends right after them (with the end mark, unless
// the failed write was that mark at the close), and holds every live record once, in order,
// whether the failure ends the program or is only reported.
TEST(DbfTable, FailedWriteLeavesAWholeTable) {
  for (bool halt : {true, false}) {
    // `put` is how many bytes of the failing write still reach the file: none, or 2, which is less
    // than one 5-byte record.
    for (size_t put : {0, 2}) {
      for (int nth = 1; nth <= 12; ++nth) {
        pc::sim::Session s;
        std::string what = std::string(halt ? "halt" : "report") + " put " + std::to_string(put) +
                           " write " + std::to_string(nth);
        // Rounds 1 to 11 fail that write during Pack and the close; round 12 is the append case
        // and fails its first write instead.
        bool append = nth == 12;  // a ninth record whose write fails
        std::vector<std::string> live = {"R1", "R3", "R4", "R6", "R7", "R8"};
        // When the failure halts the program, the second Append is never reached and R9 is lost;
        // when it is only reported, the retry succeeds and R9 must be there. The empty placeholder
        // is removed on the next line.
        if (append) live.push_back(halt ? "" : "R9");
        if (live.back().empty()) live.pop_back();
        fkt::Run(s, [&] {
          CreateFive("F.DBF", "25", 8);
          static NameRec r;
          USE("F", &r, sizeof r);
          HaltOnError = halt;
          // Armed only after the table is built and opened, so the count starts with the writes of
          // the operation under test.
          s.fail_write(append ? 1 : nth, put);
          if (append) {
            fkt::SetStr(&r.name, "R9  ");
            r.deleted = 0;
            Append();
            if (DbError) Append();  // the next try goes in whole
          } else {
            Pack();
          }
          return 0;
        });
        auto b = fkt::Bytes(s, "F.DBF");
        ASSERT_GE(b.size(), 65u) << what;
        uint32_t n = pc::le::get32(&b[4]);
        size_t end = 65 + 5 * n;
        // The file must end exactly behind the last counted record, with or without the one-byte
        // mark. Any other length would mean a partial record or leftovers.
        ASSERT_TRUE(b.size() == end + 1 || b.size() == end) << what << fkt::Hex(b);
        if (b.size() > end) {
          EXPECT_EQ(b.back(), 0x1A) << what;
        }
        std::vector<std::string> seen;
        for (uint32_t i = 0; i < n; ++i) {
          std::string rec(b.begin() + 65 + 5 * i, b.begin() + 70 + 5 * i);
          ASSERT_TRUE(rec[1] == 'R' && rec.substr(3) == "  " && (rec[0] == ' ' || rec[0] == '*'))
              << what << fkt::Hex(b);
          // Records marked deleted may still be there after a pack cut short, so only live ones
          // are collected; duplicates or gaps among them fail the comparison.
          if (rec[0] == ' ') seen.push_back(rec.substr(1, 2));
        }
        EXPECT_EQ(seen, live) << what << fkt::Hex(b);
        // The next run opens it and reads every record.
        int code = fkt::Run(s, [&] {
          static NameRec r;
          USE("F", &r, sizeof r);
          while (!DbEof()) SKIP(1);
          return RecCount() == int32_t(n) ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << what << s.dump();
      }
    }
  }
}

TEST(DbfTable, DBaseTwoTable) {
  // The dBASE II layout: an 8-byte head, room for 32 descriptors of 16 bytes and one closing byte,
  // 8 + 512 + 1 = 521, whatever the number of fields. Records start right behind it.
  std::vector<uint8_t> b(521, 0);
  b[0] = 0x02;
  b[1] = 2;  // count
  // This format stores month, day, year, where the later one has year, month, day. The checks at
  // the end show that the rewritten date keeps this order.
  b[3] = 12; b[4] = 31; b[5] = 99;
  b[6] = 5;  // record length
  std::memcpy(&b[8], "NAME", 4);
  b[8 + 11] = 'C';
  b[8 + 12] = 4;
  // 0Dh ends the descriptor list early: one descriptor of 16 bytes from byte 8 on ends at 24.
  b[24] = 0x0D;
  for (char c : std::string(" AAAA BBBB")) b.push_back(uint8_t(c));
  b.push_back(0x1A);
  pc::sim::Session s(fkt::Dated(2024, 3, 9));
  fkt::WriteBytes(s, "OLD.DBF", b);
  std::vector<std::string> names;
  std::string date;
  fkt::Run(s, [&] {
    static NameRec r;
    USE("OLD", &r, sizeof r);
    date = LUpdate();
    for (GoTop(); !DbEof(); SKIP(1)) names.push_back(fkt::Str(&r.name));
    GO(2);
    fkt::SetStr(&r.name, "CCCC");
    Replace();
    return 0;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"AAAA", "BBBB"}));
  EXPECT_EQ(date, "12/31/99");
  auto a = fkt::Bytes(s, "OLD.DBF");
  ASSERT_EQ(a.size(), b.size());
  // Record 2 starts at 521 + 5 = 526. The file length is unchanged, so Replace wrote in place with
  // the old header size.
  EXPECT_EQ(std::string(a.begin() + 526, a.begin() + 531), " CCCC");
  EXPECT_EQ(a[1], 2);
  EXPECT_EQ(a[3], 3);
  EXPECT_EQ(a[4], 9);
  EXPECT_EQ(a[5], 124);
}

TEST(DbfTable, UseParsesAliasAndRefusesClashes) {
  pc::sim::Session s;
  std::string alias, name, defaultAlias;
  int clash = 0, inUse = 0, sel0 = 0;
  bool emptyEof = false, emptyBof = false, clashOpen = false;
  int32_t emptyRec = -1;
  fkt::Run(s, [&] {
    CreateFive("TRAFMSG.DBF");
    for (int i = 1; i <= 10; ++i) {
      FieldInfo f[] = {F("NAME", 'C', 4)};
      WorkArea w;
      CreateDbf(w, "E" + std::to_string(i) + ".DBF", 1, f);
    }
    HaltOnError = false;
    static NameRec r[10];
    // Outer blanks, lower case, the ALIAS keyword and a further option are all handled in one
    // string; the missing extension is added as well.
    USE("  trafmsg alias msgs exclusive  ", &r[0], sizeof r[0]);
    alias = AliasName();
    name = DbfName();
    Select(2);
    // The file is still open in area 1, so area 2 is refused and stays free. That is why E2 is
    // opened there later.
    USE("TRAFMSG.DBF", &r[1], sizeof r[1]);
    inUse = DbError;
    Select(3);
    USE("e3", &r[2], sizeof r[2]);
    defaultAlias = AliasName();
    emptyRec = RecNo();
    emptyEof = DbEof();
    emptyBof = DbBof();
    Select(4);
    // MSGS already names area 1. The alias is refused with 220, but the table itself stays open,
    // as clashOpen shows.
    USE("E4.DBF ALIAS MSGS", &r[3], sizeof r[3]);
    clash = DbError;
    clashOpen = CurrentWorkArea().inUse;
    for (uint8_t i = 5; i <= 10; ++i) {
      Select(i);
      USE("E" + std::to_string(i), &r[i - 1], sizeof r[0]);
    }
    Select(2);
    USE("E2", &r[1], sizeof r[1]);
    // Select(0) asks for a free area. With all ten taken there is none, so it reports 220.
    Select(0);
    sel0 = DbError;
    return 0;
  });
  EXPECT_EQ(alias, "MSGS");
  EXPECT_EQ(name, "C:\\TRAFMSG.DBF");
  EXPECT_EQ(inUse, 214);
  EXPECT_EQ(defaultAlias, "E3");
  // An empty table stands on record 0 and is at its end and its beginning at once.
  EXPECT_EQ(emptyRec, 0);
  EXPECT_TRUE(emptyEof);
  EXPECT_TRUE(emptyBof);
  EXPECT_EQ(clash, 220);
  EXPECT_TRUE(clashOpen);
  EXPECT_EQ(sel0, 220);
}

// Navigation over records 1 2* 3 4* 5 (2 and 4 marked deleted).
TEST(DbfTable, NavigationEdges) {
  // The steps share one open table, and each starts where the one before stopped. The end of file
  // is record 6, count + 1, with a blank variable; skipping on stays there. Skipping -3 from
  // record 2 stops at 1 with bof set, and with hiding on, one step from 1 leads to 3.
  struct Step {
    const char* op;
    int32_t arg;
    bool hide;
    int32_t recno;
    bool eof, bof;
    std::string name;
  } steps[] = {
      {"top", 0, false, 1, false, false, "R1  "},
      {"skip", 4, false, 5, false, false, "R5  "},
      {"skip", 1, false, 6, true, false, "    "},
      {"skip", 1, false, 6, true, false, "    "},
      {"skip", 0, false, 6, true, false, "    "},
      {"skip", -1, false, 5, false, false, "R5  "},
      {"go", 2, false, 2, false, false, "R2  "},
      {"skip", -3, false, 1, false, true, "R1  "},
      {"skip", -1, false, 1, false, true, "R1  "},
      {"top", 0, true, 1, false, false, "R1  "},
      {"skip", 1, true, 3, false, false, "R3  "},
      {"skip", 1, true, 5, false, false, "R5  "},
      {"skip", -2, true, 1, false, false, "R1  "},
      {"go", 4, true, 4, false, false, "R4  "},  // GO ignores visibility
      {"bottom", 0, true, 5, false, false, "R5  "},
      {"skip", 1, true, 6, true, false, "    "},
      {"go", 0, false, 6, true, false, "    "},
  };
  pc::sim::Session s;
  fkt::Run(s, [&] {
    CreateFive("F.DBF", "24");
    static NameRec r;
    USE("F", &r, sizeof r);
    HaltOnError = false;
    int i = 0;
    for (const auto& st : steps) {
      HideDeleted = st.hide;
      std::string op = st.op;
      if (op == "top") GoTop();
      else if (op == "bottom") GoBottom();
      else if (op == "skip") SKIP(st.arg);
      else GO(st.arg);
      // GO(0) is refused and must leave the position alone: the table stays at the end of file
      // from the step before.
      if (op == "go" && st.arg == 0) {
        EXPECT_EQ(DbError, 212);
      }
      EXPECT_EQ(RecNo(), st.recno) << "step " << i << " " << op << "(" << st.arg << ")";
      EXPECT_EQ(DbEof(), st.eof) << "step " << i;
      EXPECT_EQ(DbBof(), st.bof) << "step " << i;
      EXPECT_EQ(fkt::Str(&r.name), st.name) << "step " << i;
      ++i;
    }
    return 0;
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(DbfTable, DeleteRecallReplaceAtEnd) {
  pc::sim::Session s;
  int replaceErr = 0;
  std::string replaceText;
  fkt::Run(s, [&] {
    CreateFive("F.DBF");
    static NameRec r;
    USE("F", &r, sizeof r);
    GO(3);
    DeleteRec();
    EXPECT_EQ(r.deleted, 1);
    GO(4);
    DeleteRec();
    // Undoes the mark on record 4, so only record 3 keeps its star in the file.
    RecallRec();
    GoBottom();
    SKIP(1);
    DeleteRec();  // at end of file: nothing
    HaltOnError = false;
    // There is no record to overwrite at the end of file, so Replace has to fail rather than
    // append or touch record 5.
    Replace();
    replaceErr = DbError;
    replaceText = DbErrorText;
    return 0;
  });
  auto b = fkt::Bytes(s, "F.DBF");
  std::string flags;
  for (int i = 0; i < 5; ++i) flags += char(b[65 + size_t(i) * 5]);
  EXPECT_EQ(flags, "  *  ");
  EXPECT_EQ(replaceErr, 212);
  EXPECT_NE(replaceText.find(" is at EOF. [REPLACE]"), std::string::npos) << replaceText;
}

// Pack, checked byte for byte, including an Esc abort after k records.
TEST(DbfTable, PackBytes) {
  // Pack checks for a key once per record, so k plain keys let k records through before Esc is
  // seen. With "13" and one x, record 1 is dropped and the pack stops; R2, the still marked R3, R4
  // and R5 move down unchanged. After a stop the position is the last record left, after a full
  // pack record 1, or 0 when nothing is left.
  struct Case {
    const char* deleted;
    const char* keys;  // type-ahead: k plain keys, then Esc and y; "" no abort
    std::vector<std::string> records;  // left, in order, with their flags
    int32_t recno;
  } cases[] = {
      {"24", "", {" R1  ", " R3  ", " R5  "}, 1},
      {"", "", {" R1  ", " R2  ", " R3  ", " R4  ", " R5  "}, 1},
      {"12345", "", {}, 0},
      // Stopped after record 3: the rest moves down as it is, nothing doubled or lost.
      {"24", "xxx<Esc>y", {" R1  ", " R3  ", "*R4  ", " R5  "}, 4},
      {"13", "x<Esc>y", {" R2  ", "*R3  ", " R4  ", " R5  "}, 4},
      {"5", "xx<Esc>y", {" R1  ", " R2  ", " R3  ", " R4  ", "*R5  "}, 5},
      {"24", "x<Esc>nx", {" R1  ", " R3  ", " R5  "}, 1},  // n goes on packing
  };
  for (const auto& c : cases) {
    pc::sim::Session s;
    if (*c.keys) s.type_ahead(c.keys);
    int32_t recno = -1;
    fkt::Run(s, [&] {
      CreateFive("F.DBF", c.deleted);
      static NameRec r;
      USE("F", &r, sizeof r);
      // Esc is enabled only for the cases that type something, so the others run to their end.
      EscEnabled = *c.keys != 0;
      Pack();
      recno = RecNo();
      return 0;
    });
    auto b = fkt::Bytes(s, "F.DBF");
    ASSERT_GE(b.size(), 65u);
    // The expected header is the file's own with its count replaced, so this compares the count,
    // the records, the end mark and the length, but not the rest of the header.
    std::vector<uint8_t> want(b.begin(), b.begin() + 65);
    for (const auto& rec : c.records) want.insert(want.end(), rec.begin(), rec.end());
    want.push_back(0x1A);
    want[4] = uint8_t(c.records.size());
    EXPECT_EQ(b, want) << "deleted " << c.deleted << " keys " << c.keys << fkt::Hex(b);
    EXPECT_EQ(recno, c.recno) << "deleted " << c.deleted << " keys " << c.keys;
  }
}

// A program ended from outside while Pack waits (SIGTERM or SIGHUP are taken at a key check)
// completes the compaction in the exit chain: the records already moved down are not doubled.
TEST(DbfTable, PackEndedFromOutsideLosesAndDoublesNothing) {
  pc::sim::Session s;
  // The Esc has no answer behind it, so Pack waits at its question, and the idle handler ends the
  // program there. 143 is 128 + 15, the usual status after SIGTERM.
  s.type_ahead("xxx<Esc>");
  s.on_idle([](pc::sim::Session&) -> bool { pc::exit(143); });
  int code = fkt::Run(s, [&] {
    CreateFive("F.DBF", "24");
    static NameRec r;
    USE("F", &r, sizeof r);
    EscEnabled = true;
    Pack();  // ends in the abort question
    return 0;
  });
  EXPECT_EQ(code, 143) << s.failure();
  auto b = fkt::Bytes(s, "F.DBF");
  ASSERT_GE(b.size(), 65u);
  std::vector<uint8_t> want(b.begin(), b.begin() + 65);
  // The same records as after an answered abort at this point: R2 is gone, while R4 keeps its mark
  // because it was never looked at.
  for (std::string rec : {" R1  ", " R3  ", "*R4  ", " R5  "}) want.insert(want.end(), rec.begin(), rec.end());
  want.push_back(0x1A);
  want[4] = 4;
  EXPECT_EQ(b, want) << fkt::Hex(b);
}

TEST(DbfTable, FieldEnquiries) {
  pc::sim::Session s;
  fkt::Run(s, [&] {
    CreateMixed("M.DBF");
    static Rec r;
    USE("M", &r, sizeof r);
    EXPECT_EQ(FieldCount(), 6);
    EXPECT_EQ(Field(4), "QTY");
    // Case and trailing blanks do not matter in a name. A name that is not found gives 0, which no
    // field has, since they count from 1.
    EXPECT_EQ(FieldNo("price  "), 5);
    EXPECT_EQ(FieldNo("nope"), 0);
    EXPECT_EQ(FieldType(6), 'M');
    EXPECT_EQ(FieldLen(2), 8);
    EXPECT_EQ(FieldDec(5), 2);
    EXPECT_EQ(FieldAddress(5), static_cast<void*>(&r.price));
    HaltOnError = false;
    // Field 7 of 6: the function returns a neutral 0 and leaves the reason in DbError. The type
    // enquiry below does the same with a blank when no table is open.
    EXPECT_EQ(FieldLen(7), 0);
    EXPECT_EQ(DbError, 220);
    EXPECT_EQ(DbErrorText, "Invalid field number. [FieldLen(7)]");
    Select(2);
    EXPECT_EQ(FieldType(1), ' ');
    EXPECT_EQ(DbError, 215);
    EXPECT_EQ(DbErrorText, "No database in use [FieldType()]");
    return 0;
  });
  EXPECT_EQ(s.failure(), "");
}

// ---- Print device ----

TEST(PrintDevice, PaperOutWaitsThenPrints) {
  pc::sim::Session s;
  s.set_printer_status(0x28);  // error + paper out
  std::string waiting;
  // While the print call is waiting, this copies the message from row 1 and then makes the printer
  // ready, which lets the call finish.
  s.at(50'000'000, [&](pc::sim::Session& ss) {
    waiting = ss.row(1);
    ss.set_printer_status(0x90);
  });
  int err = -1;
  fkt::Run(s, [&] {
    pc::con::gotoxy(1, 1);
    pc::con::puts("TOP ROW");
    // The cursor is parked away from row 1, so the checks can tell that the wait puts back both
    // the cursor and the text it covered.
    pc::con::gotoxy(5, 10);
    PrinterOn = true;
    DeviceWriteLn(PrintDevice, "HELLO");
    err = DbError;
    EXPECT_EQ(pc::con::wherex(), 5);
    EXPECT_EQ(pc::con::wherey(), 10);
    return 0;
  });
  EXPECT_EQ(waiting.substr(0, 54), "Paper OUT. Waiting for printer.  Press <Esc> to abort.") << s.dump();
  EXPECT_EQ(s.row(1).substr(0, 8), "TOP ROW ");
  EXPECT_EQ(s.printed(), "HELLO\r\n");
  EXPECT_EQ(err, 0);
}

TEST(PrintDevice, EscGivesUp) {
  pc::sim::Session s;
  s.set_printer_status(0x08);  // error, paper present: not selected
  // The plain letter must not end the wait; only Esc does. The program then stops with 160 and
  // nothing has been printed.
  s.type_ahead("a<Esc>");
  int code = fkt::Run(s, [&] {
    PrinterOn = true;
    DeviceWriteLn(PrintDevice, "HELLO");
    return 0;
  });
  EXPECT_EQ(code, 160);
  EXPECT_EQ(s.printed(), "");
  EXPECT_NE(s.dump().find("Program Aborted by User due to Printer Error."), std::string::npos) << s.dump();
}

TEST(PrintDevice, RoutesOffAndSpinner) {
  pc::sim::Session s;
  std::vector<uint8_t> marks;
  fkt::Run(s, [&] {
    // A leftover error is planted first: with the printer off the text is dropped, but the call
    // still clears DbError.
    DbError = 5;
    DeviceWriteLn(PrintDevice, "dropped");
    EXPECT_EQ(DbError, 0);
    SpinnerSwitch = true;
    // The four marks are the down, left, up and right pointers, and the fifth step shows that the
    // cycle starts again. They appear in the last column of the top row.
    for (int i = 0; i < 5; ++i) {
      SpinStep();
      marks.push_back(uint8_t(pc::vram::get(79)));
    }
    return 0;
  });
  EXPECT_EQ(marks, (std::vector<uint8_t>{0x1F, 0x11, 0x1E, 0x10, 0x1F}));
  EXPECT_EQ(s.printed(), "");
}

TEST(DbfTable, PackAsksAndTalks) {
  pc::sim::Session s;
  // x is no answer to the question and is passed over; n then refuses. Only one question is
  // answered, so the second Pack must not ask with Safety off.
  s.keys("xn");
  std::vector<uint8_t> before;
  int32_t count = 0;
  fkt::Run(s, [&] {
    CreateFive("F.DBF", "2");
    before = fkt::Bytes(*pc::sim::current(), "F.DBF");
    static NameRec r;
    USE("F", &r, sizeof r);
    Safety = true;
    Pack();  // answered n
    count = RecCount();
    Safety = false;
    TalkOn();
    Pack();
    return 0;
  });
  EXPECT_EQ(count, 5);
  EXPECT_NE(s.dump().find("Pack C:\\F.DBF ?  [y/n]"), std::string::npos) << s.dump();
  EXPECT_NE(s.dump().find("100% complete."), std::string::npos) << s.dump();
  // The refused pack left all 5 records; the second one removes record 2 and leaves 4.
  EXPECT_EQ(fkt::Bytes(s, "F.DBF")[4], 4);
}

// A dot in a directory name neither stops the default extension nor becomes the alias.
TEST(DbfTable, DottedDirectory) {
  pc::sim::Session s;
  std::filesystem::create_directory(s.drive('C') / "A.B");
  std::string alias, name;
  fkt::Run(s, [&] {
    CreateFive("A.B\\LOG.DBF");
    static NameRec r;
    // The dot belongs to the directory, so ".DBF" must still be added, and the alias must come
    // from the last path part only.
    USE("a.b\\log", &r, sizeof r);
    alias = AliasName();
    name = DbfName();
    Index_On(+[] { return fkt::Str(&r.name); }, "A.B\\LOG");
    return 0;
  });
  EXPECT_EQ(alias, "LOG");
  EXPECT_EQ(name, "C:\\A.B\\LOG.DBF");
  EXPECT_TRUE(std::filesystem::exists(s.drive('C') / "A.B" / "LOG.IND")) << s.failure();
}

// Each area keeps its own position; a relation moves another area along, and one that moves
// its own area is refused with 224.
TEST(DbfTable, AreasAndRelations) {
  pc::sim::Session s;
  int cyc = 0;
  fkt::Run(s, [&] {
    CreateFive("A.DBF");
    CreateFive("B.DBF");
    static NameRec a, b;
    Select(1);
    USE("A", &a, sizeof a);
    Select(2);
    USE("B", &b, sizeof b);
    GO(4);
    Select(1);
    GO(2);
    Select(2);
    EXPECT_EQ(RecNo(), 4);
    Select(1);
    EXPECT_EQ(RecNo(), 2);
    // Runs whenever area 1 moves. It leaves area 2 selected, yet after SKIP area 1 must be
    // selected again, while area 2 has gone from record 4 to 5.
    CurrentWorkArea().relation = +[] {
      Select(2);
      GO(RecNo() == 5 ? 1 : RecNo() + 1);
    };
    SKIP(1);
    EXPECT_EQ(SelectedArea(), 1);
    EXPECT_EQ(RecNo(), 3);
    Select(2);
    EXPECT_EQ(RecNo(), 5);
    EXPECT_EQ(fkt::Str(&b.name), "R5  ");
    Select(1);
    // This relation moves the area whose move called it, which would never end. It is refused with
    // 224, and the error text is just the table's file name.
    CurrentWorkArea().relation = +[] { GO(1); };
    HaltOnError = false;
    SKIP(1);
    cyc = DbError;
    EXPECT_EQ(DbErrorText, "C:\\A.DBF");
    return 0;
  });
  EXPECT_EQ(cyc, 224);
  EXPECT_EQ(s.failure(), "");
}

// A header counting more records than the file holds: records past the end give 213 whatever
// the count, and nothing is read from or written over another record by a wrapped offset.
TEST(DbfTable, DamagedCountReachesNoOtherRecord) {
  auto table = [](uint32_t count) {
    // A 255-character field plus the flag gives records of 256 bytes, so a record number times the
    // length can reach exactly 2^32.
    std::vector<uint8_t> b = Header32(0x03, count, 65, 256);
    AddDescriptor(b, "A", 'C', 255, 0);
    b.push_back(0x0D);
    for (char tag : {'1', '2'}) {
      b.push_back(' ');
      b.insert(b.end(), 255, uint8_t(tag));
    }
    b.push_back(0x1A);
    return b;
  };
  // The two huge counts are brought down to 7FFFFFFEh, which leaves room for the end-of-file
  // number, count + 1, in a signed 32-bit value. The modest count of 5 is kept, though only two
  // records exist.
  struct Case {
    uint32_t count;
    int32_t go;  // a record past the two the file holds
    int32_t recCount;
  } cases[] = {
      {0x7FFFFFFF, 16777217, 0x7FFFFFFE},  // 65 + 16777216 * 256 wraps to record 1 at 32 bits
      {0xFFFFFFFF, 16777217, 0x7FFFFFFE},  // not -1
      {5, 4, 5},
  };
  for (const auto& c : cases) {
    pc::sim::Session s;
    const auto before = table(c.count);
    fkt::WriteBytes(s, "D.DBF", before);
    int goErr = -1, putErr = -1, appendErr = -1, bottomErr = -1;
    int32_t recCount = 0, countAfter = 0;
    std::string buffer;
    fkt::Run(s, [&] {
      HaltOnError = false;
      static uint8_t var[257];
      USE("D", var, sizeof var);
      WorkArea& w = CurrentWorkArea();
      recCount = RecCount();
      // The buffer gets a filler that no record contains, so a '1' in it afterwards would prove
      // that record 1 was read by way of a wrapped offset.
      std::fill(w.buffer.begin(), w.buffer.end(), uint8_t('Z'));
      GO(c.go);
      goErr = DbError;
      buffer.assign(w.buffer.begin(), w.buffer.end());
      // A second filler marks what the writes below would store; if they strayed into records 1 or
      // 2, the byte comparison at the end would find it.
      std::fill(w.buffer.begin(), w.buffer.end(), uint8_t('X'));
      PutDbfRecord(w, c.go);
      putErr = DbError;
      AppendDbfRecord(w);
      appendErr = DbError;
      countAfter = w.count;
      GoBottom();
      bottomErr = DbError;
      CloseDatabases();
      return 0;
    });
    EXPECT_EQ(recCount, c.recCount) << c.count;
    EXPECT_EQ(goErr, 213) << c.count;
    EXPECT_EQ(buffer.find('1'), std::string::npos) << c.count;
    if (c.count >= 0x7FFFFFFF) {
      EXPECT_EQ(putErr, 213) << c.count;
    }
    EXPECT_EQ(appendErr, 213) << c.count;
    // A refused append must not raise the count, or the header would claim yet another record that
    // is not there.
    EXPECT_EQ(countAfter, c.recCount) << c.count;
    EXPECT_EQ(bottomErr, 213) << c.count;
    auto after = fkt::Bytes(s, "D.DBF");
    ASSERT_GE(after.size(), 65u + 512);
    EXPECT_TRUE(std::equal(before.begin() + 65, before.begin() + 65 + 512, after.begin() + 65))
        << c.count << ": records 1 and 2 changed";
  }
}

// Integer and memo fields of any width up to 255 are written as exactly their width.
TEST(DbfTable, WideIntegerFields) {
  for (uint8_t width : {uint8_t(1), uint8_t(63), uint8_t(64), uint8_t(65), uint8_t(100), uint8_t(255)}) {
    pc::sim::Session s;
    // Header 32 + 2 * 32 + 1 = 97 bytes, no records and no end mark. The record length needs 16
    // bits: at width 255 it is 511.
    std::vector<uint8_t> b = Header32(0x03, 0, 97, uint16_t(1 + 2 * width));
    AddDescriptor(b, "N", 'N', width, 0);
    AddDescriptor(b, "M", 'M', width, 0);
    b.push_back(0x0D);
    fkt::WriteBytes(s, "W.DBF", b);
    fkt::Run(s, [&] {
      static uint8_t var[9];
      USE("W", var, sizeof var);
      ClearRecord();
      // Both numbers are 4-byte values behind the flag, at 1 and 5, and are small enough that
      // setting the lowest byte is enough.
      var[1] = 7;
      var[5] = 42;
      Append();
      CloseDatabases();
      return 0;
    });
    auto after = fkt::Bytes(s, "W.DBF");
    ASSERT_EQ(after.size(), 97u + 1 + 2 * width + 1) << int(width);
    std::string rec(after.begin() + 98, after.begin() + 98 + 2 * width);
    // At width 1 the 7 just fits, but 42 does not and becomes a star. At other widths both are
    // right-aligned: width 63 gives 62 blanks and 7, then 61 blanks and 42.
    EXPECT_EQ(rec, std::string(width - 1, ' ') + "7" +
                       (width == 1 ? std::string("*") : std::string(width - 2, ' ') + "42"))
        << int(width);
  }
}

// Records read in file order come in large pieces; what a walk then sees must still be what the
// file holds: a record changed or appended behind the walk's read-ahead, two tables walked in
// step, a walk backwards and jumps, and a table cut short (213 at the first missing record).
TEST(DbfTable, WalksSeeEveryChangeThroughTheReadAhead) {
#pragma pack(push, 1)
  struct Long {
    uint8_t deleted;
    PString<40> name;
  };
#pragma pack(pop)
  pc::sim::Session s;
  int cut = 0;
  int32_t cut_at = 0;
  fkt::Run(s, [&] {
    FieldInfo f[] = {F("NAME", 'C', 40)};
    static Long r, o;
    // Always fills all 40 characters, so a shorter name leaves nothing of a longer one behind.
    auto set = [](Long& x, const std::string& v) {  // the name padded to its 40 characters
      auto* p = reinterpret_cast<uint8_t*>(&x.name);
      p[0] = 40;
      std::memset(p + 1, ' ', 40);
      std::memcpy(p + 1, v.data(), std::min<size_t>(v.size(), 40));
    };
    for (const char* file : {"A.DBF", "B.DBF"}) {
      WorkArea scratch;
      CreateDbf(scratch, file, 1, f);
      USE(file, &r, sizeof r);
      for (int i = 1; i <= 1200; ++i) {
        set(r, std::string(file, 1) + std::to_string(i));
        Append();
      }
      CloseDatabases();
    }
    // Cuts the padded text at its first blank, so the comparisons can use plain names.
    auto name = [](Long& x) { return fkt::Str(&x.name).substr(0, fkt::Str(&x.name).find(' ')); };
    Select(1);
    USE("A", &r, sizeof r);
    Select(2);
    USE("B", &o, sizeof o);
    Select(1);
    int seen = 0;
    for (GoTop(); !DbEof(); SKIP(1)) {
      int32_t n = RecNo();
      std::string want = "A" + std::to_string(n);
      if (n == 701 || n == 1201) want = "CHANGED" + std::to_string(n);
      EXPECT_EQ(name(r), want) << n;
      Select(2);
      GO(n);
      EXPECT_EQ(name(o), "B" + std::to_string(n));
      Select(1);
      if (n == 600) {
        // Record 701 lies inside the read-ahead by now; 1201 is new.
        GO(701);
        set(r, "CHANGED701");
        Replace();
        set(r, "CHANGED1201");
        Append();
        // The edits moved the area away, so it returns to 600; otherwise the walk would go on from
        // the appended record.
        GO(600);
      }
      ++seen;
    }
    EXPECT_EQ(seen, 1201);
    // At record 1 another SKIP(-1) stays there and sets bof, which ends the loop after record 1
    // has been checked.
    for (GoBottom(); !DbBof(); SKIP(-1)) {
      int32_t n = RecNo();
      if (n != 701 && n != 1201) {
        EXPECT_EQ(name(r), "A" + std::to_string(n)) << n;
      }
    }
    // Jumps forward and back, then one step to the neighbour, so pieces already read are left and
    // entered again in no regular order.
    for (int32_t n : {5, 1000, 6, 7, 1200}) {
      GO(n);
      EXPECT_EQ(name(r), "A" + std::to_string(n));
    }
    CloseDatabases();
    return 0;
  });
  EXPECT_EQ(s.failure(), "");
  // Cut B.DBF inside record 1000: the walk reads 999 records and fails on the next.
  std::vector<uint8_t> b = fkt::Bytes(s, "B.DBF");
  uint16_t hl = uint16_t(b[8] | b[9] << 8);
  // A file record is 41 bytes, the flag and the 40 characters: 999 whole ones stay, and 20 bytes
  // of record 1000.
  b.resize(hl + 41 * 999 + 20);
  fkt::WriteBytes(s, "B.DBF", b);
  fkt::Run(s, [&] {
    static Long o;
    USE("B", &o, sizeof o);
    HaltOnError = false;
    // The loop also stops on an error, because a failed read is not the end of file. cut_at
    // therefore keeps the last record that was read whole.
    for (GoTop(); !DbEof() && DbError == 0; SKIP(1)) cut_at = RecNo();
    cut = DbError;
    return 0;
  });
  EXPECT_EQ(cut, 213);
  EXPECT_EQ(cut_at, 999);
}
