// Running a peer program from a benchmark: found in the usual places, started without a shell,
// timed by the wall clock, its peak memory taken from the kernel's count.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct Result {
  bool ran = false;
  double ms = 0;
  double peak_mb = 0;
};

// The program's path in /usr/bin, /bin or /usr/local/bin, or "" when it is not installed.
inline std::string Find(const char* program) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string path = std::string(dir) + "/" + program;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Runs argv with stdin from `input` (or /dev/null), stdout to /dev/null and `env` before the
// environment; ran is true for an exit status of 0.
inline Result Child(const std::vector<std::string>& argv, const std::string& input,
                    const std::vector<std::string>& env = {}) {
  Result r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envs(env);
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  auto t0 = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return r;
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  r.peak_mb = double(usage.ru_maxrss) / 1024.0;
  r.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!r.ran) std::fprintf(stderr, "%s ended with status %d\n", argv[0].c_str(), status);
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

}  // namespace bench
