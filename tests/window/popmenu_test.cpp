// The menu bar and its pull-down lists: titles and columns, Left/Right between titles, Esc,
// action results, hot letters, nested lists and the item limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/window/winrig.h"
#include "window/popmenu.h"
#include "window/window.h"

namespace {

using pc::sim::Session;
using win::MENU;
using win::popmenu;
using win::SUBMENU;
using wintest::run_body;

std::vector<int> g_log;  // the actions run, in order
int g_ret[16];           // what each action returns

template <int K>
int act() {
  g_log.push_back(K);
  return g_ret[K];
}

const SUBMENU kFiles[] = {{"Capture", act<0>, nullptr},
                          {"Receive", act<1>, nullptr},
                          {"Transmit", act<2>, nullptr},
                          {nullptr, nullptr, nullptr}};
const SUBMENU kBuffers[] = {{"Select", act<3>, nullptr},
                            {"\xC4\xC4\xC4\xC4\xC4\xC4", nullptr, nullptr},
                            {"Load", act<4>, nullptr},
                            {nullptr, nullptr, nullptr}};
const SUBMENU kPacket[] = {{"Hf", act<6>, nullptr}, {"Vhf", act<7>, nullptr}, {nullptr, nullptr, nullptr}};
const SUBMENU kModes[] = {{"Packet", popmenu, kPacket}, {"Rtty", act<5>, nullptr}, {nullptr, nullptr, nullptr}};
const SUBMENU kAccessory[] = {{"Log", act<8>, nullptr}, {nullptr, nullptr, nullptr}};
const SUBMENU kSetup[] = {{"Colors", act<9>, nullptr}, {nullptr, nullptr, nullptr}};
const SUBMENU kDosApp[] = {{"Dos", act<10>, nullptr}, {nullptr, nullptr, nullptr}};
const MENU kBar[] = {{"Files", kFiles},   {"Buffers", kBuffers}, {"Modes", kModes},
                     {"Accessory", kAccessory}, {"Setup", kSetup}, {"DosApp", kDosApp},
                     {nullptr, nullptr}};

// Runs the bar from `start` with `keys`; when it first waits, `look` sees the screen and `then`
// is typed (Esc by default). Checks that the screen comes back whole.
int run_menu(Session& s, int start, const char* keys, std::function<void(Session&)> look = nullptr,
             const char* then = "<Esc>") {
  g_log.clear();
  s.keys(keys);
  wintest::look_once(s, look, then);
  int result = -2;
  run_body(s, [&] {
    wintest::fill_pattern();
    const auto before = wintest::snapshot();
    result = win::ExecMenu(kBar, start, nullptr);
    EXPECT_EQ(wintest::snapshot(), before) << "the menus did not restore the screen";
    EXPECT_EQ(win::hFocus, -1);
  });
  return result;
}

void all_return(int v) {
  for (int& r : g_ret) r = v;
}

TEST(Menu, BarTitlesColumnsAndTheFirstList) {
  all_return(1);
  Session s;
  std::string bar, list, hot;
  std::vector<int> cols;
  const int r = run_menu(s, 0, "", [&](Session& ss) {
    bar = ss.row(1);
    list = wintest::picture(ss, 2, 1, 6, 11);
    hot = wintest::attrs(ss, 1, 1, 6) + "|" + wintest::attrs(ss, 3, 2, 8) + "|" +
          wintest::attrs(ss, 4, 2, 3);
    cols.assign(win::hpos, win::hpos + 7);
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(bar, "Files  Buffers  Modes  Accessory  Setup  DosApp  " + std::string(31, ' '));
  EXPECT_EQ(cols, std::vector<int>({1, 8, 17, 24, 35, 42, 50}));
  EXPECT_EQ(list,
            "┌────────┐.\n"
            "│Capture │.\n"
            "│Receive │.\n"
            "│Transmit│.\n"
            "└────────┘.\n");
  // The title lit (0 on 7) and the next one plain; the bar on Capture (0 on 6) over its text,
  // then the list's colour; R of Receive in the hot colour.
  EXPECT_EQ(hot, "7070707070" "0F|60606060606060" "0E|020E0E");
  EXPECT_TRUE(g_log.empty());
}

TEST(Menu, LeftRightWrapAndStart) {
  all_return(1);
  struct Case {
    int start;
    const char* keys;
    int title;
  };
  for (const Case& c : {Case{5, "<Right><Esc>", 0}, Case{0, "<Left><Esc>", 5},
                        Case{9, "<Esc>", 0}, Case{1, "<Right><Right><Left><Esc>", 2},
                        Case{3, "<Ctrl-End>", 3}}) {
    SCOPED_TRACE(c.keys);
    Session s;
    EXPECT_EQ(run_menu(s, c.start, c.keys), c.title);
    EXPECT_TRUE(g_log.empty());
  }
}

TEST(Menu, ActionResults) {
  struct Case {
    const char* keys;
    int ret;         // what every action returns
    int title;       // ExecMenu's result
    std::vector<int> log;
    int bar_row;     // where the bar stood when the menus next waited (0: they did not)
  };
  const Case cases[] = {
      {"<Down><Enter>", 1, 0, {1}, 0},                // 1 closes all menus
      {"<Down><Down><Enter>", 0, 0, {2}, 3},          // 0: the same list, on the remembered item
      {"<Down><Right><Left><Enter>", 1, 0, {1}, 0},   // Left/Right remember the item
      {"r", 1, 0, {}, 4},                             // a hot letter only moves the bar
      {"r<Enter>", 1, 0, {1}, 0},
      {"<End><Enter>", 1, 0, {2}, 0},
      {"<Up><Enter>", 1, 0, {2}, 0},                  // Up on the first item wraps to the last
      {"<End><Down><Enter>", 1, 0, {0}, 0},           // Down on the last wraps to the first
      {"<Down><Home><Enter>", 1, 0, {0}, 0},
      {"<Right><Down><Enter>", 1, 1, {}, 4},          // a separator: Enter does nothing
      {"<Right><Down><Down><Enter>", 0x1B, 1, {4}, 0},    // an action returning Esc
      {"<Left><Left><Enter>", 0x4D00, 5, {9}, 3},     // returning Right moves to the next title
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    all_return(c.ret);
    Session s;
    int bar = 0;
    const int title = run_menu(s, 0, c.keys, [&](Session& ss) {
      bar = wintest::row_with_attr(ss, 3, 22, win::hpos[0] + 1, 0x60);
      for (int t = 1; t < 6 && !bar; ++t) bar = wintest::row_with_attr(ss, 3, 22, win::hpos[t] + 1, 0x60);
    });
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(g_log, c.log);
    EXPECT_EQ(bar, c.bar_row);
  }
}

TEST(Menu, NestedLists) {
  struct Case {
    const char* keys;
    int title;
    std::vector<int> log;
    const char* at_26;  // what stands at row 3, column 26 (the nested list's first cell)
    const char* at_18;  // and at the parent list's
  };
  const Case cases[] = {
      {"<Enter>", 2, {}, "Hf ", "Pac"},                 // the nested list beside its parent
      {"<Enter><Left>", 2, {}, "...", "Pac"},           // Left closes only the nested list
      {"<Enter><Right>", 2, {}, "...", "Pac"},          // so does Right: the same title stays
      {"<Enter><Esc>", 2, {}, "", ""},                  // Esc closes everything
      {"<Enter><Down><Enter>", 2, {7}, "", ""},         // an action returning 1 too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    all_return(1);
    Session s;
    std::string at26, at18;
    const int title = run_menu(s, 2, c.keys, [&](Session& ss) {
      at26 = ss.text(3, 26, 3);
      at18 = ss.text(3, 18, 3);
    });
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(g_log, c.log);
    EXPECT_EQ(at26, c.at_26);
    EXPECT_EQ(at18, c.at_18);
  }
}

const SUBMENU kTooMany[] = {
    {"A1", act<0>, nullptr}, {"A2", act<0>, nullptr}, {"A3", act<0>, nullptr},
    {"A4", act<0>, nullptr}, {"A5", act<0>, nullptr}, {"A6", act<0>, nullptr},
    {"A7", act<0>, nullptr}, {"A8", act<0>, nullptr}, {"A9", act<0>, nullptr},
    {"B1", act<0>, nullptr}, {"B2", act<0>, nullptr}, {"B3", act<0>, nullptr},
    {"B4", act<0>, nullptr}, {"B5", act<0>, nullptr}, {"B6", act<0>, nullptr},
    {"B7", act<0>, nullptr}, {"B8", act<0>, nullptr}, {"B9", act<0>, nullptr},
    {"C1", act<0>, nullptr}, {"C2", act<0>, nullptr}, {"C3", act<0>, nullptr},
    {nullptr, nullptr, nullptr}};
const MENU kTooManyBar[] = {{"Big", kTooMany}, {nullptr, nullptr}};

TEST(Menu, TwentyOneItemsEndTheProgram) {
  Session s;
  s.keys("x");
  const int code = run_body(s, [] {
    win::ExecMenu(kTooManyBar, 0, nullptr);
    ADD_FAILURE() << "ExecMenu returned";
  });
  EXPECT_EQ(code, 0);
  EXPECT_NE(s.dump().find("Too many MENU items"), std::string::npos) << s.dump();
}

TEST(Menu, EmptyBarAndIdleRoutine) {
  static const MENU empty[] = {{nullptr, nullptr}};
  static int idles;
  idles = 0;
  Session s;
  s.keys("<Esc>");
  int r1 = -2, r2 = -2;
  run_body(s, [&] {
    r1 = win::ExecMenu(empty, 4, nullptr);
    r2 = win::ExecMenu(kBar, 1, [] { ++idles; });
  });
  EXPECT_EQ(r1, 4);
  EXPECT_EQ(r2, 1);
  EXPECT_GE(idles, 1);
}

}  // namespace

namespace {

// Twenty items "Item 101".."Item 120"; every action returns 0.
const SUBMENU* twenty() {
  static std::vector<std::string> texts;
  static std::vector<SUBMENU> items;
  if (items.empty()) {
    for (int k = 1; k <= 20; ++k) texts.push_back("Item " + std::to_string(100 + k));
    for (const std::string& t : texts) items.push_back({t.c_str(), act<11>, nullptr});
    items.push_back({nullptr, nullptr, nullptr});
  }
  return items.data();
}

// A list opened on row 12 shows 12 of its 20 items (rows 12..23): the bar scrolls the rows,
// wraps at both ends, and each way of leaving gives its own result.
TEST(Menu, PopmenuScrollsALongListAndItsResults) {
  struct Case {
    const char* keys;
    int initial;
    const char* top_item;  // on the list's first row while it waited
    int bar_row;           // screen row of the bar then
    const char* then;      // the key that ends the list
    int result;
  };
  const Case cases[] = {
      {"", 0, "Item 101", 12, "<Esc>", 27},
      {"", 15, "Item 109", 19, "<Left>", 0x8000 + 15},  // as far as the last page
      {"<Down><Down><Down><Down><Down><Down><Down><Down><Down><Down><Down><Down>", 0,
       "Item 102", 23, "<Right>", 0x8100 + 12},  // Down on the last row scrolls by one
      {"<Up>", 0, "Item 109", 23, "<Ctrl-End>", 0x7500},  // Up on the first item wraps
      {"<Up><Up><Up><Up><Up><Up><Up><Up><Up><Up><Up><Up><Up>", 0, "Item 108", 12, "<Enter>",
       7},  // Up on the first row scrolls; the action's 0 gives the item
      {"<End><Down>", 0, "Item 101", 12, "<Enter>", 0},
      {"<End><Home>", 5, "Item 101", 12, "<Left>", 0x8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys + std::string(" from ") + std::to_string(c.initial));
    g_ret[11] = 0;
    Session s;
    s.keys(c.keys);
    std::string top_item, dump;
    int bar = 0, result = -2;
    bool looked = false;
    s.on_idle([&](Session& ss) {
      if (looked) return false;
      looked = true;
      top_item = ss.text(12, 10, 8);
      bar = wintest::row_with_attr(ss, 12, 23, 10, 0x60);
      dump = ss.dump(true);
      ss.keys(c.then);
      return true;
    });
    run_body(s, [&] {
      wintest::fill_pattern();
      const auto before = wintest::snapshot();
      result = win::popmenu(12, 10, twenty(), c.initial, 2, 1, nullptr);
      EXPECT_EQ(wintest::snapshot(), before);
    });
    EXPECT_EQ(top_item, c.top_item) << dump;
    EXPECT_EQ(bar, c.bar_row) << dump;
    EXPECT_EQ(result, c.result);
  }
}

// A nested list opens beside the highlighted item, whichever row that is, and its result
// ends the parent list.
TEST(Menu, NestedListBesideALowerItem) {
  static const SUBMENU inner[] = {{"Xa", act<12>, nullptr}, {nullptr, nullptr, nullptr}};
  static const SUBMENU outer[] = {{"One", act<13>, nullptr},
                                  {"Two", act<13>, nullptr},
                                  {"Deeper", popmenu, inner},
                                  {nullptr, nullptr, nullptr}};
  g_ret[12] = 5;
  Session s;
  s.keys("<Down><Down><Enter>");
  std::string beside;
  int result = -2;
  g_log.clear();
  s.on_idle([&](Session& ss) {
    if (!beside.empty()) return false;
    beside = ss.text(5, 18, 2) + "|" + ss.text(5, 10, 6);
    ss.keys("<Enter>");
    return true;
  });
  run_body(s, [&] { result = win::popmenu(3, 10, outer, 0, 2, 1, nullptr); });
  EXPECT_EQ(beside, "Xa|Deeper");  // inner left 10 + 6 + 2, first item on row 3 + 2
  EXPECT_EQ(g_log, std::vector<int>({12}));
  EXPECT_EQ(result, 2);  // the nested list's 5 is no key: the parent ends on its item
}

}  // namespace
