// Find first / find next: the listing of a directory as DOS shows it. Only names that are
// valid 8.3 names are listed, upper case, in name order (so every run sees the same order);
// dot-files never appear; directories only when asked for.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "pc/dos.h"
#include "pc/dos_internal.h"

namespace pc::dos {

struct FindState {
  std::vector<Find> rest;
  size_t next = 0;
};

namespace {

void dos_stamp(std::time_t t, uint16_t& date, uint16_t& time) {
  std::tm tm = local_time(int64_t(t));
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    date = (0 << 9) | (1 << 5) | 1;
    time = 0;
    return;
  }
  if (year > 2107) year = 2107;
  date = uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

}  // namespace

int find_first(std::string_view pattern, uint8_t attr, Find& f) {
  f = Find{};
  std::string pat(pattern);
  size_t cut = pat.find_last_of("\\/:");
  std::string dir = cut == std::string::npos ? std::string() : pat.substr(0, cut + 1);
  std::string mask = cut == std::string::npos ? pat : pat.substr(cut + 1);
  if (mask.empty() || !detail::valid_wild_name(mask)) return kNoMoreFiles;
  detail::Resolved r;
  // Resolve the directory part on its own: "C:" and "..\" are directories, not files.
  std::string dir_name = dir.empty() ? std::string(".") : dir.back() == ':' ? dir.substr(0, 2) + "." : dir;
  if (int err = detail::resolve(dir_name, r)) return err == kFileNotFound ? kPathNotFound : err;
  if (!r.exists || !r.is_dir) return kPathNotFound;

  std::vector<std::pair<Find, std::string>> found;  // with the host name
  if (DIR* d = ::opendir(r.host.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string host_name = e->d_name;
      if (host_name[0] == '.' || !valid_name(host_name)) continue;
      std::string name = detail::upper(host_name);
      if (!name.empty() && name.back() == '.') name.pop_back();
      if (!wild_match(mask, name)) continue;
      struct stat st;
      std::string path = r.host + (r.host.back() == '/' ? "" : "/") + host_name;
      if (::stat(path.c_str(), &st) != 0) continue;
      Find item;
      item.name = name;
      if (S_ISDIR(st.st_mode)) {
        if (!(attr & kAttrDirectory)) continue;
        item.attr = kAttrDirectory;
      } else if (S_ISREG(st.st_mode)) {
        item.attr = kAttrArchive;
        item.size = st.st_size > off_t(0xFFFFFFFF) ? 0xFFFFFFFFu : uint32_t(st.st_size);
      } else {
        continue;  // devices, FIFOs and sockets are not DOS files
      }
      if (!(st.st_mode & S_IWUSR)) item.attr |= kAttrReadOnly;
      dos_stamp(st.st_mtime, item.date, item.time);
      found.emplace_back(std::move(item), host_name);
    }
    ::closedir(d);
  } else {
    return kPathNotFound;
  }
  // Host names differing only in case are one DOS name. The one listed is the one an open of
  // that name reaches (exact first, then the smallest case-blind match), whatever order the
  // host directory gives.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first.name != b.first.name ? a.first.name < b.first.name : a.second < b.second;
  });
  auto state = std::make_shared<FindState>();
  for (auto& [item, host_name] : found)
    if (state->rest.empty() || state->rest.back().name != item.name) state->rest.push_back(std::move(item));
  f.state = state;
  return find_next(f);
}

int find_next(Find& f) {
  if (!f.state || f.state->next >= f.state->rest.size()) {
    f.name.clear();
    return kNoMoreFiles;
  }
  auto state = f.state;
  Find item = state->rest[state->next++];
  item.state = state;
  f = std::move(item);
  return kOk;
}

}  // namespace pc::dos
