// MSFILES: file lists, the file picker and the line reader.
#include "window/msfiles.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "pc/dos.h"
#include "pc/heap.h"
#include "window/internal.h"
#include "window/popup.h"
#include "window/window.h"

namespace win {

char** filelist = nullptr;
char** viewlist = nullptr;
int numfiles = 0;
char foundfile[65];
char fline[256];

namespace {

constexpr size_t kListBytes = (kMaxFiles + 1) * sizeof(char*);
constexpr size_t kMaxPattern = 63;
constexpr size_t kMaxFound = sizeof foundfile - 1;

char* heap_copy(const char* text, const char* panic_text) {
  const size_t n = std::strlen(text) + 1;
  auto* p = static_cast<char*>(pc::heap::alloc(n));
  if (!p) winPanic(panic_text);
  std::memcpy(p, text, n);
  return p;
}

void free_names() {
  if (!filelist) return;
  for (int k = 0; k <= kMaxFiles && filelist[k]; ++k) {
    pc::heap::free(filelist[k], std::strlen(filelist[k]) + 1);
    filelist[k] = nullptr;
  }
  numfiles = 0;
}

void set_found(const char* text) {
  std::strncpy(foundfile, text ? text : "", kMaxFound);
  foundfile[kMaxFound] = '\0';
}

// The directory of a pattern as a chosen name needs it in front: everything up to the last
// separator or drive colon ("C:\TERM\*.TXT" gives "C:\TERM\", "D:*.TXT" gives "D:").
std::string directory_of(const char* pattern) {
  const std::string p = pattern;
  const size_t cut = p.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
}

// The answer for a chosen name; false when the path would not fit the answer (a cut path
// would name another file).
bool set_chosen(const char* pattern, const char* name) {
  const std::string path = directory_of(pattern) + name;
  if (path.size() > kMaxFound) return false;
  set_found(path.c_str());
  return true;
}

}  // namespace

namespace detail {
void reset_msfiles() {
  // A run that ended inside the picker left its lists behind.
  DestroyFilesArray();
  numfiles = 0;
  foundfile[0] = '\0';
  std::memset(fline, 0, sizeof fline);
}
}  // namespace detail

void CreateFilesArray() {
  if (filelist) DestroyFilesArray();
  filelist = static_cast<char**>(pc::heap::alloc(kListBytes));
  if (!filelist) winPanic("Cannot Allocate _filelist");
  std::memset(filelist, 0, kListBytes);
  viewlist = static_cast<char**>(pc::heap::alloc(kListBytes));
  if (!viewlist) winPanic("Cannot Allocate _viewlist");
  std::memset(viewlist, 0, kListBytes);
  numfiles = 0;
}

void DestroyFilesArray() {
  free_names();
  if (filelist) pc::heap::free(filelist, kListBytes);
  if (viewlist) pc::heap::free(viewlist, kListBytes);
  filelist = nullptr;
  viewlist = nullptr;
}

int getfiles(const char* pattern) {
  if (!filelist) CreateFilesArray();
  free_names();
  constexpr uint8_t kNotNormal =
      pc::dos::kAttrDirectory | pc::dos::kAttrHidden | pc::dos::kAttrSystem | pc::dos::kAttrVolume;
  int n = 0;
  pc::dos::Find f;
  int rc = pc::dos::find_first(pattern ? pattern : "", 0, f);
  while (rc == pc::dos::kOk && n < kMaxFiles) {
    if (!(f.attr & kNotNormal))
      filelist[n++] = heap_copy(f.name.c_str(), "Critical error - out of memory\n");
    rc = pc::dos::find_next(f);
  }
  filelist[n] = nullptr;
  numfiles = n;
  return n;
}

void sortfiles(int order) {
  if (!filelist || numfiles < 2) return;
  auto less = [](const char* a, const char* b) { return std::strcmp(a, b) < 0; };
  if (order == 'a')
    std::sort(filelist, filelist + numfiles, less);
  else
    std::sort(filelist, filelist + numfiles, [&](const char* a, const char* b) { return less(b, a); });
}

char* getfile(const char* pattern, const char* extra, int order, int* choice) {
  CreateFilesArray();
  char pat[kMaxPattern + 1];
  std::strncpy(pat, pattern ? pattern : "", kMaxPattern);
  pat[kMaxPattern] = '\0';
  if (!extra) extra = "";
  set_found(extra);

  numfiles = getfiles(pat);
  if (numfiles == 0) {
    DestroyFilesArray();
    return foundfile;
  }
  if (numfiles == 1 && !*extra) {
    // The directory stays in front: the bare name would be looked for in the current one.
    set_chosen(pat, filelist[0]);
    DestroyFilesArray();
    return foundfile;
  }
  if (*extra && numfiles < kMaxFiles) {
    filelist[numfiles++] = heap_copy(extra, "GETFILE");
    filelist[numfiles] = nullptr;
  }
  if (order == 'a' || order == 'A')
    sortfiles('a');
  else if (order == 'd' || order == 'D')
    sortfiles('d');

  const int picked = popup(3, 10, 0, 0, filelist, choice ? *choice : 0, 15, 0, 15, 0, 2, pat);
  int result = picked;
  if (picked >= 0 && !set_chosen(pat, filelist[picked])) result = -1;
  if (choice) *choice = result;
  DestroyFilesArray();
  return foundfile;
}

int GetFileList(const char* pattern, char** names, int max) {
  CreateFilesArray();
  const int found = getfiles(pattern);
  int copied = 0;
  for (; copied < found && copied < max; ++copied) {
    std::strncpy(names[copied], filelist[copied], 12);
    names[copied][12] = '\0';
  }
  DestroyFilesArray();
  return copied;
}

char* fgetline(std::FILE* file) {
  std::memset(fline, 0, sizeof fline);
  size_t n = 0;
  while (!std::feof(file)) {
    const int c = std::fgetc(file);
    if (c == EOF || c == '\n') break;
    // A carriage return ends the text where it stands; the line goes on to its line feed.
    if (n < sizeof fline - 1) fline[n++] = c == '\r' ? '\0' : char(c);
  }
  return fline;
}

}  // namespace win
