// Handle I/O, DOS error numbers, read-only files, rename, find first/next.
#include <fcntl.h>
#include <signal.h>

#include <cerrno>

#include "tests/pc/dos_fixture.h"

namespace pc::dos {
namespace {

using namespace dostest;

// Every test in this suite starts with an empty host directory as C: and a DOS layer freshly
// started on it, so files, handles and current directories do not carry over.
class DosFile : public DosTest {};

// No fixture here: the three detail functions are called without a started run, so they must work
// from their arguments alone.
TEST(DosErrors, ErrnoTable) {
  struct Case {
    int e;
    int dos;
  } cases[] = {
      {ENOENT, kFileNotFound},   {ENOTDIR, kPathNotFound}, {EMFILE, kTooManyOpen},
      {ENFILE, kTooManyOpen},    {EACCES, kAccessDenied},  {EPERM, kAccessDenied},
      {EISDIR, kAccessDenied},   {EEXIST, kAccessDenied},  {EBADF, kInvalidHandle},
      {ENOMEM, kNoMemory},       {EINVAL, kInvalidAccess}, {EXDEV, kNotSameDevice},
      {EROFS, kWriteProtect},    {ENXIO, kNotReady},       {ENOMEDIUM, kNotReady},
      {ENOTEMPTY, kAccessDenied}, {ELOOP, kPathNotFound},  {EOVERFLOW, kGeneralFailure},
  };
  // Several errnos share one DOS code: EACCES, EPERM, EISDIR, EEXIST and ENOTEMPTY all give
  // kAccessDenied. create_new reports kFileExists instead, so it cannot rely on this table alone
  // for EEXIST.
  for (const Case& c : cases) EXPECT_EQ(detail::map_errno(c.e), c.dos) << "errno " << c.e;
  // EIO needs the second argument, which tells a write (true) from a read (false).
  EXPECT_EQ(detail::map_errno(EIO, false), kReadFault);
  EXPECT_EQ(detail::map_errno(EIO, true), kWriteFault);
  // ENOSPC is not critical: a full disk shows up as a short count, as FullDiskIsAShortCount checks
  // with /dev/full.
  for (int e : {EROFS, ENXIO, ENOMEDIUM, EIO}) EXPECT_TRUE(detail::is_critical_errno(e)) << e;
  for (int e : {ENOENT, EACCES, ENOSPC}) EXPECT_FALSE(detail::is_critical_errno(e)) << e;
  // Critical codes are a separate numbering from the kXxx errors: 0 write-protected, 2 not ready,
  // 10 write fault, 11 read fault. This is the number a critical-error handler finds in
  // CritErr::code.
  EXPECT_EQ(detail::critical_code(EROFS, true), 0);
  EXPECT_EQ(detail::critical_code(ENXIO, false), 2);
  EXPECT_EQ(detail::critical_code(EIO, true), 10);
  EXPECT_EQ(detail::critical_code(EIO, false), 11);
}

TEST_F(DosFile, HandleRoundTrip) {
  Handle h;
  ASSERT_EQ(create("W1AW.DB", h), kOk);
  // DOS keeps handles 0 to 4 for the standard devices, so the first one given to a file is 5 or
  // more.
  EXPECT_GE(h, 5);
  size_t n;
  ASSERT_EQ(write(h, "0123456789", 10, n), kOk);
  EXPECT_EQ(n, 10u);
  uint16_t dx;
  EXPECT_EQ(device_info(h, dx), kOk);
  EXPECT_EQ(dx & 0x80, 0);
  // Bit 7 is clear for a file, and the low six bits then hold the drive counted from A: = 0.
  EXPECT_EQ(dx & 0x3F, 2);  // drive C:
  uint32_t pos;
  // Ten bytes were written, so four back from the end is offset 6. The read asks for 16 bytes and
  // gets the 4 that are left, with kOk: reaching the end is a short count, not an error.
  EXPECT_EQ(seek(h, -4, kSeekEnd, pos), kOk);
  EXPECT_EQ(pos, 6u);
  char buf[16] = {};
  EXPECT_EQ(read(h, buf, sizeof buf, n), kOk);
  EXPECT_EQ(std::string(buf, n), "6789");
  EXPECT_EQ(seek(h, 3, kSeekSet, pos), kOk);
  // The position is 3 at this point, so the file is cut to "012", which the size and the final
  // contents both confirm.
  EXPECT_EQ(write(h, "", 0, n), kOk);  // a 0-byte write ends the file here
  uint32_t size;
  EXPECT_EQ(file_size(h, size), kOk);
  EXPECT_EQ(size, 3u);
  Handle h2;
  ASSERT_EQ(dup(h, h2), kOk);
  EXPECT_NE(h2, h);
  // Closing the duplicate must leave the first handle open; the commit that follows would fail
  // otherwise.
  EXPECT_EQ(close(h2), kOk);
  EXPECT_EQ(commit(h), kOk);
  EXPECT_EQ(close(h), kOk);
  // A closed number must stay invalid for every call until it is given out again; nothing is
  // opened in between here.
  EXPECT_EQ(close(h), kInvalidHandle);
  EXPECT_EQ(read(h, buf, 1, n), kInvalidHandle);
  EXPECT_EQ(get("W1AW.DB"), "012");
  EXPECT_TRUE(fs::exists(root_ / "W1AW.DB"));  // created with the name as given

  // The name was created in upper case and is opened in lower case. The access mode still counts
  // beside the sharing bits, so the write below is refused.
  ASSERT_EQ(open("w1aw.db", kRead | 0x40, h), kOk);  // sharing bits accepted
  EXPECT_EQ(write(h, "x", 1, n), kAccessDenied);
  EXPECT_EQ(close(h), kOk);
  // The access modes are 0 to 2, so 3 is refused as a bad mode although the file exists.
  EXPECT_EQ(open("w1aw.db", 3, h), kInvalidAccess);
  EXPECT_EQ(open("C:\\", kRead, h), kAccessDenied);
}

TEST_F(DosFile, PositionedReadAndWriteLeaveThePositionAlone) {
  Handle h;
  ASSERT_EQ(create("POS.DB", h), kOk);
  size_t n;
  ASSERT_EQ(write(h, "0123456789", 10, n), kOk);
  uint32_t pos;
  // This position must survive the two write_at and two read_at calls below; the plain read
  // afterwards starts at offset 2 and gives "234".
  ASSERT_EQ(seek(h, 2, kSeekSet, pos), kOk);
  // Offsets 5 and 6 change, giving "01234ab789", so the four bytes from offset 4 are "4ab7".
  EXPECT_EQ(write_at(h, 5, "ab", 2, n), kOk);
  EXPECT_EQ(n, 2u);
  // The file was 10 bytes long. One byte at offset 12 makes it 13, with zeros at 10 and 11; a read
  // from 11 therefore finds 2 bytes of the 8 asked for.
  EXPECT_EQ(write_at(h, 12, "z", 1, n), kOk);  // past the end: the gap reads as zeros
  char buf[16] = {};
  EXPECT_EQ(read_at(h, 4, buf, 4, n), kOk);
  EXPECT_EQ(std::string(buf, n), "4ab7");
  EXPECT_EQ(read_at(h, 11, buf, 8, n), kOk);  // short at the end of the file
  // The length is given because the text begins with a zero byte; without it the expected string
  // would be empty.
  EXPECT_EQ(std::string(buf, n), std::string("\0z", 2));
  EXPECT_EQ(read(h, buf, 3, n), kOk);  // the handle still reads from where it was
  EXPECT_EQ(std::string(buf, n), "234");
  EXPECT_EQ(close(h), kOk);
  EXPECT_EQ(read_at(h, 0, buf, 1, n), kInvalidHandle);
  ASSERT_EQ(open("POS.DB", kRead, h), kOk);
  EXPECT_EQ(write_at(h, 0, "x", 1, n), kAccessDenied);
  EXPECT_EQ(close(h), kOk);
  EXPECT_EQ(get("POS.DB"), std::string("01234ab789\0\0z", 13));
  start({}, {{'D', "/dev"}});
  // NULL is not the DOS device NUL, so the name goes through the drive map and reaches the host's
  // /dev/null by the case-blind match.
  ASSERT_EQ(open("D:\\NULL", kReadWrite, h), kOk);
  EXPECT_EQ(write_at(h, 0, "x", 1, n), kInvalidFunction) << "a device has no positions";
  EXPECT_EQ(close(h), kOk);
}

TEST_F(DosFile, ReadOnlyEvenForRoot) {
  put("LOCKED.TXT", "keep");
  // No write bit is set for anyone, which is what the DOS read-only attribute stands for. The host
  // lets root write to such a file regardless, so under root these refusals hold only if the DOS
  // layer looks at the mode itself.
  fs::permissions(root_ / "LOCKED.TXT", fs::perms::owner_read | fs::perms::group_read);
  Handle h;
  EXPECT_EQ(open("LOCKED.TXT", kReadWrite, h), kAccessDenied);
  EXPECT_EQ(open("LOCKED.TXT", kWrite, h), kAccessDenied);
  // Create would empty an existing file, so the refusal has to come before the truncation; the
  // contents are compared at the end.
  EXPECT_EQ(create("LOCKED.TXT", h), kAccessDenied);
  EXPECT_EQ(erase("LOCKED.TXT"), kAccessDenied);
  EXPECT_EQ(fopen("LOCKED.TXT", "a"), nullptr);
  uint8_t attr;
  EXPECT_EQ(get_attr("LOCKED.TXT", attr), kOk);
  EXPECT_EQ(attr & kAttrReadOnly, kAttrReadOnly);
  ASSERT_EQ(open("LOCKED.TXT", kRead, h), kOk);
  EXPECT_EQ(close(h), kOk);
  EXPECT_EQ(get("LOCKED.TXT"), "keep");
}

TEST_F(DosFile, CreateNewRefusesWhatExists) {
  put("OLD.TXT", "keep");
  // Mode 0200 must still give kFileExists. An answer found by trying to read the file would be an
  // access error for an ordinary user.
  fs::permissions(root_ / "OLD.TXT", fs::perms::owner_write);  // neither readable nor read-only
  // Creating through this link would make GONE.TXT appear, which is checked below.
  fs::create_symlink(root_ / "GONE.TXT", root_ / "LINK.TXT");   // dangling
  fs::create_directory(root_ / "SUB");
  Handle h;
  EXPECT_EQ(create_new("OLD.TXT", h), kFileExists);
  EXPECT_NE(create_new("LINK.TXT", h), kOk);  // a dangling link is not followed
  EXPECT_EQ(create_new("SUB", h), kFileExists);
  EXPECT_FALSE(fs::exists(root_ / "GONE.TXT"));
  // An ordinary user could not read the file back with mode 0200, so the read bit is restored
  // before the contents are compared.
  fs::permissions(root_ / "OLD.TXT", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(get("OLD.TXT"), "keep");
  ASSERT_EQ(create_new("NEW.TXT", h), kOk);
  size_t n;
  EXPECT_EQ(write(h, "ab", 2, n), kOk);
  EXPECT_EQ(close(h), kOk);
  EXPECT_EQ(get("NEW.TXT"), "ab");
  EXPECT_EQ(create_new("NEW.TXT", h), kFileExists);
  EXPECT_EQ(create_new("NUL", h), kOk);  // a device opens
  EXPECT_EQ(close(h), kOk);
}

TEST_F(DosFile, EraseRenameDirectories) {
  put("A.TXT", "a");
  put("B.TXT", "b");
  fs::create_directories(root_ / "d");
  // D: lies inside C:'s own host directory, normally on the same file system, where a host rename
  // would succeed. The kNotSameDevice below therefore has to come from comparing the DOS drives,
  // not from EXDEV.
  start({}, {{'D', (root_ / "d").string()}});
  EXPECT_EQ(rename("A.TXT", "B.TXT"), kAccessDenied);  // an existing target is refused
  // Both spellings reach the same file, so the target counts as existing and even a change of case
  // is refused.
  EXPECT_EQ(rename("a.txt", "A.TXT"), kAccessDenied);
  EXPECT_EQ(get("B.TXT"), "b");
  EXPECT_EQ(rename("A.TXT", "D:\\A.TXT"), kNotSameDevice);
  EXPECT_EQ(rename("NONE.TXT", "C.TXT"), kFileNotFound);
  EXPECT_EQ(rename("A.TXT", "NODIR\\C.TXT"), kPathNotFound);
  // A wildcard makes the target an invalid file name, and an invalid last component is reported as
  // file not found. Nothing is renamed, so A.TXT is still there for the next call.
  EXPECT_EQ(rename("A.TXT", "C*.TXT"), kFileNotFound);
  EXPECT_EQ(rename("a.txt", "C.TXT"), kOk);
  EXPECT_EQ(get("C.TXT"), "a");
  EXPECT_EQ(erase("C.TXT"), kOk);
  EXPECT_EQ(erase("C.TXT"), kFileNotFound);
  EXPECT_EQ(erase("NODIR\\C.TXT"), kPathNotFound);
  EXPECT_EQ(mkdir("SUB"), kOk);
  EXPECT_EQ(mkdir("SUB"), kAccessDenied);
  EXPECT_EQ(erase("SUB"), kAccessDenied);
  put("SUB/X", "x");
  EXPECT_EQ(rmdir("SUB"), kAccessDenied);  // not empty
  EXPECT_EQ(erase("SUB\\X"), kOk);
  EXPECT_EQ(rmdir("SUB"), kOk);
  // A missing directory is path not found for rmdir, whereas erase reports a missing file as file
  // not found.
  EXPECT_EQ(rmdir("SUB"), kPathNotFound);
  // The current directory stays: relative names would otherwise lead nowhere.
  ASSERT_EQ(mkdir("HERE"), kOk);
  ASSERT_EQ(chdir("HERE"), kOk);
  // The full name is used while HERE is current, so the check must compare resolved directories
  // rather than the text given. After the change to the root the same directory can be removed.
  EXPECT_EQ(rmdir("C:\\HERE"), kCurrentDirectory);
  EXPECT_TRUE(fs::is_directory(root_ / "HERE"));
  ASSERT_EQ(chdir("\\"), kOk);
  EXPECT_EQ(rmdir("HERE"), kOk);
  uint8_t attr;
  EXPECT_EQ(get_attr("B.TXT", attr), kOk);
  // An ordinary writable file has the archive bit and nothing else, hence the exact comparison.
  EXPECT_EQ(attr, kAttrArchive);
  EXPECT_EQ(get_attr("NONE", attr), kFileNotFound);
}

TEST_F(DosFile, FullDiskIsAShortCount) {
  start({}, {{'D', "/dev"}});
  Handle h;
  // The host's /dev/full fails each write with ENOSPC, which makes a full disk without filling
  // one.
  ASSERT_EQ(open("D:\\FULL", kWrite, h), kOk);
  // Starting from 99 shows that the call itself sets the count to 0. A caller has to compare the
  // count with what it asked for, since the result is kOk.
  size_t n = 99;
  EXPECT_EQ(write(h, "abc", 3, n), kOk);
  EXPECT_EQ(n, 0u);
  uint16_t dx;
  EXPECT_EQ(device_info(h, dx), kOk);
  EXPECT_TRUE(dx & 0x80);  // a host character device
  EXPECT_EQ(close(h), kOk);
}

// A file written whole: the old file stays until the new text is complete, then the new one
// takes its place with the old one's permissions, also through a link.
TEST_F(DosFile, WholeFileReplacesOnlyWhenComplete) {
  put("SUB/OLD.TXT", "old");
  ::chmod(host("SUB/OLD.TXT").c_str(), 0640);
  Handle h;
  std::string temp;
  // The temporary is made in the target's directory, and the directory part of its name is copied
  // as typed, so the separator differs between this call and the next.
  ASSERT_EQ(create_temp("SUB\\OLD.TXT", h, temp), kOk);
  EXPECT_EQ(temp, "SUB\\~TMP0000.$$$");
  Handle h2;
  std::string temp2;
  ASSERT_EQ(create_temp("SUB/OLD.TXT", h2, temp2), kOk);  // the next free name
  EXPECT_EQ(temp2, "SUB/~TMP0001.$$$");
  EXPECT_EQ(close(h2), kOk);
  // The handle is closed before the replacement, an order followed throughout this test so that
  // the text is complete when it takes the target's name.
  EXPECT_EQ(replace(temp2, "SUB\\NEW.TXT"), kOk);  // a target that does not exist yet
  EXPECT_TRUE(fs::exists(root_ / "SUB/NEW.TXT"));
  size_t n;
  ASSERT_EQ(write(h, "new", 3, n), kOk);
  // Text written to the temporary must not show under the target's name before replace is called.
  EXPECT_EQ(get("SUB/OLD.TXT"), "old");
  ASSERT_EQ(close(h), kOk);
  ASSERT_EQ(replace(temp, "SUB\\OLD.TXT"), kOk);
  EXPECT_EQ(get("SUB/OLD.TXT"), "new");
  // The mode is the 0640 set on the old file, carried over to the new one.
  EXPECT_EQ(fs::status(root_ / "SUB/OLD.TXT").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(root_ / "SUB/~TMP0000.$$$"));

  fs::create_symlink("SUB/OLD.TXT", root_ / "LINK.TXT");
  ASSERT_EQ(create_temp("LINK.TXT", h, temp), kOk);
  ASSERT_EQ(write(h, "linked", 6, n), kOk);
  ASSERT_EQ(close(h), kOk);
  ASSERT_EQ(replace(temp, "LINK.TXT"), kOk);
  // A bare rename onto LINK.TXT would put a file where the link was. The link has to stay and the
  // file it points to must get the new text.
  EXPECT_TRUE(fs::is_symlink(root_ / "LINK.TXT"));
  EXPECT_EQ(get("SUB/OLD.TXT"), "linked");

  // With a backup: the old file becomes it (an older one is replaced) in the same step.
  put("B.TXT", "one");
  put("B.BAK", "older");
  ::chmod(host("B.TXT").c_str(), 0600);
  ASSERT_EQ(create_temp("B.TXT", h, temp), kOk);
  ASSERT_EQ(write(h, "two", 3, n), kOk);
  ASSERT_EQ(close(h), kOk);
  // Three contents shift by one: "two" becomes B.TXT, "one" becomes B.BAK and "older" is gone.
  ASSERT_EQ(replace(temp, "B.TXT", "B.BAK"), kOk);
  EXPECT_EQ(get("B.TXT"), "two");
  EXPECT_EQ(get("B.BAK"), "one");
  EXPECT_EQ(fs::status(root_ / "B.TXT").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(root_ / "B.BAK");
  // With a directory in the backup's place the whole replacement must fail: B.TXT keeps "two" and
  // the temporary is removed.
  fs::create_directories(root_ / "B.BAK");  // a backup name that cannot be taken
  ASSERT_EQ(create_temp("B.TXT", h, temp), kOk);
  ASSERT_EQ(close(h), kOk);
  EXPECT_EQ(replace(temp, "B.TXT", "B.BAK"), kAccessDenied);
  EXPECT_EQ(get("B.TXT"), "two");
  EXPECT_FALSE(fs::exists(root_ / "~TMP0000.$$$"));

  // Refused: the temporary goes, the target stays.
  put("RO.TXT", "ro");
  ::chmod(host("RO.TXT").c_str(), 0444);
  fs::create_directories(root_ / "DIR");
  fs::create_symlink("/dev/null", root_ / "DEV.TXT");
  // A read-only file, a directory, a DOS device name and a link to a host device are refused alike
  // with kAccessDenied.
  for (const char* target : {"RO.TXT", "DIR", "PRN", "DEV.TXT"}) {
    ASSERT_EQ(create_temp("X.TXT", h, temp), kOk) << target;
    ASSERT_EQ(close(h), kOk);
    EXPECT_EQ(replace(temp, target), kAccessDenied) << target;
    // This also lets the next round get the name ~TMP0000.$$$ again; a leftover would push it to
    // 0001 and the check would look at the wrong name.
    EXPECT_FALSE(fs::exists(root_ / "~TMP0000.$$$")) << target;
  }
  EXPECT_EQ(get("RO.TXT"), "ro");
}

TEST_F(DosFile, PipeReadGivesWhatHasArrived) {
  ASSERT_EQ(::mkfifo(host("FIFO").c_str(), 0666), 0);
  Handle h;
  ASSERT_EQ(open("FIFO", kRead, h), kOk);  // no writer yet: the open does not hang
  // A non-blocking open for writing fails with ENXIO when a FIFO has no reader, so success here
  // also shows that the DOS handle holds the reading end.
  int w = ::open(host("FIFO").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(w, 0);
  ASSERT_EQ(::write(w, "ab", 2), 2);
  char buf[16];
  size_t n;
  EXPECT_EQ(read(h, buf, sizeof buf, n), kOk);  // a file would wait for 16 bytes or the end
  EXPECT_EQ(std::string(buf, n), "ab");
  uint16_t dx;
  EXPECT_EQ(device_info(h, dx), kOk);
  EXPECT_TRUE(dx & 0x80);
  ::close(w);
  EXPECT_EQ(close(h), kOk);
}

TEST_F(DosFile, PipeWhoseReaderIsGoneFailsTheWrite) {
  // The program goes on (no SIGPIPE ends it); the write reports the failure.
  ASSERT_EQ(::mkfifo(host("FIFO").c_str(), 0666), 0);
  // The reader comes first, so that the DOS open for writing finds one; O_NONBLOCK lets this open
  // return without a writer.
  int r = ::open(host("FIFO").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(r, 0);
  Handle h;
  ASSERT_EQ(open("FIFO", kWrite, h), kOk);
  size_t n = 0;
  EXPECT_EQ(write(h, "ab", 2, n), kOk);
  EXPECT_EQ(n, 2u);
  ::close(r);
  // The host write now meets EPIPE. Only failure is required here, not a particular DOS code.
  EXPECT_NE(write(h, "cd", 2, n), kOk);
  // The count was 2 after the first write, so 0 proves that it is set on failure too.
  EXPECT_EQ(n, 0u);
  sigset_t pending;
  sigemptyset(&pending);
  ASSERT_EQ(::sigpending(&pending), 0);
  // Blocking SIGPIPE during the write is not enough: the signal would stay pending and end the
  // program once unblocked.
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));  // nothing left to go off later
  EXPECT_EQ(close(h), kOk);
}

TEST_F(DosFile, TooManyOpen) {
  put("X.TXT", "x");
  std::vector<Handle> open_handles;
  int err = kOk;
  // The limit has to be reached within 400 opens; otherwise err is still kOk after the loop and
  // the test fails.
  for (int i = 0; i < 400 && err == kOk; ++i) {
    Handle h;
    err = open("X.TXT", kRead, h);
    if (err == kOk) open_handles.push_back(h);
  }
  EXPECT_EQ(err, kTooManyOpen);
  for (Handle h : open_handles) EXPECT_EQ(close(h), kOk);
}

TEST_F(DosFile, FindListsDosNamesInOrder) {
  put("b.txt", "bb");
  put("A.TXT", "a");
  put("noext", "");
  put("x.bfr", "");
  put("Y.BFR", "");
  put("longfilename.txt", "");
  put(".hidden", "");
  put("two.dots.txt", "");
  put("with space.txt", "");
  put("Sub/INNER.TXT", "");
  ::mkfifo(host("PIPE.TXT").c_str(), 0666);
  // Joins the names found into one string, with '/' after a directory. A listing must end in
  // kNoMoreFiles; any other result is appended as "error N", so an empty string means a valid
  // search without matches.
  auto list = [](const char* pattern, uint8_t attr) {
    std::string r;
    Find f;
    int err = find_first(pattern, attr, f);
    while (err == kOk) {
      r += f.name + (f.attr & kAttrDirectory ? "/ " : " ");
      err = find_next(f);
    }
    if (err != kNoMoreFiles) r += "error " + std::to_string(err);
    return r;
  };
  // Names come in upper case and in order, whatever their host spelling. Left out are the long
  // name, the one with a leading dot, the one with two dots, the one with a space, the FIFO, and
  // the directory, which needs its attribute bit.
  EXPECT_EQ(list("*.*", 0), "A.TXT B.TXT NOEXT X.BFR Y.BFR ");
  EXPECT_EQ(list("*.*", kAttrDirectory), "A.TXT B.TXT NOEXT SUB/ X.BFR Y.BFR ");
  EXPECT_EQ(list("*.BFR", 0), "X.BFR Y.BFR ");
  // Without a dot the pattern has an empty extension, so it takes only names that have none.
  EXPECT_EQ(list("*", 0), "NOEXT ");
  EXPECT_EQ(list("?.TXT", 0), "A.TXT B.TXT ");
  EXPECT_EQ(list("C:\\SUB\\*.TXT", 0), "INNER.TXT ");
  EXPECT_EQ(list("sub/*.*", 0), "INNER.TXT ");
  EXPECT_EQ(list("C:*.TXT", 0), "A.TXT B.TXT ");
  EXPECT_EQ(list("*.DB", 0), "");
  EXPECT_EQ(list("NOPE\\*.*", 0), "error 3");
  Find f;
  ASSERT_EQ(find_first("B.TXT", 0, f), kOk);
  EXPECT_EQ(f.size, 2u);
  EXPECT_NE(f.date, 0);
}

TEST_F(DosFile, FindShowsTheFileAnOpenReaches) {
  // Host names that differ only in case are one DOS name: the listing describes the one that
  // opening the listed name reaches, whatever order the host directory gives.
  const char* spellings[] = {"qso.log", "Qso.log", "qSO.Log", "QSO.log", "QSo.LOG"};
  // The sizes run from 1 to 5 bytes, so the size alone tells which host file was chosen. None is
  // spelled QSO.LOG exactly, which leaves the choice to the case-blind match.
  std::string bytes;
  for (const char* n : spellings) {
    bytes += 'x';  // a different size for each
    put(n, bytes);
  }
  Find f;
  ASSERT_EQ(find_first("*.LOG", 0, f), kOk);
  EXPECT_EQ(f.name, "QSO.LOG");
  Handle h;
  ASSERT_EQ(open(f.name, kRead, h), kOk);
  uint32_t size = 0;
  EXPECT_EQ(file_size(h, size), kOk);
  EXPECT_EQ(close(h), kOk);
  EXPECT_EQ(f.size, size);
  // Five host files make one DOS entry, so the search ends after the first.
  EXPECT_EQ(find_next(f), kNoMoreFiles);
}

}  // namespace
}  // namespace pc::dos

namespace pc::dos {
namespace {

class DosLock : public dostest::DosTest {};

TEST_F(DosLock, ExclusiveLockKeepsASecondHolderOut) {
  Handle a, b;
  ASSERT_EQ(create("LOG.DB", a), kOk);
  // Both handles belong to this one process. Classic POSIX record locks are held per process and
  // would let the second holder in, so the lock has to belong to the open file.
  ASSERT_EQ(lock_exclusive(a), kOk);
  // The lock does not stop another open, even for writing; only the second lock attempt is
  // refused.
  ASSERT_EQ(open("LOG.DB", kReadWrite, b), kOk);
  EXPECT_EQ(lock_exclusive(b), kSharingViolation);
  EXPECT_EQ(close(a), kOk);
  EXPECT_EQ(lock_exclusive(b), kOk);  // released with its handle
  EXPECT_EQ(close(b), kOk);
}

}  // namespace
}  // namespace pc::dos
