// Device models on their own: fresh models, recording lines instead of real ones.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/devices.h"
#include "pc/machine.h"

namespace devtest {

// What the fake lines were told, kept after the lines are gone (teardown closes them).
inline std::vector<std::string> serial_log[2];
inline std::vector<int> control_log[2];

// The models create and own these through the opener, so a test finds the current one in last[com
// - 1]. The pointer is null until the port is opened and again once the line is destroyed.
struct FakeSerial : pc::detail::SerialLine {
  inline static FakeSerial* last[2] = {nullptr, nullptr};
  int com;
  std::string sent;
  std::vector<std::string> calls;  // "cfg 03 12", "out 1 0", "brk 1"
  // CTS, DSR and DCD on, so a first read of the modem status gives B0h.
  uint8_t inputs = pc::detail::kMsrCts | pc::detail::kMsrDsr | pc::detail::kMsrDcd;
  bool dtr = false, rts = false;
  // Cleared by a test to play a host still holding output: the line status then reads 00h instead
  // of 60h.
  bool empty = true;
  explicit FakeSerial(int c) : com(c) { last[c - 1] = this; }
  ~FakeSerial() override { last[com - 1] = nullptr; }
  void configure(uint8_t lcr, uint32_t divisor) override {
    char b[32];
    // LCR in hex, divisor in decimal: 1Bh and 1 give "cfg 1B 1".
    snprintf(b, sizeof b, "cfg %02X %u", lcr, divisor);
    calls.push_back(b);
  }
  void set_outputs(bool d, bool r) override {
    dtr = d;
    rts = r;
    calls.push_back(std::string("out ") + (d ? "1" : "0") + " " + (r ? "1" : "0"));
    // Only output changes go to the log that outlives the line; configure and break calls are lost
    // with it.
    serial_log[com - 1].push_back(calls.back());
  }
  void set_break(bool on) override { calls.push_back(on ? "brk 1" : "brk 0"); }
  void transmit(uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
  bool transmitter_empty() override { return empty; }
  uint8_t modem_inputs() override { return inputs; }
};

struct FakeParallel : pc::detail::ParallelLine {
  inline static FakeParallel* last[2] = {nullptr, nullptr};
  int lpt;
  std::vector<int> controls;
  uint8_t status = 0xDF;
  explicit FakeParallel(int n) : lpt(n) { last[n - 1] = this; }
  ~FakeParallel() override { last[lpt - 1] = nullptr; }
  void write_data(uint8_t) override {}
  void write_control(uint8_t v) override {
    controls.push_back(v);
    control_log[lpt - 1].push_back(v);
  }
  uint8_t read_status() override { return status; }
};

inline std::vector<uint32_t> tones;
// A pitch of 0 records the tone stopping, so 800 then 0 is one beep.
inline void tone_sink(uint32_t hz) { tones.push_back(hz); }

class Models : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets before the logs are cleared, so nothing recorded by earlier lines remains. Tests may
    // call SetUp again between cases to start over.
    pc::detail::device_reset_models();
    // Set on every SetUp because a test may install a null opener to make a port absent.
    pc::detail::set_serial_opener(
        [](int com) -> std::unique_ptr<pc::detail::SerialLine> { return std::make_unique<FakeSerial>(com); });
    pc::detail::set_parallel_opener(
        [](int n) -> std::unique_ptr<pc::detail::ParallelLine> { return std::make_unique<FakeParallel>(n); });
    tones.clear();
    for (auto& l : serial_log) l.clear();
    for (auto& l : control_log) l.clear();
    pc::detail::set_tone_sink(tone_sink);
  }
  void TearDown() override { pc::detail::device_reset_models(); }
};

}  // namespace devtest
