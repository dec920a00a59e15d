// DOS names: parsing, resolution on the drive map, current directories, devices, wildcards.
#include "tests/pc/dos_fixture.h"

// Inside pc::dos so that its open/close/getenv hide the C library's.
namespace pc::dos {
namespace {

using namespace dostest;

// Current directories and drive maps are set anew for each test by the base fixture, so a chdir
// here has no effect on the next test.
class DosPath : public DosTest {};

// Names without a leading separator are completed from LOGS, so it must be current first. The work
// is on the text: most of the files named do not exist. A bad last component gives kFileNotFound
// ("x?.txt"), a bad directory or drive kPathNotFound ("dir?\\a", "Q:\\X").
TEST_F(DosPath, FullNameTable) {
  ASSERT_EQ(mkdir("LOGS"), kOk);
  ASSERT_EQ(chdir("LOGS"), kOk);
  struct Case {
    const char* name;
    int err;
    const char* full;
  } cases[] = {
      {"w1aw.db", kOk, "C:\\LOGS\\W1AW.DB"},
      {"\\x.txt", kOk, "C:\\X.TXT"},
      {"/a/b.c", kOk, "C:\\A\\B.C"},                 // both separators
      {"a\\b/c", kOk, "C:\\LOGS\\A\\B\\C"},
      {"..\\x", kOk, "C:\\X"},
      {"..\\..\\..\\etc\\passwd", kOk, "C:\\ETC\\PASSWD"},  // ".." stops at the root
      {"C:..\\..\\Y", kOk, "C:\\Y"},
      {".\\.\\z", kOk, "C:\\LOGS\\Z"},
      {"C:readme.", kOk, "C:\\LOGS\\README"},        // a trailing dot: no extension
      {"C:", kOk, "C:\\LOGS"},
      {"C:\\", kOk, "C:\\"},
      {"Q:\\X", kPathNotFound, ""},                  // no such drive
      {"bad name.txt", kFileNotFound, ""},
      {"a*b", kFileNotFound, ""},
      {"x?.txt", kFileNotFound, ""},
      {"dir?\\a", kPathNotFound, ""},
      {"longname9.txt", kFileNotFound, ""},          // more than 8.3
      {"a.txtx", kFileNotFound, ""},
      {"a.b.c", kFileNotFound, ""},
      {"a\"b", kFileNotFound, ""},
      {"a|b", kFileNotFound, ""},
      {"a;b", kFileNotFound, ""},
      {"a+b", kFileNotFound, ""},
      {"a\tb", kFileNotFound, ""},
      {"\xE9t\xE9.txt", kFileNotFound, ""},
      {".profile", kFileNotFound, ""},
      {"long_dir_name\\a", kPathNotFound, ""},
      {"", kFileNotFound, ""},
      {"prn", kOk, "PRN"},                           // devices, whatever their path
      {"C:\\X\\LPT1.TXT", kOk, "LPT1"},
      {"C:\\X\\PRN:", kOk, "PRN"},
      {"nul:", kOk, "NUL"},
  };
  for (const Case& c : cases) {
    std::string out;
    int err = full_name(c.name, out);
    EXPECT_EQ(err, c.err) << "name \"" << shown(c.name) << "\"";
    // The output is compared only on success; for a failing name the table's empty string is a
    // filler.
    if (err == kOk) {
      EXPECT_EQ(out, c.full) << "name \"" << shown(c.name) << "\"";
    }
  }
}

TEST_F(DosPath, ResolutionExactThenCaseBlind) {
  put("logs/w1aw.db", "1");
  put("Term/Readme", "2");
  // These two host files share one DOS name, so an exact spelling picks its own file and
  // "data.txt", which matches neither exactly, must settle on one of them every time.
  put("Data.txt", "lower");
  put("DATA.TXT", "upper");
  put("notes", "a file, not a directory");
  struct Case {
    const char* name;
    const char* host;  // relative to C:, "" = not there
  } cases[] = {
      {"LOGS\\W1AW.DB", "logs/w1aw.db"},
      {"c:/logs/w1aw.db", "logs/w1aw.db"},
      {"C:\\TERM\\README", "Term/Readme"},
      {"TERM\\README.", "Term/Readme"},
      {"DATA.TXT", "DATA.TXT"},   // exact first
      {"Data.txt", "Data.txt"},
      {"data.txt", "DATA.TXT"},   // then the first case-blind match, always the same
      {"..\\LOGS\\W1AW.DB", "logs/w1aw.db"},
      {"MISSING.TXT", ""},
  };
  for (const Case& c : cases) {
    // Without the second argument a name that is not there gives no value; with true, as further
    // down, the path for a file yet to be created is returned.
    auto h = to_host(c.name);
    if (*c.host) {
      ASSERT_TRUE(h.has_value()) << c.name;
      EXPECT_EQ(*h, host(c.host)) << c.name;
    } else {
      EXPECT_FALSE(h.has_value()) << c.name;
    }
  }
  // A host path back to its DOS name: on the drive that holds it, or refused.
  fs::create_directories(root_ / "Term");
  // This directory exists on the host but does not fit 8.3, so a path through it is refused with
  // kInvalidDrive, while one through the absent NOPE gives kPathNotFound.
  fs::create_directories(root_ / "long directory");
  struct Back {
    std::string host;
    int err;
    const char* dos;
  } backs[] = {
      {host("Term/readme.txt"), kOk, "C:\\TERM\\README.TXT"},  // need not exist yet
      {host("Term/../DATA.TXT"), kOk, "C:\\DATA.TXT"},
      {host("long directory/a.txt"), kInvalidDrive, ""},  // no DOS name
      {host("Term/longname9.txt"), kInvalidDrive, ""},
      {root_.parent_path().string() + "/x.txt", kInvalidDrive, ""},  // above the drive
      {host("NOPE/a.txt"), kPathNotFound, ""},
      {"relative/a.txt", kPathNotFound, ""},
  };
  for (const Back& b : backs) {
    // The string is new in each round, so the failing cases also check that from_host leaves it
    // empty.
    std::string dos;
    EXPECT_EQ(from_host(b.host, dos), b.err) << b.host;
    EXPECT_EQ(dos, b.dos) << b.host;
  }
  // A name to be created keeps its last component as given.
  EXPECT_EQ(to_host("LOGS\\NEW.DB", true), host("logs/NEW.DB"));
  Handle h;
  EXPECT_EQ(open("NOPE\\A.TXT", kRead, h), kPathNotFound);
  EXPECT_EQ(open("MISSING.TXT", kRead, h), kFileNotFound);
  EXPECT_EQ(open("NOTES\\A.TXT", kRead, h), kPathNotFound);  // a file used as a directory
  EXPECT_EQ(create("NOPE\\A.TXT", h), kPathNotFound);
  // The name has to be rejected before the host is touched; the next check makes sure that no such
  // file was made.
  EXPECT_EQ(create("BAD NAME.TXT", h), kFileNotFound);
  EXPECT_FALSE(fs::exists(root_ / "BAD NAME.TXT"));
}

TEST_F(DosPath, DotDotNeverLeavesTheDriveRoot) {
  fs::create_directories(root_ / "c");
  std::ofstream(root_ / "outside.txt") << "secret";
  pc::dos::detail::RunStart s;
  // start() always puts C: at root_ itself, so the run is started by hand with C: one level lower,
  // which leaves outside.txt just above the drive.
  s.drives['C'] = (root_ / "c").string();
  s.env = std::map<std::string, std::string>{};
  pc::dos::detail::start_run(s);
  Handle h;
  // The case-blind match would find outside.txt if ".." climbed out of C:. Stopping at the root
  // turns the name into C:\\OUTSIDE.TXT, and that does not exist.
  EXPECT_EQ(open("..\\OUTSIDE.TXT", kRead, h), kFileNotFound);
  EXPECT_EQ(open("\\..\\..\\OUTSIDE.TXT", kRead, h), kFileNotFound);
  EXPECT_EQ(chdir(".."), kOk);
  std::string cwd;
  EXPECT_EQ(getcwd(0, cwd), kOk);
  // The directory comes without drive letter or leading backslash, so the root is an empty string.
  EXPECT_EQ(cwd, "");
}

TEST_F(DosPath, DrivesAndDirectories) {
  fs::create_directories(root_ / "d" / "Sub");
  // E: points to a directory that does not exist, and starting the run must accept that.
  start({}, {{'D', (root_ / "d").string()}, {'E', (root_ / "gone").string()}});
  ASSERT_EQ(mkdir("C:\\WORK"), kOk);
  // get_drive and set_drive count from A: = 0, so C: is 2 and D: is 3. getcwd counts from A: = 1
  // and takes 0 as the current drive, so C: is 3 there.
  EXPECT_EQ(get_drive(), 2);
  EXPECT_EQ(set_drive(25), kInvalidDrive);
  EXPECT_EQ(set_drive(3), kOk);
  EXPECT_EQ(get_drive(), 3);
  EXPECT_EQ(chdir("sub"), kOk);
  EXPECT_EQ(chdir("C:WORK"), kOk);  // sets C:'s directory, not the current drive
  std::string cwd;
  EXPECT_EQ(getcwd(0, cwd), kOk);
  // The host directory is "Sub" and was entered as "sub"; the DOS name is reported in upper case.
  EXPECT_EQ(cwd, "SUB");
  EXPECT_EQ(getcwd(3, cwd), kOk);
  EXPECT_EQ(cwd, "WORK");
  EXPECT_EQ(getcwd(26, cwd), kInvalidDrive);
  EXPECT_EQ(chdir("NOWHERE"), kPathNotFound);
  std::string full;
  EXPECT_EQ(full_name("X.TXT", full), kOk);
  // Each drive keeps its own current directory: a bare name is completed from D:'s, and "C:X.TXT"
  // from C:'s although D: is current.
  EXPECT_EQ(full, "D:\\SUB\\X.TXT");
  EXPECT_EQ(full_name("C:X.TXT", full), kOk);
  EXPECT_EQ(full, "C:\\WORK\\X.TXT");
  // Children see the same map.
  auto map = getenv("PC_DRIVES");
  ASSERT_TRUE(map.has_value());
  EXPECT_NE(map->find("C=" + root_.string()), std::string::npos) << *map;
  EXPECT_NE(map->find("D=" + (root_ / "d").string()), std::string::npos) << *map;
}

// Records what the critical-error handler is given and returns a preset answer. The members are
// static because the handler is a plain function without a context argument; they outlive a test,
// so seen and answer must be set before use.
struct CritLog {
  static inline std::vector<pc::dos::CritErr> seen;
  static inline pc::dos::CritAction answer = pc::dos::kIgnore;
  static pc::dos::CritAction handler(const pc::dos::CritErr& e) {
    seen.push_back(e);
    return answer;
  }
};

TEST_F(DosPath, MissingDriveDirectoryIsNotReady) {
  start({}, {{'E', (root_ / "gone").string()}});
  CritLog::seen.clear();
  CritLog::answer = kIgnore;  // the call fails all the same
  // The call returns the handler it replaces, and nullptr shows that a new run begins with none.
  EXPECT_EQ(set_crit_handler(&CritLog::handler), nullptr);
  Handle h;
  EXPECT_EQ(open("E:\\X.TXT", kRead, h), kNotReady);
  ASSERT_EQ(CritLog::seen.size(), 1u);
  // Code 2 is not ready, as critical_code gives for ENXIO; the drive counts from A: = 0, so E: is
  // 4.
  EXPECT_EQ(CritLog::seen[0].code, 2);
  EXPECT_EQ(CritLog::seen[0].drive, 4);
  // Retry is honoured a bounded number of times, then the call fails.
  CritLog::seen.clear();
  CritLog::answer = kRetry;
  // The handler is asked after the first attempt and after each retry, which makes kCritRetries +
  // 1 calls. Without that limit a handler that keeps answering kRetry would hold the program
  // forever.
  EXPECT_EQ(create("E:\\X.TXT", h), kNotReady);
  EXPECT_EQ(CritLog::seen.size(), size_t(pc::dos::detail::kCritRetries + 1));
  // Once the directory is back, a retry succeeds.
  CritLog::seen.clear();
  // A lambda that captures cannot become a plain function pointer, so the path is static. It is
  // assigned separately because a static initialiser runs once, while root_ differs from test to
  // test.
  static fs::path gone;
  gone = root_ / "gone";
  set_crit_handler([](const CritErr&) {
    // The handler makes the missing directory before it answers kRetry, so the repeated attempt
    // finds the drive and the same create call succeeds.
    fs::create_directories(gone);
    return kRetry;
  });
  EXPECT_EQ(create("E:\\X.TXT", h), kOk);
  EXPECT_EQ(close(h), kOk);
  EXPECT_TRUE(fs::exists(gone / "X.TXT"));
}

TEST_F(DosPath, DeviceNames) {
  struct Case {
    const char* name;
    Device dev;
  } cases[] = {
      {"PRN", Device::kPrn},       {"prn", Device::kPrn},         {"C:\\X\\PRN.TXT", Device::kPrn},
      {"PRN:", Device::kPrn},      {"../lpt1.doc", Device::kLpt1}, {"LPT3", Device::kLpt3},
      {"LPT4", Device::kNone},     {"CON", Device::kCon},         {"aux.", Device::kAux},
      {"nul.dat", Device::kNul},   {"D:NUL", Device::kNul},       {"COM1", Device::kCom1},
      {"com4.x", Device::kCom4},   {"COM5", Device::kNone},       {"PRNX", Device::kNone},
      {"CONFIG.SYS", Device::kNone}, {"PRN\\X.TXT", Device::kNone}, {"", Device::kNone},
  };
  // The last component decides, without its extension or a trailing colon: "D:NUL" is a device
  // although no D: is mapped, while in "PRN\\X.TXT" the device name is only a directory part.
  for (const Case& c : cases) EXPECT_EQ(int(device_of(c.name)), int(c.dev)) << c.name;
  Handle h;
  // ANY does not exist, yet the open succeeds, because a device name is recognised before any
  // directory is looked up.
  ASSERT_EQ(open("C:\\ANY\\NUL.TXT", kReadWrite, h), kOk);
  size_t n;
  EXPECT_EQ(write(h, "abc", 3, n), kOk);
  EXPECT_EQ(n, 3u);
  char buf[4];
  // NUL accepts all that is written and reads as an empty file: kOk with a count of 0.
  EXPECT_EQ(read(h, buf, 4, n), kOk);
  EXPECT_EQ(n, 0u);
  uint16_t dx;
  EXPECT_EQ(device_info(h, dx), kOk);
  EXPECT_TRUE(dx & 0x80);
  EXPECT_EQ(close(h), kOk);
  // COM1 is recognised as a device, but opening it is refused, so a known name does not promise a
  // usable handle.
  EXPECT_EQ(open("COM1", kReadWrite, h), kAccessDenied);
  EXPECT_FALSE(fs::exists(root_ / "ANY"));
  EXPECT_FALSE(fs::exists(root_ / "NUL.TXT"));
}

// Name and extension are matched as separate fields. '?' also matches the end of a field, so "AB?"
// takes "AB"; in "A?C" against "AC" it uses up the C and the pattern's own C has nothing left to
// match. Text after '*' in a field is ignored, which is why "A*X.TXT" takes "AB.TXT". Names that
// are not valid 8.3 do not match even "*.*".
TEST(DosWild, MatchTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},      {"*.*", "A.TXT", true},      {"*.*", "X.", true},
      {"*", "README", true},        {"*", "A.TXT", false},       {"*.BFR", "TERM.BFR", true},
      {"*.BFR", "term.bfr", true},  {"*.BFR", "TERM", false},    {"*.BFR", "TERM.BF", false},
      {"*.BFR", "TERM.BFRX", false}, {"?.TXT", "A.TXT", true},   {"?.TXT", "AB.TXT", false},
      {"AB?", "AB", true},          {"AB?", "ABC", true},        {"A?C", "AC", false},
      {"A*.T*", "ALPHA.TXT", true}, {"A*X.TXT", "AB.TXT", true},  // '*' ends the field
      {"????????.???", "ABCDEFGH.IJK", true}, {"*.?", "A.BC", false}, {"*.??", "A.B", true},
      {"*.*", "LONGNAME9.TXT", false}, {"*.*", ".HIDDEN", false}, {"W1AW.DB", "w1aw.db", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wild_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

// A valid name has 1 to 8 characters, then at most one dot with up to 3 more. "README." passes
// with an empty extension, while ".TXT" fails for want of a name.
TEST(DosNames, ValidNameTable) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"A", true},           {"ABCDEFGH.IJK", true}, {"abc.txt", true},  {"A-B_C$~1.!#", true},
      {"ABCDEFGHI", false},  {"A.ABCD", false},      {".TXT", false},    {"A..B", false},
      {"A B", false},        {"A*", false},          {"A?", false},      {"A:B", false},
      {"A[1]", false},       {"A<B", false},         {"A=B", false},     {"A,B", false},
      {"\x7F", false},       {"\x01", false},        {"", false},        {"README.", true},
  };
  // Some of the names are control characters, so the message prints them escaped.
  for (const Case& c : cases) EXPECT_EQ(valid_name(c.name), c.ok) << shown(c.name);
}

}  // namespace
}  // namespace pc::dos
