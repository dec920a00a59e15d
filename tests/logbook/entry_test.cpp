// The form engine: masks and field types as a table, date checks, the walk over a form.
#include <algorithm>
#include <cstring>
#include <string>

#include "logbook/entry.h"
#include "tests/logbook/rig.h"

namespace {

using logbook::WINFIELD;
using logbook_test::in_window;

const int kExits[] = {logbook::key::Esc, logbook::key::CtrlEnd, 0};

struct MaskCase {
  const char* what;
  char type;
  const char* mask;
  const char* initial;  // the buffer before editing (padded by the form)
  const char* keys;
  const char* buffer;   // after the form
  const char* shown;    // the mask on the screen afterwards
  int bells;
  int ended = logbook::key::Enter;  // the key that ended the form
};

// Each case is a one-field form at window row 3, column 5; Enter ends a one-field form.
const MaskCase kMasks[] = {
    {"date shown through its mask", 'D', "__/__/__", "", "940825", "940825", "94/08/25", 0},
    {"an impossible date holds the cursor", 'D', "__/__/__", "", "940231<Left>10", "940210", "94/02/10", 1},
    {"Esc ends the form even so", 'D', "__/__/__", "", "9402<Esc>", "9402  ", "94/02/__", 0, logbook::key::Esc},
    {"and after a bell", 'D', "__/__/__", "", "940231<Esc>", "940231", "94/02/31", 1, logbook::key::Esc},
    {"29 February of a leap year", 'D', "__/__/__", "", "280229", "280229", "28/02/29", 0},
    {"30 February never", 'D', "__/__/__", "", "280230<Left>29", "280229", "28/02/29", 1},
    {"29 February of a common year", 'D', "__/__/__", "", "290229<Left>28", "290228", "29/02/28", 1},
    {"year 00 is 2000, a leap year", 'D', "__/__/__", "", "000229", "000229", "00/02/29", 0},
    {"day 00 stands", 'D', "__/__/__", "", "941100", "941100", "94/11/00", 0},
    {"a blank date may be left", 'D', "__/__/__", "", "<Enter>", "      ", "__/__/__", 0},
    {"letters refused in a date", 'D', "__/__/__", "", "9x<Esc>40101", "940101", "94/01/01", 0},
    {"time: free text, no check", 'A', "____", "", "2599", "2599", "2599", 0},
    {"RST moved left over blanks", 'A', "___", "", " 59<Enter>", "59 ", "59_", 0},
    {"call sign upper-cased, last place ends it", 'U', "____", "", "w1aw", "W1AW", "W1AW", 0},
    {"overtype by default", 'A', "________", "14.250", "7<Enter>", "74.250  ", "74.250__", 0},
    {"insert moves the rest right", 'A', "___", "xyz", "<Ins>q<Enter>", "qxy", "qxy", 0},
    {"Del closes up", 'A', "___", "abc", "<Del><Enter>", "bc ", "bc_", 0},
    {"backspace deletes before the cursor", 'A', "___", "", "ab<BS>c<Enter>", "ac ", "ac_", 0},
    {"backspace at the first place deletes there", 'A', "___", "abc", "<BS><Enter>", "bc ", "bc_",
     0},
    {"numbers right-justified", 'N', "_____", "", "5<Enter>", "    5", "____5", 0},
    {"decimal point aligns", 'N', "___.__", "", "12.<Ctrl-End>", " 1200", "_12.00", 0, logbook::key::CtrlEnd},
    {"zero-filled numbers", 'Z', "_____", "", "12<Enter>", "00012", "00012", 0},
    {"zero-filled after typed blanks", 'Z', "_____", "", "  12<Enter>", "00012", "00012", 0},
    {"zero-filled, full field", 'Z', "____", "", "  12", "0012", "0012", 0},
    {"zero-filled, left blank", 'Z', "___", "", "<Enter>", "000", "000", 0},
    {"hidden input", 'H', "____", "", "ab<Enter>", "ab  ", "^^^^", 0},
};

TEST(Entry, MasksAndTypes) {
  for (const MaskCase& c : kMasks) {
    pc::sim::Session s;
    // A refused letter shows "Numbers only" until a key; the Esc in the script answers it.
    s.keys(c.keys);
    char buf[16] = {};
    std::strcpy(buf, c.initial);
    int ended = 0;
    const int flen = static_cast<int>(std::count(c.mask, c.mask + std::strlen(c.mask), '_'));
    ASSERT_EQ(in_window(s, [&] {
                WINFIELD form[2] = {{buf, c.type, flen, 0, 3, 1, "", 3, 5, c.mask, nullptr, nullptr, nullptr},
                                    {}};
                ended = logbook::data_entry(form, kExits, 15, 0, 0, 7);
              }),
              0)
        << c.what << "\n" << s.failure().substr(0, 300);
    EXPECT_EQ(std::string(buf), c.buffer) << c.what;
    EXPECT_EQ(s.text(23, 5, static_cast<int>(std::strlen(c.mask))), c.shown) << c.what;
    EXPECT_EQ(s.bells(), c.bells) << c.what;
    EXPECT_EQ(ended, c.ended) << c.what;
  }
}

TEST(Entry, DecimalPointLeavesCursorOnFirstDecimalPlace) {
  pc::sim::Session s;
  s.keys("12.3<Ctrl-End>");
  char buf[8] = {};
  in_window(s, [&] {
    WINFIELD form[2] = {{buf, 'N', 5, 0, 3, 1, "", 3, 5, "___.__", nullptr, nullptr, nullptr}, {}};
    logbook::data_entry(form, kExits, 15, 0, 0, 7);
  });
  EXPECT_EQ(std::string(buf), " 1230");
}

TEST(Entry, DateCheckIsStateless) {
  pc::sim::Session s;
  in_window(s, [&] {
    // February's 29 days in a leap year must not carry over to the next check.
    EXPECT_EQ(logbook::validate_date("280229"), 1);
    EXPECT_EQ(logbook::validate_date("290229"), 0);
    EXPECT_EQ(logbook::validate_date("941301"), 0);
    EXPECT_EQ(logbook::validate_date("940001"), 0);
    EXPECT_EQ(logbook::validate_date("940431"), 0);
    EXPECT_EQ(logbook::validate_time("2359"), 1);
    EXPECT_EQ(logbook::validate_time("2400"), 0);
    EXPECT_EQ(logbook::validate_time("1260"), 0);
  });
  EXPECT_EQ(s.bells(), 6);
}

// Labels are passed over in the direction of travel; Tab and Enter go round to the one field,
// and only an exit key ends the form.
TEST(Entry, OneEditableFieldAmongLabelsCyclesUntilAnExitKey) {
  pc::sim::Session s;
  s.keys("ab<Tab>c<Enter>d<Up>e<Ctrl-End>");
  char buf[8] = {};
  int ended = 0;
  in_window(s, [&] {
    WINFIELD form[4] = {{nullptr, 'A', 1, 1, 1, 1, "Call:", 1, 1, "", nullptr, nullptr, nullptr},
                        {buf, 'A', 3, 0, 1, 7, "", 1, 7, "___", nullptr, nullptr, nullptr},
                        {nullptr, 'A', 1, 1, 2, 1, "(labels)", 2, 1, "", nullptr, nullptr, nullptr},
                        {}};
    ended = logbook::data_entry(form, kExits, 15, 0, 0, 7);
  });
  EXPECT_EQ(ended, logbook::key::CtrlEnd);
  EXPECT_EQ(std::string(buf), "eb ");
  EXPECT_EQ(s.text(21, 1, 9), "Call: eb_");
}

}  // namespace

namespace {

// A text box of two rows over three lines: Enter starts the next line, Down goes on to the
// third (scrolling the box), the 'U' option upper-cases, Esc ends.
TEST(Entry, TextBoxEditsItsLinesAndScrolls) {
  pc::sim::Session s;
  s.keys("ab<Enter>cd<Down>e<Esc>");
  char l0[] = "          ", l1[] = "          ", l2[] = "          ";
  char* lines[] = {l0, l1, l2};
  int ended = 0;
  in_window(s, [&] {
    WINFIELD form[2] = {{nullptr, 'T', 3, 0, 1, 3, "U", 2, 12, "", nullptr, nullptr, lines}, {}};
    ended = logbook::data_entry(form, kExits, 15, 0, 0, 7);
  });
  EXPECT_EQ(ended, logbook::key::Esc);
  EXPECT_EQ(std::string(l0), "AB        ");
  EXPECT_EQ(std::string(l1), "CD        ");
  EXPECT_EQ(std::string(l2), "  E       ");
  // Ended, the box is drawn again from its first line.
  EXPECT_EQ(s.text(21, 3, 10), "AB        ");
  EXPECT_EQ(s.text(22, 3, 10), "CD        ");
}

}  // namespace
