// DbfCommands: the ten work areas and the commands on the current one: USE, moves, record and
// field routines, append, replace, delete and recall, Pack; the toolkit unit's start and exit.
#include "formkit/DbfTable.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "formkit/DbfInternal.h"
#include "formkit/ToolCore.h"
#include "pc/bios.h"
#include "pc/con.h"
#include "pc/dos.h"
#include "pc/le.h"
#include "pc/machine.h"

namespace formkit {

using namespace dbf;

// ---- Current-area record and field routines --------------------------------------------------

bool CheckInUse(std::string_view routine) {
  if (CurrentWorkArea().inUse) return false;
  Raise(kNoDbInUse, "No database in use [" + std::string(routine) + "]");
  return true;
}

uint16_t RecordVarSize() {
  if (CheckInUse("RecordVarSize")) return 0;
  return RecordVarSizeOf(CurrentWorkArea().fields);
}

void RecordToVars() {
  WorkArea& w = CurrentWorkArea();
  if (CheckInUse("RecordToVars")) return;
  DecodeRecord(w.fields, w.buffer.data(), static_cast<uint8_t*>(w.recordVariable));
}

void VarsToRecord() {
  WorkArea& w = CurrentWorkArea();
  if (CheckInUse("VarsToRecord")) return;
  EncodeRecord(w.fields, static_cast<const uint8_t*>(w.recordVariable), w.buffer.data());
}

void ClearRecord() {
  WorkArea& w = CurrentWorkArea();
  if (CheckInUse("ClearRecord")) return;
  ClearVariable(w.fields, static_cast<uint8_t*>(w.recordVariable));
}

uint8_t FieldCount() {
  if (CheckInUse("FieldCount()")) return 0;
  return CurrentWorkArea().fieldCount;
}

namespace {
const FieldInfo* FieldAt(int n, const char* routine) {
  if (CheckInUse(std::string(routine) + "()")) return nullptr;
  WorkArea& w = CurrentWorkArea();
  if (n < 1 || n > w.fieldCount) {
    Raise(kInvalidParameter,
          "Invalid field number. [" + std::string(routine) + "(" + std::to_string(n) + ")]");
    return nullptr;
  }
  return &w.fields[size_t(n - 1)];
}
}  // namespace

std::string Field(int n) {
  const FieldInfo* f = FieldAt(n, "Field");
  return f ? f->name.str() : std::string();
}

int FieldNo(std::string_view name) {
  if (CheckInUse("FieldNo()")) return 0;
  std::string key = UpperAZ(RTrim(name)).substr(0, 10);
  WorkArea& w = CurrentWorkArea();
  for (size_t i = 0; i < w.fields.size(); ++i)
    if (w.fields[i].name.str() == key) return int(i + 1);
  return 0;
}

char FieldType(int n) {
  const FieldInfo* f = FieldAt(n, "FieldType");
  return f ? f->type : ' ';
}

uint8_t FieldLen(int n) {
  const FieldInfo* f = FieldAt(n, "FieldLen");
  return f ? f->length : 0;
}

uint8_t FieldDec(int n) {
  const FieldInfo* f = FieldAt(n, "FieldDec");
  return f ? f->decimals : 0;
}

void* FieldAddress(int n) {
  const FieldInfo* f = FieldAt(n, "FieldAddress");
  if (!f) return nullptr;
  WorkArea& w = CurrentWorkArea();
  size_t at = 1;
  for (int i = 0; i < n - 1; ++i) at += MemberSize(w.fields[size_t(i)]);
  return static_cast<uint8_t*>(w.recordVariable) + at;
}

// ---- Work areas and commands -----------------------------------------------------------------

namespace {

bool IndexActive() {
  return IndexUnitReady && IndexHooks.MasterIndexOpen && IndexHooks.MasterIndexOpen();
}

// Any order open, not only the master: orders 2-16 opened alone must be closed too, or their
// headers are never written back.
bool AnyIndexOpen() {
  if (!IndexUnitReady || !IndexHooks.IndexFileName) return false;
  for (uint8_t o = 1; o <= 16; ++o)
    if (!IndexHooks.IndexFileName(o).empty()) return true;
  return false;
}

void FinishPendingPack();

void CloseAreaTables(WorkArea& w) {
  if (w.inUse || w.file >= 0) {
    FinishPendingPack();
    if (w.file >= 0) CloseDbf(w);
    if (AnyIndexOpen() && IndexHooks.CloseIndexes) IndexHooks.CloseIndexes();
  }
}

void ReadCurrent(WorkArea& w, int32_t n) {
  GetDbfRecord(w, n);
  if (DbError == 0) RecordToVars();
}

uint8_t ReadYesNo() {
  for (;;) {
    uint8_t c = pc::con::read_key();
    if (c == 0) {
      pc::con::read_key();
      continue;
    }
    if (c == 'y' || c == 'Y') return 'Y';
    if (c == 'n' || c == 'N') return 'N';
  }
}

}  // namespace

void USE(std::string_view text, void* variable, uint16_t size) {
  DbError = 0;
  WorkArea& w = CurrentWorkArea();
  if (w.inUse) CloseAreaTables(w);
  w.inUse = false;
  w.recordVariable = nullptr;
  w.variableSize = 0;
  w.filter = nullptr;
  w.relation = nullptr;
  w.alias.clear();
  std::string t(text);
  size_t a = t.find_first_not_of(' ');
  if (variable == nullptr || size == 0 || a == std::string::npos) return;
  t = UpperAZ(RTrim(t.substr(a))) + " ";
  for (size_t p; (p = t.find("  ")) != std::string::npos;) t.erase(p, 1);
  for (size_t p; (p = t.find(" EXCLUSIVE ")) != std::string::npos;) t.erase(p, 10);
  std::string alias;
  if (size_t p = t.find(" ALIAS "); p != std::string::npos) {
    alias = t.substr(p + 7, 10);
    alias = alias.substr(0, alias.find(' '));
  }
  std::string file = t.substr(0, t.find(' '));
  if (!HasExtension(file)) file += ".DBF";
  std::string full;
  if (pc::dos::full_name(file, full) != 0) full = file;
  full = UpperAZ(full);
  for (uint8_t i = 1; i <= 10; ++i)
    if (i != CurrentArea && WorkAreas[i].inUse && WorkAreas[i].path == full)
      return Raise(kDbInUse, "File: " + full + " is already in use." + " [USE]");
  w.path = full;
  Assign(w.name, full, 64);
  OpenDbf(w);
  if (DbError) return;
  if (RecordVarSizeOf(w.fields) != size) {
    // A refused variable leaves the area closed rather than open but not in use.
    CloseDbf(w);
    return Raise(kInvalidSize, "Database record/buffer size mismatch: " + w.name + " [USE]");
  }
  w.inUse = true;
  w.recordVariable = variable;
  w.variableSize = size;
  if (alias.empty()) {
    std::string_view base = LastComponent(full);
    alias = std::string(base.substr(0, base.find('.')));
  }
  Assign(w.alias, RTrim(alias), 10);
  for (uint8_t i = 1; i <= 10; ++i)
    if (i != CurrentArea && WorkAreas[i].inUse && RTrim(WorkAreas[i].alias) == w.alias)
      return Raise(kInvalidParameter, "Alias name \"" + w.alias + "\" already in use." + " [USE]");
  if (w.count > 0) {
    GoTop();
  } else {
    std::memset(variable, 0, size);
    ClearRecord();
    w.bof = w.eof = true;
  }
}

void Select(uint8_t n) {
  if (n >= 1 && n <= 10) {
    CurrentArea = n;
    return;
  }
  if (n == 0) {
    for (uint8_t i = 1; i <= 10; ++i)
      if (!WorkAreas[i].inUse) {
        CurrentArea = i;
        return;
      }
    return Raise(kInvalidParameter, "No free workarea available [Select(0)]");
  }
  Raise(kInvalidParameter, "Invalid workarea selected = " + std::to_string(n));
}

uint8_t SelectedArea() { return CurrentArea; }

bool RecVisible() {
  WorkArea& w = CurrentWorkArea();
  if (w.buffer.empty()) return false;
  if (HideDeleted && w.buffer[0] == '*') return false;
  return w.filter == nullptr || w.filter();
}

namespace {
std::array<bool, 11> relationRunning = {};
}  // namespace

void AfterMove() {
  WorkArea& w = CurrentWorkArea();
  // A relation that moves its own area would call itself without end; the move it makes is
  // reported as the cycle (224) when the relation returns.
  if (w.relation && !relationRunning[CurrentArea]) {
    bool* ff = IndexHooks.FindFound;
    bool found = ff ? *ff : false;
    int32_t kept = w.recno;
    uint8_t area = CurrentArea;
    relationRunning[area] = true;
    struct Done {
      uint8_t a;
      ~Done() { relationRunning[a] = false; }
    } done{area};
    w.relation();
    CurrentArea = area;
    if (WorkAreas[area].recno != kept) SetError(kCyclicRelation, ErrorText(kCyclicRelation));
    if (DbError != 0) {
      Assign(DbErrorText, DbfName(), 255);
      if (HaltOnError) ErrorHalt();
    }
    if (ff) *ff = found;
  }
  if (AfterMoveHook) AfterMoveHook();
}

namespace {

// From record n, the first (step +1) or last (step -1) in the order in force, on to the nearest
// record the filter and the deleted flag let through; with none, the area stands at the end of
// the table.
void WalkToVisible(WorkArea& w, int32_t n, bool idx, int step) {
  ReadCurrent(w, n);
  if (DbError) return;
  while (!RecVisible() && (step < 0 || !w.eof) && DbError == 0) {
    bool past;
    if (idx) {
      n = step > 0 ? IndexHooks.FindNextRec() : IndexHooks.FindPriorRec();
      past = step > 0 ? IndexHooks.IndexEof() : IndexHooks.IndexBof();
    } else {
      n += step;
      past = false;
    }
    past = past || (step > 0 ? n > w.count : n < 1);
    if (!past) {
      ReadCurrent(w, n);
      if (DbError) return;
    } else {
      ClearRecord();
      w.recno = w.count + 1;
      w.eof = true;
      if (idx) IndexHooks.SyncIndex();
      break;
    }
  }
  if (idx) IndexHooks.SaveKeys();
  AfterMove();
}

}  // namespace

void GoTop() {
  if (CheckInUse("GoTop")) return;
  WorkArea& w = CurrentWorkArea();
  if (w.count == 0) return;
  bool idx = IndexActive();
  WalkToVisible(w, idx ? IndexHooks.FindFirstRec() : 1, idx, +1);
}

void GoBottom() {
  if (CheckInUse("GoBottom")) return;
  WorkArea& w = CurrentWorkArea();
  if (w.count == 0) return;
  bool idx = IndexActive();
  WalkToVisible(w, idx ? IndexHooks.FindLastRec() : w.count, idx, -1);
}

void SKIP(int32_t n) {
  if (CheckInUse("SKIP()")) return;
  WorkArea& w = CurrentWorkArea();
  if (w.count == 0) {
    w.bof = w.eof = true;
    return;
  }
  if (n == 0) {
    // At end of file there is no record to read again: the blank variable stays.
    if (w.recno >= 1 && w.recno <= w.count) {
      ReadCurrent(w, w.recno);
      if (DbError) return;
    } else {
      ClearRecord();
    }
    AfterMove();
    return;
  }
  if ((w.eof && n > 0) || (w.bof && n < 0)) return;
  bool idx = IndexActive();
  w.bof = w.eof = false;
  int32_t moved = 0;
  bool ended = false;
  int32_t cur = w.recno;
  while (moved != n && !ended) {
    int32_t next;
    if (n > 0) {
      if (idx) {
        next = IndexHooks.FindNextRec();
        ended = next == cur;
      } else {
        next = cur + 1;
        if (next > w.count) ended = true;
      }
    } else {
      if (idx) {
        next = IndexHooks.FindPriorRec();
        ended = next == cur;
      } else {
        next = cur - 1;
        if (next < 1) ended = true;
      }
    }
    if (ended) break;
    cur = next;
    ReadCurrent(w, cur);
    if (DbError) return;
    if (RecVisible()) moved += n > 0 ? 1 : -1;
  }
  if (ended && n > 0) {
    w.recno = w.count + 1;
    w.eof = true;
    ClearRecord();
    if (idx) IndexHooks.SyncIndex();
  } else if (ended) {
    GoTop();
    w.bof = true;
    if (idx) IndexHooks.SetIndexBof();
  }
  if (idx) IndexHooks.SaveKeys();
  AfterMove();
}

void GO(int32_t n) {
  if (CheckInUse("GO()")) return;
  DbError = 0;
  WorkArea& w = CurrentWorkArea();
  if (w.count == 0) {
    w.bof = w.eof = true;
    return;
  }
  w.bof = w.eof = false;
  if (n < 1 || n > w.count) {
    w.recno = w.count + 1;
    w.eof = true;
    ClearRecord();
    return Raise(kBeyondRange, "Invalid record number = " + std::to_string(n) + " Database \"" +
                                   w.name + " [GO]");
  }
  ReadCurrent(w, n);
  if (DbError) return;
  if (IndexActive()) {
    IndexHooks.SyncIndex();
    IndexHooks.SaveKeys();
  }
  AfterMove();
}

bool DbEof() {
  if (IndexActive()) return IndexHooks.IndexEof();
  return CurrentWorkArea().eof;
}

bool DbBof() {
  if (IndexActive()) return IndexHooks.IndexBof();
  return CurrentWorkArea().bof;
}

int32_t RecNo() {
  if (CheckInUse("RecNo")) return 0;
  return CurrentWorkArea().recno;
}

int32_t RecCount() {
  if (CheckInUse("RecCount")) return 0;
  return CurrentWorkArea().count;
}

namespace {
void SetDeleted(bool del, const char* routine) {
  if (CheckInUse(routine)) return;
  WorkArea& w = CurrentWorkArea();
  if (w.recno < 1 || w.recno > w.count) return;
  static_cast<uint8_t*>(w.recordVariable)[0] = del ? 1 : 0;
  w.buffer[0] = del ? '*' : ' ';
  WriteDeleteFlag(w, w.recno);
}
}  // namespace

void DeleteRec() { SetDeleted(true, "DeleteRec"); }
void RecallRec() { SetDeleted(false, "RecallRec"); }

void Append() {
  if (CheckInUse("Append")) return;
  WorkArea& w = CurrentWorkArea();
  VarsToRecord();
  bool idx = IndexActive();
  AppendDbfRecord(w);
  if (DbError) return;
  RecordToVars();
  if (idx) {
    IndexHooks.AddKeys();
    if (DbError) return;
    IndexHooks.SaveKeys();
  }
  w.recno = w.count;
  w.eof = w.bof = false;
  if (DbError && HaltOnError) ErrorHalt();
  AfterMove();
}

void Replace() {
  if (CheckInUse("Replace")) return;
  WorkArea& w = CurrentWorkArea();
  if (w.recno < 1)
    return Raise(kBeyondRange, "Database \"" + w.name + "\" is empty." + " [REPLACE]");
  if (w.recno > w.count)
    return Raise(kBeyondRange, "Database \"" + w.name + "\" is at EOF." + " [REPLACE]");
  VarsToRecord();
  PutDbfRecord(w, w.recno);
  if (DbError) return;
  RecordToVars();
  if (IndexActive()) {
    IndexHooks.UpdateKeys();
    if (DbError) return;
    IndexHooks.SaveKeys();
  }
  if (DbError && HaltOnError) ErrorHalt();
  AfterMove();
}

namespace {
// A Pack under way: the program may end inside it (a key check or the abort question is where
// an end from outside is taken, and a halt ends it too), and a write may fail part-way; closing
// the table then would keep the old count over records already moved down, or count records
// the cut took away. The pack is completed instead, right after the failure and, if that fails
// too, when the table is closed.
struct PackRun {
  bool active = false;
  uint8_t area = 0;
  int32_t done = 0;    // records looked at
  int32_t gap = 0;     // where the next kept record goes; 0 while nothing was deleted
  int32_t count = 0;   // records before the Pack
  bool moved = false;  // every record is in place: only the cut after `kept` is left
  int32_t kept = 0;
} packRun;

// Moves records done+1..count down from the gap unfiltered, so that nothing is doubled or lost,
// and gives the number of records the table then holds. A record whose move failed is still
// whole in its own place, so the move is tried again from it.
bool CompletePack(WorkArea& w, int32_t done, int32_t& gap, int32_t count, int32_t& kept) {
  if (gap == 0) {
    kept = count;
    return true;
  }
  for (int32_t j = done + 1; j <= count; ++j) {
    GetDbfRecord(w, j);
    if (DbError) return false;
    PutDbfRecord(w, gap);
    if (DbError) return false;
    ++gap;
    // Kept up to date so that a completion cut short is resumed, not repeated.
    packRun.done = j;
    packRun.gap = gap;
  }
  kept = gap - 1;
  return true;
}

// Ends the table after `kept` records. The header goes first: a run ended before the cut then
// counts only records in place. The cut waits for the header, since records cut away under an
// old count would make the table unreadable; a close writes both again.
int CutTable(WorkArea& w, int32_t kept) {
  packRun.moved = true;
  packRun.kept = kept;
  w.count = kept;
  w.state = kAppended;
  UpdateDbfHeader(w);
  int e = DbError;
  if (!e) e = WriteEndMark(w);
  if (!e) packRun.active = false;
  return e;
}

// Completes a Pack that a failure or an end of the program left unfinished. A failure here is
// not reported again: the Pack's own error was.
void FinishPendingPack() {
  if (!packRun.active) return;
  WorkArea& w = WorkAreas[packRun.area];
  if (w.file < 0) {
    packRun.active = false;
    return;
  }
  bool halt = HaltOnError;
  HaltOnError = false;
  int16_t err = DbError;
  std::string text = DbErrorText;
  int32_t gap = packRun.gap, kept = packRun.kept;
  if (packRun.moved || CompletePack(w, packRun.done, gap, packRun.count, kept)) {
    if (kept != packRun.count || packRun.moved)
      CutTable(w, kept);
    else
      packRun.active = false;
  }
  DbError = err;
  DbErrorText = text;
  HaltOnError = halt;
}
}  // namespace

void Pack() {
  if (CheckInUse("Pack")) return;
  WorkArea& w = CurrentWorkArea();
  if (w.count == 0) return;
  if (Safety) {
    pc::con::puts("\r\nPack " + w.name + " ?  [y/n] ");
    if (ReadYesNo() == 'N') return;
  }
  if (Talk) pc::con::puts("\r\n0% complete.\r");
  bool keptFlush = FlushSwitch;
  RelationFunc keptRelation = w.relation;
  FlushSwitch = false;
  w.relation = nullptr;
  auto restore = [&] {
    FlushSwitch = keptFlush;
    w.relation = keptRelation;
  };
  int32_t i = 0, kept = 0, gap = 0;
  const int32_t count = w.count;
  bool aborted = false;
  packRun = PackRun{true, CurrentArea, 0, 0, count, false, 0};
  // A read or a write failed (and was reported, unless it ended the program): the table is
  // completed as far as it can be, and the area kept within what it then holds.
  auto failed = [&] {
    FinishPendingPack();
    restore();
    if (w.recno > w.count) {
      w.recno = w.count;
      w.eof = w.count == 0;
    }
  };
  while (i < count) {
    if (EscEnabled && pc::con::key_pressed()) {
      uint8_t c = pc::con::read_key();
      if (c == 0) {
        pc::con::read_key();
      } else if (c == 27) {
        pc::con::gotoxy(1, MessageRow);
        pc::con::puts("\r\nAbort Pack? [y/n] ");
        if (ReadYesNo() == 'Y') {
          aborted = true;
          break;
        }
      }
    }
    ++i;
    if (Talk) {
      long pct = std::lround(double(i) / double(count) * 100.0);
      pc::con::puts(std::to_string(pct) + "% complete.\r");
    }
    GetDbfRecord(w, i);
    if (DbError) return failed();
    if (w.buffer[0] != '*') {
      ++kept;
      if (gap > 0) {
        PutDbfRecord(w, gap);
        if (DbError) return failed();
        ++gap;
      }
    } else if (gap == 0) {
      gap = i;
    }
    packRun.done = i;
    packRun.gap = gap;
  }
  // The records below the gap have been overwritten already, so stopping here would leave
  // duplicates: the rest of the table moves down unfiltered, and nothing is lost or doubled.
  if (aborted && !CompletePack(w, i, gap, count, kept)) return failed();
  if (Talk) pc::con::puts("\r\n");
  if (!aborted || kept != count) {
    if (int e = CutTable(w, kept)) {
      failed();
      return Raise(e, "Error packing " + w.name);
    }
  }
  packRun.active = false;
  restore();
  if (aborted) {
    GoBottom();
    return;
  }
  if (kept > 0) {
    ReadCurrent(w, 1);
    if (DbError) return;
  } else {
    ClearRecord();
    w.eof = w.bof = true;
    w.recno = 0;
  }
  AfterMove();
}

std::string DbfName() {
  WorkArea& w = CurrentWorkArea();
  return w.inUse ? w.name : std::string();
}

std::string AliasName() {
  WorkArea& w = CurrentWorkArea();
  return w.inUse ? w.alias : std::string();
}

std::string LUpdate() {
  WorkArea& w = CurrentWorkArea();
  if (!w.inUse || w.date.size() < 8) return {};
  std::string m = w.date.substr(0, 2), d = w.date.substr(3, 2), y = w.date.substr(6, 2);
  if (Century) {
    unsigned yb = w.header[0] == 0x02 ? w.header[5] : w.header[1];
    y = std::to_string(1900 + yb);
  }
  return DateText(y, m, d);
}

void SafetyOff() { Safety = false; }
void TalkOn() { Talk = true; }
void TalkOff() { Talk = false; }

void CloseDatabases() {
  FinishPendingPack();
  DbError = 0;
  for (uint8_t i = 1; i <= 10; ++i) {
    CurrentArea = i;
    WorkArea& w = WorkAreas[i];
    if (w.inUse && w.file >= 0) CloseDbf(w);
    if (AnyIndexOpen() && IndexHooks.CloseIndexes) IndexHooks.CloseIndexes();
    w.inUse = false;
    w.alias.clear();
  }
  CurrentArea = 1;
}

// ---- For the index unit ----------------------------------------------------------------------

void RawSkip() {
  WorkArea& w = CurrentWorkArea();
  if (w.recno + 1 > w.count) {
    w.eof = true;
    return;
  }
  ReadCurrent(w, w.recno + 1);
}

bool AreaEof() { return CurrentWorkArea().eof; }

void RawTop() { ReadCurrent(CurrentWorkArea(), 1); }

void RawGo(int32_t& n) {
  WorkArea& w = CurrentWorkArea();
  if (n > w.count) {
    w.recno = w.count + 1;
    w.eof = true;
    ClearRecord();
  } else if (n >= 1) {
    GetDbfRecord(w, n);
    if (DbError == 0) RecordToVars();
  } else {
    SetError(kBeyondRange,
             "Invalid record number = " + std::to_string(n) + " (" + w.name + ")  [RawGo]");
  }
  if (DbError && HaltOnError) ErrorHalt();
  AfterMove();
}

void SpinnerHook() { SpinStep(); }

// ---- Start and exit --------------------------------------------------------------------------

void DbfExitProc() {
  FinishPendingPack();
  CloseDatabases();
  if (PrintDevice.close) PrintDevice.close(PrintDevice);
  if (AlternateOpen && AlternateFile.f) {
    std::fclose(AlternateFile.f);
    AlternateFile.f = nullptr;
    AlternateOpen = false;
  }
}

void DbfInit() {
  InstallExitProc(DbfExitProc);
  for (auto& w : WorkAreas) w = WorkArea{};
  relationRunning = {};
  packRun = PackRun{};
  DbError = 0;
  CurrentArea = 1;
  HideDeleted = false;
  ConsoleOn = PrinterOn = AlternateOn = false;
  AlternateOpen = false;
  AlternateFile = TextFile{};
  PrinterNumber = 0;
  PrinterState = 0;
  FlushSwitch = false;
  SpinnerSwitch = false;
  spinIndex = 0;
  TableHooks.RawSkip = RawSkip;
  TableHooks.AreaEof = AreaEof;
  TableHooks.RawTop = RawTop;
  TableHooks.RecNo = RecNo;
  TableHooks.RawGo = RawGo;
  TableHooks.DbfName = DbfName;
  TableHooks.RecVisible = RecVisible;
  TableHooks.RecCount = RecCount;
  TableHooks.SpinnerHook = SpinnerHook;
  TableFileMode = pc::dos::kReadWrite;
  DbfUnitReady = true;
  PrintDeviceInit(PrintDevice);
  PrintDevice.open(PrintDevice);
}

}  // namespace formkit
