// The type-ahead ring, the abort key, the prompt line and its line editor, and the number
// prompts, as key scripts on the rig.
#include "quill/keyboard.h"

#include <gtest/gtest.h>

#include "pc/bios.h"
#include "quill/keytable.h"
#include "quill/messages.h"
#include "quill/state.h"
#include "quill/video.h"
#include "rig.h"

namespace quill {
namespace {

using test::InEditor;

// Plays key scripts into the editor's keyboard code and checks the text, numbers, flags and screen
// cells that result. Keys reach it in several ways: Session::keys and type_ahead supply them from
// outside, while StuffKeys and PushKey put them straight into the TypeAhead ring. Where the screen
// matters during a wait, an on_idle callback inspects it and then supplies the key that ends the
// wait. ErrorFlag, AbortFlag and the ring are globals, read inside InEditor while the editor is
// still running.
TEST(QuillEditField, KeyScripts) {
  // The cursor starts behind the offered text, in insert mode. For "Backspace", Left moves it
  // between b and c and BS removes the b, which leaves "ac". In a field of 3 holding "abc" an
  // inserted x is dropped, but after Ins it may replace the a, giving "xbc". An ordinary key typed
  // first replaces the whole offer, whereas a cursor key such as End keeps it.
  struct Case {
    const char* what;
    std::string offered;
    int max_length;
    std::string script;
    std::string result;
    bool aborted;
  } cases[] = {
      {"typing replaces the default", "abc", 18, "x<Enter>", "x", false},
      {"End keeps it for editing", "abc", 18, "<End>x<Enter>", "abcx", false},
      {"Ctrl-D keeps it too", "abc", 18, "<Ctrl-D>x<Enter>", "abcx", false},
      {"Home and insert", "abc", 18, "<Home>x<Enter>", "xabc", false},
      {"Backspace", "abc", 18, "<Left><BS><Enter>", "ac", false},
      {"Del", "abc", 18, "<Home><Del><Enter>", "bc", false},
      {"Ctrl-G", "abc", 18, "<Home><Ctrl-G><Enter>", "bc", false},
      {"word left", "abc def", 18, "<Ctrl-Left>X<Enter>", "abc Xdef", false},
      {"word right", "abc def", 18, "<Home><Ctrl-F>X<Enter>", "abc Xdef", false},
      {"Ctrl-R restores", "abc", 18, "<Home><Del><Del><Ctrl-R>x<Enter>", "abcx", false},
      {"overwrite", "abc", 18, "<Home><Ins>XY<Enter>", "XYc", false},
      {"full field, insert", "abc", 3, "<Home>x<Enter>", "abc", false},
      {"full field, overwrite", "abc", 3, "<Home><Ins>x<Enter>", "xbc", false},
      {"Ctrl-P enters a control character", "abc", 18, "<Ctrl-P>a<Enter>", "\x01", false},
      {"Ctrl-P then an extended key", "abc", 18, "<End><Ctrl-P><Left><Enter>", "abc", false},
      {"Ctrl-Y", "abc", 18, "<Home><Right><Ctrl-Y><Enter>", "a", false},
      {"Ctrl-X", "abc", 18, "<Ctrl-X>z<Enter>", "z", false},
      {"unknown extended key", "abc", 18, "<F1><Enter>", "abc", false},
      {"Esc empties and aborts", "abc", 18, "<Esc>", "", true},
      {"offered text cut to the maximum", "abcdef", 4, "<Enter>", "abcd", false},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    s.keys(c.script);
    std::string text = c.offered;
    InEditor(s, [&] {
      AbortFlag = false;
      // The column comes before the row here, while the session's text and attr take the row
      // first. The string is both the offer and the result.
      EditField(20, 1, 20, c.max_length, true, text);
      EXPECT_EQ(AbortFlag, c.aborted) << c.what;
    });
    EXPECT_EQ(s.failure(), "") << c.what;
    EXPECT_EQ(text, c.result) << c.what << "\n" << s.dump();
  }
}

TEST(QuillEditField, DrawsControlCharactersAndTheCursor) {
  pc::sim::Session s;
  // The script stops short of Enter, so the field is still open and waiting when the callback
  // looks at the screen.
  s.keys("<Ctrl-P>a");
  s.on_idle([](pc::sim::Session& session) {
    // The field holds 01h but shows it as the letter 40h higher, 41h or A, and marks it as a
    // control character by its attribute alone.
    EXPECT_EQ(session.text(1, 20, 1), "A");
    EXPECT_EQ(session.attr(1, 20), ControlAttribute);
    EXPECT_EQ(session.attr(1, 21), AttributeTable[3]);
    EXPECT_EQ(session.cursor_col(), 21);
    EXPECT_EQ(session.cursor_row(), 1);
    // Ends the edit from inside the callback; without this key the field would go on waiting.
    session.keys("<Enter>");
    return true;
  });
  std::string text = "abc";
  InEditor(s, [&] { EditField(20, 1, 10, 8, true, text); });
  EXPECT_EQ(text, "\x01") << s.failure();
}

TEST(QuillPrompts, PromptNumber) {
  // The value offered is 10. A signed answer is added to it, so "+5" gives 15 and "-20" gives -10,
  // while an unsigned one replaces it. Esc and an emptied field give 0. "12x" is malformed, and
  // its Esc answers the message.
  struct Case {
    std::string script;
    int32_t result;
  } cases[] = {
      {"+5<Enter>", 15}, {"-5<Enter>", 5},  {"0<Enter>", 0},    {"<Esc>", 0},
      {"<Ctrl-X><Enter>", 0}, {"<Enter>", 10}, {"-20<Enter>", -10}, {"12x<Enter><Esc>", 0},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    s.keys(c.script);
    // No row expects -999, so a prompt that never delivers a result cannot pass by chance.
    int32_t got = -999;
    InEditor(s, [&] {
      got = PromptNumber(MessageText(312), 10);
    });
    EXPECT_EQ(s.failure(), "") << c.script;
    EXPECT_EQ(got, c.result) << c.script;
  }
}

TEST(QuillPrompts, PromptRange) {
  struct Case {
    std::string script;
    int32_t value;
    bool empty;
  } cases[] = {
      {"50<Enter>", 50, false},
      {"40000<Enter><Esc>", 20, false},  // malformed: beyond 16 bits
      {"-1<Enter>", 20, false},          // outside the range: ignored without a message
      {"<Ctrl-X><Enter>", 20, true},
      {"<Esc>", 20, false},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    s.keys(c.script);
    // 20 is the value on entry, and every answer but a good one has to leave it alone. "empty"
    // tells a cleared field from Esc, since both return 20. The script for -1 holds no Esc,
    // because no message is expected there.
    int32_t value = 20;
    bool empty = false;
    InEditor(s, [&] { PromptRange(value, 361, 0, 32767, empty); });
    EXPECT_EQ(s.failure(), "") << c.script;
    EXPECT_EQ(value, c.value) << c.script;
    EXPECT_EQ(empty, c.empty) << c.script;
  }
}

TEST(QuillPrompts, PromptAnsweredByStuffedKeysIsNotDrawn) {
  pc::sim::Session s;
  std::string name;
  InEditor(s, [&] {
    // The whole answer, Enter included, is in the ring before the prompt begins, so nobody has to
    // be shown a question. The check below finds row 1 still blank.
    StuffKeys("FOO.TXT\r");
    PromptString(MessageText(320), 64, name);
  });
  EXPECT_EQ(s.failure(), "");
  EXPECT_EQ(name, "FOO.TXT");
  EXPECT_EQ(s.text(1, 1, 20), std::string(20, ' '));
}

TEST(QuillPrompts, FieldStaysOnThePromptRow) {
  // A field as wide as the row allows starts two columns after its label and would end one
  // column past the screen; the part beyond column 80 is not drawn into row 2.
  pc::sim::Session s;
  s.keys("0123456789<Enter>");
  std::string text;
  // A label of 70 columns leaves 80 - 70 = 10 for the field, so the row decides the length and not
  // the 64 asked for. Of the ten digits typed, the last two are lost.
  std::string label(70, 'L');
  InEditor(s, [&] {
    // Marks the start of row 2, where anything drawn past column 80 would land.
    WriteDirect("R2", 2, 1, 0x07);
    PromptString(label, 64, text);
  });
  EXPECT_EQ(s.failure(), "");
  EXPECT_EQ(text, "01234567");  // field of 10 columns: at most 8 characters
  EXPECT_EQ(s.text(2, 1, 2), "R2");
}

TEST(QuillPrompts, ParseInt) {
  // Decimal numbers must fit a signed 16-bit value, so 32767 passes and 32768 does not. After $
  // all 16 bits may be used: $FFFF is 65535, which reads as -1, and $10000 needs a 17th bit. A
  // blank may lead but not trail.
  struct Case {
    const char* text;
    bool ok;
    int16_t value;
  } cases[] = {
      {"$1F", true, 31},    {" -12", true, -12},  {"+7", true, 7},       {"32767", true, 32767},
      {"-32768", true, -32768}, {"$FFFF", true, -1}, {"12x", false, 0},  {"", false, 0},
      {"99999", false, 0},  {"32768", false, 0},  {"1 ", false, 0},      {"$", false, 0},
      {"-", false, 0},      {"$10000", false, 0}, {"$ff", true, 255},
  };
  for (const Case& c : cases) {
    pc::sim::Session s;
    // Only malformed text brings up the message and needs its Esc.
    if (!c.ok) {
      s.on_idle([](pc::sim::Session& session) {
        EXPECT_EQ(session.text(1, 1, 44), "  Invalid integer - Press <Esc> to continue ");
        session.keys("<Esc>");
        return true;
      });
    }
    // Bad rows expect 0 and not 123, so a failed parse has to store 0 rather than leave the
    // variable alone.
    int16_t value = 123;
    bool ok = false;
    InEditor(s, [&] {
      ok = ParseInt(c.text, value);
      EXPECT_EQ(ErrorFlag, !c.ok) << c.text;
    });
    EXPECT_EQ(s.failure(), "") << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(QuillTypeAhead, PollsAtMostSixBytesAndKeepsExtendedKeysWhole) {
  pc::sim::Session s;
  s.type_ahead("abcde<Left>fg");
  InEditor(s, [] {
    EXPECT_TRUE(PollKeyboard());
    EXPECT_EQ(TypeAheadUsed(), 5);  // Left needs two places of the six
    PollKeyboard();
    // The second poll takes Left with its two bytes, then f and g: 5 + 2 + 1 + 1 = 9.
    EXPECT_EQ(TypeAheadUsed(), 9);
    std::string got;
    while (TypeAheadUsed() > 0) got += char(NextKey());
    // The length is given because the string holds a 0 byte. The literal is split before "fg"
    // because f is a hex digit and would run into the escape.
    EXPECT_EQ(got, std::string("abcde\0\x4B" "fg", 9));
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillTypeAhead, StuffingIsAllOrNothing) {
  pc::sim::Session s;
  s.keys("<Esc>");  // answers the overflow message
  InEditor(s, [] {
    StuffKeys("xyz");
    EXPECT_EQ(TypeAhead.PendingStuffed, 3);
    EXPECT_EQ(NextKey(), 'x');
    EXPECT_EQ(TypeAhead.PendingStuffed, 2);
    // A pushed key goes in front, so w comes out ahead of the y and z still waiting.
    PushKey('w');
    EXPECT_EQ(NextKey(), 'w');
    EmptyTypeAhead();

    // 255 bytes still go in whole, while the 200 + 60 = 260 tried further down do not.
    StuffKeys(std::string(255, 'a'));
    EXPECT_EQ(TypeAheadUsed(), 255);
    EXPECT_EQ(TypeAhead.PendingStuffed, 255);
    EmptyTypeAhead();

    ErrorFlag = false;
    StuffKeys(std::string(200, 'a'));
    StuffKeys(std::string(60, 'b'));  // does not fit: nothing stored, message 21 once
    EXPECT_TRUE(ErrorFlag);
    EXPECT_EQ(TypeAheadUsed(), 0);  // the message drops what was waiting
    EXPECT_EQ(TypeAhead.PendingStuffed, 0);
  });
  EXPECT_EQ(s.failure(), "");
}

TEST(QuillTypeAhead, AbortKey) {
  // While an abortable operation runs, the abort key aborts and is not stored.
  pc::sim::Session s;
  s.type_ahead("a<Ctrl-U>");
  s.keys("<Esc>");
  InEditor(s, [] {
    Abortable = true;
    PollKeyboard();
    EXPECT_TRUE(AbortFlag);
    EXPECT_TRUE(ErrorFlag);
    // The a stored before the abort key is dropped too, so the count is 0 and not 1.
    EXPECT_EQ(TypeAheadUsed(), 0);
  });
  EXPECT_EQ(s.failure(), "");

  // Alt-Y's scan code equals Ctrl-U: it is a key, not an abort.
  pc::sim::Session s2;
  s2.type_ahead("<Alt-Y>");
  InEditor(s2, [] {
    Abortable = true;
    PollKeyboard();
    EXPECT_FALSE(AbortFlag);
    // Both bytes must be there before the two reads below. The 0 in front is what sets this 15h
    // apart from Ctrl-U.
    ASSERT_EQ(TypeAheadUsed(), 2);
    EXPECT_EQ(NextKey(), 0);
    EXPECT_EQ(NextKey(), 0x15);
  });
  EXPECT_EQ(s2.failure(), "");

  // Outside an abortable operation the abort key is an ordinary key.
  pc::sim::Session s3;
  s3.type_ahead("<Ctrl-U>");
  // Abortable is not set here. The sessions above left it on, so this part relies on the start of
  // the editor to clear it.
  InEditor(s3, [] {
    PollKeyboard();
    EXPECT_FALSE(AbortFlag);
    EXPECT_EQ(NextKey(), 0x15);
  });
  EXPECT_EQ(s3.failure(), "");
}

TEST(QuillPromptLine, PendingKeysAndMessages) {
  pc::sim::Session s;
  GraphicsMode = true;  // left over from an earlier run: each start puts it off
  InEditor(s, [] {
    EXPECT_FALSE(GraphicsMode);
    // A control key is shown as a caret and the letter 40h higher: 0Ah becomes 4Ah, J.
    KeySequence.Keys[0] = 0x0A;
    KeySequence.Count = 1;
    ShowPendingKeys();
  });
  EXPECT_EQ(s.text(1, 1, 3), "^J ");
  EXPECT_EQ(s.attr(1, 1), 0x71);

  pc::sim::Session s2;
  InEditor(s2, [] {
    // Two bytes but one extended key, so the prompt line shows a single + for the pair.
    KeySequence.Keys[0] = 0;
    KeySequence.Keys[1] = 0x30;
    KeySequence.Count = 2;
    ShowPendingKeys();
  });
  EXPECT_EQ(s2.text(1, 1, 2), "+ ");

  // A message waits for Esc (other keys, extended ones included, do not end it) and leaves
  // the ring empty.
  pc::sim::Session s3;
  // In 0x1B00 the high byte is the scan code and the character is 0. The 1Bh is thus not the Esc
  // character, and the wait must not take it for one.
  s3.keys("x<0x1B00>");
  s3.on_idle([](pc::sim::Session& session) {
    EXPECT_EQ(session.text(1, 1, 43), "  Line too long - Press <Esc> to continue  ");
    session.keys("<Esc>");
    return true;
  });
  InEditor(s3, [] {
    // These keys wait in the ring when the message comes up; they must neither answer it nor
    // outlive it.
    StuffKeys("abc");
    ShowError(41);
    EXPECT_TRUE(ErrorFlag);
    EXPECT_EQ(TypeAheadUsed(), 0);
    EXPECT_EQ(TypeAhead.PendingStuffed, 0);
  });
  EXPECT_EQ(s3.failure(), "");
}

TEST(QuillPromptLine, YesNoEscAndInsertCursor) {
  struct Case {
    // In the first script q is passed over and the small y counts as yes. Esc returns false just
    // as N does, so only AbortFlag tells the two apart.
    const char* script;
    bool yes, aborted;
  } cases[] = {{"qy", true, false}, {"N", false, false}, {"<Esc>", false, true}};
  for (const Case& c : cases) {
    pc::sim::Session s;
    s.keys(c.script);
    InEditor(s, [&] {
      EXPECT_EQ(AskYesNoEsc(MessageText(319)), c.yes) << c.script;
      EXPECT_EQ(AbortFlag, c.aborted) << c.script;
    });
    EXPECT_EQ(s.failure(), "") << c.script;
  }

  pc::sim::Session s;
  InEditor(s, [] {
    SetInsertCursor(true);
    EXPECT_TRUE(pc::bios::kbd_flags() & pc::bios::kInsertState);
    SetInsertCursor(false);
    EXPECT_FALSE(pc::bios::kbd_flags() & pc::bios::kInsertState);
    SetInsertCursor(true);
  });
  EXPECT_EQ(s.cursor_type(), 0x0507);
}

}  // namespace
}  // namespace quill
