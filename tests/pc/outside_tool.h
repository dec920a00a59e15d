// Outside programs the tests check files with (dbfread, dbview): their output, and whether
// they are installed at all.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pctest {

// What `cmd` writes on its standard output (run by the shell: the commands are the tests' own).
inline std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// True when `probe` runs and ends with status 0.
inline bool Have(const std::string& probe) {
  return std::system((probe + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace pctest
