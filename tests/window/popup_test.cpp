// The pick list: geometry, the bar's keys with wrap-round and scrolling, both hot-key kinds,
// the Ctrl-S search and the lists it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/window/winrig.h"
#include "window/popup.h"
#include "window/window.h"

namespace {

using pc::sim::Session;
using wintest::run_body;

constexpr uint8_t kBar = 0x71;  // the bar: 1 on 7 (the items are 15 on 1)

// "Item 01" .. "Item 30".
const char* const* thirty() { return wintest::numbered("Item", 30); }

// Runs a list with `keys`; when it first waits, `look` sees the screen and Enter is pressed.
int run_list(Session& s, const char* keys, std::function<int()> list,
             std::function<void(Session&)> look = nullptr) {
  bool looked = false;
  s.keys(keys);
  s.on_idle([&](Session& ss) {
    if (looked) return false;
    looked = true;
    if (look) look(ss);
    ss.keys("<Enter>");
    return true;
  });
  int result = -2;
  run_body(s, [&] {
    wintest::fill_pattern();
    const auto before = wintest::snapshot();
    result = list();
    EXPECT_EQ(wintest::snapshot(), before) << "the list did not restore the screen";
    EXPECT_EQ(win::hFocus, -1);
  });
  return result;
}

struct KeyCase {
  const char* keys;
  int initial, bottom;
  int result;
  const char* top_item;  // the item on the list's first row while it waited
  int bar_row;           // screen row of the bar then
};

const KeyCase kKeyCases[] = {
    {"", 0, 0, 0, "Item 01", 3},
    {"<Up>", 0, 0, 29, "Item 11", 22},  // wrap to the end
    {"<Down><Down><Down><Down><Down><Down><Down><Down><Down><Down>"
     "<Down><Down><Down><Down><Down><Down><Down><Down><Down>",
     0, 0, 19, "Item 01", 22},
    {"<Down><Down><Down><Down><Down><Down><Down><Down><Down><Down>"
     "<Down><Down><Down><Down><Down><Down><Down><Down><Down><Down>",
     0, 0, 20, "Item 02", 22},  // Down on the last visible row scrolls by one
    {"<End><Down>", 0, 0, 0, "Item 01", 3},  // Down on the last item wraps to the first
    {"<Up>", 5, 0, 4, "Item 05", 3},         // Up on the first visible row scrolls
    {"<PgDn>", 0, 0, 10, "Item 11", 3},
    {"<PgDn><PgDn>", 0, 0, 0, "Item 01", 3},
    {"<PgUp>", 3, 12, 20, "Item 21", 3},  // first 3, height 10: to the last page
    {"<PgUp>", 0, 0, 10, "Item 11", 3},
    {"<Home>", 15, 0, 0, "Item 01", 3},
    {"<Ctrl-E>", 0, 0, 29, "Item 11", 22},
    {"<Ctrl-B>", 29, 0, 0, "Item 01", 3},
    {"", 99, 0, 29, "Item 11", 22},  // an initial index past the end selects the last
    {"", 15, 0, 15, "Item 11", 8},
    {"<Left><Right><F1>", 0, 0, 0, "Item 01", 3},
    {"<Ctrl-S>em 2<Enter>", 0, 0, 19, "Item 11", 12},
    {"<Ctrl-S>em 2<Enter><Ctrl-S>EM 2<Enter>", 0, 0, 19, "Item 11", 12},  // finds it again
    {"<Ctrl-S>em 0<Enter>", 25, 0, 0, "Item 01", 3},  // from the current item, then round
    {"<Ctrl-S><Enter>", 7, 0, 7, "Item 08", 3},
    {"<Ctrl-S>zz<Enter>", 7, 0, 7, "Item 08", 3},
};

TEST(Popup, KeyScripts) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(std::string(c.keys) + " from " + std::to_string(c.initial));
    Session s;
    std::string top_item, dump;
    int bar = 0;
    const int r = run_list(
        s, c.keys,
        [&] { return win::popup(3, 10, c.bottom, 0, thirty(), c.initial, 15, 1, 14, 0, 0, nullptr); },
        [&](Session& ss) {
          top_item = ss.text(3, 10, 7);
          bar = wintest::row_with_attr(ss, 3, 22, 10, kBar);
          dump = ss.dump(true);
        });
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(top_item, c.top_item) << dump;
    EXPECT_EQ(bar, c.bar_row) << dump;
  }
}

TEST(Popup, EscReturnsMinusOne) {
  Session s;
  EXPECT_EQ(run_list(s, "<Down><Down><Esc>",
                     [] { return win::popup(3, 10, 0, 0, thirty(), 0, 15, 1, 14, 0, 0, nullptr); }),
            -1);
}

TEST(Popup, GeometryAndTheBarCoveringTheTextOnly) {
  static const char* const items[] = {"Alpha", "Beta", "Gamma", nullptr};
  Session s;
  std::string pic, bar, rows8;
  const int r = run_list(
      s, "",
      // A bottom beyond the items still gives one row per item.
      [] { return win::popup(5, 0, 20, 0, items, 1, 15, 1, 14, 0, 0, nullptr); },
      [&](Session& ss) {
        pic = wintest::picture(ss, 4, 37, 8, 43);
        bar = wintest::attrs(ss, 6, 38, 5);
        rows8 = wintest::attrs(ss, 8, 38, 5);
      });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(pic, ".......\n.Alpha.\n.Beta .\n.Gamma.\n.......\n");
  EXPECT_EQ(bar, "717171711F");
  EXPECT_EQ(rows8, "2A2A2A2A2A");
}

TEST(Popup, HotKeys) {
  static const char* const capitals[] = {"Open", "Close", "On air", "fix It", nullptr};
  static const char* const letters[] = {"ABC", "AXD", "BBB", nullptr};
  struct Case {
    const char* const* items;
    int type;
    const char* keys;
    int result;
  };
  const Case cases[] = {
      {capitals, 2, "c", 1},
      {capitals, 2, "co", 0},  // o always finds the first O: "On air" cannot be reached by it
      {capitals, 2, "oo", 0},
      {capitals, 2, "cO", 0},
      {capitals, 2, "i", 3},
      {capitals, 2, "cf", 1},  // f is no item's capital
      {capitals, 0, "c", 0},   // type 0 has no hot keys
      {letters, 1, "ax", 1},
      {letters, 1, "axb", 2},  // only the third letters are compared, from the current item on
      {letters, 1, "b", 2},
      {letters, 1, "aa", 0},
      {letters, 1, "x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " type " + std::to_string(c.type));
    Session s;
    EXPECT_EQ(run_list(s, c.keys,
                       [&] {
                         return win::popup(5, 10, 0, 0, c.items, 0, 15, 1, 14, c.type, 0, nullptr);
                       }),
              c.result);
  }
}

TEST(Popup, HotLetterIsMarkedOutsideTheBar) {
  static const char* const items[] = {"Open", "eXit now", "Close", nullptr};
  Session s;
  std::string row2, row3;
  run_list(
      s, "", [] { return win::popup(5, 10, 0, 0, items, 0, 15, 1, 14, 2, 0, nullptr); },
      [&](Session& ss) {
        row2 = wintest::attrs(ss, 6, 10, 3);
        row3 = wintest::attrs(ss, 7, 10, 2);
      });
  EXPECT_EQ(row2, "1F1E1F");  // X in the hilite colour
  EXPECT_EQ(row3, "1E1F");
}

TEST(Popup, RefusedListsOpenNothing) {
  static const char* const none[] = {nullptr};
  static const char* const one[] = {"x", nullptr};
  static const char* const blank[] = {"", "", nullptr};
  Session s;
  std::vector<int> got;
  run_body(s, [&] {
    wintest::fill_pattern();
    const auto before = wintest::snapshot();
    got.push_back(win::popup(3, 10, 0, 0, none, 0, 15, 1, 14, 0, 0, nullptr));
    got.push_back(win::popup(23, 10, 0, 0, one, 0, 15, 1, 14, 0, 0, nullptr));  // no row left
    got.push_back(win::popup(3, 10, 0, 0, blank, 0, 15, 1, 14, 0, 0, nullptr));  // no width
    got.push_back(win::hFocus);
    EXPECT_EQ(wintest::snapshot(), before);
  });
  EXPECT_EQ(got, std::vector<int>({-1, -1, -1, -1}));
}

}  // namespace
