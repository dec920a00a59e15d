// The live serial lines behind the UART models: a tty (PC_COM1, PC_COM2; default /dev/ttyS0,
// /dev/ttyS1), a pseudo-terminal (PC_COMn=pty, its path linked where PC_COMn_LINK says), or a
// recording file (PC_COMn=record:PATH, every line state as a text line; for tests).
//
// Nothing here blocks the caller, which may be a timer handler: line writes go to the line
// thread, which applies the latest state (a USB adapter's ioctl takes about 1 ms, longer than
// a fast tick); the modem inputs are sampled by the same thread into an atomic, every
// millisecond while the program sends, slowly at rest. Received bytes are read by the
// interrupt thread (pc/live/timer.cpp), which hands them to the model (one IRQ per byte) and
// runs the handlers in the same wake-up: a byte costs no thread switch of its own.
//
// Safety: Linux raises DTR and RTS on open and, with HUPCL, drops them on close; either may
// key a transmitter. So HUPCL is cleared and the model's state (the program's first MCR write
// when that is what opened the port) is written synchronously right after open.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "pc/devices.h"

namespace pc::detail {

bool tty_set_custom_speed(int fd, unsigned rate);

namespace {

constexpr int kSendingSampleMs = 1;
constexpr int kRestingSampleMs = 40;
constexpr int kBackstopSampleMs = 1000;
// Ends the waiter's wait for a modem change; its handler does nothing.
constexpr int kWakeSignal = SIGURG;

void on_wake_signal(int) {}

void install_wake_signal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = on_wake_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the wait must end
    sigaction(kWakeSignal, &sa, nullptr);
  });
}
constexpr uint64_t kSendingSpellNs = 250'000'000;

uint64_t mono_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

speed_t standard_speed(unsigned rate) {
  switch (rate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
  }
}

void make_raw(termios& t) {
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(HUPCL | CRTSCTS);
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

class TtyLine : public SerialLine {
 public:
  TtyLine(int com, int fd, int keep_fd, bool modem, std::string link)
      : com_(com), fd_(fd), keep_fd_(keep_fd), modem_(modem), link_(std::move(link)) {
    event_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    inputs_.store(modem ? sample() : (kMsrCts | kMsrDsr | kMsrDcd));
    SignalSafeLine& sig = signal_line_com(com);
    sig.idle.store(-1);
    sig.fd.store(modem ? fd : -1);
    sig.kind.store(modem ? 1 : 0);
    thread_ = std::thread([this] { run(); });
    if (modem) {
      install_wake_signal();
      waiting_.store(true);
      waiter_ = std::thread([this] { wait_for_changes(); });
    }
    live_timer_watch(com, fd);
  }

  ~TtyLine() override {
    live_timer_watch(com_, -1);  // no read of fd_ after this
    stop_.store(true);
    wake();
    thread_.join();
    if (waiter_.joinable()) {
      // The signal ends its wait; one that came just before the wait began is sent again.
      while (!waiter_done_.load()) {
        pthread_kill(waiter_.native_handle(), kWakeSignal);
        timespec ts{0, 1'000'000};
        nanosleep(&ts, nullptr);
      }
      waiter_.join();
    }
    apply_outputs();  // the last state asked for, idle after a teardown
    SignalSafeLine& sig = signal_line_com(com_);
    sig.kind.store(0);
    sig.fd.store(-1);
    close(fd_);
    if (keep_fd_ >= 0) close(keep_fd_);
    if (event_ >= 0) close(event_);
    if (!link_.empty()) unlink(link_.c_str());
  }

  void configure(uint8_t lcr, uint32_t divisor) override {
    termios t;
    if (tcgetattr(fd_, &t) != 0) return;
    make_raw(t);
    static const tcflag_t kSize[] = {CS5, CS6, CS7, CS8};
    t.c_cflag = (t.c_cflag & ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR)) | kSize[lcr & 3];
    if (lcr & 0x04) t.c_cflag |= CSTOPB;
    if (lcr & 0x08) {
      t.c_cflag |= PARENB;
      if (!(lcr & 0x10)) t.c_cflag |= PARODD;
      if (lcr & 0x20) t.c_cflag |= CMSPAR;
    }
    unsigned rate = divisor ? 115200u / divisor : 0;
    speed_t sp = standard_speed(rate);
    if (sp) {
      cfsetispeed(&t, sp);
      cfsetospeed(&t, sp);
    }
    tcsetattr(fd_, TCSANOW, &t);
    if (!sp && rate) tty_set_custom_speed(fd_, rate);
  }

  void set_outputs(bool dtr, bool rts) override {
    want_.store((dtr ? 1 : 0) | (rts ? 2 : 0));
    if (!first_done_) {
      // The first state, right after open, is written at once: from here on the lines are
      // the program's, not the state the host's open left.
      first_done_ = true;
      apply_outputs();
      return;
    }
    wake();
  }

  void set_break(bool on) override {
    if (modem_) ioctl(fd_, on ? TIOCSBRK : TIOCCBRK);
  }

  void transmit(uint8_t byte) override {
    last_sent_ns_.store(mono_ns(), std::memory_order_relaxed);
    // A sender checks CTS before each byte: the line thread samples fast from the first one.
    if (modem_ && sampling_slowly_.load(std::memory_order_relaxed)) wake();
    std::lock_guard<std::mutex> lock(tx_mu_);
    if (tx_.empty() && write(fd_, &byte, 1) == 1) return;
    if (tx_.size() < 65536) tx_.push_back(static_cast<char>(byte));
    wake();
  }

  bool transmitter_empty() override {
    {
      std::lock_guard<std::mutex> lock(tx_mu_);
      if (!tx_.empty()) return false;
    }
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return true;
    return queued == 0;
  }

  uint8_t modem_inputs() override { return inputs_.load(); }

 private:
  void wake() {
    uint64_t one = 1;
    if (event_ >= 0) (void)!write(event_, &one, sizeof one);
  }

  uint8_t sample() {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return inputs_.load();
    return static_cast<uint8_t>(((bits & TIOCM_CTS) ? kMsrCts : 0) | ((bits & TIOCM_DSR) ? kMsrDsr : 0) |
                                ((bits & TIOCM_RI) ? kMsrRi : 0) | ((bits & TIOCM_CD) ? kMsrDcd : 0));
  }

  void apply_outputs() {
    std::lock_guard<std::mutex> lock(apply_mu_);
    int want = want_.load();
    if (want < 0 || want == applied_) return;
    applied_ = want;
    if (!modem_) return;
    int set = ((want & 1) ? TIOCM_DTR : 0) | ((want & 2) ? TIOCM_RTS : 0);
    int clear = (TIOCM_DTR | TIOCM_RTS) & ~set;
    if (set) ioctl(fd_, TIOCMBIS, &set);
    if (clear) ioctl(fd_, TIOCMBIC, &clear);
  }

  void publish_inputs() {
    uint8_t now = sample();
    if (now != inputs_.exchange(now)) {
      {
        BusLock bus;
        uart_modem_changed(com_);
      }
      poke_program(kPokeRan);  // a loop watching MSR sees it now
    }
  }

  // Where the driver can say when a modem input moves, this thread waits for it; the line
  // thread then only looks now and then, for a change that fell just before a wait began.
  void wait_for_changes() {
    block_async_signals();
    sigset_t wake_set;
    sigemptyset(&wake_set);
    sigaddset(&wake_set, kWakeSignal);
    pthread_sigmask(SIG_UNBLOCK, &wake_set, nullptr);
    while (!stop_.load()) {
      if (ioctl(fd_, TIOCMIWAIT, TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG) != 0 && errno != EINTR) {
        waiting_.store(false);  // not here (or the device went): the line thread samples
        wake();
        break;
      }
      publish_inputs();
    }
    waiter_done_.store(true);
  }

  void run() {
    block_async_signals();
    while (!stop_.load()) {
      apply_outputs();
      bool pending;
      {
        std::lock_guard<std::mutex> lock(tx_mu_);
        pending = !tx_.empty();
      }
      pollfd fds[2] = {{pending ? fd_ : -1, POLLOUT, 0}, {event_, POLLIN, 0}};
      // Modem inputs are sampled every millisecond while the program sends (its CTS check
      // before each byte must see the line as it is) and a while after; at rest a slow
      // sample: each look at a USB adapter's lines costs a control transfer.
      int timeout = -1;
      if (modem_) {
        const uint64_t since = mono_ns() - last_sent_ns_.load(std::memory_order_relaxed);
        const bool sending = pending || since < kSendingSpellNs;
        timeout = sending ? kSendingSampleMs : waiting_.load() ? kBackstopSampleMs : kRestingSampleMs;
        sampling_slowly_.store(!sending, std::memory_order_relaxed);
      }
      int r = poll(fds, 2, timeout);
      if (r < 0) continue;
      if (fds[1].revents & POLLIN) {
        uint64_t v;
        (void)!read(event_, &v, sizeof v);
      }
      if (pending && (fds[0].revents & POLLOUT)) {
        std::lock_guard<std::mutex> lock(tx_mu_);
        ssize_t n = write(fd_, tx_.data(), tx_.size());
        if (n > 0) tx_.erase(0, static_cast<size_t>(n));
      }
      if (modem_) publish_inputs();
    }
  }

  int com_;
  int fd_;
  int keep_fd_;  // a pty's slave end, held so the master never reads EIO without a peer
  bool modem_;
  std::string link_;
  int event_ = -1;
  std::atomic<int> want_{-1};
  std::mutex apply_mu_;
  int applied_ = -1;
  bool first_done_ = false;  // under the bus lock
  std::atomic<uint8_t> inputs_{0};
  std::mutex tx_mu_;
  std::string tx_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> last_sent_ns_{0};
  std::atomic<bool> sampling_slowly_{false};
  std::thread thread_;
  std::thread waiter_;
  std::atomic<bool> waiting_{false};  // the waiter is watching the modem inputs
  std::atomic<bool> waiter_done_{false};
};

// PC_COMn=record:PATH: the lines as text, "COM1 DTR=1 RTS=0", one line per change.
class RecordLine : public SerialLine {
 public:
  RecordLine(int com, int fd) : com_(com), fd_(fd) {
    SignalSafeLine& sig = signal_line_com(com);
    sig.idle.store(-1);
    sig.fd.store(fd);
    sig.kind.store(3);
  }
  ~RecordLine() override {
    signal_line_com(com_).kind.store(0);
    signal_line_com(com_).fd.store(-1);
    close(fd_);
  }
  void configure(uint8_t, uint32_t) override {}
  void set_outputs(bool dtr, bool rts) override {
    char line[32];
    int n = std::snprintf(line, sizeof line, "COM%d DTR=%d RTS=%d\n", com_, dtr, rts);
    (void)!write(fd_, line, static_cast<size_t>(n));
  }
  void set_break(bool) override {}
  void transmit(uint8_t) override {}
  bool transmitter_empty() override { return true; }
  uint8_t modem_inputs() override { return kMsrCts | kMsrDsr | kMsrDcd; }

 private:
  int com_, fd_;
};

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::unique_ptr<SerialLine> absent(int com, const std::string& path, const char* why) {
  device_notice("COM" + std::to_string(com) + ": " + path + ": " + why +
                "; the port reads as absent");
  return nullptr;
}

std::unique_ptr<SerialLine> open_pty(int com) {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
    if (m >= 0) close(m);
    return absent(com, "pty", std::strerror(errno));
  }
  std::string slave = ptsname(m);
  int s = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t;
  if (s >= 0 && tcgetattr(s, &t) == 0) {
    make_raw(t);
    tcsetattr(s, TCSANOW, &t);
  }
  fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
  std::string link = env_or(("PC_COM" + std::to_string(com) + "_LINK").c_str(), "");
  if (!link.empty()) {
    // Only a link of ours (or nothing) is replaced, never a file that happens to be there.
    struct stat st;
    if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link.c_str());
    if (symlink(slave.c_str(), link.c_str()) != 0) {
      device_notice("COM" + std::to_string(com) + ": cannot link " + link + " to " + slave + ": " +
                    std::strerror(errno));
      link.clear();
    }
  }
  return std::make_unique<TtyLine>(com, m, s, false, link);
}

std::unique_ptr<SerialLine> open_tty(int com, const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return absent(com, path, std::strerror(errno));
  termios t;
  if (tcgetattr(fd, &t) != 0) {
    int e = errno;
    close(fd);
    return absent(com, path, std::strerror(e));
  }
  make_raw(t);
  tcsetattr(fd, TCSANOW, &t);
  int bits = 0;
  bool modem = true;
  if (ioctl(fd, TIOCMGET, &bits) != 0) {
    if (errno == EIO) {
      close(fd);
      return absent(com, path, "no device answers");
    }
    modem = false;  // a pty or a line without modem control: counts as ready
  }
  return std::make_unique<TtyLine>(com, fd, -1, modem, "");
}

}  // namespace

std::unique_ptr<SerialLine> open_live_serial(int com) {
  std::string path = env_or(("PC_COM" + std::to_string(com)).c_str(), com == 1 ? "/dev/ttyS0" : "/dev/ttyS1");
  if (path == "pty") return open_pty(com);
  if (path.rfind("record:", 0) == 0) {
    std::string file = path.substr(7);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return absent(com, file, std::strerror(errno));
    return std::make_unique<RecordLine>(com, fd);
  }
  return open_tty(com, path);
}

}  // namespace pc::detail
