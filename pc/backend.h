// Inside pc/: the seam between the PC models (video memory, BIOS data area, keyboard queue,
// device models, DOS layer) and the two backends. Nothing outside pc/ and tests/pc/ includes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pc::detail {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool is_sim() const = 0;
  virtual uint64_t now_ns() = 0;
  // One idle step: live sleeps briefly and presents the screen; sim jumps the clock to the
  // next event and runs what is due (timer ticks, serial bytes, scheduled callbacks).
  virtual void relax() = 0;
  // Blocks (relaxing) until the keyboard queue holds a key. On the rig this releases the next
  // scripted key, or runs the idle callback, or ends the run with "script exhausted".
  virtual void wait_key() = 0;
  // Moves pending input into the keyboard queue without blocking (called by key_ready).
  virtual void poll_input() = 0;
  // Shows screen changes (live: at most ~30 frames a second; immediately when `force`).
  virtual void present(bool force = false) = 0;
  virtual void bell() = 0;
  // The local wall clock: seconds since 1970 (local time as if it were UTC) and nanoseconds.
  virtual void local_clock(int64_t& local_s, uint32_t& ns) = 0;
  // Around a spawned child: hand the terminal over, then take it back with a full repaint.
  virtual void suspend_terminal() = 0;
  virtual void resume_terminal() = 0;
  // Last step of every end of the program (after the exit procedures and device teardown).
  virtual void teardown(int exit_code) = 0;
};

Backend& backend();
void set_backend(Backend* b);  // nullptr: none (calls before a machine starts are an error)

// ---- Keyboard queue (pc/keyboard.cpp) ----
void push_key(uint16_t word);  // into the BIOS buffer, or the overflow queue behind it
bool queue_has_key();

// ---- Events and the timer (sim: run inside waits in time order; live: backend threads) ----
void sim_schedule(uint64_t t_ns, std::function<void()> f);
// The timer channel-0 divisor changed (0 means 65536); the backend times IRQ 0 by it.
void timer_divisor_changed(uint32_t divisor);
// Raises an IRQ line through the PIC mask and the CPU flag (pc/irq.cpp); the backend calls
// raise_irq(0) once per timer period.
void raise_irq(int irq);

// ---- Teardown of device state on every exit path (pc/irq.cpp and the device models) ----
// Idles key and PTT lines, stops the tone, restores the timer rate. Async-signal-safe parts
// are in signal_safe_teardown().
void device_teardown();
void signal_safe_teardown();

}  // namespace pc::detail
