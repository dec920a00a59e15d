// Terminal input to PC key words: the escape sequences of xterm-compatible terminals (tmux,
// rxvt and most emulators among them) and of the Linux console.
//
// The decoder is pure: bytes in, key words out, no terminal and no clock of its own, so the
// tables are tested without a terminal. The live backend feeds it what it reads and tells it
// when the ESC time-out has passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc::detail::live {

// The Linux console sends Shift-F1/F2 where xterm sends F11/F12 (ESC [ 23~ and 24~).
enum class Family : uint8_t { kXterm, kLinux };

struct Decoded {
  enum Kind : uint8_t {
    kNeedMore,    // the bytes may be the start of a longer sequence: wait for more
    kKey,         // `word` is a PC key word
    kDropped,     // a key the classic PC keyboard cannot send, or a malformed sequence
    kScrollLock,  // the Scroll Lock substitute key (F12 outside a Linux VT)
  };
  Kind kind = kNeedMore;
  uint16_t word = 0;
  size_t length = 0;  // bytes consumed; 0 only for kNeedMore
};

// Longer than any key sequence a terminal sends; a longer run of parameters is garbage.
constexpr size_t kMaxSequence = 32;

// Decodes the key at the start of `in`. With `complete` no more bytes are coming soon (the ESC
// time-out has passed): a lone ESC is Esc, ESC x is Alt-x, a truncated sequence is dropped, so
// the result is never kNeedMore then.
Decoded decode_key(std::string_view in, Family family, bool complete);

// Keeps the bytes of a sequence that arrived split across reads.
class KeyDecoder {
 public:
  static constexpr uint64_t kEscTimeoutNs = 30'000'000;

  explicit KeyDecoder(Family family = Family::kXterm) : family_(family) {}
  void set_family(Family family) { family_ = family; }

  // Adds bytes received at `now_ns` and appends what they complete to `out`.
  void feed(std::string_view bytes, uint64_t now_ns, std::vector<Decoded>& out);
  // Once the time-out has passed since the last byte, decodes what is pending as it stands.
  void tick(uint64_t now_ns, std::vector<Decoded>& out);
  bool pending() const { return !buf_.empty(); }
  // When tick() has something to do; meaningful only while pending().
  uint64_t deadline_ns() const { return last_ns_ + kEscTimeoutNs; }

 private:
  void drain(bool complete, std::vector<Decoded>& out);

  Family family_;
  bool discarding_ = false;  // inside the tail of an overlong sequence
  std::string buf_;
  uint64_t last_ns_ = 0;
};

// Decodes a whole byte string as if it had been read at once and the time-out then passed;
// for tests and tools.
std::vector<Decoded> decode_all(std::string_view in, Family family = Family::kXterm);

}  // namespace pc::detail::live
