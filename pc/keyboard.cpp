// The BIOS keyboard: a 16-word ring in the BIOS data area (head 001Ah, tail 001Ch, buffer
// 001Eh-003Dh, so 15 keys fit) with an overflow queue behind it so pasted text is not lost.
#include <deque>
#include <mutex>

#include "pc/backend.h"
#include "pc/bios.h"
#include "pc/core.h"

namespace pc {
namespace detail {
namespace {

// The live input thread pushes while the program reads.
std::mutex g_mutex;
std::deque<uint16_t> g_overflow;

unsigned next_slot(unsigned off) { return off + 2 >= kBdaKbdBufEnd ? kBdaKbdBuf : off + 2; }

bool ring_push(uint16_t word) {
  unsigned tail = bda_get16(kBdaKbdTail);
  unsigned next = next_slot(tail);
  if (next == bda_get16(kBdaKbdHead)) return false;
  bda_set16(tail, word);
  bda_set16(kBdaKbdTail, uint16_t(next));
  return true;
}

bool take(uint16_t& word, bool remove) {
  // An empty ring means no key at all (the overflow queue fills only behind a full ring): a
  // look that finds nothing takes no lock.
  if (bda_get16(kBdaKbdHead) == bda_get16(kBdaKbdTail)) return false;
  std::lock_guard<std::mutex> lock(g_mutex);
  unsigned head = bda_get16(kBdaKbdHead);
  if (head == bda_get16(kBdaKbdTail)) return false;
  word = bda_get16(head);
  if (remove) {
    bda_set16(kBdaKbdHead, uint16_t(next_slot(head)));
    if (!g_overflow.empty() && ring_push(g_overflow.front())) g_overflow.pop_front();
  }
  return true;
}

}  // namespace

void keyboard_reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_overflow.clear();
  bda_set16(kBdaBufStart, kBdaKbdBuf);
  bda_set16(kBdaBufEndPtr, kBdaKbdBufEnd);
  bda_set16(kBdaKbdHead, kBdaKbdBuf);
  bda_set16(kBdaKbdTail, kBdaKbdBuf);
  bda_set8(kBdaKbdFlags, 0);
  bda_set8(kBdaKbdFlags2, 0);
}

void push_key(uint16_t word) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_overflow.empty() || !ring_push(word)) g_overflow.push_back(word);
}

bool queue_has_key() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return bda_get16(kBdaKbdHead) != bda_get16(kBdaKbdTail);
}

}  // namespace detail

namespace bios {

bool key_ready(uint16_t* peek) {
  uint16_t w = 0;
  if (!detail::take(w, false)) {
    detail::backend().poll_input();
    if (!detail::take(w, false)) return false;
  }
  if (peek) *peek = w;
  return true;
}

uint16_t get_key() {
  uint16_t w = 0;
  while (!detail::take(w, true)) detail::backend().wait_key();
  return w;
}

void flush_keys() {
  // Live: what the terminal holds is type-ahead too. The rig releases no key for a flush.
  if (!detail::backend().is_sim()) detail::backend().poll_input();
  std::lock_guard<std::mutex> lock(detail::g_mutex);
  detail::g_overflow.clear();
  detail::bda_set16(detail::kBdaKbdHead, detail::bda_get16(detail::kBdaKbdTail));
}

}  // namespace bios
}  // namespace pc
