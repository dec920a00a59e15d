// Interrupt vectors, the CPU interrupt flag and the delivery of IRQs through the PIC.
//
// The CPU flag is one mutex (the CPU lock) plus a per-thread nesting depth: disable() takes
// the lock at depth 0, the outermost enable() lets it go. A handler runs at depth 1 holding
// the lock, as a real handler runs with IF clear; its own disable()/enable() pairs nest above
// that, and an unbalanced enable() inside it cannot let the main program in halfway.
//
// Live: only the interrupt thread delivers IRQs (run_interrupts), blocking on the CPU lock
// while the main program is inside disable(). Sim: delivery runs inline on the one thread,
// right after the platform call that raised the IRQ, and never inside a disabled section:
// a pending IRQ waits for the outermost enable().
#include <array>
#include <atomic>
#include <mutex>

#include "pc/backend.h"
#include "pc/devices.h"
#include "pc/machine.h"

namespace pc::detail {
namespace {

std::array<std::atomic<Isr>, 256> g_vectors{};
std::mutex g_cpu;
thread_local int t_depth = 0;   // disable() nesting on this thread
thread_local int t_floor = 0;   // 1 while this thread runs a delivered handler
thread_local bool t_delivering = false;
thread_local bool t_deferred = false;  // raised under the bus lock, delivered at its release
std::atomic<bool> g_live{false};
std::atomic<void (*)()> g_waker{nullptr};
// Vectors whose handlers say themselves when a program's loop should look (wake_program).
std::array<std::atomic<bool>, 256> g_quiet{};
thread_local bool t_woke = false;  // the running handler called wake_program()

void lower_to(int depth) {
  // Restoring the flag as an IRET does: the lock goes when the depth reaches 0.
  while (t_depth > depth) {
    if (--t_depth == 0) {
      g_cpu.unlock();
      deliver_pending();
    }
  }
  while (t_depth < depth) {
    if (t_depth++ == 0) g_cpu.lock();
  }
}

// Handlers run under one hold of the CPU lock at most: a program waiting in disable() gets
// in between.
constexpr int kBackToBack = 16;

// The BIOS timer handler: the tick count itself follows the clock, so all that is left is
// the acknowledge that lets the next tick in.
void bios_int8() { pic_eoi(); }
// What the BIOS leaves on the other IRQ vectors: acknowledge and ignore.
void bios_irq() { pic_eoi(); }

}  // namespace

void reset_vectors() {
  for (auto& v : g_vectors) v.store(nullptr, std::memory_order_relaxed);
  for (auto& q : g_quiet) q.store(false, std::memory_order_relaxed);
  g_vectors[8].store(bios_int8);
  for (int n = 9; n <= 0x0F; ++n) g_vectors[n].store(bios_irq);
}

void set_irq_live(bool live) { g_live.store(live); }
void set_irq_waker(void (*wake)()) { g_waker.store(wake); }

bool interrupts_disabled() { return t_depth > 0; }
bool delivering_interrupt() { return t_delivering; }

// Delivers every IRQ that the PIC lets through now. The caller must not hold the CPU lock
// (live: the interrupt thread; sim: any platform call at depth 0). True when a program's
// handler ran (the BIOS defaults only acknowledge: the program cannot see them), not counting
// the quiet ones that did not call wake_program().
bool run_interrupts() {
  if (t_delivering || t_depth > 0) return false;
  // A handler may end the program (on the program thread pc::exit unwinds through here): the
  // flag comes back.
  struct Restore {
    ~Restore() {
      if (t_depth > 0) {
        t_depth = t_floor = 0;
        g_cpu.unlock();
      }
      t_delivering = false;
    }
  } restore;
  t_delivering = true;
  bool ran = false;
  for (;;) {
    g_cpu.lock();
    int irq = -1;
    {
      // Held from the acknowledge to the handler's end, as one CPU would be: the handler's
      // own port accesses then take it again at no cost. IRQs already waiting run back to
      // back, a few under one hold, as a CPU takes one pending at the IRET of the last.
      BusLock bus;
      for (int k = 0; k < kBackToBack; ++k) {
        t_depth = t_floor = 1;
        irq = pic_acknowledge();
        if (irq < 0) break;
        Isr handler = g_vectors[8 + irq].load();
        if (handler != bios_int8 && handler != bios_irq && !g_quiet[8 + irq].load()) ran = true;
        if (handler) {
          t_woke = false;
          try {
            handler();
          } catch (const HandlerEnd&) {
            // pc::exit on this thread: the program thread ends the program.
          }
          ran |= t_woke;
        } else {
          pic_eoi();  // an empty vector must not block the line forever
        }
      }
    }
    t_depth = t_floor = 0;
    g_cpu.unlock();
    if (irq < 0) break;
  }
  return ran;
}

void cpu_reset() {
  // A run that ended inside disable() leaves the flag clear; the next run starts with it set.
  if (t_depth > 0) g_cpu.unlock();
  t_depth = t_floor = 0;
  t_deferred = false;
}

void deliver_pending() {
  if (g_live.load(std::memory_order_relaxed)) {
    // The interrupt thread looks again after every handler; others wake it.
    if (t_delivering) return;
    if (auto wake = g_waker.load()) wake();
    return;
  }
  if (bus_locked()) {
    t_deferred = true;
    return;
  }
  if (t_depth > 0 || t_delivering) return;  // the outermost enable() or the loop delivers it
  run_interrupts();
}

void bus_released() {
  if (!t_deferred) return;
  t_deferred = false;
  deliver_pending();
}

void raise_irq(int irq) {
  if (irq < 0 || irq > 7) return;
  pic_request(irq);
  deliver_pending();
}

}  // namespace pc::detail

namespace pc {

Isr get_vector(uint8_t n) { return detail::g_vectors[n].load(); }

void set_vector(uint8_t n, Isr handler) { detail::g_vectors[n].store(handler); }

void set_vector_quiet(uint8_t n, bool quiet) { detail::g_quiet[n].store(quiet); }

void wake_program() { detail::t_woke = true; }

void call_chained(Isr handler) {
  if (!handler) return;
  // pushf + far call: the flags come back as they were, whatever the handler did with them.
  int saved = detail::t_depth;
  disable();
  handler();
  detail::lower_to(saved);
}

void disable() {
  if (detail::t_depth++ == 0) detail::g_cpu.lock();
}

void enable() {
  if (detail::t_depth <= detail::t_floor) return;
  if (--detail::t_depth == 0) {
    detail::g_cpu.unlock();
    detail::deliver_pending();
  }
}

}  // namespace pc
