#include "quill/files.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "pc/dos.h"
#include "quill/display.h"
#include "quill/editing.h"
#include "quill/editor.h"
#include "quill/install.h"
#include "quill/keyboard.h"
#include "quill/marks.h"
#include "quill/messages.h"
#include "quill/state.h"
#include "quill/textstore.h"
#include "quill/window.h"

namespace quill {

// Each of these prompts offers the name last accepted there; PromptFileName leaves it alone when
// the answer is refused.
std::string AddWindowDefault;
std::string ReadFileDefault;
std::string WriteBlockDefault;

namespace {

constexpr size_t kFileBuffer = 4096;
constexpr uint8_t kCtrlZ = 0x1A;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::toupper(uint8_t(c)));
  return out;
}

// True means that the operation failed and its message has been shown, so callers just clean up
// and leave.
bool Check(int error) {
  RecordIoResult(uint16_t(error));
  return CheckIoError();
}

// A new line behind the cursor line, which it becomes; nullptr after message 35.
LineNode* AppendReadLine(const uint8_t* text, int length) {
  LineNode* line = AllocLine(length + 1);
  if (!line) return nullptr;
  if (length > 0) std::memcpy(line->Text + 1, text, size_t(length));
  LinkAfter(CurrentWindow->CurrentLine, line);
  CurrentWindow->CurrentLine = line;
  return line;
}

// Lines p..n of the buffer; returns false when memory ran out.
// `crlf` tells whether the last line taken ended with CR LF.
bool TakeLines(const uint8_t* buffer, size_t& p, size_t n, bool last, int& lines, bool& crlf) {
  while (p < n) {
    const uint8_t* cr = nullptr;
    // The search stops one byte before the end so that q[1] can be read. A CR without LF is passed
    // over and stays in the text.
    for (const uint8_t* q = buffer + p; q + 1 < buffer + n; ++q) {
      q = static_cast<const uint8_t*>(std::memchr(q, '\r', size_t(buffer + n - 1 - q)));
      if (!q) break;
      if (q[1] == '\n') {
        cr = q;
        break;
      }
    }
    // Without a line end and with less than a full line left in the buffer, the rest waits
    // for the next chunk.
    if (!cr && !last && kFileBuffer - p < 1000) return true;
    size_t length;
    size_t next;
    // A line holds at most 998 characters here. A longer one is cut: 2000 characters followed by
    // CR LF become lines of 998, 998 and 4.
    crlf = cr && size_t(cr - buffer) - p < 999;
    if (crlf) {
      length = size_t(cr - buffer) - p;
      next = length + p + 2;
    } else {
      length = std::min<size_t>(998, n - p);
      next = p + length;
    }
    if (!AppendReadLine(buffer + p, int(length))) return false;
    ++lines;
    p = next;
  }
  return true;
}

}  // namespace

std::string NameOnly(std::string_view path) {
  size_t at = path.find_last_of(":\\");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

bool HasExtension(std::string_view name, size_t& position) {
  position = name.rfind('.');
  // A dot in a directory name does not count, so "C:\A.B\FILE" has no extension. The position is
  // set even when the result is false.
  return position != std::string_view::npos && name.find('\\', position) == std::string_view::npos;
}

void AddDefaultExt(std::string_view extension, std::string& name) {
  size_t at;
  if (!HasExtension(name, at)) name += "." + std::string(extension);
}

std::string FullPath(std::string_view name) {
  if (name.size() >= 3 && name[1] == ':' && name[2] == '\\') return std::string(name);
  std::string dir;
  if (name.size() >= 2 && name[1] == ':') {
    // getcwd takes 1 for A and 0 for the current drive, hence the plus 1 here and the plain 0
    // below.
    int drive = std::toupper(uint8_t(name[0])) - 'A' + 1;
    pc::dos::getcwd(drive, dir);
    std::string out = std::string(name.substr(0, 2)) + "\\" + dir;
    // In the root directory dir is empty and the path already ends with a backslash.
    if (out.back() != '\\') out += '\\';
    return out + std::string(name.substr(2));
  }
  std::string drive = std::string(1, char('A' + pc::dos::get_drive())) + ":";
  if (!name.empty() && name[0] == '\\') return drive + std::string(name);
  pc::dos::getcwd(0, dir);
  std::string out = drive + "\\" + dir;
  if (out.back() != '\\') out += '\\';
  return out + std::string(name);
}

void CleanFileName(std::string& name) {
  std::string s = Upper(name);
  size_t start = s.find_first_not_of(' ');
  s = start == std::string::npos ? "" : s.substr(start);
  if (size_t blank = s.find(' '); blank != std::string::npos) s.erase(blank);
  // A Linux name's '/' separates as '\' does, so the 8.3 cut applies to the last component.
  std::replace(s.begin(), s.end(), '/', '\\');
  size_t base = s.find_last_of(":\\");
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot;
  if (HasExtension(s, dot) && dot >= base) {
    if (s.size() - dot - 1 > 3) s.erase(dot + 4);
    if (dot - base > 8) s.erase(base + 8, dot - base - 8);
  } else if (s.size() - base > 8) {
    s.erase(base + 8);
  }
  name = FullPath(s);
}

std::string NameFromAnswer(std::string_view answer, bool no_extension) {
  std::string typed(answer);
  size_t start = typed.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  typed = typed.substr(start, typed.find(' ', start) - start);
  std::string name = typed;
  CleanFileName(name);
  // A host path ("/home/op/notes.txt") names the host file when its DOS reading leads
  // nowhere (no such file, and no such directory for a new one): it is opened on the drive
  // that holds it, or refused when no drive does. "/NEW.TXT" stays the root's, as "\NEW.TXT".
  uint8_t attr;
  auto dos_dir_exists = [&] {
    size_t cut = name.find_last_of('\\');
    if (cut == std::string::npos || cut == 0 || name[cut - 1] == ':') return true;
    return pc::dos::get_attr(name.substr(0, cut), attr) == pc::dos::kOk &&
           (attr & pc::dos::kAttrDirectory);
  };
  if (typed[0] == '/' && pc::dos::get_attr(name, attr) != pc::dos::kOk && !dos_dir_exists()) {
    std::string dos;
    int error = pc::dos::from_host(typed, dos);
    if (error == pc::dos::kOk) {
      name = dos;
    } else if (error == pc::dos::kInvalidDrive) {
      // The message and its "Press <Esc>" fit row 1: a long path shows its end.
      std::string shown = typed.size() > 23 ? "..." + typed.substr(typed.size() - 20) : typed;
      ShowErrorText(" No drive holds " + shown + " (set PC_DRIVES)");
      return "";
    }
  }
  if (!no_extension) AddDefaultExt(DefaultExtensionText(MainDefaultsArea), name);
  if (name.size() > kMaxPath) {
    ShowError(3);
    return "";
  }
  return name;
}

std::string PromptFileName(std::string_view label, bool no_extension, std::string& default_name) {
  // A default the field cannot hold whole is not offered: Enter would take a cut name.
  size_t room = size_t(std::min<int>(66, 80 - int(label.size())) - 2);
  std::string answer = default_name.size() <= room ? default_name : "";
  PromptString(label, 66, answer);
  if (AbortFlag || answer.find_first_not_of(' ') == std::string::npos) return "";
  answer = NameFromAnswer(answer, no_extension);
  if (!answer.empty()) default_name = answer;
  return answer;
}

bool IsDeviceName(std::string_view name) {
  pc::dos::Handle h;
  // A name that cannot be opened counts as no device, so the name of a file yet to be made passes.
  if (pc::dos::open(name, pc::dos::kRead, h) != pc::dos::kOk) return false;
  uint16_t dx = 0;
  pc::dos::device_info(h, dx);
  pc::dos::close(h);
  // Bit 7 of the DOS device information word marks a character device.
  return (dx & 0x80) != 0;
}

bool IsExistingFile(std::string_view name) {
  if (IsDeviceName(name)) return false;
  uint8_t attr;
  return pc::dos::get_attr(name, attr) == pc::dos::kOk && !(attr & pc::dos::kAttrDirectory);
}

bool CheckIoError() {
  uint16_t result = IoResultEx();
  if (result == 0) return false;
  // Results above 255 share message 128; the others are message numbers themselves.
  ShowError(result > 255 ? 128 : result);
  return true;
}

void ReadFileIntoWindow(const std::string& name, bool as_block) {
  if (AbortFlag || name.empty()) return;
  WindowRec* w = CurrentWindow;
  ShowPrompt(MessageText(325));
  pc::dos::Handle h;
  if (Check(pc::dos::open(name, pc::dos::kReadWrite, h))) return;
  MemoryReserve = kReserveBulk;
  LineNode* top = w->TopLine;
  LineNode* current = w->CurrentLine;
  int16_t column = w->CursorCol;
  int16_t row = w->CursorRow;
  if (!BreakLine()) {
    pc::dos::close(h);
    MemoryReserve = kReserveNormal;
    return;
  }
  w->TopLine = top;
  w->CurrentLine = current;
  w->CursorCol = column;
  w->CursorRow = row;
  ExactLineSize = true;
  if (as_block) {
    w->Modified = true;
  } else {
    w->Modified = false;
    w->LineNumber = 1;
  }
  bool abortable = Abortable;
  Abortable = true;
  static uint8_t buffer[kFileBuffer];
  size_t carry = 0;
  int lines = 0;
  bool crlf = false;
  bool whole = false;
  for (bool last = false; !last;) {
    PollKeyboard();
    if (AbortFlag) break;
    size_t got = 0;
    if (Check(pc::dos::read(h, buffer + carry, kFileBuffer - carry, got))) break;
    size_t n = carry + got;
    if (const void* z = std::memchr(buffer + carry, kCtrlZ, got)) {
      n = size_t(static_cast<const uint8_t*>(z) - buffer);
      last = true;
    }
    if (got == 0) last = true;
    size_t p = 0;
    if (!TakeLines(buffer, p, n, last, lines, crlf)) {
      ErrorFlag = false;
      w->Modified = true;
      break;
    }
    carry = n - p;
    if (carry > 0) std::memmove(buffer, buffer + p, carry);
    whole = last;
  }
  // Saved under its own name, a text that lacks part of its file would cut the file.
  if (!as_block) w->LinesReadShort = whole ? 0 : std::max(lines, 1);
  Abortable = abortable;
  pc::dos::close(h);
  MemoryReserve = kReserveNormal;
  if (as_block && lines > 0) {
    // The read text becomes the block: from the cursor to behind the last line read, whose
    // end joins the rest of the broken line unless it ended with CR LF.
    CursorLineEnd();
    if (crlf) {
      w->CurrentLine = w->CurrentLine->Next;
      w->CursorCol = 1;
    } else {
      JoinAtCursor();
    }
    ClearBlockFlags();
    BlockMarks.EndLine = w->CurrentLine;
    BlockMarks.EndCol = w->CursorCol;
    BlockMarks.BeginLine = current;
    BlockMarks.BeginCol = column;
    BlockMarks.Hidden = false;
  }
  w->TopLine = top;
  w->CurrentLine = current;
  w->CursorCol = column;
  w->CursorRow = row;
  if (lines > 0 || as_block) JoinAtCursor();
  ExactLineSize = false;
  SyncAllWindows();
  RedrawPending = true;
  SaveLineCopy();
  ClearPrompt();
}

void OpenFileInWindow(std::string name) {
  WindowRec* w = CurrentWindow;
  // Esc at the prompt, or a name the prompt refused.
  if (AbortFlag || ErrorFlag) {
    ErrorFlag = true;
    return;
  }
  if (name.empty()) name = "NONAME";
  if (IsDeviceName(name)) {
    ShowError(34);
    return;
  }
  bool shared = false;
  if (name != "NONAME" && WindowCount > 0)
    for (WindowRec* o = w->Next; o != w; o = o->Next)
      if (o->FileName == name) {
        ShareWindowText(o, w);
        shared = true;
        break;
      }
  if (!shared) {
    bool exists = false;
    if (name != "NONAME") {
      pc::dos::Handle h;
      int error = pc::dos::open(name, pc::dos::kReadWrite, h);
      if (error == pc::dos::kOk) pc::dos::close(h);
      if (IoResultEx() > 255) {
        ShowError(128);
        return;
      }
      w->FileName = name;
      if (error == pc::dos::kOk) {
        exists = true;
      } else {
        // The probe creates the file new, so a file that exists but cannot be opened for
        // reading and writing is never truncated or erased. Nor is it edited: an empty
        // window under its name would replace it at the next save.
        int probe = pc::dos::create_new(name, h);
        if (probe == pc::dos::kFileExists) {
          ShowError(5);
          return;
        }
        if (Check(probe)) {
          ErrorFlag = true;
          return;
        }
        pc::dos::close(h);
        pc::dos::erase(name);
      }
    }
    bool quiet = TypeAhead.PendingStuffed > 0 || CommandLinePending();
    InterruptibleRedraw = false;
    if (!exists) {
      w->Modified = false;
      ShowPrompt(MessageText(301));
      if (!quiet) RedrawAndPause(1500);
    } else {
      if (!quiet) RedrawAll();
      ReadFileIntoWindow(name, false);
    }
  }
  ClearPrompt();
  RedrawPending = CursorPending = true;
}

std::string BackupName(const std::string& name) {
  size_t dot;
  std::string backup = HasExtension(name, dot) ? name.substr(0, dot + 1) : name + ".";
  backup += "BAK";
  // A file that is itself a backup keeps no backup of itself.
  return Upper(backup) == Upper(name) ? "" : backup;
}

namespace {

// Lines collected in the file buffer and written in blocks; the first failure ends the writing
// and is shown once by Report, after the caller has cleaned up (a temporary is not left on the
// disk while the message waits for its key).
class TextWriter {
 public:
  explicit TextWriter(pc::dos::Handle h) : h_(h) {}
  bool failed() const { return message_ != 0; }
  void Add(const uint8_t* text, size_t n) {
    if (used_ + n > kFileBuffer - 2) Flush();
    if (failed()) return;
    std::memcpy(buffer_ + used_, text, n);
    used_ += n;
  }
  void LineEnd() {
    static const uint8_t crlf[2] = {'\r', '\n'};
    Add(crlf, 2);
  }
  void Flush() {
    if (failed() || used_ == 0) return;
    size_t put = 0;
    Fail(pc::dos::write(h_, buffer_, used_, put));
    if (!failed() && put < used_) message_ = 240;  // a full disk
    used_ = 0;
  }
  // The rest of the buffer, then the Ctrl-Z unless the file is a device; then the close.
  void Finish(const std::string& name) {
    if (pc::dos::device_of(name) == pc::dos::Device::kNone) {
      static const uint8_t z = kCtrlZ;
      Add(&z, 1);
    }
    Flush();
  }
  void Close() { Fail(pc::dos::close(h_)); }
  void Report() {
    if (failed()) ShowError(message_);
  }

 private:
  // The first error is kept as the message CheckIoError would show for it.
  void Fail(int error) {
    RecordIoResult(uint16_t(error));
    uint16_t result = IoResultEx();
    if (result != 0 && !failed()) message_ = result > 255 ? 128 : result;
  }

  static inline uint8_t buffer_[kFileBuffer];
  pc::dos::Handle h_;
  size_t used_ = 0;
  uint16_t message_ = 0;
};

}  // namespace

void WriteTextFile(const std::string& name, bool quiet) {
  WindowRec* w = CurrentWindow;
  Abortable = true;
  if (w->LinesReadShort > 0 && Upper(name) == Upper(w->FileName)) {
    bool yes = AskYesNoEsc(" " + NameOnly(name) + ": only " + std::to_string(w->LinesReadShort) +
                           " lines were read. Replace the whole file? (Y/N)");
    if (!yes || AbortFlag) {
      ErrorFlag = true;  // not saved: the window stays open and modified
      return;
    }
  }
  ShowWorking();
  // A file is written under a temporary name and takes the old one's place, which becomes
  // the backup, only once it is complete: a save that fails leaves the file and its backup
  // as they were, so a second try cannot turn the last whole copy into a partial one.
  bool device = pc::dos::device_of(name) != pc::dos::Device::kNone || IsDeviceName(name);
  pc::dos::Handle h;
  std::string temp;
  if (Check(device ? pc::dos::create(name, h) : pc::dos::create_temp(name, h, temp))) return;
  TextWriter out(h);
  bool complete = true;
  for (const LineNode* l = FirstLine(w); l; l = l->Next) {
    if (!quiet) PollKeyboard();
    if (AbortFlag || out.failed()) {
      complete = false;
      break;
    }
    out.Add(l->Text + 1, size_t(LineLength(l)));
    if (l->Next) out.LineEnd();
  }
  if (complete) out.Finish(name);
  out.Close();
  bool saved = complete && !out.failed();
  if (!device && !saved) pc::dos::erase(temp);
  out.Report();
  if (!device && saved) {
    std::string backup = BackupName(name);
    int error = backup.empty() || !IsExistingFile(name) ? pc::dos::replace(temp, name)
                                                        : pc::dos::replace(temp, name, backup);
    if (Check(error)) saved = false;
  }
  if (saved) {
    for (WindowRec* o = w;;) {
      if (o->TextId == w->TextId) {
        o->Modified = false;
        o->LinesReadShort = 0;
      }
      o = o->Next;
      if (o == w) break;
    }
    RedrawPending = true;
  }
  if (!complete && !out.failed()) ErrorFlag = true;  // an aborted save is no success
}

void WriteBlockFile(const std::string& name) {
  ShowWorking();
  pc::dos::Handle h;
  if (Check(pc::dos::create(name, h))) return;
  TextWriter out(h);
  bool complete = true;
  for (const LineNode* l = BlockMarks.BeginLine; l; l = l->Next) {
    PollKeyboard();
    if (AbortFlag || out.failed()) {
      complete = false;
      break;
    }
    bool last = l == BlockMarks.EndLine;
    int first = l == BlockMarks.BeginLine ? BlockMarks.BeginCol : 1;
    int end = last ? BlockMarks.EndCol - 1 : LineLength(l);
    for (int i = first; i <= end; ++i) {
      uint8_t c = i <= l->Capacity ? l->Text[i] : uint8_t(' ');
      out.Add(&c, 1);
    }
    if (last) break;
    out.LineEnd();
  }
  if (complete) out.Finish(name);
  out.Close();
  out.Report();
}

bool ConfirmSaveModified() {
  WindowRec* w = CurrentWindow;
  if (!w->Modified) return true;
  // Another window still holds the text, so nothing is lost and no question is asked; it is told
  // of the changes first.
  if (TextShared(w)) {
    PropagateModified();
    return true;
  }
  bool yes = AskYesNoEsc(" " + NameOnly(w->FileName) + MessageText(306) + " ");
  if (AbortFlag) return false;
  if (yes) {
    WriteTextFile(w->FileName, false);
    if (ErrorFlag) return false;
  }
  return true;
}

void CmdAbandonFile() {
  // Asked whenever the window is modified, also before the first file is open.
  if (!ConfirmSaveModified()) return;
  ShowWorking();
  CloseCurrentWindow();
}

void SaveAsPrompt() {
  std::string empty;
  std::string name = PromptFileName(MessageText(386), false, empty);
  if (AbortFlag || name.empty()) return;
  if (IsExistingFile(name)) {
    bool yes = AskYesNoEsc(MessageText(319));
    if (!yes || AbortFlag) return;
  }
  WriteTextFile(name, false);
  // The text takes the new name after a successful save and otherwise keeps the old one.
  if (!ErrorFlag) RenameText(name);
}

void CmdSaveContinue() {
  WindowRec* w = CurrentWindow;
  LineNode* line = w->CurrentLine;
  int16_t column = w->CursorCol;
  if (w->FileName == "NONAME") SaveAsPrompt();
  else WriteTextFile(w->FileName, false);
  JumpToPosition(line, column);
}

void CmdSaveExit() {
  WindowRec* w = CurrentWindow;
  if (w->FileName == "NONAME") {
    SaveAsPrompt();
    // A name that is still NONAME shows that nothing was saved, so the window stays open.
    if (AbortFlag || w->FileName == "NONAME") return;
  } else {
    WriteTextFile(w->FileName, WindowCount <= 1);
  }
  if (!ErrorFlag) CloseCurrentWindow();
}

void CmdReadFile() {
  std::string name = PromptFileName(MessageText(321), false, ReadFileDefault);
  if (name.empty()) return;
  // A device would be read without end (a terminal, a pipe, an endless device).
  if (IsDeviceName(name)) {
    ShowError(34);
    return;
  }
  ReadFileIntoWindow(name, true);
}

void CmdWriteBlock() {
  if (NoBlock()) {
    ShowError(26);
    return;
  }
  std::string name = PromptFileName(MessageText(310), false, WriteBlockDefault);
  if (AbortFlag || name.empty()) return;
  if (IsExistingFile(name)) {
    bool yes = AskYesNoEsc(MessageText(319));
    if (!yes || AbortFlag) return;
  }
  WriteBlockFile(name);
}

void CmdLogDrive() {
  std::string dir;
  pc::dos::getcwd(0, dir);
  std::string answer = std::string(1, char('A' + pc::dos::get_drive())) + ":\\" + dir;
  if (answer.size() > 3 && answer.back() == '\\') answer.pop_back();
  std::string path = PromptFileName(MessageText(317), true, answer);
  if (AbortFlag || path.empty()) return;
  if (path.size() > 1 && path.back() == '\\' && path[path.size() - 2] != ':') path.pop_back();
  // The cleaned name is a full path: its directory is looked at first, so that a drive
  // without a disk is found out before it becomes the current one.
  int error = pc::dos::chdir(path);
  if (error == pc::dos::kOk) error = pc::dos::set_drive(path[0] - 'A');
  if (error != pc::dos::kOk) {
    IoResultEx();  // a critical error's result is taken with the message
    ShowError(122);
  }
}

void CmdDefaultExt() {
  std::string answer = DefaultExtensionText(MainDefaultsArea);
  for (;;) {
    PromptString(MessageText(377), 6, answer);
    if (AbortFlag) return;
    if (answer.find_first_of("?*") == std::string::npos) break;
    ShowError(49);
    // The loop asks again with the refused answer still in place, so the error must not outlive
    // it.
    ErrorFlag = false;
  }
  std::string ext = Upper(answer);
  size_t start = ext.find_first_not_of(' ');
  ext = start == std::string::npos ? "" : ext.substr(start);
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  // An answer of " .text" has by now become "TEXT" and is stored as "TEX".
  SetDefaultExtension(MainDefaultsArea, ext.substr(0, 3));
}

}  // namespace quill
