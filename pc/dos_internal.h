// Inside pc/: the DOS layer's own seams. The machine (pc/machine.cpp, the rig) starts and ends
// the layer around every program run; the DOS modules share names, handles and errors here.
// Nothing outside pc/ and tests/pc/ includes it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/dos.h"

namespace pc::dos::detail {

// ---- Run life cycle (called by the machine) ------------------------------------------------
struct RunStart {
  bool sim = false;
  // The rig's drive map (letter -> host directory). Live: empty, PC_DRIVES or the start
  // directory decides.
  std::map<char, std::string> drives;
  // The rig's environment; nullopt: the process environment is the DOS environment.
  std::optional<std::map<std::string, std::string>> env;
};
// Before the program's main (pc::detail::dos_start, from the machine's Setup): drive map, current drive and directory, environment, break flag,
// critical-error handler, handle table, printer. Every run starts from this state.
void start_run(const RunStart& start);
// At every end of the program (the first exit procedure registered, so it runs last): closes what the program left open
// (streams, flushed first, then handles and print jobs) and restores the break flag. Idempotent.
void end_run();
// True between start_run and end_run.
bool running();
// Starts the layer for a machine that has not called start_run (a live program's first DOS
// call, or the rig's C: when a session is running).
void ensure_started();
// The break flag now (the rig reports it after the run).
bool break_flag();

// ---- Names ---------------------------------------------------------------------------------
// A DOS name taken apart: drive (0 = A:) and the components from the drive root, with "." and
// ".." applied (".." stops at the root) and a trailing dot dropped ("README." is README).
struct DosPath {
  int drive = 0;
  std::vector<std::string> parts;  // as given (case kept)
};
// kPathNotFound for a bad drive or directory component, kFileNotFound for a bad last one.
int parse(std::string_view name, DosPath& out, bool wild_last = false);
// The host file behind a DOS name.
struct Resolved {
  int drive = 0;
  std::string host;     // host path (for a missing last component: as given)
  std::string dos;      // full DOS name, upper case
  bool exists = false;
  bool is_dir = false;
};
// Component by component, exact match first, then case-blind. A missing directory is
// kPathNotFound; a missing last component is not an error (exists = false). A drive whose
// host directory is missing is "drive not ready" through the critical-error handler.
int resolve(std::string_view name, Resolved& out, bool wild_last = false, bool writing = false);
// The drive map: the rig's, else PC_DRIVES (`pc_drives`), else C: = the start directory.
void init_drives(const std::map<char, std::string>& sim_drives, const char* pc_drives);
std::optional<std::string> drive_root(int drive);  // host directory of a mapped drive
std::string drive_map_text();                       // "C=/path;D=/path", for children
std::string host_cwd();                             // host directory of the DOS current dir
std::string host_cwd(int drive);                    // the same for a drive's current directory
bool valid_wild_name(std::string_view component);   // 8.3 with '?' and '*' allowed
std::string upper(std::string_view s);

// ---- Errors --------------------------------------------------------------------------------
// The DOS error number of an errno (a device fault gives its critical code + 19).
int map_errno(int e, bool writing = false);
// True for the errno classes that are device faults (the critical-error handler runs).
bool is_critical_errno(int e);
// Runs the critical-error handler for a device fault and gives the DOS error the call fails
// with (code + 19: 19 write protected, 21 not ready, 29 write fault, 30 read fault).
// `*retry` is set when the handler asked to retry and the caller offered it (non-null).
constexpr int kCritRetries = 3;
int critical(uint8_t code, int drive, bool writing, bool* retry = nullptr);
// The critical code of a device-fault errno.
uint8_t critical_code(int e, bool writing);
// The rig's injected critical error for a full DOS name, if any.
std::optional<uint8_t> injected_critical(std::string_view dos_full);
// How many of `n` bytes fit on the rig's limited disk (all of them when it has no limit).
size_t injected_room(size_t n);

// ---- Environment ---------------------------------------------------------------------------
// The DOS environment as NAME=value strings for a child.
std::vector<std::string> child_environment();

// ---- Printer (pc/printer.cpp) --------------------------------------------------------------
// A print job: bytes go to the sink from open to close (one pipe per job for a command).
int printer_open_job();                     // job id > 0, or -(DOS error)
int printer_write(int job, const void* data, size_t n, size_t& put);
void printer_close_job(int job);
void printer_reset();                       // end of run: ends every job
// The BIOS status byte (AH) the sink gives now.
uint8_t printer_status();

// ---- Handles to the console (pc/dos_file.cpp) ----------------------------------------------
void close_all_handles();
// The handle table as a new run finds it (pc/dos_file.cpp).
void reset_files();
// Flushes and closes every stream fopen gave out and the program left open (pc/dos_stdio.cpp).
void close_all_streams();

}  // namespace pc::dos::detail
