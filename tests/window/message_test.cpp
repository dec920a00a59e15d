// Message boxes: geometry by text length, the Y/N filter, the beep, the timed box.
#include <gtest/gtest.h>

#include <string>

#include "pc/machine.h"
#include "tests/window/winrig.h"
#include "window/window.h"

namespace {

using pc::sim::Session;
using wintest::classes;
using wintest::picture;
using wintest::run_body;

// Runs `box` over the pattern; when it first waits for a key, `look` sees the screen and the
// keys `answer` are given. Returns box's result; `restored` tells whether the close was exact.
struct BoxRun {
  // Starts at -1, a value no case expects, so a 0 or 1 must have come from the box.
  int result = -1;
  bool restored = false;
  // Stays false when the box closes without waiting for a key; `look` was then not called and
  // whatever it captures is still empty.
  bool waited = false;
};

BoxRun run_box(Session& s, int (*box)(const char*), const char* text, const char* answer,
               std::function<void(Session&)> look) {
  BoxRun out;
  s.on_idle([&, answer](Session& ss) {
    // Acts once: a later wait gets false and no more keys, so `answer` must itself hold enough
    // keys to close the box.
    if (out.waited) return false;
    out.waited = true;
    look(ss);
    ss.keys(answer);
    return true;
  });
  run_body(s, [&] {
    wintest::fill_pattern();
    // Taken after the pattern is drawn and before the box opens, so an equal snapshot afterwards
    // means that what lay under the frame and shadow came back.
    const auto before = wintest::snapshot();
    out.result = box(text);
    out.restored = wintest::snapshot() == before;
  });
  return out;
}

TEST(MessageBox, NoticeOfFourteenCharacters) {
  Session s;
  std::string pic, cls;
  BoxRun r = run_box(s, win::notice, "Fourteen chars", "y", [&](Session& ss) {
    // The view leaves a margin around the box: 14 characters, one blank and two frame columns make
    // 17, at columns 32..48 of rows 11..13.
    pic = picture(ss, 10, 31, 15, 50);
    cls = classes(ss, 10, 31, 15, 50, 0x0E);
  });
  EXPECT_TRUE(r.waited);
  EXPECT_EQ(pic,
            "....................\n"
            ".┌───────────────┐..\n"
            ".│Fourteen chars │..\n"
            ".└───────────────┘..\n"
            "....................\n"
            "....................\n");
  // The t cells are the shadow, one column right and one row down from the box: column 49 on rows
  // 12..14, and row 14 from column 33.
  EXPECT_EQ(cls,
            "pppppppppppppppppppp\n"
            "pwwwwwwwwwwwwwwwwwpp\n"
            "pwwwwwwwwwwwwwwwwwtp\n"
            "pwwwwwwwwwwwwwwwwwtp\n"
            "pptttttttttttttttttp\n"
            "pppppppppppppppppppp\n");
  EXPECT_EQ(r.result, 1);  // any key closes it; the result still tells a y
  EXPECT_TRUE(r.restored);
  EXPECT_EQ(s.bells(), 0);
}

TEST(MessageBox, YesNoFiltersKeys) {
  struct Case {
    const char* answer;
    int result;
  };
  // The whole string is typed at the first wait, so x, Esc and Enter must be dropped for the last
  // key to decide the result.
  for (const Case& c : {Case{"xN", 0}, Case{"xy", 1}, Case{"<Esc><Enter>Y", 1}, Case{"n", 0}}) {
    SCOPED_TRACE(c.answer);
    Session s;
    std::string pic;
    // Exactly the box: 11 characters, a blank and two frame columns give 14, columns 33..46; the
    // prompt adds a fourth row.
    BoxRun r = run_box(s, win::yesno, "Really quit", c.answer,
                       [&](Session& ss) { pic = picture(ss, 11, 33, 14, 46); });
    EXPECT_EQ(pic,
              "┌────────────┐\n"
              "│Really quit │\n"
              "│ (Y/N) ...  │\n"
              "└────────────┘\n");
    EXPECT_EQ(r.result, c.result);
    EXPECT_TRUE(r.restored);
  }
}

TEST(MessageBox, WideTextsLoseFrameAndShadow) {
  // The limit lies between 75 and 76: 75 + 1 + 2 = 78 columns still leave column 79 for the
  // shadow.
  const std::string t75(75, 'x'), t76(76, 'y'), t100 = std::string(99, 'z') + "!";
  {
    Session s;
    std::string corners, text;
    uint8_t shade = 0;
    s.on_idle([&](Session& ss) {
      if (!corners.empty()) return false;
      corners = ss.text(11, 1, 1) + ss.text(11, 78, 1) + ss.text(13, 1, 1) + ss.text(13, 78, 1);
      text = ss.text(12, 2, 76);
      shade = ss.attr(14, 79);
      ss.keys(" ");
      return true;
    });
    run_body(s, [&] {
      wintest::fill_pattern();
      win::notice(t75.c_str());
    });
    EXPECT_EQ(corners, "┌┐└┘");
    EXPECT_EQ(text, t75 + " ");
    EXPECT_EQ(shade, 0x07);
  }
  {
    Session s;
    std::string edge, text;
    uint8_t right_of = 0;
    s.on_idle([&](Session& ss) {
      if (!edge.empty()) return false;
      edge = ss.text(11, 1, 80) + "|" + ss.text(12, 1, 1) + ss.text(12, 79, 2);
      // Without a frame the text still starts in column 2, and its 76 characters plus the blank
      // reach column 78.
      text = ss.text(12, 2, 77);
      right_of = ss.attr(13, 79);
      ss.keys(" ");
      return true;
    });
    run_body(s, [&] {
      wintest::fill_pattern();
      win::notice(t76.c_str());
    });
    EXPECT_EQ(edge, std::string(80, '.') + "|...");
    EXPECT_EQ(text, t76 + " ");
    EXPECT_EQ(right_of, wintest::kPatternAttr);
  }
  {
    // Wider than the screen: the box is clamped to the last columns, and closes exactly.
    Session s;
    std::string shown;
    BoxRun r = run_box(s, win::notice, t100.c_str(), " ",
                       [&](Session& ss) { shown = ss.text(12, 77, 4); });
    EXPECT_EQ(shown, ".z..");
    EXPECT_TRUE(r.restored);
  }
}

TEST(MessageBox, RedBeepsNarrowQuestionAndNoWaitTypes) {
  Session s;
  // Queued before any box opens: k closes the first one, and q must survive the second for wgetch
  // to return it.
  s.keys("kq");
  int red = -1, quick = -1, after = 0;
  std::string narrow;
  s.on_idle([&](Session& ss) {
    if (!narrow.empty()) return false;
    // Five characters and a blank give six inner cells, so the prompt is cut after its opening
    // bracket.
    narrow = ss.text(13, 36, 8);
    ss.keys("Y");
    return true;
  });
  run_body(s, [&] {
    red = win::post_message("Alarm", 15, 4, 1);
    quick = win::post_message("Busy", 15, 1, 3);  // shown and closed, no key taken
    after = win::wgetch();
    win::yesno("Quit?");
  });
  EXPECT_EQ(red, 0);
  // One bell over all three boxes, so neither the quick one nor the question beeps.
  EXPECT_EQ(s.bells(), 1);
  EXPECT_EQ(quick, 0);
  EXPECT_EQ(after, 'q');
  EXPECT_EQ(narrow, "│     (│");
}

TEST(MessageBox, TimedMessageWaitsOnTheClock) {
  Session s;
  uint64_t t0 = 0, t1 = 0;
  bool restored = false;
  std::string shown;
  run_body(s, [&] {
    wintest::fill_pattern();
    const auto before = wintest::snapshot();
    t0 = pc::now_ns();
    win::timed_message("Wait", 2);
    t1 = pc::now_ns();
    restored = wintest::snapshot() == before;
  });
  // From 1 to 2.1 seconds is accepted for a wait of 2, so counting whole clock seconds passes even
  // when the first is partly gone.
  EXPECT_GE(t1 - t0, 1000000000ull);
  EXPECT_LE(t1 - t0, 2100000000ull);
  EXPECT_TRUE(restored);
}

}  // namespace
