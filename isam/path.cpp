// Absolute DOS file names for the database's two files. The name a database is known by is its
// absolute upper-case .DB path, so "log", ".\LOG" and "C:\HAM\LOG.DB" are one database.
#include <cstring>

#include "isam/internal.h"

namespace isam {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string upper_copy(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = ascii_upper(c);
  return r;
}

bool same_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // The mismatch test comes before the end test, so "LOG" against "LOGS" stops at the shorter
    // name's NUL and neither string is read further.
    if (ascii_upper(*a) != ascii_upper(*b)) return false;
    if (*a == '\0') return true;
  }
}

namespace {

// Longest directory part, counting the backslashes at both ends; make_abs tests it before and
// after the current directory is added.
constexpr size_t kMaxDir = 64;

// The current directory of the drive with a '\' at each end, and the relative part applied.
bool expandpath(const std::string& drive, std::string& dir) {
  if (!dir.empty() && dir[0] == '\\') return true;
  std::string cwd;
  // Drives are numbered from 1 for getcwd, so 'C' gives 3, and a character other than a letter
  // falls outside 1 to 26.
  int drive_no = drive[0] - 'A' + 1;
  if (drive_no < 1 || drive_no > 26 || pc::dos::getcwd(drive_no, cwd) != 0) return false;
  std::string base = "\\" + upper_copy(cwd);
  if (base.back() != '\\') base += '\\';
  std::string rest = dir;
  for (;;) {
    if (rest.compare(0, 2, ".\\") == 0) {
      rest.erase(0, 2);
    } else if (rest.compare(0, 3, "..\\") == 0) {
      // The root has no parent, and the search below needs at least two characters in base.
      if (base == "\\") return false;
      // The search starts before the closing backslash: "\HAM\DATA\" finds the one at 4 and is cut
      // to "\HAM\".
      size_t cut = base.rfind('\\', base.size() - 2);
      base.erase(cut + 1);
      rest.erase(0, 3);
    } else {
      break;
    }
  }
  dir = base + rest;
  return true;
}

std::string changed_extent(const std::string& path, const char* ext) {
  // The scan runs back to index 1 and stops at a separator, so a dot in a directory name is not
  // taken for the extent: "C:\A.B\LOG" gets the new extent appended.
  for (size_t i = path.size(); i-- > 1;) {
    if (path[i] == '/' || path[i] == '\\') break;
    if (path[i] == ext[0]) return path.substr(0, i) + ext;
  }
  return path + ext;
}

// Here room counts characters without the closing NUL, so callers pass their buffer size less one.
bool make_abs(const char* name, std::string& out, size_t room) {
  std::string s = name;
  std::string drive, rest;
  size_t colon = s.find(':');
  if (colon != std::string::npos) {
    if (colon != 1) return false;
    drive = upper_copy(s.substr(0, 2));
    rest = s.substr(2);
  } else {
    drive = std::string(1, char('A' + pc::dos::get_drive())) + ":";
    rest = s;
  }
  if (drive.size() > room) return false;
  std::string dir, tail = rest;
  size_t bs = rest.rfind('\\');
  if (bs != std::string::npos) {
    dir = rest.substr(0, bs + 1);
    tail = rest.substr(bs + 1);
  }
  // A bare "." or ".." names a directory; with a backslash added, expandpath can apply it like any
  // other relative step.
  if (tail == "." || tail == "..") {
    dir += tail + "\\";
    tail.clear();
  }
  if (dir.size() > kMaxDir) return false;
  dir = upper_copy(dir);
  if (!expandpath(drive, dir) || dir.size() + 1 > kMaxDir + 1) return false;
  if (drive.size() + dir.size() > room) return false;
  size_t dot = tail.rfind('.');
  std::string base = upper_copy(tail.substr(0, dot));
  std::string ext = dot == std::string::npos ? "" : upper_copy(tail.substr(dot));
  if (ext == ".") ext.clear();
  // The extent is counted with its dot, so these limits are the DOS 8.3 form.
  if (base.size() > 8 || ext.size() > 4) return false;
  out = drive + dir + base + ext;
  return out.size() <= room;
}

char* make_name(const char* name, char* out, int size, const char* ext) {
  if (name == nullptr || out == nullptr || size <= 0) return nullptr;
  std::string s = name;
  for (char& c : s) if (c == '/') c = '\\';
  std::string abs;
  if (!make_abs(s.c_str(), abs, size_t(size) - 1)) return nullptr;
  abs = changed_extent(abs, ext);
  // The length is tested again because the new extent can make the name longer: "LOG" becomes
  // "LOG.IDX".
  if (abs.size() + 1 > size_t(size)) return nullptr;
  std::memcpy(out, abs.c_str(), abs.size() + 1);
  return out;
}

}  // namespace

char* abs_filename(char* name, char* out, int size) {
  if (name == nullptr || out == nullptr || size <= 0) return nullptr;
  // The caller's own string is changed, and stays changed even when null is returned; make_name
  // works on a copy instead.
  for (char* p = name; *p; ++p)
    if (*p == '/') *p = '\\';
  std::string abs;
  if (!make_abs(name, abs, size_t(size) - 1)) return nullptr;
  std::memcpy(out, abs.c_str(), abs.size() + 1);
  return out;
}

// No size is passed, so the caller's buffer must have room for the whole new extent and the NUL.
char* chg_extent(char* path, const char* ext) {
  std::string r = changed_extent(path, ext);
  std::memcpy(path, r.c_str(), r.size() + 1);
  return path;
}

char* I_mkdata_filename(const char* name, char* out, int size) {
  return make_name(name, out, size, ".DB");
}
char* I_mkindex_filename(const char* name, char* out, int size) {
  return make_name(name, out, size, ".IDX");
}

}  // namespace isam
