#include "tools/tncsim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace tncsim {

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string open_path, pty_link, record, control;
  long long stream = 0;
  long long rate = 0;
  bool exit_after_stream = false;
};

bool parse_args(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--open" && more) o.open_path = argv[++i];
    else if (a == "--pty" && more) o.pty_link = argv[++i];
    else if (a == "--record" && more) o.record = argv[++i];
    else if (a == "--control" && more) o.control = argv[++i];
    else if (a == "--stream" && more) o.stream = std::atoll(argv[++i]);
    else if (a == "--rate" && more) o.rate = std::atoll(argv[++i]);
    else if (a == "--exit-after-stream") o.exit_after_stream = true;
    else return false;
  }
  return o.open_path.empty() != o.pty_link.empty();
}

void make_raw(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(HUPCL | CRTSCTS);
  tcsetattr(fd, TCSANOW, &t);
}

// The line: what is queued for it, the stream being sent, the command being typed.
class Tnc {
 public:
  Tnc(int fd, int record) : fd_(fd), record_(record) {}

  void greet() { queue("cmd:"); }

  void start_stream(long long bytes, long long rate) {
    stream_left_ = bytes;
    started_ = true;
    rate_ = rate;
    stream_start_ = Clock::now();
    stream_sent_at_start_ = streamed_;
  }

  bool streaming() const { return stream_left_ > 0; }
  // A stream was started and all of it is handed to the line.
  bool drained() const { return started_ && out_.empty() && !streaming(); }
  long long streamed() const { return streamed_; }
  long long received() const { return received_; }

  void queue(const std::string& text) { out_ += text; }

  void on_bytes(const char* p, size_t n) {
    received_ += (long long)n;
    if (record_ >= 0) (void)!write(record_, p, n);
    for (size_t i = 0; i < n; ++i) on_byte(p[i]);
  }

  // Moves what it can to the line; false when the line is gone.
  bool flush() {
    refill();
    while (!out_.empty()) {
      const ssize_t w = write(fd_, out_.data(), out_.size());
      if (w < 0) return errno == EAGAIN || errno == EINTR || errno == EIO;
      out_.erase(0, size_t(w));
      refill();
    }
    return true;
  }

  bool wants_write() const { return !out_.empty() || (streaming() && stream_due() > 0); }

  // Milliseconds until the rate lets more stream bytes out (0: now).
  int stream_wait_ms() const {
    if (!streaming() || rate_ <= 0 || stream_due() > 0) return 0;
    return 5;
  }

 private:
  void on_byte(char c) {
    if (c == 0x03) {
      queue("^C");
      command_.clear();
      return;
    }
    if (c == '\r') {
      std::string reply = answer(command_);
      command_.clear();
      queue("\r\n" + reply + "cmd:");
      return;
    }
    if (c == '\n') return;
    queue(std::string(1, c));
    if (command_.size() < 200) command_ += c;
  }

  // Stream bytes the rate allows by now.
  long long stream_due() const {
    if (!streaming()) return 0;
    if (rate_ <= 0) return stream_left_;
    const double s = std::chrono::duration<double>(Clock::now() - stream_start_).count();
    const long long allowed = (long long)(s * double(rate_)) - (streamed_ - stream_sent_at_start_);
    return allowed < 0 ? 0 : std::min(allowed, stream_left_);
  }

  // Numbered text lines, cut to what is due; at most 64 KiB queued at once.
  void refill() {
    long long due = stream_due();
    while (due > 0 && out_.size() < 65536) {
      if (line_.empty()) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "LINE %07lld THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\r\n",
                      ++line_no_);
        line_ = buf;
      }
      const size_t take = size_t(std::min<long long>(due, (long long)line_.size()));
      out_.append(line_, 0, take);
      line_.erase(0, take);
      stream_left_ -= (long long)take;
      streamed_ += (long long)take;
      due -= (long long)take;
    }
  }

  int fd_, record_;
  std::string out_, command_, line_;
  long long stream_left_ = 0, rate_ = 0, streamed_ = 0, stream_sent_at_start_ = 0, received_ = 0;
  long long line_no_ = 0;
  bool started_ = false;
  Clock::time_point stream_start_;
};

int open_line(const Options& o, int& master) {
  if (!o.pty_link.empty()) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    const std::string slave = ptsname(master);
    // Hold the other side open once, so that its settings stay and a close by the terminal
    // does not hang up the master.
    const int keep = open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (keep >= 0) make_raw(keep);
    struct stat st;
    if (lstat(o.pty_link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(o.pty_link.c_str());
    if (symlink(slave.c_str(), o.pty_link.c_str()) != 0) {
      std::fprintf(stderr, "tncsim: cannot link %s: %s\n", o.pty_link.c_str(), std::strerror(errno));
      return -1;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return master;
  }
  // The terminal makes the link when it starts: wait for it, at most 30 s.
  for (int i = 0; i < 600; ++i) {
    const int fd = open(o.open_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      make_raw(fd);
      return fd;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fprintf(stderr, "tncsim: cannot open %s: %s\n", o.open_path.c_str(), std::strerror(errno));
  return -1;
}

// One control line: "send TEXT", "stream BYTES [RATE]", "quit". False for quit.
bool control_line(Tnc& tnc, const std::string& line) {
  if (line == "quit") return false;
  if (line.rfind("send ", 0) == 0) tnc.queue(line.substr(5) + "\r\n");
  if (line.rfind("stream ", 0) == 0) {
    long long bytes = 0, rate = 0;
    if (std::sscanf(line.c_str() + 7, "%lld %lld", &bytes, &rate) >= 1) tnc.start_stream(bytes, rate);
  }
  return true;
}

}  // namespace

std::string answer(const std::string& command) {
  // DA yymmddhhmm or DA yymmddhhmmss: every digit place filled.
  if (command.size() < 3 || command.compare(0, 3, "DA ") != 0) return "";
  const std::string d = command.substr(3);
  if (d.size() != 10 && d.size() != 12) return "?bad date\r\n";
  for (char c : d)
    if (c < '0' || c > '9') return "?bad date\r\n";
  std::string r = "DAYTIME " + d.substr(0, 2) + "/" + d.substr(2, 2) + "/" + d.substr(4, 2) + " " +
                  d.substr(6, 2) + ":" + d.substr(8, 2);
  if (d.size() == 12) r += ":" + d.substr(10, 2);
  return r + "\r\n";
}

int run(int argc, char** argv) {
  Options o;
  if (!parse_args(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: tncsim (--open PATH | --pty LINK) [--record FILE] [--control FIFO]\n"
                 "              [--stream BYTES [--rate BYTES_PER_S]] [--exit-after-stream]\n");
    return 2;
  }
  int master = -1;
  const int fd = open_line(o, master);
  if (fd < 0) return 1;
  const int record = o.record.empty() ? -1 : open(o.record.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int control = -1;
  if (!o.control.empty()) {
    if (access(o.control.c_str(), F_OK) != 0) mkfifo(o.control.c_str(), 0644);
    // Read and write, so the FIFO never reports an end when a writer goes.
    control = open(o.control.c_str(), O_RDWR | O_NONBLOCK);
  }
  Tnc tnc(fd, record);
  tnc.greet();
  if (o.stream > 0) tnc.start_stream(o.stream, o.rate);

  std::string pending;
  bool running = true;
  char buf[65536];
  while (running) {
    if (!tnc.flush()) break;
    if (o.exit_after_stream && tnc.drained()) {
      // Drained means handed to the line; wait for the far side to take it.
      if (!o.pty_link.empty() || tcdrain(fd) == 0) break;
    }
    pollfd p[2] = {{fd, short(POLLIN | (tnc.wants_write() ? POLLOUT : 0)), 0}, {control, POLLIN, 0}};
    int wait = tnc.stream_wait_ms();
    if (wait == 0 && !tnc.wants_write()) wait = 200;
    if (poll(p, control >= 0 ? 2 : 1, wait) < 0 && errno != EINTR) break;
    if (p[0].revents & POLLIN) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) tnc.on_bytes(buf, size_t(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR && o.pty_link.empty())) break;
    } else if ((p[0].revents & (POLLHUP | POLLERR)) && o.pty_link.empty()) {
      break;  // the terminal let go of the line
    } else if (p[0].revents & POLLHUP) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // no terminal on the pty yet
    }
    if (control >= 0 && (p[1].revents & POLLIN)) {
      const ssize_t n = read(control, buf, sizeof buf);
      if (n > 0) pending.append(buf, size_t(n));
      for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        running = control_line(tnc, pending.substr(0, nl)) && running;
        pending.erase(0, nl + 1);
      }
    }
  }
  std::printf("tncsim: streamed %lld bytes, received %lld bytes\n", tnc.streamed(), tnc.received());
  if (record >= 0) close(record);
  if (!o.pty_link.empty()) unlink(o.pty_link.c_str());
  close(fd);
  return 0;
}

}  // namespace tncsim
