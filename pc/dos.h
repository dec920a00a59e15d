// DOS services: drives and names, handle I/O with DOS error numbers, text-mode streams,
// devices, find-first/next, date and time, environment, break state, critical errors,
// starting programs. Every file and program a program of the suite touches goes through here.
//
// Names are DOS names ("C:\LOGS\W1AW.DB", "..\X.TXT", "PRN"), resolved on the drive map
// (PC_DRIVES="C=/path;D=/path"; unset: C: is the start directory).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::dos {

// DOS error numbers returned by the calls below (0 = success).
enum Error : int {
  kOk = 0,
  kInvalidFunction = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpen = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kNoMemory = 8,
  kInvalidAccess = 12,
  kInvalidDrive = 15,
  kCurrentDirectory = 16,  // the current directory cannot be removed
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  kWriteProtect = 19,
  kNotReady = 21,
  kWriteFault = 29,
  kReadFault = 30,
  kGeneralFailure = 31,
  kSharingViolation = 32,
  kFileExists = 80,
};

using Handle = int;

// Open modes: low bits 0 read, 1 write, 2 read/write; sharing bits (10h-70h) are accepted.
constexpr uint8_t kRead = 0, kWrite = 1, kReadWrite = 2;

int open(std::string_view name, uint8_t mode, Handle& h);
int create(std::string_view name, Handle& h);  // creates or truncates, read/write
// Creates a file that must not exist yet (kFileExists when it does), read/write; a device
// opens as with create.
int create_new(std::string_view name, Handle& h);
int read(Handle h, void* buf, size_t n, size_t& got);
int write(Handle h, const void* buf, size_t n, size_t& put);  // a full disk is a short count
enum Whence : int { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };
int seek(Handle h, int32_t off, int whence, uint32_t& pos);
// Positioned forms for files: read or write at byte `off` without a seek, leaving the handle's
// position where it was (pread/pwrite). Same results as read and write; on a device or pipe
// kInvalidFunction.
int read_at(Handle h, uint32_t off, void* buf, size_t n, size_t& got);
int write_at(Handle h, uint32_t off, const void* buf, size_t n, size_t& put);
int close(Handle h);
int commit(Handle h);                              // the data reaches the disk
int dup(Handle h, Handle& out);
int device_info(Handle h, uint16_t& dx);           // IOCTL 4400h: bit 7 = character device
int file_size(Handle h, uint32_t& size);
int truncate(Handle h);                            // at the current position (a 0-byte write)
// Takes the file for this handle alone (until it is closed): a second holder, in this program or
// another, gets kSharingViolation. Devices need no lock.
int lock_exclusive(Handle h);
int erase(std::string_view name);
int rename(std::string_view from, std::string_view to);  // refuses an existing target (5)
int mkdir(std::string_view name);
int rmdir(std::string_view name);
int get_attr(std::string_view name, uint8_t& attr);

// ---- Files written whole ------------------------------------------------------------------
// A file written whole goes to a temporary name in its own directory and replaces the old file
// only once it is complete, so a failure part-way leaves the old file as it was.
// create_temp makes a new temporary beside `target` ("~TMP0000.$$$", the first number free);
// replace commits it and renames it over `target` (a link: over the file it names), which keeps
// its permission bits. replace refuses a read-only target and anything but a regular file
// (kAccessDenied); on any failure it erases the temporary and leaves `target` untouched.
int create_temp(std::string_view target, Handle& h, std::string& temp);
int replace(std::string_view temp, std::string_view target);
// The same, and an existing target becomes `backup` (an older backup is replaced) in the same
// step, so the name never stands empty; a failure leaves target and backup as they were.
int replace(std::string_view temp, std::string_view target, std::string_view backup);

// File attribute bits.
constexpr uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04,
                  kAttrVolume = 0x08, kAttrDirectory = 0x10, kAttrArchive = 0x20;

// ---- Drives and directories ---------------------------------------------------------------
int get_drive();                                   // 0 = A:
int set_drive(int drive);                          // kInvalidDrive when not mapped
int chdir(std::string_view dir);                   // may name a drive; sets that drive's directory
int getcwd(int drive, std::string& dir);           // drive 0 = current, 1 = A: ...; "\" form,
                                                   // without drive and leading backslash
// The full DOS name ("C:\DIR\FILE.EXT", upper case) of `name`, or an error.
int full_name(std::string_view name, std::string& out);
// The host path of a DOS name (for a name to be created, the last component as given).
std::optional<std::string> to_host(std::string_view name, bool for_create = false);
// The DOS name of an absolute host path ("/home/op/x.txt" is "C:\X.TXT" when C: is /home/op).
// kPathNotFound when the path's directory does not exist on the host; kInvalidDrive when it
// lies on no drive or one of its components is no DOS name.
int from_host(std::string_view host, std::string& dos);

// True when the component is a valid 8.3 DOS name (upper- or lower-case letters accepted).
bool valid_name(std::string_view component);

// ---- Devices ------------------------------------------------------------------------------
enum class Device { kNone, kCon, kPrn, kAux, kNul, kLpt1, kLpt2, kLpt3, kCom1, kCom2, kCom3, kCom4 };
// The device a name stands for, whatever its directory or extension ("C:\X\PRN.TXT" is PRN).
Device device_of(std::string_view name);

// ---- Find first / next --------------------------------------------------------------------
struct Find {
  std::string name;   // upper case, 8.3
  uint8_t attr = 0;
  uint32_t size = 0;
  uint16_t date = 0, time = 0;  // DOS packed date and time
  std::shared_ptr<struct FindState> state;  // the rest of the listing
};
// Wildcards as DOS has them ("*.*" also matches names without a dot). Directories are listed
// when `attr` has kAttrDirectory; dot-files are hidden. kNoMoreFiles (18) at the end.
int find_first(std::string_view pattern, uint8_t attr, Find& f);
int find_next(Find& f);
// The DOS wildcard rule itself, on a bare 8.3 name.
bool wild_match(std::string_view pattern, std::string_view name);

// ---- Text-mode streams --------------------------------------------------------------------
// fopen over DOS names and devices. "t" (the default) reads CR LF or LF as '\n' and stops at
// Ctrl-Z, and writes '\n' as CR LF; "b" is binary. PRN and LPTn go to the printer sink.
// Appending in text mode first drops a Ctrl-Z that ends the file, so readers see the new text.
std::FILE* fopen(std::string_view name, const char* mode);
// The stream form of create_temp and replace: fopen_temp opens the temporary with `mode`
// ("w", "wb"); fclose_replace closes the stream and puts the file in place only when every
// write and the close succeeded (else the temporary is erased and kWriteFault returned);
// discard_temp closes the stream and erases the temporary.
std::FILE* fopen_temp(std::string_view target, const char* mode, std::string& temp);
int fclose_replace(std::FILE* f, std::string_view temp, std::string_view target);
void discard_temp(std::FILE* f, std::string_view temp);
// Reads one line of at most `max` characters into `line` (without its end); false at end of
// file. A longer line is cut and its rest read as the next line.
bool read_line(std::FILE* f, std::string& line, size_t max);
// The fgetline form: one line's text up to its line feed, ending early at a carriage return;
// at most 255 characters (the rest of a longer line is read as the next line). A last line
// without a line feed comes back whole; a read at the end gives "" and sets the stream's EOF.
std::string get_line(std::FILE* f);
// The "%80[^\n]%*c" form: up to `max` characters before the line feed, then one more character
// is taken (the line feed, or of a longer line the one after the cut, which is lost). False,
// with `line` unchanged, when nothing is left. An empty line gives "" and moves on.
bool scan_line(std::FILE* f, std::string& line, size_t max = 80);

// ---- Date, time, environment, break state ---------------------------------------------------
struct Date {
  uint16_t year;
  uint8_t month, day, weekday;  // weekday 0 = Sunday
};
struct Time {
  uint8_t hour, minute, second, hundredths;
};
Date get_date();
Time get_time();
int64_t unix_time();                  // seconds since 1970 on the machine clock
std::tm local_time(int64_t t);       // local calendar time of a unix time
std::optional<std::string> getenv(std::string_view name);
int setenv(std::string_view name, std::string_view value);  // for children
bool get_break();
void set_break(bool on);
uint16_t version();                  // major in the low byte (DOS 3.30 = 0x1E03)

// ---- Critical errors (INT 24h) ------------------------------------------------------------
struct CritErr {
  uint8_t code;   // 0 write protected, 2 drive not ready, 10 write fault, 11 read fault ...
  uint8_t drive;  // 0 = A:
  bool writing;
};
enum CritAction : uint8_t { kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3 };
using CritHandler = CritAction (*)(const CritErr&);
// The handler runs when a call meets a device fault; the call then fails with its error.
// Returns the previous handler; nullptr restores the default (fail).
CritHandler set_crit_handler(CritHandler handler);

// ---- Programs -----------------------------------------------------------------------------
// The host path of a DOS program name: in the DOS current directory (exact, then case-blind,
// then without .EXE/.COM/.BAT), then for a bare name the directory of the running executable;
// an absolute host path of an executable as it is. PATH is never searched.
std::optional<std::string> resolve_program(std::string_view name);
// Starts a program with an argument vector (argv[0] = the program name) and waits for it.
// Returns its exit status, or -1 when it could not be started (errno-style reason in *error).
int spawn_wait(std::string_view program, const std::vector<std::string>& argv, int* error = nullptr);
// Replaces the program (full teardown, then exec); returns only on failure.
int exec_replace(std::string_view program, const std::vector<std::string>& argv);
// The command processor: COMSPEC, else $SHELL, else /bin/sh.
std::string command_processor();

// DOS standard output: teletype text at the screen cursor (or to the real stdout when that is
// redirected).
void write_stdout(std::string_view s);

}  // namespace pc::dos
