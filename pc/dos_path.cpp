// DOS names on the drive map: parsing, the 8.3 rules, resolution onto host files, current
// drive and directories, devices and the wildcard rule.
//
// A program never reaches a host file above a drive root: ".." stops at the root, and a
// component a DOS name cannot hold (blank, control code, " * + , : ; < = > ? [ ] |, byte 80h
// and above, more than 8.3) is refused rather than turned into an odd host name.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pc/dos.h"
#include "pc/dos_internal.h"

namespace pc::dos {
namespace detail {
namespace {

// Holds the drive map, each drive's current directory and the current drive in one shared state,
// and turns DOS names into host paths and back. parse works on text alone: it takes a name to a
// drive and components. resolve runs parse, then walks the host directories one component at a
// time, and chdir and to_host build on it. init_drives has to fill the state first, so entry
// points that may be the first call go through ensure_started. from_host goes the other way, from
// a host path to a DOS name.
struct Drives {
  // Index 0 is A:, 25 is Z:; an empty optional means the drive is not mapped.
  std::array<std::optional<std::string>, 26> root;
  std::array<std::vector<std::string>, 26> cwd;  // host component names below the root
  int current = 2;
};
Drives g_drives;

// Plain ASCII folding, independent of the locale; other bytes pass through unchanged.
char up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool forbidden(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  return std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr;
}

// Splits at the first dot and checks both halves. "README." passes with an empty extension, while
// ".X" fails on its empty base, which also keeps "." and ".." out; callers that accept those
// handle them beforehand.
bool check_name(std::string_view s, bool wild) {
  if (s.empty()) return false;
  size_t dot = s.find('.');
  std::string_view base = s.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  // The length test alone would let "A.B.C" through, since its extension "B.C" is three characters
  // long, and forbidden() does not list the dot.
  if (ext.find('.') != std::string_view::npos) return false;
  for (std::string_view part : {base, ext})
    for (unsigned char c : part) {
      // Both wildcards are in the forbidden set, so they have to be let through before that test.
      if (wild && (c == '?' || c == '*')) continue;
      if (forbidden(c)) return false;
    }
  return true;
}

std::string strip_trailing_dot(std::string_view s) {
  std::string r(s);
  if (!r.empty() && r.back() == '.' && r != "." && r != "..") r.pop_back();
  return r;
}

// The test for a trailing slash matters for a drive rooted at "/": it gives "/X", not "//X", which
// keeps prefix lengths right when chdir cuts the root off again.
std::string join_host(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The host entry of `dir` that stands for `comp`: exact first, then the smallest case-blind
// match (so the choice is the same on every run).
std::optional<std::string> find_entry(const std::string& dir, const std::string& comp, int& err) {
  err = 0;
  struct stat st;
  std::string exact = join_host(dir, comp);
  if (::stat(exact.c_str(), &st) == 0) return comp;
  // A directory that may not be searched is reported as such; a case-blind scan could not reach
  // the entry either. Other stat failures fall through to the scan.
  if (errno == EACCES) {
    err = kAccessDenied;
    return std::nullopt;
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    err = errno == EACCES ? kAccessDenied : kPathNotFound;
    return std::nullopt;
  }
  std::optional<std::string> best;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (::strcasecmp(e->d_name, comp.c_str()) != 0) continue;
    // readdir gives names in no fixed order, so the smallest by byte value is kept. For README
    // with "Readme" and "readme" on the host, "Readme" wins, as 'R' sorts before 'r'.
    if (!best || std::strcmp(e->d_name, best->c_str()) < 0) best = std::string(e->d_name);
  }
  ::closedir(d);
  // Empty with err still 0 means that nothing matched, which resolve treats as a missing component
  // and not as a failure.
  return best;
}

// Trailing slashes go, except for "/" itself, because the inside-a-root tests and chdir count on a
// root ending in a slash only when it is "/".
std::string absolute_host(const std::string& p, const std::string& base) {
  std::string r = (!p.empty() && p[0] == '/') ? p : join_host(base, p);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

std::string start_directory() {
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) return buf;
  return "/";
}

// The components of a host path below a drive's root; false when one is no DOS name.
bool dos_components(std::string_view rest, std::vector<std::string>& parts) {
  bool ok = true;
  while (!rest.empty()) {
    if (rest[0] == '/') {
      rest.remove_prefix(1);
      continue;
    }
    size_t sl = rest.find('/');
    std::string_view c = rest.substr(0, sl);
    ok = ok && check_name(c, false);
    parts.emplace_back(c);
    rest = sl == std::string_view::npos ? std::string_view{} : rest.substr(sl);
  }
  return ok;
}

}  // namespace

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = up(c);
  return r;
}

bool valid_wild_name(std::string_view component) { return check_name(component, true); }

std::optional<std::string> drive_root(int drive) {
  ensure_started();
  if (drive < 0 || drive >= 26) return std::nullopt;
  return g_drives.root[size_t(drive)];
}

// Writes the same form that init_drives reads from PC_DRIVES, with roots already absolute, so it
// does not depend on the reader's start directory.
std::string drive_map_text() {
  std::string r;
  for (int i = 0; i < 26; ++i)
    if (g_drives.root[size_t(i)]) {
      if (!r.empty()) r += ';';
      r += char('A' + i);
      r += '=';
      r += *g_drives.root[size_t(i)];
    }
  return r;
}

// Builds the drive map. PC_DRIVES="C=/path;D=/path" (letters either case, relative paths taken
// from the start directory); without it C: is the start directory. The current drive is the
// one whose root holds the start directory (its directory below the root becomes the DOS
// current directory when every component is a DOS name), else C:, else the first drive.
void init_drives(const std::map<char, std::string>& sim_drives, const char* pc_drives) {
  // Drops every old root and current directory, so nothing carries over from an earlier map.
  g_drives = Drives{};
  std::string start = start_directory();
  if (!sim_drives.empty()) {
    for (auto& [letter, path] : sim_drives) {
      char l = up(letter);
      if (l >= 'A' && l <= 'Z') g_drives.root[size_t(l - 'A')] = absolute_host(path, start);
    }
  } else if (pc_drives && *pc_drives) {
    std::string_view s = pc_drives;
    while (!s.empty()) {
      size_t semi = s.find(';');
      std::string_view item = s.substr(0, semi);
      s = semi == std::string_view::npos ? std::string_view{} : s.substr(semi + 1);
      // An item needs a letter, '=' and at least one path character, so "C=" is skipped. When a
      // letter comes twice, the later item replaces the earlier one.
      if (item.size() < 3 || item[1] != '=') continue;
      char l = up(item[0]);
      if (l < 'A' || l > 'Z') continue;
      g_drives.root[size_t(l - 'A')] = absolute_host(std::string(item.substr(2)), start);
    }
  }
  bool any = false;
  for (auto& r : g_drives.root) any = any || r.has_value();
  // Also reached when a map was given but no item in it was usable, so at least one drive is
  // mapped from here on.
  if (!any) g_drives.root[2] = absolute_host(start, start);

  // -1 stands for "none chosen yet". With the rig's drives the start directory is not consulted
  // and the choice falls to C: or the first mapped drive.
  g_drives.current = -1;
  if (sim_drives.empty()) {
    size_t best_len = 0;
    for (int i = 0; i < 26; ++i) {
      auto& r = g_drives.root[size_t(i)];
      if (!r) continue;
      // The character after the prefix must be a slash: with root /home/a, the start directory
      // /home/ab shares the prefix but is not inside.
      bool inside = start == *r || (start.compare(0, r->size(), *r) == 0 &&
                                    (r->back() == '/' || start[r->size()] == '/'));
      // The longest root wins, and on equal length the lower letter stays. With C=/d and D=/d/e, a
      // start in /d/e/f makes D: current with directory F.
      if (!inside || (g_drives.current >= 0 && r->size() <= best_len)) continue;
      std::vector<std::string> parts;
      bool ok = dos_components(std::string_view(start).substr(r->size()), parts);
      g_drives.current = i;
      best_len = r->size();
      g_drives.cwd[size_t(i)] = ok ? parts : std::vector<std::string>{};
    }
  }
  // The search for a mapped drive ends because at least one root was set above.
  if (g_drives.current < 0) g_drives.current = g_drives.root[2] ? 2 : 0;
  while (!g_drives.root[size_t(g_drives.current)]) ++g_drives.current;
}

// Purely textual: no host directory is looked at, so "NOSUCH\..\X" gives X without NOSUCH having
// to exist. With current directory \A\B, "..\X" gives A, X.
int parse(std::string_view name, DosPath& out, bool wild_last) {
  ensure_started();
  out = DosPath{};
  std::string_view rest = name;
  out.drive = g_drives.current;
  bool explicit_drive = false;
  if (rest.size() >= 2 && rest[1] == ':') {
    char l = up(rest[0]);
    if (l < 'A' || l > 'Z') return kPathNotFound;
    out.drive = l - 'A';
    explicit_drive = true;
    rest.remove_prefix(2);
  }
  // The separate code lets resolve offer the rig's critical error for an unmapped drive and lets
  // chdir report the drive itself.
  if (!g_drives.root[size_t(out.drive)]) return explicit_drive ? kInvalidDrive : kPathNotFound;
  // An empty name is no file, but "C:" alone is valid and stands for that drive's current
  // directory.
  if (rest.empty() && !explicit_drive) return kFileNotFound;
  bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  std::vector<std::string> raw;
  while (!rest.empty()) {
    // A trailing separator adds no component, so in "DIR\" DIR still counts as the last one. A
    // leading separator gives an empty component, which is skipped below.
    size_t sep = rest.find_first_of("\\/");
    raw.emplace_back(rest.substr(0, sep));
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  if (!absolute) {
    for (auto& c : g_drives.cwd[size_t(out.drive)]) out.parts.push_back(c);
  }
  for (size_t i = 0; i < raw.size(); ++i) {
    bool last = i + 1 == raw.size();
    const std::string& c = raw[i];
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!out.parts.empty()) out.parts.pop_back();
      continue;
    }
    if (!check_name(c, last && wild_last)) return last ? kFileNotFound : kPathNotFound;
    out.parts.push_back(strip_trailing_dot(c));
  }
  return kOk;
}

int resolve(std::string_view name, Resolved& out, bool wild_last, bool writing) {
  out = Resolved{};
  DosPath p;
  int err = parse(name, p, wild_last);
  if (err == kInvalidDrive) {
    // The rig may make an unmapped drive (A:, say) answer "not ready".
    std::string dos = upper(name);
    for (char& c : dos)
      if (c == '/') c = '\\';
    // kInvalidDrive comes only from a name with an explicit letter, so name[0] is the drive letter
    // here.
    if (auto code = injected_critical(dos)) return critical(*code, up(name[0]) - 'A', writing);
    err = kPathNotFound;
  }
  if (err) return err;
  out.drive = p.drive;
  std::string host = *g_drives.root[size_t(p.drive)];
  out.dos = std::string(1, char('A' + p.drive)) + ":\\";
  for (size_t i = 0; i < p.parts.size(); ++i) {
    if (i) out.dos += '\\';
    out.dos += upper(p.parts[i]);
  }
  // Asked before any host access, so an injected error strikes whether or not the file exists.
  if (auto code = injected_critical(out.dos)) return critical(*code, p.drive, writing);
  struct stat st;
  // A mapped drive whose directory is gone is a drive that is not ready.
  for (int attempt = 0;; ++attempt) {
    // The first three failures offer the handler a retry; the fourth passes null, so a handler
    // that keeps asking for retries cannot loop forever.
    if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) break;
    bool retry = false;
    int e = critical(2, p.drive, writing, attempt < kCritRetries ? &retry : nullptr);
    if (!retry) return e;
  }
  for (size_t i = 0; i < p.parts.size(); ++i) {
    bool last = i + 1 == p.parts.size();
    int ferr = 0;
    auto entry = find_entry(host, p.parts[i], ferr);
    if (ferr) return ferr;
    if (!entry) {
      if (!last) return kPathNotFound;
      // The missing last component keeps the caller's spelling; this is the path a create will
      // use.
      out.host = join_host(host, p.parts[i]);
      return kOk;
    }
    host = join_host(host, *entry);
    // An entry can be listed and still fail here, for example a symbolic link whose target is
    // gone.
    if (::stat(host.c_str(), &st) != 0) return last ? kFileNotFound : kPathNotFound;
    if (!last && !S_ISDIR(st.st_mode)) return kPathNotFound;
  }
  out.host = host;
  out.exists = true;
  // st still describes the last component walked; with no components the name is the drive root,
  // already known to be a directory.
  out.is_dir = p.parts.empty() || S_ISDIR(st.st_mode);
  return kOk;
}

std::string host_cwd() {
  ensure_started();
  return host_cwd(g_drives.current);
}

// Gives an empty string for a drive that is out of range or not mapped.
std::string host_cwd(int drive) {
  ensure_started();
  if (drive < 0 || drive >= 26 || !g_drives.root[size_t(drive)]) return {};
  std::string h = *g_drives.root[size_t(drive)];
  for (auto& c : g_drives.cwd[size_t(drive)]) h = join_host(h, c);
  return h;
}

}  // namespace detail

using namespace detail;

bool valid_name(std::string_view component) { return check_name(component, false); }

// Directory and extension do not matter, so "C:\DIR\NUL.TXT" is the NUL device. A two-character
// name such as "C:" keeps its colon and ends up empty, hence no device.
Device device_of(std::string_view name) {
  // A trailing colon ("PRN:") names the device as well.
  if (!name.empty() && name.back() == ':' && name.size() > 2) name.remove_suffix(1);
  size_t cut = name.find_last_of("\\/:");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  name = name.substr(0, name.find('.'));
  std::string n = upper(name);
  static const std::pair<const char*, Device> kNames[] = {
      {"CON", Device::kCon},   {"PRN", Device::kPrn},   {"AUX", Device::kAux},
      {"NUL", Device::kNul},   {"LPT1", Device::kLpt1}, {"LPT2", Device::kLpt2},
      {"LPT3", Device::kLpt3}, {"COM1", Device::kCom1}, {"COM2", Device::kCom2},
      {"COM3", Device::kCom3}, {"COM4", Device::kCom4}};
  for (auto& [text, dev] : kNames)
    if (n == text) return dev;
  return Device::kNone;
}

int get_drive() {
  ensure_started();
  return g_drives.current;
}

int set_drive(int drive) {
  // drive_root also starts the layer if needed and checks the range, so the index stored below is
  // a mapped drive.
  if (!drive_root(drive)) return kInvalidDrive;
  g_drives.current = drive;
  return kOk;
}

// Sets the directory of the drive named, without making that drive current. Parsing first returns
// kInvalidDrive for an unmapped drive before resolve could run the critical-error handler for it.
int chdir(std::string_view dir) {
  DosPath p;
  int err = parse(dir, p);
  if (err == kFileNotFound) err = kPathNotFound;
  if (err) return err;
  Resolved r;
  err = resolve(dir, r);
  if (err == kFileNotFound) err = kPathNotFound;
  if (err) return err;
  if (!r.exists || !r.is_dir) return kPathNotFound;
  // Keep the host spelling of each component so later lookups are exact.
  std::vector<std::string> host_parts;
  std::string root = *g_drives.root[size_t(r.drive)];
  // resolve builds the host path by joining onto this same root string, so cutting off its length
  // leaves just the components below it.
  std::string_view rest = std::string_view(r.host).substr(root.size());
  while (!rest.empty()) {
    if (rest[0] == '/') {
      rest.remove_prefix(1);
      continue;
    }
    size_t sl = rest.find('/');
    host_parts.emplace_back(rest.substr(0, sl));
    rest = sl == std::string_view::npos ? std::string_view{} : rest.substr(sl);
  }
  g_drives.cwd[size_t(r.drive)] = host_parts;
  return kOk;
}

// Drive 0 is the current drive and 1 is A:, unlike set_drive, where 0 is A:. The result has no
// drive letter or leading backslash and is empty at the root.
int getcwd(int drive, std::string& dir) {
  ensure_started();
  int d = drive == 0 ? g_drives.current : drive - 1;
  if (!drive_root(d)) return kInvalidDrive;
  dir.clear();
  for (auto& c : g_drives.cwd[size_t(d)]) {
    if (!dir.empty()) dir += '\\';
    dir += upper(c);
  }
  return kOk;
}

// A device gives its bare name, so "prn:" becomes PRN. Other names are only parsed, so the file
// need not exist.
int full_name(std::string_view name, std::string& out) {
  Device dev = device_of(name);
  if (dev != Device::kNone) {
    std::string_view n = name;
    if (n.size() > 2 && n.back() == ':') n.remove_suffix(1);
    size_t cut = n.find_last_of("\\/:");
    if (cut != std::string_view::npos) n.remove_prefix(cut + 1);
    out = upper(n.substr(0, n.find('.')));
    return kOk;
  }
  DosPath p;
  int err = parse(name, p);
  if (err == kInvalidDrive) err = kPathNotFound;
  if (err) return err;
  out = std::string(1, char('A' + p.drive)) + ":\\";
  for (size_t i = 0; i < p.parts.size(); ++i) {
    if (i) out += '\\';
    out += upper(p.parts[i]);
  }
  return kOk;
}

// NUL maps to a host file; the other devices have none and give nullopt. With for_create a missing
// last component is accepted, but its directory must exist.
std::optional<std::string> to_host(std::string_view name, bool for_create) {
  Device dev = device_of(name);
  if (dev == Device::kNul) return std::string("/dev/null");
  if (dev != Device::kNone) return std::nullopt;
  Resolved r;
  if (resolve(name, r) != kOk) return std::nullopt;
  if (!r.exists && !for_create) return std::nullopt;
  return r.host;
}

int from_host(std::string_view host, std::string& dos) {
  ensure_started();
  dos.clear();
  if (host.empty() || host[0] != '/') return kPathNotFound;
  std::string path(host);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t cut = path.find_last_of('/');
  std::string dir = cut == 0 ? "/" : path.substr(0, cut);
  std::string leaf = path.substr(cut + 1);
  // Only the parent is made real, so the leaf may be missing, and a leaf that is a link keeps its
  // own name.
  char* real = ::realpath(dir.c_str(), nullptr);
  if (!real) return kPathNotFound;
  std::string where = real;
  std::free(real);
  struct stat st;
  if (::stat(where.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  if (leaf == "." || leaf == "..") return kInvalidDrive;
  // The drive whose root holds the directory most closely.
  int best = -1;
  size_t best_len = 0;
  std::string best_root;
  for (int i = 0; i < 26; ++i) {
    if (!g_drives.root[size_t(i)]) continue;
    // The roots are made real too, since the parent has its links resolved and a root reached
    // through a link would otherwise not match as a prefix.
    char* r = ::realpath(g_drives.root[size_t(i)]->c_str(), nullptr);
    if (!r) continue;
    std::string root = r;
    std::free(r);
    bool inside = where == root || (where.compare(0, root.size(), root) == 0 &&
                                    (root.back() == '/' || where[root.size()] == '/'));
    if (inside && (best < 0 || root.size() > best_len)) {
      best = i;
      best_len = root.size();
      best_root = root;
    }
  }
  if (best < 0) return kInvalidDrive;
  std::string out = std::string(1, char('A' + best)) + ":";
  std::vector<std::string> parts;
  // A directory that is no 8.3 name cannot be written as a DOS path, so the whole name is refused
  // and dos stays empty.
  if (!dos_components(std::string_view(where).substr(best_root.size()), parts)) return kInvalidDrive;
  for (const std::string& c : parts) out += "\\" + upper(c);
  if (!check_name(leaf, false)) return kInvalidDrive;
  dos = out + "\\" + upper(leaf);
  return kOk;
}

// FCB rule: each of the 8 and 3 fields is padded with blanks; '*' fills the rest of its field
// with '?', and '?' matches any character, a padding blank included. So "*.*" matches names
// without a dot and "AB?" matches AB.
bool wild_match(std::string_view pattern, std::string_view name) {
  // Both sides must fit 8.3 before they are laid out, so no field is cut short.
  if (!check_name(name, false) || !check_name(pattern, true)) return false;
  auto fields = [](std::string_view s, bool pat) {
    std::array<char, 11> f;
    f.fill(' ');
    size_t dot = s.find('.');
    std::string_view base = s.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    auto fill = [&](std::string_view part, size_t at, size_t width) {
      for (size_t i = 0; i < part.size() && i < width; ++i) {
        if (pat && part[i] == '*') {
          // Whatever follows '*' in the same field is ignored, so "A*B" acts as "A*". The
          // extension is separate: "*" alone leaves it blank and matches only names without one.
          for (size_t j = i; j < width; ++j) f[at + j] = '?';
          return;
        }
        f[at + i] = up(part[i]);
      }
    };
    fill(base, 0, 8);
    fill(ext, 8, 3);
    return f;
  };
  auto p = fields(pattern, true);
  auto n = fields(name, false);
  for (size_t i = 0; i < 11; ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

}  // namespace pc::dos
