#include "quill/editor.h"

#include <deque>
#include <string>

#include "pc/bios.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "quill/blocks.h"
#include "quill/display.h"
#include "quill/editing.h"
#include "quill/files.h"
#include "quill/graphics.h"
#include "quill/keyboard.h"
#include "quill/keytable.h"
#include "quill/marks.h"
#include "quill/messages.h"
#include "quill/search.h"
#include "quill/state.h"
#include "quill/textstore.h"
#include "quill/window.h"

namespace quill {

uint8_t ArgsLeft = 0;

namespace {

constexpr uint8_t kAddWindow = 46;

std::deque<std::string> CommandLineNames;  // names of the command line still to open

// The change count at which the block's line flags were last set completely.
uint32_t BlockFlagStamp = 0;

bool Stuffing() { return TypeAhead.PendingStuffed > 0; }

void FlipInsert() {
  CurrentWindow->InsertOn = !CurrentWindow->InsertOn;
  CursorPending = true;
}

void FlipIndent() { CurrentWindow->AutoIndentOn = !CurrentWindow->AutoIndentOn; }

}  // namespace

void OpenFirstWindow() {
  ClearPrompt();
  BlockFlagStamp = 0;
  WindowRec* w = OpenWindowRec(2, 24, 1, 1, "NONAME");
  if (!w) {
    // Without its first window the editor has nothing to show: it ends at once.
    RequestQuit();
    return;
  }
  // The windows form a ring, so a single window is its own neighbour on both sides.
  w->Next = w->Prev = w;
  FirstWindow = CurrentWindow = w;
  PreviousPosition = {w->TopLine, 1};
}

void StuffCommandLine(int argc, char** argv) {
  std::string seq = KeysForCommand(kAddWindow);
  std::string text;
  CommandLineNames.clear();
  if (ArgsLeft == 0) {
    text = seq + "\r";
  } else if (!seq.empty()) {
    // Only the Add window keys are typed: the names go to the open whole, never through the
    // prompt's field, which would cut a long path to another file's name.
    text = seq;
    for (int i = 1; ArgsLeft > 0 && i <= 3 && i < argc; ++i) {
      std::string p = argv[i];
      CommandLineNames.push_back(p);
      if (p.find_first_of("?*") != std::string::npos) {
        CommandLineNames.assign(1, "");
        ArgsLeft = 1;
      }
      --ArgsLeft;
    }
  }
  ArgsLeft = 0;
  if (!text.empty()) StuffKeys(text);
}

bool CommandLinePending() { return !CommandLineNames.empty(); }

void EditLoop() {
  QuitRequested = false;
  while (!QuitRequested) {
    if (PollKeyboard()) HandleKey();
    else IdleUpdate();
  }
}

void HandleKey() {
  uint8_t k = NextKey();
  // Counted for each key, which makes the BlockFlagStamp comparison in IdleStep fail and has the
  // block's line flags set again.
  ++ChangeCount;
  // Once a sequence has begun, printable keys belong to it as well, so they are matched rather
  // than typed.
  if (KeySequence.Count > 0 || k < 32 || k == 127) {
    Match m = AddSequenceKey(k);
    if (m.result == kFullMatch) ExecuteCommand(m.command);
    else if (m.result == kNoMatch) ResetKeySequence();
    else ShowPendingKeys();
    return;
  }
  WindowRec* w = CurrentWindow;
  PreviousPosition = {w->CurrentLine, w->CursorCol};
  if (GraphicsMode) GraphicsKey(k);
  else TypeChar(k);
  if (!Stuffing() && w->CurrentLine != PreviousPosition.Line) SaveLineCopy();
}

void ExecuteCommand(uint8_t c) {
  ResetKeySequence();
  WindowRec* before = CurrentWindow;
  MarkPosition remembered{before->CurrentLine, before->CursorCol};
  switch (c) {
    case 0: CursorLeft(); break;
    case 1: CursorRight(); break;
    case 2: WordLeft(); break;
    case 3: WordRight(); break;
    // ScrollStep tells whether this one move scrolled the window. ScrollUp and ScrollDown change
    // ScrollDelta themselves, so their cases add nothing.
    case 4: CursorUp(); ScrollDelta = int16_t(ScrollDelta + ScrollStep); break;
    case 5: CursorDown(); ScrollDelta = int16_t(ScrollDelta + ScrollStep); break;
    case 6: ScrollUp(); break;
    case 7: ScrollDown(); break;
    case 8: PageDown(); break;
    case 9: PageUp(); break;
    case 10: CursorTextTop(); break;
    case 11: CursorTextEnd(); break;
    case 12: CursorLineStart(); break;
    case 13: CursorLineEnd(); break;
    case 14: CursorWindowTop(); break;
    case 15: CursorWindowBottom(); break;
    case 18: CmdGotoLine(); break;
    case 19: CmdGotoColumn(); break;
    // The place left is stored as PreviousPosition after the switch, so repeating this command
    // goes back and forth between two places.
    case 21: JumpToPosition(PreviousPosition.Line, PreviousPosition.Column); break;
    case 22: CmdUndelete(); break;
    case 23: CmdRestoreLine(); break;
    case 24: CmdTab(); break;
    case 25: CmdLiteralChar(); break;
    case 26: NewLine(); break;
    case 27: InsertLine(); break;
    case 28: DeleteChar(); break;
    case 29: DeleteLeft(); break;
    case 30: DeleteWord(); break;
    case 31: DeleteLineRight(); break;
    case 32: DeleteLine(); break;
    case 34: CmdFind(); break;
    case 35: CmdReplace(); break;
    case 37: CmdFindNext(); break;
    case 41: CmdAbandonFile(); break;
    case 42: CmdReadFile(); break;
    case 43: CmdSaveContinue(); break;
    case 44: CmdWriteBlock(); break;
    case 45: CmdSaveExit(); break;
    case 46: CmdAddWindow(); break;
    case 47: CmdResizeWindow(); break;
    case 49: NextWindow(); break;
    case 52: CmdBlockBegin(); break;
    case 53: CmdBlockEnd(); break;
    case 54: CmdJumpBlockBegin(); break;
    case 55: CmdJumpBlockEnd(); break;
    case 56: CmdCopyBlock(); break;
    case 57: CmdMoveBlock(); break;
    case 58: CmdDeleteBlock(); break;
    case 59: CmdToggleBlock(); break;
    case 60: CmdMarkWord(); break;
    case 61: CmdToggleMarkers(); break;
    case 104: CmdShowVersion(); break;
    case 105: CmdShowMemory(); break;
    case 106: FlipInsert(); break;
    case 107: FlipIndent(); break;
    case 108: CmdGraphicsToggle(); break;
    case 127: CmdLogDrive(); break;
    case 133: CmdUndoLimit(); break;
    case 135: CmdDefaultExt(); break;
    case 151: SaveAsPrompt(); break;
    case 153: PrevWindow(); break;
    default:
      // Ten markers share two ranges: 65 sets marker 3 and 75 jumps to it.
      if (c >= 62 && c <= 71) CmdSetMarker(c - 62);
      else if (c >= 72 && c <= 81) CmdJumpMarker(c - 72);
      break;
  }
  // The block and marker commands take a fresh line copy.
  if (c >= 52 && c <= 81) LineSaveNeeded = true;
  ClearPrompt();
  AbortFlag = ErrorFlag = Abortable = false;
  // After the last window is closed WindowCount is 0, and no window record is looked at any more.
  if (WindowCount >= 1 && CurrentWindow) {
    WindowRec* w = CurrentWindow;
    if (w->CurrentLine != remembered.Line || w->CursorCol != remembered.Column)
      PreviousPosition = remembered;
    if (LineSaveNeeded || w->CurrentLine != remembered.Line) {
      SaveLineCopy();
      LineSaveNeeded = false;
    }
    // While stuffed keys remain, painting is put off and ScrollDelta goes on adding up.
    if (!Stuffing()) {
      if (ScrollDelta != 0) ScrollWindowBios();
      RedrawPending = true;
    }
  }
}

// One pass of the idle work; true when something is still left to do.
static bool IdleStep() {
  // Scroll and cursor come first, then the drawing, then the counting that can wait longest. The
  // key tests in between keep typing from being held up by a long pass.
  AdjustAllHScroll();
  if (CursorPending) PlaceCursor();
  if (RedrawPending) RedrawAll();
  if (KeyWaiting()) return true;
  // The stamp is the count plus one, so the initial 0 differs even from a ChangeCount of 0 and the
  // first pass sets the flags.
  if (BlockFlagStamp != ChangeCount + 1) {
    FlagBlockLines();
    if (KeyWaiting()) return true;
    BlockFlagStamp = ChangeCount + 1;
  }
  if (RedrawPending) RedrawAll();
  if (KeyWaiting()) return true;
  PropagateModified();
  if (KeyWaiting()) return true;
  ComputeAllPositions();
  return RedrawPending || CursorPending;
}

void IdleUpdate() {
  if (IdleStep() || KeyWaiting()) return;
  // Nothing left to draw or count: the editor sleeps in the BIOS key wait instead of polling,
  // and the key goes into the type-ahead as a poll would have put it there.
  uint16_t word = pc::bios::get_key();
  uint8_t c = pc::key::chr(word);
  if (c == 0) PushKey(pc::key::scan(word));
  PushKey(c);
}

void RunUntilIdle() {
  // The bound is needed because a waiting key makes IdleStep return true without being taken.
  for (int i = 0; i < 1000 && IdleStep(); ++i) {
  }
}

namespace {

void AddOneWindow(bool given) {
  if (WindowCount >= kMaxWindows) {
    ShowError(127);
    return;
  }
  int n = 0;
  if (WindowCount > 0) {
    n = ChooseSplitWindow();
    if (!SplitWindow(n) || ErrorFlag) return;
    SelectWindow(n + 1);
  }
  std::string name;
  if (given) {
    name = NameFromAnswer(CommandLineNames.front(), false);
    CommandLineNames.pop_front();
    if (!name.empty()) AddWindowDefault = name;
  } else {
    name = PromptFileName(MessageText(320), false, AddWindowDefault);
  }
  OpenFileInWindow(name);
  if (!ErrorFlag && !AbortFlag) {
    ++WindowCount;
    return;
  }
  if (WindowCount <= 0) {
    RequestQuit();
  } else {
    SelectWindow(n);
    CloseWindow(n + 1);
  }
}

}  // namespace

void CmdAddWindow() {
  bool given = CommandLinePending();
  AddOneWindow(given);
  // The command line's names open one after another; one that fails (after its message)
  // leaves the others to open, unless it was the first and the editor ends.
  while (given && CommandLinePending() && !QuitRequested) {
    ErrorFlag = AbortFlag = false;
    AddOneWindow(true);
  }
  if (QuitRequested) CommandLineNames.clear();
}

void CloseCurrentWindow() {
  if (WindowCount > 1) {
    CurrentWindow = CurrentWindow->Prev;
    int n = CurrentWindowNumber();
    // The window to close follows its predecessor in the ring. Of three windows, closing 2 steps
    // to 1 and closes 1 + 1; closing 1 steps to 3, the last, so the number wraps to 1.
    CloseWindow(n == RingSize() ? 1 : n + 1);
  } else {
    RequestQuit();
  }
  if (WindowCount > 0) --WindowCount;
}

void RequestQuit() { QuitRequested = true; }

}  // namespace quill
