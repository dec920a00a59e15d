// The file-name prompt, transmit buffers, capture and receive files, sending and printing a file.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>

#include "tests/terminal/termrig.h"

namespace {

using pc::sim::Session;
using termtest::Kind;
using termtest::run_body;
using termtest::trimmed;

// The answer is compared for cancelled prompts too. Esc gives back what was typed with ok 0, so a
// caller must go by ok and not by whether the name is empty.
struct PromptCase {
  const char* name;
  const char* keys;
  int ok;
  const char* answer;
};

// Enter alone cancels even though a default name is on show: the default is not taken as the
// answer. A pattern that matches several files opens a list, where Down moves from A.TXT to B.TXT.
TEST(TerminalFiles, FileNamePromptEnterEscAndWildcards) {
  const PromptCase cases[] = {
      {"Enter alone cancels", "<Enter>", 0, ""},
      {"Esc cancels what was typed", "NEW.TXT<Esc>", 0, "NEW.TXT"},
      {"a typed name", "NEW.TXT<Enter>", 1, "NEW.TXT"},
      {"backspace edits", "NEX<BS>W.TXT<Enter>", 1, "NEW.TXT"},
      {"a pattern opens the picker", "*.TXT<Enter><Down><Enter>", 1, "B.TXT"},
      {"leaving the picker cancels", "*.TXT<Enter><Esc>", 0, ""},
      {"a single match needs no list", "*.ONE<Enter>", 1, "ONLY.ONE"},
      {"a pattern without a match cancels", "*.ZZZ<Enter>", 0, ""},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    for (const char* f : {"A.TXT", "B.TXT", "ONLY.ONE"}) termtest::write_file(s.drive() / f, "x\r\n");
    s.keys(c.keys);
    // Neither of the two results, so a prompt that returned without setting ok would fail the
    // check.
    int ok = -1;
    std::string answer, before, after;
    run_body(s, Kind::kTnc, [&] {
      before = s.dump(true);
      answer = term::GetFileName("File?", "OLD.TXT", &ok);
      after = s.dump(true);
    });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(answer, c.answer);
    // The prompt, and the picker where one opens, must give the screen back as they found it.
    EXPECT_EQ(after, before);
  }
}

// The default stays visible until the first key, which wipes it before the new text appears; the
// blanks after "AB" check that no letters of DITDAH.RCV are left.
TEST(TerminalFiles, FileNamePromptShowsTheDefaultThenWhatIsTyped) {
  Session s;
  std::string shown, typed;
  termtest::stages(s, {[&](Session& ss) {
                         shown = ss.row(5);
                         ss.keys("AB");
                         return true;
                       },
                       [&](Session& ss) {
                         typed = ss.row(5);
                         ss.keys("<Enter>");
                         return true;
                       }});
  run_body(s, Kind::kMorse, [&] {
    int ok;
    term::GetFileName("Receive File?", "DITDAH.RCV", &ok);
  });
  EXPECT_NE(shown.find("│Receive File? DITDAH.RCV"), std::string::npos) << shown;
  EXPECT_NE(typed.find("│Receive File? AB      "), std::string::npos) << typed;
}

// The prompt's window starts at 40 - (prompt + 35) / 2 and has one spare column after the
// 34-character field, so the field's wipe leaves the cursor inside.
TEST(TerminalFiles, FileNamePromptWindowPlace) {
  const struct {
    const char* prompt;
    // The division drops the remainder: "Buffer File?" has 12 characters, (12 + 35) / 2 is 23 and
    // the window starts at 40 - 23 = 17.
    int left;  // first inner column
  } cases[] = {{"File?", 20}, {"Receive File?", 16}, {"Buffer File?", 17}, {"Transmit File?", 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    Session s;
    // The last inner column, which is the spare one. For "Receive File?" it is 16 + 13 + 35 = 64,
    // so the border must stand in column 65.
    const int right = c.left + int(std::strlen(c.prompt)) + 35;
    std::string frame;
    termtest::stages(s, {[&](Session& ss) {
      frame = ss.text(5, c.left - 1, 1) + ss.text(5, c.left, int(std::strlen(c.prompt))) +
              ss.text(5, right + 1, 1);
      ss.keys("<Enter>");
      return true;
    }});
    run_body(s, Kind::kTnc, [&] {
      int ok;
      term::GetFileName(c.prompt, "X", &ok);
    });
    EXPECT_EQ(frame, std::string("│") + c.prompt + "│");
  }
}

// A configured name longer than the field shows its first 34 characters, and the first key
// wipes all of them, the spare column included.
TEST(TerminalFiles, FileNamePromptLongDefaultIsWipedWhole) {
  Session s;
  const std::string long_name = std::string(40, 'N');
  std::string shown, typed;
  termtest::stages(s, {[&](Session& ss) {
                         // The 37 columns are the question mark, a blank, the 34 of the field and
                         // the spare one. After the key the A takes one field column, which leaves
                         // 34 blanks up to column 64.
                         shown = ss.text(5, 28, 37);  // "Receive File?" ends at 28; field 30-63, spare 64
                         ss.keys("A");
                         return true;
                       },
                       [&](Session& ss) {
                         typed = ss.text(5, 28, 37);
                         ss.keys("<Enter>");
                         return true;
                       }});
  run_body(s, Kind::kTnc, [&] {
    int ok;
    term::GetFileName("Receive File?", long_name.c_str(), &ok);
  });
  EXPECT_EQ(shown, "? " + std::string(34, 'N') + " ");
  EXPECT_EQ(typed, "? A" + std::string(34, ' '));
}

TEST(TerminalFiles, CaptureAppendsAndReceiveTruncates) {
  Session s;
  termtest::write_file(s.drive() / "DITDAH.TXT", "before\r\n");
  termtest::write_file(s.drive() / "DITDAH.RCV", "old receive text\r\n");
  termtest::write_file(s.drive() / "KEEP.RCV", "keep me\r\n");
  // Both prompts are answered from one queue: the first call of ReceiveFile takes the keys up to
  // Esc, the second those up to Enter.
  s.keys("KEEP.RCV<Esc>" "DITDAH.RCV<Enter>");
  std::string marks;
  run_body(s, Kind::kMorse, [&] {
    term::CaptureToggle();
    term::ReceiveFile();  // Esc: nothing opened, nothing truncated
    EXPECT_EQ(term::ReceiveFlag, 0);
    term::ReceiveFile();
    // Columns 20 to 53 hold both marks side by side: 15 characters for the log file and 19 for the
    // receive file.
    marks = s.text(17, 20, 34);
    term::RcvColors();
    for (char ch : std::string("de w1aw")) term::DisplayInput(ch);
    // The files have to be closed before they are read back below, so that the text is surely in
    // them.
    term::CaptureToggle();
    term::ReceiveFile();  // open: closes without asking
    EXPECT_EQ(s.text(17, 20, 34), termtest::rules(34));
  });
  EXPECT_EQ(marks, " LOG FILE OPEN  RECEIVE FILE OPEN ");
  EXPECT_EQ(termtest::read_file(s.drive() / "DITDAH.TXT"), "before\r\nde w1aw");
  EXPECT_EQ(termtest::read_file(s.drive() / "DITDAH.RCV"), "de w1aw");
  EXPECT_EQ(termtest::read_file(s.drive() / "KEEP.RCV"), "keep me\r\n");
  EXPECT_EQ(term::CaptureFlag, 0);
  EXPECT_EQ(term::ReceiveFlag, 0);
}

// The TNC status line: the receive mark (columns 35-53) covers the first four characters of
// "<F10>menus" (50-59); closing puts rule characters there, and the hint is the terminal's to
// redraw.
TEST(TerminalFiles, TncReceiveMarkCoversTheStartOfTheMenuHint) {
  Session s;
  s.keys("PAKLINK.RCV<Enter>");
  std::string before, open, closed;
  run_body(s, Kind::kTnc, [&] {
    // The 25 columns from 35 to 59 are 15 rule characters and the 10 of the hint. The mark takes
    // 19 of them, which leaves ">menus".
    before = s.text(17, 35, 25);
    term::ReceiveFile();
    open = s.text(17, 35, 25);
    term::ReceiveFile();
    closed = s.text(17, 35, 25);
  });
  EXPECT_EQ(before, termtest::rules(15) + "<F10>menus");
  EXPECT_EQ(open, " RECEIVE FILE OPEN >menus");
  EXPECT_EQ(closed, termtest::rules(19) + ">menus");
  EXPECT_EQ(s.attr(17, 35), 0x4F);
}

// A file that fills the disk while text comes in: one notice, the file closed with its mark,
// every line that fitted kept, and the other file goes on.
TEST(TerminalFiles, AFullDiskClosesTheFileWithOneNotice) {
  const std::string old(1000, 'o'), line(60, 'a');
  for (bool capture : {true, false}) {
    SCOPED_TRACE(capture ? "capture" : "receive");
    Session s;
    // The capture file is appended to: it reaches the limit long before the new receive file.
    if (capture) termtest::write_file(s.drive() / "PAKLINK.LOG", old);
    std::vector<std::string> boxes;
    // Closes a message box with a key and keeps its text. The limit of five ends the test if the
    // notice were to come again and again.
    s.on_idle([&](Session& ss) {
      boxes.push_back(trimmed(ss, 12));
      ss.keys("x");
      return boxes.size() < 5;
    });
    int capture_flag = -1, receive_flag = -1;
    std::string marks;
    run_body(s, Kind::kTnc, [&] {
      s.keys("PAKLINK.RCV<Enter>");
      term::ReceiveFile();
      if (capture) term::CaptureToggle();
      rlimit was{};
      getrlimit(RLIMIT_FSIZE, &was);
      rlimit small = was;
      // The limit holds for any file the process writes. In the capture case it is 1200 bytes,
      // which the log nears from its 1000 old ones while the new receive file needs just 378. In
      // the other case 200 bytes leave room for three lines of 63, and the fourth goes over.
      small.rlim_cur = capture ? old.size() + 200 : 200;
      // Writing past the size limit raises SIGXFSZ, which by default ends the process. Ignored, it
      // lets the write fail with an error, as on a full disk.
      auto previous = signal(SIGXFSZ, SIG_IGN);
      setrlimit(RLIMIT_FSIZE, &small);
      term::RcvColors();
      for (int n = 0; n < 6; ++n)
        for (char ch : line + "\r") term::DisplayInput(uint8_t(ch));
      // The limit goes back before the signal's handling does, so that no write can meet the small
      // limit with the default action in force. Both apply to the whole process and would reach
      // later tests.
      setrlimit(RLIMIT_FSIZE, &was);
      signal(SIGXFSZ, previous);
      // The flags and marks are copied before the clean-up below, which closes the file still open
      // and so changes them.
      capture_flag = term::CaptureFlag;
      receive_flag = term::ReceiveFlag;
      marks = s.text(17, 20, 34);
      if (term::CaptureFlag) term::CaptureToggle();
      if (term::ReceiveFlag) term::ReceiveFile();
    });
    const std::string full = capture ? "PAKLINK.LOG" : "PAKLINK.RCV";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Cannot write " + full + ", file closed"), std::string::npos)
        << boxes[0];
    EXPECT_EQ(capture_flag, 0);
    EXPECT_EQ(receive_flag, capture ? 1 : 0);
    EXPECT_EQ(marks, capture ? termtest::rules(15) + " RECEIVE FILE OPEN " : termtest::rules(34));
    // What fitted is there, up to a line end: lines of "\r", 60 characters and CR LF.
    const std::string kept = termtest::read_file(s.drive() / full).substr(capture ? old.size() : 0);
    EXPECT_EQ(kept.substr(0, 62), line + "\r\n");
    EXPECT_LE(kept.size(), 200u);
    if (capture) {
      // The receive file was open throughout and must hold all six lines of 63 bytes, those after
      // the log was closed included.
      EXPECT_EQ(termtest::read_file(s.drive() / "PAKLINK.RCV").size(), 6 * 63u);
    }
  }
}

// Covers the three ways to a file: a receive file that can't be created, a typed name that doesn't
// exist, and AutoFile, which takes its name without a prompt and so needs no keys.
TEST(TerminalFiles, AFileThatCannotBeOpenedGetsAnErrorMessage) {
  Session s;
  std::vector<std::string> boxes;
  s.on_idle([&](Session& ss) {
    boxes.push_back(trimmed(ss, 12));
    ss.keys("x");
    return boxes.size() < 5;
  });
  s.keys("NODIR\\X.RCV<Enter>");
  run_body(s, Kind::kTnc, [&] {
    term::ReceiveFile();
    EXPECT_EQ(term::ReceiveFlag, 0);
    s.keys("MISSING.TXT<Enter>");
    term::TransmitFile();
    term::AutoFile("GONE.TXT");
    EXPECT_EQ(termtest::fakes.sent, "");
  });
  // Stops here if a box is missing, since the lines below index all three.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[0].find("Cannot create NODIR\\X.RCV"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[1].find("Cannot open MISSING.TXT"), std::string::npos) << boxes[1];
  EXPECT_NE(boxes[2].find("Cannot open GONE.TXT"), std::string::npos) << boxes[2];
}

// CR LF and a lone LF both go out as a single return. The \x1A ends the file for the sender, so
// "zz" behind it is not sent.
TEST(TerminalFiles, TransmitFileSendsLineEndsAsOneReturnAndStopsAtCtrlZ) {
  for (Kind kind : {Kind::kTnc, Kind::kMorse}) {
    SCOPED_TRACE(termtest::kind_name(kind));
    Session s;
    termtest::write_file(s.drive() / "MSG.TXT", "ab\r\ncd\nef\r\n\x1Azz\r\n");
    s.keys("MSG.TXT<Enter>");
    std::string status_before, status_after;
    run_body(s, kind, [&] {
      status_before = s.row(17);
      term::TransmitFile();
      status_after = s.row(17);
    });
    EXPECT_EQ(termtest::fakes.sent, "ab\rcd\ref\r");
    // Whatever the status line shows during the sending must be gone at the end.
    EXPECT_EQ(status_after, status_before);
    EXPECT_STREQ(term::XmtFileName, "MSG.TXT");
    EXPECT_EQ(termtest::fakes.clears, 1);  // only the screen's start
  }
}

// Esc makes the sender clear the transmitter and give up before a character was taken. With x the
// sending goes on, but the expected text starts at B: the A that was waiting when the key came is
// not sent.
TEST(TerminalFiles, EscDuringASendStopsItAndDropsWhatIsQueued) {
  struct Case {
    const char* name;
    bool buffer;  // a transmit buffer, else a file
    const char* key;
    const char* sent;
    int clears;
  };
  const Case cases[] = {
      {"Esc during a file", false, "<Esc>", "", 1},
      {"another key during a file is lost", false, "x", "BCDEFGH", 0},
      {"Esc during a buffer", true, "<Esc>", "", 1},
      {"another key during a buffer is lost", true, "x", "BCDEFGH", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    termtest::write_file(s.drive() / "F.TXT", "ABCDEFGH");
    // The file name must be queued ahead of the case's own key, which is added inside the body and
    // so reaches the sender, not the prompt. A buffer is sent without a prompt.
    if (!c.buffer) s.keys("F.TXT<Enter>");
    std::string mark;
    run_body(s, Kind::kMorse, [&] {
      // The line takes one offer in three: the sender waits, and the key comes meanwhile.
      termtest::fakes.accept_every = 3;
      s.keys(c.key);
      if (c.buffer) {
        std::strcpy(term::xmtbuffer[4], "ABCDEFGH");
        term::xsel = 4;
        term::TransmitBuffer();
      } else {
        term::TransmitFile();
      }
    });
    EXPECT_EQ(termtest::fakes.sent, c.sent);
    EXPECT_EQ(termtest::fakes.clears, 1 + c.clears);  // the screen's start, then the abort
    if (c.clears) {
      // Equal positions mean that no typed-ahead or queued character is left to go out after the
      // abort.
      EXPECT_EQ(term::xoutcol.load(), term::xincol.load());
    }
  }
}

TEST(TerminalFiles, FileAbortFromTheTerminalStopsAFile) {
  // Static, because the callback and the session's body are lambdas without captures. They keep
  // their values between runs of the test, hence the explicit zeros below.
  static int abort_flag;
  static int offers;
  Session s;
  termtest::write_file(s.drive() / "F.TXT", "ABCDEF");
  s.keys("F.TXT<Enter>");
  abort_flag = 0;
  offers = 0;
  termtest::fakes = {};
  term::Profile p = termtest::profile_of(Kind::kMorse);
  // The sender watches this flag through the pointer in the profile, so code outside it can end a
  // file.
  p.file_abort = &abort_flag;
  // Records a character even when it returns 0 for it. "ABC" at the end thus shows that C was
  // offered once and not again after the flag was set.
  p.XmtChar = [](int ch) {
    if (ch == 'C') abort_flag = 1;  // as Esc during an embedded command does
    ++offers;
    termtest::fakes.sent += char(ch);
    return ch == 'C' ? 0 : 1;
  };
  termtest::g_profile = p;
  s.run(
      [](int, char**) {
        win::reset();
        term::common_start(termtest::g_profile);
        term::InitBuffers();
        term::InitScrollBuffer();
        term::InitScreen();
        term::TransmitFile();
        return 0;
      },
      {"T"});
  EXPECT_EQ(s.failure(), "");
  EXPECT_EQ(termtest::fakes.sent, "ABC");
  // The sender resets the flag when it stops, so the next file does not end at once.
  EXPECT_EQ(abort_flag, 0);
  EXPECT_EQ(termtest::fakes.clears, 2);  // the screen's start, then the abort
}

struct BufferCase {
  const char* name;
  Kind kind;
  std::string file;
  std::vector<std::string> buffers;  // 0..9
};

// The two readers differ on a line longer than 80 characters. With 80 a's and "bcdef", the TNC
// reader drops the rest and puts "Z" in the second buffer. The Morse reader loses just the b and
// carries on with "cdef" there, which moves "Z" to the third. Lines beyond the tenth are ignored.
TEST(TerminalBuffers, BufferFilesFillTheBuffersWithEachReader) {
  const std::string a85 = std::string(80, 'a') + "bcdef";
  const BufferCase cases[] = {
      {"three lines, TNC", Kind::kTnc, "CQ\r\nQRZ\r\nTNX\r\n", {"CQ", "QRZ", "TNX", "", "", "", "", "", "", ""}},
      {"three lines, Morse", Kind::kMorse, "CQ\r\nQRZ\r\nTNX", {"CQ", "QRZ", "TNX", "", "", "", "", "", "", ""}},
      {"empty line, TNC", Kind::kTnc, "A\r\n\r\nB\r\n", {"A", "", "B", "", "", "", "", "", "", ""}},
      {"empty line, Morse", Kind::kMorse, "A\r\n\r\nB\r\n", {"A", "", "B", "", "", "", "", "", "", ""}},
      {"long line, TNC", Kind::kTnc, a85 + "\r\nZ\r\n", {std::string(80, 'a'), "Z", "", "", "", "", "", "", "", ""}},
      {"long line, Morse", Kind::kMorse, a85 + "\r\nZ\r\n",
       {std::string(80, 'a'), "cdef", "Z", "", "", "", "", "", "", ""}},
      {"twelve lines", Kind::kTnc, "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
       {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    termtest::write_file(s.drive() / "CALLS.BFR", c.file);
    s.keys("CALLS.BFR<Enter>");
    std::vector<std::string> got;
    run_body(s, c.kind, [&] {
      term::LoadXmtBuffer();
      for (int k = 0; k < 10; ++k) got.push_back(term::xmtbuffer[k]);
      // A null entry follows the ten buffers, and loading a file of twelve lines must not
      // overwrite it.
      EXPECT_EQ(term::xmtbuffer[10], nullptr);
    });
    EXPECT_EQ(got, c.buffers);
    EXPECT_STREQ(term::bufferfile, "CALLS.BFR");
  }
}

TEST(TerminalBuffers, CancelledPromptKeepsTheBuffersAndAMissingFileEmptiesThem) {
  Session s;
  termtest::write_file(s.drive() / "A.BFR", "one\r\n");
  // Four calls share these keys: a load, a cancel by Enter, a cancel by Esc, and a file that
  // doesn't exist, whose message takes the k.
  s.keys("A.BFR<Enter>" "<Enter>" "X.BFR<Esc>" "NONE.BFR<Enter>" "k");
  std::string after_cancel, after_missing;
  run_body(s, Kind::kTnc, [&] {
    term::LoadXmtBuffer();
    term::LoadXmtBuffer();
    term::LoadXmtBuffer();
    // Copied into a string at this point, because the next load changes the buffer itself.
    after_cancel = term::xmtbuffer[0];
    term::LoadXmtBuffer();  // and an error message, closed by the k
    after_missing = term::xmtbuffer[0];
  });
  EXPECT_EQ(after_cancel, "one");
  EXPECT_EQ(after_missing, "");
}

TEST(TerminalBuffers, SendingABufferEchoesItWithoutALineEnd) {
  for (Kind kind : {Kind::kTnc, Kind::kMorse}) {
    SCOPED_TRACE(termtest::kind_name(kind));
    Session s;
    run_body(s, kind, [&] {
      std::strcpy(term::xmtbuffer[3], "CQ DE W1AW");
      term::xsel = 3;
      term::TransmitBuffer();
      // The text sent must appear both in the typed area's bottom row and in the newest row of the
      // scroll buffer.
      EXPECT_EQ(trimmed(s, 25), "CQ DE W1AW");
      EXPECT_EQ(termtest::ring_row(0), "CQ DE W1AW");
      // Sending an empty buffer adds nothing, so the text compared below is still that of buffer 3
      // alone.
      term::xsel = 5;  // empty
      term::TransmitBuffer();
    });
    EXPECT_EQ(termtest::fakes.sent, "CQ DE W1AW");
  }
}

// The menu just stores the choice in xsel and a request in execflag, whose value depends on the
// terminal. The sending is left to whoever acts on that flag, so nothing has gone out yet.
TEST(TerminalBuffers, PickedBufferIsSentAfterTheMenu) {
  for (Kind kind : {Kind::kTnc, Kind::kMorse}) {
    SCOPED_TRACE(termtest::kind_name(kind));
    Session s;
    std::string list;
    termtest::stages(s, {[&](Session& ss) {
      list = trimmed(ss, 4, 4, 30) + "|" + ss.text(5, 5, 6) + "|" + ss.text(6, 5, 6);
      ss.keys("<Down><Enter>");
      return true;
    }});
    int result = -1;
    run_body(s, kind, [&] {
      std::strcpy(term::xmtbuffer[0], "first");
      std::strcpy(term::xmtbuffer[1], "second");
      result = term::SelectBuffer();
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(term::xsel, 1);
    EXPECT_EQ(term::execflag, kind == Kind::kTnc ? 6 : 4);
    EXPECT_EQ(list, "┌─Transmit Buffers─┐|first |second");
    EXPECT_EQ(termtest::fakes.sent, "");
  }
}

TEST(TerminalFiles, PrintFileFormFeedsAfterLine63AndEveryPageOf64) {
  for (Kind kind : {Kind::kTnc, Kind::kMorse}) {
    SCOPED_TRACE(termtest::kind_name(kind));
    Session s;
    std::string text, expected;
    for (int k = 1; k <= 130; ++k) {
      const std::string line = k == 70 ? "" : "line " + std::to_string(k);
      text += line + "\r\n";
      expected += line + "\r\n";
      if (k == 63 || k == 127) expected += "\f";
    }
    // One more form feed ends the printout. It brings no prompt, which is why three form feeds go
    // with two prompts.
    expected += "\f";
    termtest::write_file(s.drive() / "LOG.TXT", text);
    int prompts = 0;
    s.on_idle([&](Session& ss) {
      // Answers just when the new-page message is on the screen, so the count can't include other
      // waits for a key.
      if (ss.text(8, 24, 32) != "Insert New Page .. Press Any Key") return false;
      ++prompts;
      ss.keys(" ");
      return true;
    });
    s.keys("LOG.TXT<Enter>");
    run_body(s, kind, [&] { term::PrintFile(); });
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(s.printed(), expected);
  }
}

}  // namespace
