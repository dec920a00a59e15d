// The keyer and decoder on the rig's timer, in exact ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "tests/ditdah/engine_rig.h"

namespace ditdah {
namespace {

using rig::run_on;

struct Edge {
  int64_t tick;  // ticks of the fast timer since the handler was installed
  bool down;     // key line active
};

struct Trace {
  std::vector<Edge> key;  // key line changes
  std::vector<Edge> ptt;  // PTT line changes
  std::vector<pc::sim::TimedEvent> ports;
  int exit_code = 0;
};

// Runs `body` with the handler installed at the rate of `cpu`, on LPT1 with polarity 0
// (key active = INIT bit 2 clear, PTT active = AUTOFEED bit 1 set).
Trace run_engine(int cpu, std::function<void()> body) {
  pc::sim::Session s;
  int32_t div = 0;
  uint64_t installed_ns = 0;
  Trace r;
  r.exit_code = run_on(s, [&] {
    SetCPU(cpu);
    div = divisor;
    initport();
    installed_ns = pc::now_ns();
    install_int8();
    body();
    remove_int8();
  });
  const double period_ns = double(div) * 1e9 / 1193182.0;
  bool key = false, ptt = false;
  for (const auto& e : s.port_log()) {
    r.ports.push_back(e);
    if (e.what != "OUT 37A") continue;
    int64_t tick = std::llround(double(e.t_ns - installed_ns) / period_ns);
    bool k = (e.value & 0x04) == 0;
    bool p = (e.value & 0x02) != 0;
    if (k != key) r.key.push_back({tick, k});
    if (p != ptt) r.ptt.push_back({tick, p});
    key = k;
    ptt = p;
  }
  return r;
}

// Lengths of alternating key-down and key-up stretches, starting with the first key-down.
std::vector<int64_t> stretches(const std::vector<Edge>& edges) {
  std::vector<int64_t> out;
  for (size_t i = 1; i < edges.size(); ++i) out.push_back(edges[i].tick - edges[i - 1].tick);
  return out;
}

void send_and_wait(const std::string& text, unsigned ms) {
  for (char c : text) ASSERT_EQ(XmtChar(c), 1) << c;
  pc::delay_ms(ms);
}

TEST(Keyer, SingleDotAt20Wpm) {
  Trace r = run_engine(0, [] { send_and_wait("E", 1000); });
  ASSERT_EQ(r.key.size(), 2u);
  EXPECT_TRUE(r.key[0].down);
  EXPECT_EQ(r.key[1].tick - r.key[0].tick, 35);
  // The first tick leaves idle, the second fetches, the dot follows a character gap later.
  EXPECT_EQ(r.key[0].tick, 2 + 70);
  EXPECT_EQ(xmtactive, 0);
}

TEST(Keyer, ElementAndCharacterAndWordGapsAtEachRate) {
  for (int cpu = 0; cpu < 3; ++cpu) {
    int32_t dot = 0, dash = 0, ie = 0, ic = 0, iw = 0;
    Trace r = run_engine(cpu, [&] {
      dot = dot_tpi;
      dash = dash_tpi;
      ie = ie_tpi;
      ic = ic_tpi;
      iw = iw_tpi;
      send_and_wait("EE E", 3000);
    });
    std::vector<int64_t> s = stretches(r.key);
    ASSERT_EQ(s.size(), 5u) << "cpu " << cpu;
    EXPECT_EQ(s[0], dot);
    EXPECT_EQ(s[1], ie + ic) << "character gap, cpu " << cpu;
    EXPECT_EQ(s[2], dot);
    EXPECT_EQ(s[3], ie + iw + ic) << "word gap, cpu " << cpu;
    EXPECT_EQ(s[4], dot);
    (void)dash;
  }
}

TEST(Keyer, ParisWithFarnsworthAndWeight) {
  struct Case {
    int fwpm, weight;
  } cases[] = {{0, 30}, {10, 30}, {0, 40}, {10, 25}};
  for (const Case& c : cases) {
    int32_t dot = 0, dash = 0, ie = 0, ic = 0;
    Trace r = run_engine(0, [&] {
      SetFWPM(c.fwpm);
      SetWeight(c.weight);
      dot = dot_tpi;
      dash = dash_tpi;
      ie = ie_tpi;
      ic = ic_tpi;
      send_and_wait("PARIS", 8000);
    });
    // P .--.  A .-  R .-.  I ..  S ...
    const std::string elements = ".--. .- .-. .. ...";
    std::vector<int64_t> s = stretches(r.key);
    std::vector<int64_t> want;
    for (size_t i = 0; i < elements.size(); ++i) {
      char e = elements[i];
      if (e == ' ') continue;
      want.push_back(e == '.' ? dot : dash);
      if (i + 1 < elements.size()) want.push_back(elements[i + 1] == ' ' ? ie + ic : ie);
    }
    EXPECT_EQ(s, want) << "fwpm " << c.fwpm << " weight " << c.weight;
  }
}

TEST(Keyer, CompensationKeepsTheElementPeriod) {
  Trace r = run_engine(0, [] {
    SetXMTcomp(10);
    send_and_wait("I", 1000);
  });
  std::vector<int64_t> s = stretches(r.key);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0], 40);
  EXPECT_EQ(s[1], 30);
  EXPECT_EQ(s[0] + s[1], 70);
}

TEST(Keyer, PttOnDelayAndHang) {
  int32_t on_delay = 0, hang = 0, ic = 0;
  Trace r = run_engine(0, [&] {
    MCW = 1;
    SetPttOnDelay(0.5f);
    SetPttOffDelay(1.0f);
    on_delay = ptt_2 - ptt_1;
    hang = ptt_1;
    ic = ic_tpi;
    send_and_wait("E", 4000);
  });
  ASSERT_EQ(r.ptt.size(), 2u);
  ASSERT_EQ(r.key.size(), 2u);
  EXPECT_TRUE(r.ptt[0].down);
  // PTT goes on at the fetch (tick 2); the keyer stands still for the on-delay, then waits
  // the character gap before the first element.
  EXPECT_EQ(r.ptt[0].tick, 2);
  // The countdown starts on the fetch tick itself.
  EXPECT_EQ(r.key[0].tick, 2 + on_delay - 1 + ic);
  // The hang counts down from the key-down of the last element, that tick included.
  EXPECT_EQ(r.ptt[1].tick - r.key[0].tick, hang - 1);
}

TEST(Keyer, NeverKeyedWithoutPtt) {
  // With no hang time configured the PTT line still covers every element of the text.
  Trace r = run_engine(0, [] {
    MCW = 1;
    SetPttOnDelay(0.1f);
    SetPttOffDelay(0.0f);
    send_and_wait("E E", 4000);
  });
  bool ptt = false, key = false;
  size_t ki = 0, pi = 0;
  while (ki < r.key.size() || pi < r.ptt.size()) {
    bool take_ptt = pi < r.ptt.size() && (ki >= r.key.size() || r.ptt[pi].tick <= r.key[ki].tick);
    if (take_ptt) {
      ptt = r.ptt[pi++].down;
      EXPECT_FALSE(key && !ptt) << "PTT dropped while keyed";
    } else {
      key = r.key[ki++].down;
      EXPECT_FALSE(key && !ptt) << "keyed without PTT at tick " << r.key[ki - 1].tick;
    }
  }
  EXPECT_FALSE(ptt);
}

TEST(Keyer, TuneKeepsPttDuringTheHang) {
  Trace r = run_engine(0, [] {
    MCW = 1;
    SetPttOnDelay(0.0f);
    SetPttOffDelay(0.5f);
    send_and_wait("E", 200);  // the hang countdown is running now
    TuneON();
    pc::delay_ms(2000);
    TuneOFF();
  });
  // PTT stays on from the first fetch until TuneOFF.
  ASSERT_EQ(r.ptt.size(), 2u);
  EXPECT_TRUE(r.ptt[0].down);
  EXPECT_FALSE(r.ptt[1].down);
  EXPECT_GT(r.ptt[1].tick - r.ptt[0].tick, 2000 * 583 / 1000 - 5);
}

// The key and PTT changes in time order; fails where the key is down without PTT from tick
// `from` on.
struct Merged {
  std::vector<int64_t> ptt_up, ptt_down, key_down, key_up;
};
Merged merge_lines(const Trace& r, int64_t from, const std::string& what) {
  Merged m;
  bool ptt = false, key = false;
  size_t ki = 0, pi = 0;
  while (ki < r.key.size() || pi < r.ptt.size()) {
    bool take_ptt = pi < r.ptt.size() && (ki >= r.key.size() || r.ptt[pi].tick <= r.key[ki].tick);
    const Edge e = take_ptt ? r.ptt[pi++] : r.key[ki++];
    if (take_ptt) {
      ptt = e.down;
      (ptt ? m.ptt_up : m.ptt_down).push_back(e.tick);
    } else {
      key = e.down;
      (key ? m.key_down : m.key_up).push_back(e.tick);
    }
    if (e.tick >= from) {
      EXPECT_FALSE(key && !ptt) << what << ": keyed without PTT at tick " << e.tick;
    }
  }
  return m;
}

int64_t last_rise(const Trace& r) {
  int64_t t = -1;
  for (const Edge& e : r.ptt)
    if (e.down) t = e.tick;
  return t;
}

// However PTT keying is switched on, PTT rises the on-delay before the first key-down and falls
// the hang time after the last element began, after its key-up.
TEST(Keyer, PttLeadsAndTrailsTheKeyHoweverSwitched) {
  const float kOn = 0.5f, kOff = 1.0f;
  struct Case {
    const char* what;
    std::function<void()> body;
  } cases[] = {
      {"on after sending without PTT",
       [] {
         send_and_wait("E", 1000);
         ptt_keying_on();
         send_and_wait("EEE", 6000);
       }},
      {"on while sending without PTT",
       [] {
         send_and_wait("TTTTTT", 300);
         ptt_keying_on();
         pc::delay_ms(8000);
       }},
      {"on, off, on again",
       [] {
         ptt_keying_on();
         send_and_wait("E", 4000);
         ptt_keying_off();
         send_and_wait("E", 1000);
         ptt_keying_on();
         send_and_wait("E", 4000);
       }},
      {"after the operator's PTT command",
       [] {
         for (char c : std::string("|M\r")) XmtChar(c);
         ptt_keying_on();
         send_and_wait("E", 4000);
       }},
      {"tune",
       [] {
         ptt_keying_on();
         TuneON();
         pc::delay_ms(2000);
         TuneOFF();
         pc::delay_ms(3000);
       }},
      {"tune in the hang of a text",
       [] {
         ptt_keying_on();
         send_and_wait("E", 1500);
         TuneON();
         pc::delay_ms(2000);
         TuneOFF();
         pc::delay_ms(3000);
       }},
  };
  for (const Case& c : cases) {
    int32_t on_delay = 0, hang = 0;
    Trace r = run_engine(0, [&] {
      SetPttOnDelay(kOn);
      SetPttOffDelay(kOff);
      on_delay = ptt_2 - ptt_1;
      hang = ptt_1;
      c.body();
    });
    // Elements sent before PTT keying was on went out without it; check from the last rise.
    const int64_t rise = last_rise(r);
    ASSERT_GE(rise, 0) << c.what;
    Merged m = merge_lines(r, rise, c.what);
    int64_t first_after = -1, last_down = -1, last_up = -1;
    for (int64_t t : m.key_down)
      if (t >= rise && first_after < 0) first_after = t;
    for (int64_t t : m.key_down)
      if (t >= rise) last_down = t;
    for (int64_t t : m.key_up)
      if (t >= rise) last_up = t;
    ASSERT_GE(first_after, 0) << c.what;
    EXPECT_GE(first_after - rise, on_delay - 1) << c.what;
    ASSERT_FALSE(m.ptt_down.empty()) << c.what;
    const int64_t fall = m.ptt_down.back();
    EXPECT_GT(fall, last_up) << c.what;
    if (std::string(c.what).rfind("tune", 0) == 0) {
      EXPECT_EQ(fall - last_up, hang) << c.what;
    } else {
      EXPECT_EQ(fall - last_down, hang - 1) << c.what;
    }
  }
}

// Switched off in the middle of an element, PTT stays up to that element's key-up; what is sent
// afterwards goes out without PTT, and switching on again starts with the on-delay.
TEST(Keyer, PttOffWaitsForTheElement) {
  int64_t off_at = 0;
  double period_ns = 0;
  Trace r = run_engine(0, [&] {
    SetPttOnDelay(0.0f);
    SetPttOffDelay(1.0f);
    period_ns = double(divisor) * 1e9 / 1193182.0;
    ptt_keying_on();
    for (char c : std::string("TTTT")) XmtChar(c);
    while (xmt_on == 0) pc::relax();
    const uint64_t t0 = pc::now_ns();
    ptt_keying_off();
    off_at = int64_t(double(pc::now_ns() - t0) / period_ns);
    pc::delay_ms(5000);
  });
  ASSERT_EQ(r.ptt.size(), 2u);
  // The write that drops PTT finds the key already up.
  bool ptt = false;
  for (const auto& e : r.ports) {
    if (e.what != "OUT 37A") continue;
    bool p = (e.value & 0x02) != 0;
    if (ptt && !p) {
      EXPECT_NE(e.value & 0x04, 0) << "PTT dropped under the key";
    }
    ptt = p;
  }
  EXPECT_GT(off_at, 0);  // it waited
  // PTT fell on the tick of the first key-up, and the remaining elements went without it.
  EXPECT_EQ(r.ptt[1].tick, r.key[1].tick);
  EXPECT_EQ(r.key.size(), 8u);
}

TEST(Keyer, BackspaceUnqueuesAndRefusals) {
  int empty_bs = -1, queued_bs = -1, hash = -1, high = -1;
  Trace r = run_engine(0, [&] {
    empty_bs = XmtChar(8);
    ASSERT_EQ(XmtChar('E'), 1);
    ASSERT_EQ(XmtChar('T'), 1);
    queued_bs = XmtChar(8);
    hash = XmtChar('#');
    high = XmtChar(200);
    pc::delay_ms(2000);
  });
  EXPECT_EQ(empty_bs, 0);
  EXPECT_EQ(queued_bs, 1);
  EXPECT_EQ(hash, -1);  // no code: dropped, so that no sender waits for it
  EXPECT_EQ(high, -1);
  EXPECT_EQ(r.key.size(), 2u);  // only the E went out
}

TEST(Keyer, FullQueueRefusesWithoutLapping) {
  int accepted = 0;
  run_engine(0, [&] {
    xmt_paus = 1;
    for (int i = 0; i < 5000; ++i) accepted += XmtChar('E');
    xmt_paus = 0;
    ClearXmtBuffer();
  });
  EXPECT_EQ(accepted, kRingSize - 1);
}

TEST(Keyer, SevenElementCodeEnds) {
  Trace r = run_engine(0, [] {
    to_morse[uint8_t('#')] = uint8_t(makecode("-------"));
    send_and_wait("#", 5000);
  });
  EXPECT_EQ(r.key.size(), 14u);
  EXPECT_EQ(xmtactive, 0);
}

TEST(Keyer, ClearWhilePausedDoesNotHang) {
  Trace r = run_engine(0, [] {
    send_and_wait("EEEE", 300);
    XMTPause();
    pc::delay_ms(500);
    ClearXmtBuffer();
    XMTPause();
  });
  EXPECT_EQ(r.exit_code, 0);
}

TEST(Keyer, EmbeddedSpeedCommandAfterTheQueuedText) {
  int wpm_after = 0;
  run_engine(0, [&] {
    for (char c : std::string("EE|W25\r")) XmtChar(c);
    wpm_after = wpm;
  });
  EXPECT_EQ(wpm_after, 25);
  // A command without its number, or a speed of 0, changes nothing.
  run_engine(0, [&] {
    for (char c : std::string("|W\r|W0\r")) XmtChar(c);
    wpm_after = wpm;
  });
  EXPECT_EQ(wpm_after, 20);
}

TEST(Keyer, EscDuringDrainAborts) {
  pc::sim::Session s;
  s.keys("<Esc>");
  run_on(s, [] {
    initport();
    install_int8();
    for (char c : std::string("PARIS PARIS|W30\r")) XmtChar(c);
    remove_int8();
  });
  EXPECT_EQ(file_abort, 1);
  EXPECT_EQ(wpm, 20);
  EXPECT_EQ(xmtloadptr, xmtsendptr);
}

TEST(Keyer, SleepCommandPausesWithPttHeld) {
  Trace r = run_engine(0, [] {
    MCW = 1;
    SetPttOnDelay(0.0f);
    SetPttOffDelay(0.5f);  // shorter than the sleep: only the frozen countdown keeps PTT up
    for (char c : std::string("E|D2\rE")) XmtChar(c);
    pc::delay_ms(3000);
  });
  ASSERT_EQ(r.key.size(), 4u);
  // The sleep starts once the first E has left the queue, that is while it is keyed.
  EXPECT_GE(r.key[2].tick - r.key[0].tick, 2 * 583);
  ASSERT_GE(r.ptt.size(), 1u);
  EXPECT_TRUE(r.ptt[0].down);
  EXPECT_TRUE(r.ptt.size() == 1 || r.ptt[1].tick > r.key[3].tick);
}

// A sleep far longer than meant (a mistyped |D in a file) ends with Esc, as a drain does: the
// transmitter is not held keyed for ten minutes.
TEST(Keyer, EscEndsASleepCommand) {
  pc::sim::Session s;
  s.at(3'000'000'000, [](pc::sim::Session& ss) { ss.key_word(0x011B); });
  uint64_t took_ns = 0;
  run_on(s, [&] {
    initport();
    install_int8();
    MCW = 1;
    const uint64_t t0 = pc::now_ns();
    for (char c : std::string("E|D600\r")) XmtChar(c);
    took_ns = pc::now_ns() - t0;
    remove_int8();
  });
  EXPECT_LT(took_ns, 10'000'000'000u);
  EXPECT_EQ(file_abort, 1);
  EXPECT_EQ(autosleep, 0);
}

TEST(Keyer, FarnsworthWordGapAtTheKey) {
  int32_t ie = 0, ic = 0, iw = 0;
  Trace r = run_engine(0, [&] {
    SetFWPM(10);
    ie = ie_tpi;
    ic = ic_tpi;
    iw = iw_tpi;
    send_and_wait("E E", 4000);
  });
  std::vector<int64_t> s = stretches(r.key);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1], ie + iw + ic);  // 7 t/19 of a 50-dot word at 10 WPM
  EXPECT_EQ(ie + iw + ic, 35 + 508 + 346);
}

TEST(Keyer, FarnsworthAndPttCommands) {
  int fw = -1;
  Trace r = run_engine(0, [&] {
    for (char c : std::string("E|F12\r")) XmtChar(c);
    fw = fwpm;
    for (char c : std::string("|m\r")) XmtChar(c);
  });
  EXPECT_EQ(fw, 12);
  ASSERT_FALSE(r.ptt.empty());
  EXPECT_TRUE(r.ptt.front().down);  // |M turns PTT on and leaves it to the operator
}

TEST(Keyer, PauseHoldsTheKeyBetweenCharacters) {
  Trace r = run_engine(0, [&] {
    for (char c : std::string("EEEE")) XmtChar(c);
    pc::delay_ms(150);  // the first E is out
    XMTPause();
    pc::delay_ms(3000);
    XMTPause();
    pc::delay_ms(2000);
  });
  // All four E's go out, with one key-up stretch covering the three seconds of the pause.
  std::vector<int64_t> s = stretches(r.key);
  ASSERT_EQ(r.key.size(), 8u);
  int64_t longest = *std::max_element(s.begin(), s.end());
  EXPECT_GT(longest, 3 * 583 - 140);
}

TEST(Keyer, ClearDropsWhatIsQueued) {
  Trace r = run_engine(0, [] {
    for (char c : std::string("EEEEEEEE")) XmtChar(c);
    pc::delay_ms(150);
    ClearXmtBuffer();
    pc::delay_ms(3000);
  });
  EXPECT_LE(r.key.size(), 4u);
  EXPECT_EQ(xmtloadptr, xmtsendptr);
}

TEST(Keyer, DitsUntilAKey) {
  pc::sim::Session s;
  int rc = -1;
  s.at(2'000'000'000, [](pc::sim::Session& ss) { ss.key_word(0x2D78); });  // 'x'
  run_on(s, [&] {
    initport();
    install_int8();
    rc = SendDits();
    remove_int8();
  });
  EXPECT_EQ(rc, 0);
  int downs = 0;
  for (const auto& e : s.port_log())
    if (e.what == "OUT 37A" && (e.value & 0x04) == 0) ++downs;
  // A dot and a character gap: 35 + 35 + 70 ticks each, about eight in two seconds.
  EXPECT_GE(downs, 6);
  EXPECT_LE(downs, 10);
}

TEST(Keyer, QuitCommandSetsExitFlag) {
  run_engine(0, [] { for (char c : std::string("E|q\r")) XmtChar(c); });
  EXPECT_EQ(term::exitflag, 1);
}

TEST(Keyer, NoTimerVectorEndsTheProgram) {
  pc::sim::Session s;
  EXPECT_EQ(run_on(s, [] {
              pc::set_vector(8, nullptr);
              install_int8();
              ADD_FAILURE() << "install_int8 returned";
            }),
            0);
  EXPECT_NE(s.dump().find("ERROR finding old clock interrupt vector"), std::string::npos) << s.dump();
}

TEST(Keyer, RemoveRestoresTheTimerAndIdlesTheLines) {
  Trace r = run_engine(0, [] {
    MCW = 1;
    TuneON();
    pc::delay_ms(2500);  // past the on-delay
  });
  ASSERT_FALSE(r.key.empty());
  EXPECT_FALSE(r.key.back().down);
  EXPECT_FALSE(r.ptt.back().down);
  // The last writes to the timer restore its 18.2 Hz divisor.
  std::vector<int> timer;
  for (const auto& e : r.ports)
    if (e.what == "OUT 40" || e.what == "OUT 43") timer.push_back(e.value);
  ASSERT_GE(timer.size(), 3u);
  EXPECT_EQ(timer[timer.size() - 3], 0x36);
  EXPECT_EQ(timer[timer.size() - 2], 0);
  EXPECT_EQ(timer[timer.size() - 1], 0);
}

}  // namespace
}  // namespace ditdah
