// The text store: line capacities, the 999 limit and the memory reserve, the line operations,
// the undo stack at its limit and at 0, the restore-line copy and the line-freed hook.
#include "quill/textstore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pc/heap.h"
#include "quill/install.h"
#include "quill/state.h"
#include "rig.h"

namespace quill {
namespace {

using test::InEditor;

// Builds an unlinked line. Characters start at Text[1], since columns count from 1, and no length
// is stored here: LineLength finds it from the contents. The result is null when AllocLine
// refuses. The test must free the line or hand it on, as to RetireLine.
LineNode* Line(const std::string& text) {
  LineNode* l = AllocLine(int(text.size()));
  if (l) std::memcpy(l->Text + 1, text.data(), text.size());
  return l;
}

// Blanks at the end of a line do not count in LineLength, so they do not show up here either.
std::string Text(const LineNode* l) {
  return std::string(reinterpret_cast<const char*>(l->Text + 1), size_t(LineLength(l)));
}

// The bar after each line makes empty lines visible: "hello|world||" is three lines, the last one
// empty.
std::string Chain(const LineNode* first) {
  std::string s;
  for (const LineNode* l = first; l; l = l->Next) s += Text(l) + "|";
  return s;
}

TEST(QuillTextStore, CapacitiesAndLimits) {
  pc::sim::Session s;
  // One Esc for each of the two refusals below, whose messages wait for a key.
  s.keys("<Esc><Esc>");
  InEditor(s, [] {
    // Without the exact setting a capacity is rounded up to 7 more than a multiple of 8: 7 stays
    // 7, 8 becomes 15, and 999 = 8 * 124 + 7 fits as it is. With it, the line gets just the size
    // asked for.
    struct {
      int n;
      bool exact;
      int capacity;
    } cases[] = {{7, false, 7}, {8, false, 15}, {1, false, 7}, {0, false, 7},
                 {999, false, 999}, {11, true, 11}, {10, true, 10}};
    for (auto c : cases) {
      ExactLineSize = c.exact;
      LineNode* l = AllocLine(c.n);
      ASSERT_TRUE(l);
      EXPECT_EQ(l->Capacity, c.capacity) << c.n;
      EXPECT_EQ(LineLength(l), 0);
      FreeLine(l);
    }
    // The last case leaves this shared setting on, so it is put back before further lines are
    // made.
    ExactLineSize = false;
    // Cleared first, so that the check below shows this very call raising it.
    ErrorFlag = false;
    EXPECT_EQ(AllocLine(1000), nullptr);  // "  Line too long"
    EXPECT_TRUE(ErrorFlag);
    LineNode* l = Line("abc");
    ErrorFlag = false;
    EXPECT_TRUE(GrowLine(l, 999));
    EXPECT_EQ(l->Capacity, 999);
    EXPECT_EQ(Text(l), "abc");
    EXPECT_TRUE(GrowLine(l, 998));  // already fits
    FreeLine(l);
    l = Line("x");
    EXPECT_FALSE(GrowLine(l, 1000));
    EXPECT_TRUE(ErrorFlag);
    FreeLine(l);
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillTextStore, MemoryReserveRefusesWithAMessage) {
  pc::sim::Session s;
  std::string shown;
  // The message stays up until a key comes, so the idle callback can copy it from the screen
  // before it types the Esc that ends the wait.
  s.on_idle([&](pc::sim::Session& session) {
    shown = session.text(1, 1, 22);
    session.keys("<Esc>");
    return true;
  });
  InEditor(s, [] {
    // Takes 64 MiB as the heap's starting budget to work out what is in use. The new budget then
    // leaves 20 bytes above the normal reserve, too few for the 24 that the smallest line needs.
    size_t used = (64u << 20) - pc::heap::mem_avail();
    pc::heap::set_budget(used + kReserveNormal + 20);
    EXPECT_EQ(AllocLine(1), nullptr);  // 8 + 16 bytes would leave less than the reserve
    EXPECT_TRUE(ErrorFlag);
    // Block moves may dig deeper into the reserve, so the same request now succeeds under the same
    // budget.
    MemoryReserve = kReserveBlockMove;
    LineNode* l = AllocLine(1);
    EXPECT_NE(l, nullptr);
    FreeLine(l);
    // The reserve is shared state and has to go back to normal for whatever allocates next.
    MemoryReserve = kReserveNormal;
  });
  EXPECT_EQ(s.failure(), "");
  EXPECT_EQ(shown, "  Insufficient memory ");
}

TEST(QuillTextStore, SplitJoinInsertBlanks) {
  pc::sim::Session s;
  s.keys("<Esc><Esc>");
  struct Move {
    LineNode *from, *to;
    int column, shift;
  };
  // Static so that the hook, a lambda without captures, can reach it. It therefore outlives the
  // run and is cleared before use.
  static std::vector<Move> moves;
  moves.clear();
  InEditor(s, [] {
    TextHooks.MarkersMoved = [](LineNode* from, int column, LineNode* to, int shift) {
      moves.push_back({from, to, column, shift});
    };
    LineNode* a = Line("hello world");
    // Column 7, the w, becomes column 1 of the new line, which is why the hook reports a shift of
    // -6. The blank left in column 6 is then at the line's end and no longer counts.
    LineNode* b = SplitLine(a, 7);
    ASSERT_TRUE(b);
    EXPECT_EQ(Chain(a), "hello|world|");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].column, 7);
    EXPECT_EQ(moves[0].shift, -6);
    EXPECT_EQ(CheckText(a), nullptr);

    LineNode* c = SplitLine(b, 20);  // past the end: an empty line
    ASSERT_TRUE(c);
    EXPECT_EQ(Chain(a), "hello|world||");

    // The second argument is the number of columns kept in front of the joined text: with 5, the w
    // of "world" lands in column 6.
    EXPECT_TRUE(JoinNextLine(a, 5));
    EXPECT_EQ(Chain(a), "helloworld||");
    EXPECT_TRUE(JoinNextLine(a, 12));  // joining an empty line behind blanks
    EXPECT_EQ(Chain(a), "helloworld|");
    EXPECT_TRUE(JoinNextLine(a, 3));   // no following line: nothing
    EXPECT_EQ(Chain(a), "helloworld|");

    // The blanks go in before column 3, so "he" stays and the rest moves right by two.
    EXPECT_TRUE(InsertBlanks(a, 3, 2));
    EXPECT_EQ(Text(a), "he  lloworld");
    EXPECT_TRUE(InsertBlanks(a, 20, 3));  // behind the text: only room
    EXPECT_EQ(Text(a), "he  lloworld");
    EXPECT_GE(a->Capacity, 23);

    // A join beyond 999 characters changes nothing (the marks are moved only after it).
    LineNode* long1 = Line(std::string(600, 'a'));
    // Together 600 + 500 = 1100 characters, more than a line can hold.
    LinkAfter(long1, Line(std::string(500, 'b')));
    ErrorFlag = false;
    // Emptied here, so that it can only fill again if a refused join still reports moved marks.
    moves.clear();
    EXPECT_FALSE(GrowForJoin(long1, 600));
    EXPECT_FALSE(JoinNextLine(long1, 600));
    EXPECT_TRUE(ErrorFlag);
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(LineLength(long1), 600);
    EXPECT_EQ(LineLength(long1->Next), 500);
    FreeChain(long1);
    FreeChain(a);
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillUndo, StackAtItsLimit) {
  pc::sim::Session s;
  InEditor(s, [] {
    ASSERT_EQ(UndoStack.Limit, 20);
    for (int i = 1; i <= 21; ++i) RetireLine(Line("line " + std::to_string(i)));
    EXPECT_EQ(UndoStack.Count, 20);
    EXPECT_EQ(Text(UndoStack.Oldest), "line 2");
    LineNode* cursor = Line("text");
    LineNode* first = cursor;
    for (int i = 21; i >= 2; --i) {
      LineNode* got = UndeleteLine(cursor);
      ASSERT_TRUE(got) << i;
      EXPECT_EQ(Text(got), "line " + std::to_string(i));
      EXPECT_EQ(got->Next, cursor);
      cursor = got;
    }
    EXPECT_EQ(UndeleteLine(cursor), nullptr);
    EXPECT_EQ(UndoStack.Count, 0);
    EXPECT_EQ(CheckText(cursor), nullptr);
    EXPECT_EQ(Text(first->Prev), "line 21");
    // By now cursor is the first line of the chain, so this frees all of it.
    FreeChain(cursor);
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillUndo, LimitZeroAndSingleEmptyLine) {
  pc::sim::Session s;
  static std::set<LineNode*> freed;
  freed.clear();
  InEditor(s, [] {
    // The set holds addresses only to compare them; a freed line must not be read through them.
    TextHooks.Freed = [](LineNode* l) { freed.insert(l); };
    SetUndoLimit(0);
    LineNode* gone = Line("gone");
    size_t before = pc::heap::mem_avail();
    // With a limit of 0 the line is freed at once, so the free memory grows.
    RetireLine(gone);
    EXPECT_TRUE(freed.count(gone));
    EXPECT_GT(pc::heap::mem_avail(), before);
    LineNode* cursor = Line("x");
    EXPECT_EQ(UndeleteLine(cursor), nullptr);
    SetUndoLimit(5);
    EXPECT_EQ(UndeleteLine(cursor), nullptr);  // lines freed at 0 do not come back

    // Into a text that is one empty line: the line is replaced, not added to.
    RetireLine(Line(std::string(40, 'q')));
    LineNode* empty = Line("");
    // The same node has to come back, so references to the empty line stay good. The 40 characters
    // also exceed the 7 that an empty line has room for, so it must grow.
    LineNode* got = UndeleteLine(empty);
    EXPECT_EQ(got, empty);
    EXPECT_EQ(Text(empty), std::string(40, 'q'));
    EXPECT_EQ(empty->Next, nullptr);
    EXPECT_EQ(empty->Prev, nullptr);

    // A line dropped off the full stack is freed through the hook as well.
    SetUndoLimit(1);
    LineNode* first = Line("first");
    RetireLine(first);
    // The heap may reuse an address already in the set, so old entries could make the check below
    // pass by mistake.
    freed.clear();
    RetireLine(Line("second"));
    EXPECT_TRUE(freed.count(first));
    FreeLine(cursor);
    FreeLine(empty);
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillRestoreLine, BeforeAnyCopyAndIntoAShorterLine) {
  pc::sim::Session s;
  InEditor(s, [] {
    LineNode* l = Line("short");
    EXPECT_FALSE(RestoreSavedLine(l));  // no copy yet: nothing happens
    EXPECT_EQ(Text(l), "short");

    LineNode* wide = Line(std::string(300, 'w'));
    wide->Flags = kInBlock;
    LineNode* other = Line("other");
    // The copy also keeps the block's two ends as references to lines, here to two different ones,
    // so that each can be dropped separately further down.
    SaveLineCopy(wide, 17, {wide, 3}, {other, 2});
    EXPECT_EQ(RestoreLineBuffer.Column, 17);
    // The copy may go into a line other than the one it came from. It brings the flags along, and
    // "short" must grow to take 300 characters.
    EXPECT_TRUE(RestoreSavedLine(l));
    EXPECT_EQ(Text(l), std::string(300, 'w'));
    EXPECT_EQ(l->Flags, kInBlock);
    EXPECT_GE(l->Capacity, 300);

    // Freeing a line forgets the copy's references to it.
    FreeLine(other);
    // Only the reference to the freed line is cleared; the one to wide must survive until wide
    // itself is freed.
    EXPECT_EQ(RestoreLineBuffer.BlockEnd.Line, nullptr);
    EXPECT_EQ(RestoreLineBuffer.BlockBegin.Line, wide);
    FreeLine(wide);
    EXPECT_EQ(RestoreLineBuffer.BlockBegin.Line, nullptr);
    FreeLine(l);
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillTextStore, TextIdsInUseArePassedOver) {
  pc::sim::Session s;
  InEditor(s, [] {
    EXPECT_EQ(NewTextId(), 0);
    // Id 0 is already given out, and the hook claims 1 and 2, so the next free one is 3.
    TextHooks.TextIdInUse = [](int16_t id) { return id == 1 || id == 2; };
    EXPECT_EQ(NewTextId(), 3);
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillUndo, UndoLimitCommand) {
  // Input that is cancelled or refused must leave the limit at 20. The Esc after 99999 answers the
  // error message.
  struct Case {
    const char* script;
    int16_t limit;
  } cases[] = {{"7<Enter>", 7}, {"<Ctrl-X><Enter>", 20}, {"99999<Enter><Esc>", 20},
               {"<Esc>", 20}, {"0<Enter>", 0}};
  for (auto c : cases) {
    pc::sim::Session s;
    s.keys(c.script);
    InEditor(s, [] { CmdUndoLimit(); });
    EXPECT_EQ(s.failure(), "") << c.script;
    EXPECT_EQ(UndoStack.Limit, c.limit) << c.script;
    // The defaults area must agree with the stack's limit in every case, changed or not.
    EXPECT_EQ(MainDefaultsArea.UndoLines, c.limit) << c.script;
  }
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

TEST(QuillTextStore, ShowMemory) {
  pc::sim::Session s;
  std::string shown, expected;
  s.on_idle([&](pc::sim::Session& session) {
    shown = session.row(1);
    session.keys("<Esc>");
    return true;
  });
  test::InEditor(s, [&] {
    // Measured inside the run and right before the command, since both figures have to come from
    // the same state of the heap.
    expected = " " + std::to_string(pc::heap::mem_avail()) + " RAM bytes free - Press <Esc> to continue ";
    CmdShowMemory();
  });
  EXPECT_EQ(s.failure(), "");
  EXPECT_EQ(shown.substr(0, expected.size()), expected);
}

}  // namespace
}  // namespace quill
