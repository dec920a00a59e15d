// Starting other programs: resolving a DOS program name, spawn with wait, program replacement,
// the command processor.
//
// Programs start from an argument vector, never through a shell, so nothing a user typed or a
// configuration file holds is read as shell syntax. PATH is not searched.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "pc/backend.h"
#include "pc/dos.h"
#include "pc/dos_internal.h"
#include "pc/machine.h"
#include "pc/screen_handoff.h"

namespace pc::dos {
namespace {

bool executable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The name without a program extension, or "" when it has none.
std::string without_program_ext(std::string_view name) {
  std::string u = detail::upper(name);
  for (const char* ext : {".EXE", ".COM", ".BAT"})
    if (u.size() > 4 && u.compare(u.size() - 4, 4, ext) == 0) return std::string(name.substr(0, name.size() - 4));
  return {};
}

std::optional<std::string> in_dos_directory(std::string_view name) {
  detail::Resolved r;
  if (detail::resolve(name, r) == kOk && r.exists && !r.is_dir && executable(r.host)) return r.host;
  return std::nullopt;
}

std::optional<std::string> in_host_directory(const std::string& dir, const std::string& name) {
  std::string exact = dir + "/" + name;
  if (executable(exact)) return exact;
  std::optional<std::string> best;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.' || ::strcasecmp(e->d_name, name.c_str()) != 0) continue;
      std::string p = dir + "/" + e->d_name;
      if (executable(p) && (!best || p < *best)) best = p;
    }
    ::closedir(d);
  }
  return best;
}

std::string own_directory() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string p(buf, size_t(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash ? slash : 1);
}

struct Vectors {
  std::vector<std::string> args, env;
  std::vector<char*> argv, envp;
  // A spawned child runs over our screen, which we repaint when it ends: it leaves no last
  // screen behind (a replacement does, as the program that ends the session). `screen_fd`:
  // the descriptor with our screen that the child inherits, or -1.
  Vectors(std::string_view program, const std::vector<std::string>& a, bool spawned,
          int screen_fd = -1) {
    args = a.empty() ? std::vector<std::string>{std::string(program)} : a;
    env = detail::child_environment();
    // Only a number we hand over ourselves may name a descriptor in the child.
    const std::string screen_var = std::string(pc::detail::kParentScreenVar) + "=";
    const std::string child_var = "PC_SUITE_CHILD=";
    std::erase_if(env, [&](const std::string& kv) {
      return kv.starts_with(screen_var) || (spawned && kv.starts_with(child_var));
    });
    if (spawned) env.push_back(child_var + "1");
    if (screen_fd >= 0) env.push_back(screen_var + std::to_string(screen_fd));
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
};

int spawn_error(int e) { return e == ENOEXEC ? kAccessDenied : detail::map_errno(e); }

}  // namespace

std::optional<std::string> resolve_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string n(name);
  if (n[0] == '/' && executable(n)) return n;
  if (auto p = in_dos_directory(name)) return p;
  std::string base = without_program_ext(name);
  if (!base.empty())
    if (auto p = in_dos_directory(base)) return p;
  // A bare name may be one of the suite's programs installed beside this one.
  if (n.find_first_of("\\/:") == std::string::npos && detail::valid_wild_name(n) &&
      n.find_first_of("?*") == std::string::npos) {
    std::string dir = own_directory();
    if (!dir.empty()) {
      if (auto p = in_host_directory(dir, n)) return p;
      if (!base.empty())
        if (auto p = in_host_directory(dir, base)) return p;
    }
  }
  return std::nullopt;
}

int spawn_wait(std::string_view program, const std::vector<std::string>& argv, int* error) {
  if (error) *error = 0;
  detail::ensure_started();
  return pc::detail::backend().spawn_wait(program, argv, error);
}

int exec_replace(std::string_view program, const std::vector<std::string>& argv) {
  detail::ensure_started();
  return pc::detail::backend().exec_replace(program, argv);
}

std::string command_processor() {
  if (auto c = getenv("COMSPEC"); c && !c->empty()) return *c;
  if (auto s = getenv("SHELL"); s && !s->empty()) return *s;
  return "/bin/sh";
}

}  // namespace pc::dos

namespace pc::detail {

// The host's way: a child process on the terminal, and execve for a replacement.
int Backend::spawn_wait(std::string_view program, const std::vector<std::string>& argv, int* error) {
  auto path = dos::resolve_program(program);
  if (!path) {
    if (error) *error = dos::kFileNotFound;
    return -1;
  }
  // Our screen for the child to open over. The descriptor is close-on-exec; the dup2 onto
  // itself clears that in this child only.
  const int screen_fd = make_screen_handoff_fd();
  dos::Vectors v(program, argv, true, screen_fd);
  std::string cwd = dos::detail::host_cwd();

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  if (screen_fd >= 0) posix_spawn_file_actions_adddup2(&fa, screen_fd, screen_fd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, dflt;
  sigemptyset(&none);
  sigemptyset(&dflt);
  sigaddset(&dflt, SIGINT);
  sigaddset(&dflt, SIGQUIT);
  sigaddset(&dflt, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &dflt);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The child owns the terminal and its Ctrl-C while it runs.
  struct sigaction ign {}, old_int {}, old_quit {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  suspend_terminal();
  ::sigaction(SIGINT, &ign, &old_int);
  ::sigaction(SIGQUIT, &ign, &old_quit);
  pid_t pid;
  int rc = ::posix_spawn(&pid, path->c_str(), &fa, &attr, v.argv.data(), v.envp.data());
  int status = -1;
  if (rc == 0) {
    int st = 0;
    pid_t w;
    while ((w = ::waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
    }
    if (w == pid) status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  resume_terminal();
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (screen_fd >= 0) ::close(screen_fd);
  if (rc != 0) {
    if (error) *error = dos::spawn_error(rc);
    return -1;
  }
  return status;
}

int Backend::exec_replace(std::string_view program, const std::vector<std::string>& argv) {
  auto path = dos::resolve_program(program);
  if (!path) return dos::kFileNotFound;
  dos::Vectors v(program, argv, false);
  std::string cwd = dos::detail::host_cwd();
  // Everything that can fail before the point of no return is checked above.
  // The same end as pc::exit (exit procedures, device teardown, terminal restored), without
  // ending the process.
  finish_run(0);
  teardown(0);
  dos::detail::end_run();
  if (::chdir(cwd.c_str()) != 0) return dos::detail::map_errno(errno);
  ::execve(path->c_str(), v.argv.data(), v.envp.data());
  return dos::spawn_error(errno);
}

}  // namespace pc::detail
