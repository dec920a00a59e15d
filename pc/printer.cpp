// The printer sink behind PRN, LPT1-3 and the BIOS printer service.
//
// PC_PRN (from the environment only) names it: a device or file path, appended to; or
// "|command args", a command started without a shell (its arguments split at blanks) that
// reads one print job on its input. Unset: `lp` when it is installed, otherwise the printer
// is not ready and the programs' own error paths run. The sink is the backend's: this is the
// host's, and the rig records the bytes under the test's status instead (pc/sim).
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "pc/backend.h"
#include "pc/bios.h"
#include "pc/core.h"
#include "pc/dos.h"
#include "pc/dos_internal.h"

namespace pc::dos::detail {
namespace {

constexpr uint8_t kReady = 0x90;         // not busy, selected
constexpr uint8_t kNotReadyStatus = 0x08;  // I/O error, not selected
constexpr uint8_t kTimeOut = 0x01;

enum class Sink { kNone, kPath, kCommand };

struct Job {
  int fd = -1;
  pid_t pid = -1;
  bool failed = false;
};

struct Printer {
  Sink sink = Sink::kNone;
  std::string path;
  std::vector<std::string> argv;
  std::map<int, Job> jobs;
  int next_id = 1;
  bool failed = false;  // the last job could not be written
};
// Never destroyed: a handle table torn down at process exit may still end its jobs here.
Printer& g_prn = *new Printer;

std::optional<std::string> on_path(const std::string& prog) {
  auto path = getenv("PATH");
  std::string_view p = path ? std::string_view(*path) : std::string_view("/usr/bin:/bin");
  while (true) {
    size_t colon = p.find(':');
    std::string dir(p.substr(0, colon));
    if (!dir.empty()) {
      std::string full = dir + "/" + prog;
      struct stat st;
      if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0)
        return full;
    }
    if (colon == std::string_view::npos) break;
    p.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::vector<std::string> split_blanks(std::string_view s) {
  std::vector<std::string> r;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) r.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return r;
}

void configure() {
  g_prn.sink = Sink::kNone;
  g_prn.path.clear();
  g_prn.argv.clear();
  auto v = getenv("PC_PRN");
  if (v && !v->empty()) {
    if ((*v)[0] == '|') {
      g_prn.argv = split_blanks(std::string_view(*v).substr(1));
      if (!g_prn.argv.empty()) {
        if (g_prn.argv[0].find('/') == std::string::npos) {
          auto full = on_path(g_prn.argv[0]);
          if (!full) return;
          g_prn.argv[0] = *full;
        }
        g_prn.sink = Sink::kCommand;
      }
    } else {
      g_prn.path = *v;
      g_prn.sink = Sink::kPath;
    }
    return;
  }
  if (auto lp = on_path("lp")) {
    g_prn.argv = {*lp};
    g_prn.sink = Sink::kCommand;
  }
}

int start_command(Job& job) {
  int sv[2];
  // A socket rather than a pipe: a command that quits early makes our send fail (MSG_NOSIGNAL)
  // instead of raising SIGPIPE in the program.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return kNotReady;
  ::shutdown(sv[1], SHUT_WR);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
  // The command's chatter must not land on the program's screen.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : g_prn.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(sv[1]);
  if (rc != 0) {
    ::close(sv[0]);
    return kNotReady;
  }
  ::shutdown(sv[0], SHUT_RD);
  job.fd = sv[0];
  job.pid = pid;
  return kOk;
}

class HostPrinter final : public pc::detail::PrinterSink {
 public:
  void reset() override;
  int open_job() override;
  int write(int id, const void* data, size_t n, size_t& put) override;
  void close_job(int id) override;
  uint8_t status() override;
};

HostPrinter& host_printer() {
  static HostPrinter& p = *new HostPrinter;
  return p;
}

// The sink of the machine running now, chosen at each reset.
pc::detail::PrinterSink* g_sink = &host_printer();
int g_bios_job = 0;  // the job the BIOS service writes into, until initialised or the end

}  // namespace

void HostPrinter::reset() {
  for (auto& [id, job] : g_prn.jobs) {
    if (job.fd >= 0) ::close(job.fd);
    if (job.pid > 0) {
      int st;
      while (::waitpid(job.pid, &st, 0) < 0 && errno == EINTR) {
      }
    }
  }
  g_prn = Printer{};
  configure();
}

int HostPrinter::open_job() {
  Job job;
  switch (g_prn.sink) {
    case Sink::kNone: return -kNotReady;
    case Sink::kPath: {
      job.fd = ::open(g_prn.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
      if (job.fd < 0) {
        g_prn.failed = true;
        return -kNotReady;
      }
      int fl = ::fcntl(job.fd, F_GETFL);
      if (fl >= 0) ::fcntl(job.fd, F_SETFL, fl & ~O_NONBLOCK);
      break;
    }
    case Sink::kCommand:
      if (start_command(job) != kOk) {
        g_prn.failed = true;
        return -kNotReady;
      }
      break;
  }
  g_prn.failed = false;
  int id = g_prn.next_id++;
  g_prn.jobs[id] = job;
  return id;
}

int HostPrinter::write(int id, const void* data, size_t n, size_t& put) {
  put = 0;
  auto it = g_prn.jobs.find(id);
  if (it == g_prn.jobs.end()) return kInvalidHandle;
  Job& job = it->second;
  if (job.failed) return kWriteFault;
  auto* p = static_cast<const char*>(data);
  while (put < n) {
    ssize_t k = g_prn.sink == Sink::kCommand ? ::send(job.fd, p + put, n - put, MSG_NOSIGNAL)
                                             : ::write(job.fd, p + put, n - put);
    if (k > 0) {
      put += size_t(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    job.failed = g_prn.failed = true;
    return kWriteFault;
  }
  return kOk;
}

void HostPrinter::close_job(int id) {
  auto it = g_prn.jobs.find(id);
  if (it == g_prn.jobs.end()) return;
  Job job = it->second;
  g_prn.jobs.erase(it);
  if (job.fd >= 0) ::close(job.fd);
  if (job.pid > 0) {
    int st = 0;
    pid_t w;
    while ((w = ::waitpid(job.pid, &st, 0)) < 0 && errno == EINTR) {
    }
    // With SIGCHLD ignored (inherited from whoever started us) the child is reaped by the
    // system and its status is unknown: only a status we saw can fail the job.
    if (w == job.pid && (!WIFEXITED(st) || WEXITSTATUS(st) != 0)) g_prn.failed = true;
  }
}

uint8_t HostPrinter::status() {
  if (g_prn.sink == Sink::kNone) return kNotReadyStatus;
  return g_prn.failed ? uint8_t(kNotReadyStatus | kTimeOut) : kReady;
}


void printer_reset() {
  g_sink->reset();
  g_bios_job = 0;
  pc::detail::Backend* b = pc::detail::backend_or_null();
  g_sink = b ? &b->printer() : &host_printer();
  g_sink->reset();
}

int printer_open_job() { return g_sink->open_job(); }

int printer_write(int id, const void* data, size_t n, size_t& put) {
  return g_sink->write(id, data, n, put);
}

void printer_close_job(int id) {
  g_sink->close_job(id);
  if (g_bios_job == id) g_bios_job = 0;
}

uint8_t printer_status() { return g_sink->status(); }

}  // namespace pc::dos::detail

namespace pc::bios {

uint8_t printer(uint8_t fn, uint8_t lpt, uint8_t ch) {
  using namespace pc::dos::detail;
  ensure_started();
  if (lpt > 2) return kNotReadyStatus | kTimeOut;
  switch (fn) {
    case 0: {
      uint8_t st = printer_status();
      if ((st & 0x29) || !(st & 0x10)) return st | kTimeOut;
      if (!g_bios_job) {
        int id = printer_open_job();
        if (id < 0) return printer_status() | kTimeOut;
        g_bios_job = id;
      }
      size_t put;
      if (printer_write(g_bios_job, &ch, 1, put) != pc::dos::kOk)
        return printer_status() | kTimeOut;
      return printer_status();
    }
    case 1:
      // Initialising the printer ends the BIOS job, so a spooler receives what came before.
      if (g_bios_job) printer_close_job(g_bios_job);
      return printer_status();
    default: return printer_status();
  }
}

}  // namespace pc::bios

namespace pc::detail {

PrinterSink& Backend::printer() { return dos::detail::host_printer(); }

}  // namespace pc::detail
