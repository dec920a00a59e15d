// The live parallel ports: ppdev (PC_LPT1, PC_LPT2; default /dev/parport0, /dev/parport1), or
// a recording file (PC_LPTn=record:PATH, "LPT1 CTRL=04" per change; for tests).
//
// ppdev takes and gives the PC register bytes (PPWCONTROL, PPRSTATUS), so the model's bytes
// pass through unchanged. The control byte goes out from the line thread, which also samples
// the status into an atomic, so a timer handler never waits on the port.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "pc/devices.h"

namespace pc::detail {
namespace {

class PpdevLine : public ParallelLine {
 public:
  PpdevLine(int lpt, int fd) : lpt_(lpt), fd_(fd) {
    event_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    unsigned char st = 0xFF;
    if (ioctl(fd_, PPRSTATUS, &st) == 0) status_.store(st);
    SignalSafeLine& sig = signal_line_lpt(lpt);
    sig.idle.store(-1);
    sig.fd.store(fd);
    sig.kind.store(2);
    thread_ = std::thread([this] { run(); });
  }
  ~PpdevLine() override {
    stop_.store(true);
    wake();
    thread_.join();
    apply();
    signal_line_lpt(lpt_).kind.store(0);
    signal_line_lpt(lpt_).fd.store(-1);
    ioctl(fd_, PPRELEASE);
    close(fd_);
    if (event_ >= 0) close(event_);
  }
  void write_data(uint8_t value) override {
    data_.store(value);
    wake();
  }
  void write_control(uint8_t value) override {
    control_.store(value);
    wake();
  }
  uint8_t read_status() override { return status_.load(); }

 private:
  void wake() {
    uint64_t one = 1;
    if (event_ >= 0) (void)!write(event_, &one, sizeof one);
  }
  void apply() {
    int c = control_.load();
    if (c >= 0 && c != applied_control_) {
      unsigned char b = static_cast<unsigned char>(c);
      ioctl(fd_, PPWCONTROL, &b);
      applied_control_ = c;
    }
    int d = data_.load();
    if (d >= 0 && d != applied_data_) {
      unsigned char b = static_cast<unsigned char>(d);
      ioctl(fd_, PPWDATA, &b);
      applied_data_ = d;
    }
  }
  void run() {
    block_async_signals();
    while (!stop_.load()) {
      apply();
      unsigned char st;
      // A loop watching the status (a paddle, a printer coming ready) sees it move at once.
      if (ioctl(fd_, PPRSTATUS, &st) == 0 && status_.exchange(st) != st) poke_program(kPokeRan);
      pollfd p{event_, POLLIN, 0};
      timespec ts{0, 200000};  // the receive line is sampled every 0.2 ms
      if (ppoll(&p, 1, &ts, nullptr) > 0) {
        uint64_t v;
        (void)!read(event_, &v, sizeof v);
      }
    }
  }

  int lpt_, fd_;
  int event_ = -1;
  std::atomic<int> control_{-1}, data_{-1};
  int applied_control_ = -1, applied_data_ = -1;
  std::atomic<uint8_t> status_{0xFF};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class RecordParallel : public ParallelLine {
 public:
  RecordParallel(int lpt, int fd) : lpt_(lpt), fd_(fd) {
    SignalSafeLine& sig = signal_line_lpt(lpt);
    sig.idle.store(-1);
    sig.fd.store(fd);
    sig.kind.store(3);
  }
  ~RecordParallel() override {
    signal_line_lpt(lpt_).kind.store(0);
    signal_line_lpt(lpt_).fd.store(-1);
    close(fd_);
  }
  void write_data(uint8_t) override {}
  void write_control(uint8_t value) override {
    char line[32];
    int n = std::snprintf(line, sizeof line, "LPT%d CTRL=%02X\n", lpt_, value);
    (void)!write(fd_, line, static_cast<size_t>(n));
  }
  uint8_t read_status() override { return 0xDF; }

 private:
  int lpt_, fd_;
};

}  // namespace

std::unique_ptr<ParallelLine> open_live_parallel(int lpt) {
  const char* v = std::getenv(lpt == 1 ? "PC_LPT1" : "PC_LPT2");
  std::string path = v && *v ? v : (lpt == 1 ? "/dev/parport0" : "/dev/parport1");
  std::string name = "LPT" + std::to_string(lpt);
  if (path.rfind("record:", 0) == 0) {
    std::string file = path.substr(7);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
      device_notice(name + ": " + file + ": " + std::strerror(errno) + "; the port reads as absent");
      return nullptr;
    }
    return std::make_unique<RecordParallel>(lpt, fd);
  }
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 || ioctl(fd, PPCLAIM) != 0) {
    int e = errno;
    if (fd >= 0) close(fd);
    device_notice(name + ": " + path + ": " + std::strerror(e) + "; the port reads as absent");
    return nullptr;
  }
  return std::make_unique<PpdevLine>(lpt, fd);
}

}  // namespace pc::detail
