// Our keyer checked by another receiver, our decoder by another generator's timing.
#include <gtest/gtest.h>
#include <libcw.h>
#include <sys/time.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "tests/ditdah/engine_rig.h"

namespace ditdah {
namespace {

// Runs `body` on a fresh rig with the receive line active high.
void run_engine(pc::sim::Session& s, std::function<void()> body) {
  rig::run_on(s, [&] {
    rpolar = 1;
    initport();
    body();
  });
}

// A change of the key line at `t_us` simulated microseconds; `down` is true when the key closes.
struct Edge {
  uint64_t t_us;
  bool down;
};

// Our keyer at `wpm` on the fast rate: the key line's edges in microseconds.
std::vector<Edge> our_keying(const std::string& text, int wpm) {
  pc::sim::Session s;
  run_engine(s, [&] {
    SetCPU(2);
    SetWPM(wpm);
    install_int8();
    // A character that is not accepted is offered again until XmtChar answers 1, so no part of the
    // text is dropped.
    for (char c : text) {
      while (XmtChar(c) != 1) pc::relax();
    }
    while (Xmtng() || xmtactive) pc::relax();
    // The handler stays installed for another half second after both busy flags clear, so the last
    // key-up is in the port log before it is removed.
    pc::delay_ms(500);
    remove_int8();
  });
  std::vector<Edge> edges;
  bool key = false;
  for (const auto& e : s.port_log()) {
    if (e.what != "OUT 37A") continue;
    // The key is down while bit 2 of the control port is clear. Writes that leave that bit alone
    // add no edge, so the list alternates and starts with a key-down.
    bool k = (e.value & 0x04) == 0;
    if (k != key) edges.push_back({e.t_ns / 1000, k});
    key = k;
  }
  return edges;
}

timeval tv(uint64_t us) { return timeval{time_t(us / 1000000), suseconds_t(us % 1000000)}; }

class Peer : public ::testing::Test {
 protected:
  // The null audio device lets the library's generator exist without sound hardware.
  void SetUp() override { ASSERT_EQ(cw_generator_new(CW_AUDIO_NULL, nullptr), CW_SUCCESS); }
  void TearDown() override { cw_generator_delete(); }
};

TEST_F(Peer, TheirReceiverReadsOurKeying) {
  const std::string text = "CQ CQ DE W1AW PARIS 73";
  for (int wpm : {15, 20, 25, 30, 40}) {
    std::vector<Edge> edges = our_keying(text, wpm);
    ASSERT_FALSE(edges.empty());
    cw_reset_receive();
    // With adaption off the receiver holds the speed set below, so keying at a wrong speed is not
    // quietly followed.
    cw_disable_adaptive_receive();
    ASSERT_EQ(cw_set_receive_speed(wpm), CW_SUCCESS);
    std::string got;
    // Edges are in pairs: down, up. Poll for a character just before the next mark, and once
    // well after the last one.
    for (size_t i = 0; i + 1 < edges.size(); i += 2) {
      // Marks and polls are all shifted by the same second, which leaves the lengths between them
      // unchanged.
      timeval down = tv(edges[i].t_us + 1000000), up = tv(edges[i + 1].t_us + 1000000);
      cw_start_receive_tone(&down);
      cw_end_receive_tone(&up);
      uint64_t poll_us = (i + 2 < edges.size() ? edges[i + 2].t_us - 1 : edges[i + 1].t_us + 2000000);
      timeval poll = tv(poll_us + 1000000);
      char c = 0;
      bool end_of_word = false, error = false;
      // Inside a character the gap is too short and the call fails, so the elements gathered so
      // far stay in the buffer. It is cleared only after a character was read.
      if (cw_receive_character(&poll, &c, &end_of_word, &error) == CW_SUCCESS) {
        got += c;
        if (end_of_word) got += ' ';
        cw_clear_receive_buffer();
      }
    }
    while (!got.empty() && got.back() == ' ') got.pop_back();
    EXPECT_EQ(got, text) << wpm << " WPM";
  }
}

using Levels = std::vector<std::pair<uint64_t, bool>>;

// Their sender's element and gap lengths for `text` at `wpm`, as receive-line levels.
Levels their_keying(const std::string& text, int wpm, uint64_t* end_ns) {
  cw_set_send_speed(wpm);
  int dot, dash, eoe, eoc, eow, add, adj;
  cw_get_send_parameters(&dot, &dash, &eoe, &eoc, &eow, &add, &adj);
  // Times here are nanoseconds, while the library gives microseconds, hence the factors of 1000.
  // The first mark starts after 200 ms of rest.
  uint64_t t = 200'000'000;
  Levels out;
  for (char ch : text) {
    if (ch == ' ') {
      // This comes on top of the element and character gaps already added after the previous
      // letter; the three together make the word gap.
      t += uint64_t(eow) * 1000;
      continue;
    }
    char* rep = cw_character_to_representation(ch);
    for (char* p = rep; *p; ++p) {
      out.push_back({t, true});
      t += uint64_t(*p == '-' ? dash : dot) * 1000;
      out.push_back({t, false});
      t += uint64_t(eoe) * 1000;
    }
    // The library allocates the string and the caller owns it.
    free(rep);
    t += uint64_t(eoc) * 1000;
  }
  *end_ns = t;
  return out;
}

// Filled by the body while it runs on the rig and read once the session has ended; each speed
// starts them afresh.
std::string g_decoded;
int g_rcvwpm;
uint64_t g_until;

TEST_F(Peer, OurDecoderReadsTheirTiming) {
  const std::string text = "PARIS PARIS PARIS PARIS CQ DE W1AW";
  for (int wpm : {15, 20, 25}) {
    uint64_t end = 0;
    Levels lv = their_keying(text, wpm, &end);
    pc::sim::Session s;
    s.drive_input("LPT1.BUSY", lv);
    // Two more seconds after the last gap give the decoder time to finish the last character.
    g_until = end + 2'000'000'000;
    run_engine(s, [&] {
      SetWPM(wpm);
      rcvwpm = wpm;
      setparams();
      install_int8();
      g_decoded.clear();
      while (pc::now_ns() < g_until) {
        int c = RcvChar();
        // A negative result means no character is ready. Letters are raised to upper case because
        // `text` is written that way.
        if (c >= 0) g_decoded += char(std::toupper(c));
        pc::delay_ms(5);
      }
      g_rcvwpm = rcvwpm;
      remove_int8();
    });
    std::string got = g_decoded;
    while (!got.empty() && got.front() == ' ') got.erase(got.begin());
    while (!got.empty() && got.back() == ' ') got.pop_back();
    EXPECT_EQ(got, text) << wpm << " WPM";
    // Tracking settles about 1 WPM low.
    EXPECT_GE(g_rcvwpm, wpm - 3) << wpm;
    // At 20 WPM, for example, a final speed of 17 to 20 passes.
    EXPECT_LE(g_rcvwpm, wpm) << wpm;
  }
}

}  // namespace
}  // namespace ditdah
