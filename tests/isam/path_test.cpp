// Absolute names of the database files.
#include <gtest/gtest.h>

#include <cstring>

#include "pc/dos.h"
#include "tests/isam/rig.h"

using namespace isam;
using isam_test::Rig;

// Checks how file names become absolute upper-case paths and how extensions are added or replaced.
// The first test makes a directory two levels deep current, so each relative name has a known
// base, and runs a table in which a null result means refusal. The second runs chg_extent on plain
// strings, then the two functions that build the data and index file names on a fresh drive.
TEST(IsamPath, AbsFilename) {
  Rig rig;
  ASSERT_EQ(pc::dos::mkdir("C:\\HAM"), 0);
  ASSERT_EQ(pc::dos::mkdir("C:\\HAM\\LOGS"), 0);
  ASSERT_EQ(pc::dos::chdir("C:\\HAM\\LOGS"), 0);
  const std::string dir64 = "\\" + std::string(62, 'A') + "\\";   // 64 characters
  // One character over the limit: 1 + 63 + 1 = 65.
  const std::string dir65 = "\\" + std::string(63, 'A') + "\\";
  struct Case {
    std::string name;
    const char* want;  // null: refused
  } cases[] = {
      {"log", "C:\\HAM\\LOGS\\LOG"},
      {"c:/x/y.db", "C:\\X\\Y.DB"},
      {".\\log.db", "C:\\HAM\\LOGS\\LOG.DB"},
      {"./.\\w1aw", "C:\\HAM\\LOGS\\W1AW"},
      {"..\\log", "C:\\HAM\\LOG"},
      {"../../log", "C:\\LOG"},
      {"../../../log", nullptr},
      {"..", "C:\\HAM\\"},
      {".", "C:\\HAM\\LOGS\\"},
      {"c:log.", "C:\\HAM\\LOGS\\LOG"},
      {"logbook1.abc", "C:\\HAM\\LOGS\\LOGBOOK1.ABC"},
      {"logbook12", nullptr},
      {"log.abcd", nullptr},
      {"cc:log", nullptr},
      {"q:log", nullptr},
      {dir65 + "x", nullptr},
  };
  std::string ok64 = "C:" + dir64 + "X";
  for (auto& c : cases) {
    // abs_filename changes slashes in the caller's own string, so it gets a writable copy with the
    // terminator added by hand.
    std::vector<char> name(c.name.begin(), c.name.end());
    name.push_back('\0');
    char out[78];
    char* r = abs_filename(name.data(), out, sizeof out);
    if (c.want == nullptr) {
      EXPECT_EQ(r, nullptr) << c.name << " gave " << (r ? r : "");
    } else {
      ASSERT_NE(r, nullptr) << c.name;
      EXPECT_STREQ(r, c.want) << c.name;
    }
  }
  // A 64-character directory fits; the caller's slashes become backslashes.
  std::string n = dir64 + "x";
  std::vector<char> name(n.begin(), n.end());
  name.push_back('\0');
  char out[78];
  ASSERT_NE(abs_filename(name.data(), out, sizeof out), nullptr);
  EXPECT_EQ(std::string(out), ok64);
  char slashed[] = "a/b";
  abs_filename(slashed, out, sizeof out);
  EXPECT_STREQ(slashed, "a\\b");
  // The output buffer bounds every part.
  char log[] = "log";
  // C:\HAM\LOGS\LOG has 15 characters and needs 16 bytes with its terminator, so 15 is refused and
  // 16 just fits.
  EXPECT_EQ(abs_filename(log, out, 15), nullptr);
  EXPECT_NE(abs_filename(log, out, 16), nullptr);
}

// Only a dot after the last slash of either kind starts an extension: A/B.C/LOG gains .DB, while
// LOG.X.Y loses just .Y.
TEST(IsamPath, ChgExtent) {
  struct Case {
    const char* path;
    const char* ext;
    const char* want;
  } cases[] = {
      {"C:\\LOG", ".DB", "C:\\LOG.DB"},
      {"C:\\A.B\\LOG", ".DB", "C:\\A.B\\LOG.DB"},
      {"C:\\LOG.DB", ".IDX", "C:\\LOG.IDX"},
      {"LOG.X.Y", ".DB", "LOG.X.DB"},
      {"A/B.C/LOG", ".DB", "A/B.C/LOG.DB"},
      {".LOG", ".DB", ".LOG.DB"},  // the first character is not examined
  };
  for (auto& c : cases) {
    char buf[80];
    // The result can be longer than the path, so the copy sits in a buffer with room to spare.
    std::strcpy(buf, c.path);
    EXPECT_STREQ(chg_extent(buf, c.ext), c.want) << c.path;
  }
  Rig rig;
  char out[78];
  EXPECT_STREQ(I_mkdata_filename("w1aw", out, sizeof out), "C:\\W1AW.DB");
  EXPECT_STREQ(I_mkindex_filename("w1aw.db", out, sizeof out), "C:\\W1AW.IDX");
  // C:\W1AW.IDX needs 12 bytes with its terminator, so 10 are too few.
  EXPECT_EQ(I_mkindex_filename("w1aw", out, 10), nullptr);
}
