// The browse's commands that do more than move: editing a cell, appending, packing, going to
// a record, finding by index key, changing the command string, deleting and recalling.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "formkit/BrowseInternal.h"
#include "formkit/DbfTable.h"
#include "formkit/IndexFiles.h"
#include "formkit/ScreenForm.h"
#include "formkit/WindowStack.h"
#include "pc/bios.h"
#include "pc/con.h"

namespace formkit::browse {
namespace {

// Uncut key of the current record in the first order; empty without an index or key maker.
// EditCell compares it before and after an edit.
std::string MasterKey() {
  if (!S.masterIndex) return {};
  KeyMakerFunc km = OrderKeyMaker(1);
  return km ? km() : std::string();
}

// The browse loop only peeks at the key that starts an edit. A cell that refuses the edit must
// remove that key, or the loop would find it again and call EditCell without end.
void DropWaitingKeys() {
  pc::bios::flush_keys();
  while (pc::con::key_pressed()) pc::con::read_key();
}

void SavePromptRow() {
  // The window stack counts from 1 and promptRow from 0, hence the + 1. Callers finish with
  // PopWindow to bring the row back.
  PushWindow(1, uint8_t(S.promptRow + 1), 80, uint8_t(S.promptRow + 1));
  BlankPromptRow();
}

// Asks on the prompt row; with NOPROMPT the answer is yes.
bool Confirm(const std::string& question) {
  if (S.noPrompt) return true;
  SetColors(14, 0, 0, 7);
  bool yes = false;
  int w = S.InnerWidth();
  // One column stays free for the one-character answer: with 80 columns the question is cut to 79.
  SayGet(S.promptRow, S.innerLeft, question.substr(0, size_t(std::max(w - 1, 0))), GetVar(yes),
         kBooleanGet, 1, 0);
  ReadGets();
  BlankPromptRow();
  SetColors(S.stdColor & 0x0F, S.stdColor >> 4, S.enhColor & 0x0F, S.enhColor >> 4);
  return yes;
}

void CallerColours() {
  SetColors(S.stdColor & 0x0F, S.stdColor >> 4, S.enhColor & 0x0F, S.enhColor >> 4);
}

// The record before the current one in index order, or 0 when it is the first.
int32_t RecordBefore() {
  int32_t current = RecNo();
  SKIP(-1);
  int32_t before = DbBof() ? 0 : RecNo();
  GO(current);
  return before;
}

// The reverse of FieldToText: puts text into the record variable in the field's own form. Strings
// get a length byte in front and are cut to fit; types not listed are left alone.
void StoreText(int field, const std::string& text) {
  uint8_t* p = static_cast<uint8_t*>(FieldAddress(field));
  if (!p) return;
  switch (FieldType(field)) {
    case 'C': {
      size_t n = std::min<size_t>(text.size(), FieldLen(field));
      p[0] = uint8_t(n);
      std::memcpy(p + 1, text.data(), n);
      break;
    }
    case 'D': {
      size_t n = std::min<size_t>(text.size(), 10);
      p[0] = uint8_t(n);
      std::memcpy(p + 1, text.data(), n);
      break;
    }
    case 'L': p[0] = !text.empty() && text[0] == DisplayTrue; break;
    case 'N':
      // Decimals decide the storage: 12.50 in a field with two decimals takes 6 bytes, 12 in one
      // with none takes 4.
      if (FieldDec(field) > 0) {
        Real48 r = FromDouble(StrToReal(text));
        std::memcpy(p, r.b, 6);
      } else {
        int32_t v = StrToLong(text);
        std::memcpy(p, &v, 4);
      }
      break;
    default: break;
  }
}

}  // namespace

// Runs one get over the cell, stores the result through StoreText and Replace, redraws, then moves
// the cursor by the key that ended the get. The refusals come before any get is set up and also
// drop the waiting key.
void EditCell(bool withF2) {
  if (S.noModify) return NotPermitted("Editing Records");
  if (!S.columns[size_t(S.cursorCol - 1)].editable) return NotPermitted("Editing this field");
  int field = FieldOf(S.cursorCol);
  if (S.freeze && field != S.freeze) {
    DropWaitingKeys();
    return;
  }
  char type = FieldType(field);
  if (type == 'M') {  // a memo cell has nothing to edit here
    DropWaitingKeys();
    return;
  }
  std::string key;
  int32_t anchor = 0, before = 0;
  // The place in the index is noted before the edit. The anchor is where a NOFOLLOW redraw starts;
  // an edited top row may itself move away, so the second row's record is taken if there is one.
  if (S.masterIndex) {
    key = MasterKey();
    anchor = S.rowRecords[0];
    if (S.row == 0 && S.rows > 1 && S.rowRecords[1] != 0) anchor = S.rowRecords[1];
    before = RecordBefore();
  }
  int x = CellX(S.cursorCol);
  int row = S.firstData + S.row;
  int cell = CellWidth(S.cursorCol);
  std::string text = FieldToText(field);
  std::string editText = text;
  bool logical = false;
  int32_t whole = 0;
  Real48 real;
  switch (type) {
    case 'C': SayGet(row, x, "", GetVar(editText), kStringGet, uint8_t(cell), 0); break;
    case 'D': SayGet(row, x, "", GetVar(editText), kDateGet, uint8_t(cell), 0); break;
    case 'L':
      logical = !text.empty() && text[0] == DisplayTrue;
      SayGet(row, x, "", GetVar(logical), kBooleanGet, 1, 0);
      break;
    default:
      if (FieldDec(field) > 0) {
        real = FromDouble(StrToReal(text));
        SayGet(row, x, "", GetVar(real), kRealGet, uint8_t(cell), int8_t(FieldDec(field)));
      } else {
        whole = StrToLong(text);
        SayGet(row, x, "", GetVar(whole), kLongIntGet, uint8_t(cell), 0);
      }
  }
  if (withF2) PICTURE("@E");
  ReadGets();
  uint8_t endKey = LastKey;
  std::string result;
  switch (type) {
    case 'C':
      result = editText;
      // The part of a field wider than its column survives the edit.
      if (result.size() < text.size()) result += text.substr(result.size());
      break;
    case 'D': result = editText; break;
    case 'L': result = std::string(1, logical ? DisplayTrue : DisplayFalse); break;
    default:
      result = FieldDec(field) > 0 ? RealToStr(ToDouble(real), FieldLen(field), FieldDec(field))
                                   : LongToStr(whole, FieldLen(field));
  }
  StoreText(field, result);
  Replace();
  if (RecordDeleted()) Highlight(false);
  DrawRow(S.row);
  // A new key alone does not prove a move: if the record before it is still the same, the row
  // stands where it did. After a move the redraw starts at the edited record, or at the anchor
  // with NOFOLLOW.
  if (S.masterIndex && MasterKey() != key) {
    int32_t now = RecordBefore();
    if (now != before) {
      if (S.noFollow) GO(anchor);
      FullDraw(false);
    }
  }
  FollowAfterEdit = true;
  RunFollow();
  // Codes 5, 24, 19 and 4 mean up, down, left and right. Any other end counts as Enter, which
  // EnterAction turns into right for 'R', down for 'D', or no move.
  if (endKey != 5 && endKey != 24 && endKey != 19 && endKey != 4) endKey = 13;
  if (endKey == 13) {
    if (EnterAction == 'R') endKey = 4;
    else if (EnterAction == 'D') endKey = 24;
  }
  // Taken after RunFollow, which may itself have changed the record, so that AfterRecordMove
  // compares with the place this move starts from.
  int32_t start = RecNo();
  switch (endKey) {
    case 5: PrevRecord(); AfterRecordMove(start); break;
    case 24: NextRecord(); AfterRecordMove(start); break;
    case 19:
      if (S.cursorCol > 1) {
        --S.cursorCol;
        if (S.cursorCol < S.firstScrolled && S.cursorCol > S.lock) {
          S.firstScrolled = S.cursorCol;
          RedrawKeepTop();
        }
      }
      break;
    case 4:
      if (S.cursorCol < int(S.columns.size())) {
        ++S.cursorCol;
        if (S.cursorCol > S.lastShown) {
          S.firstScrolled = S.cursorCol;
          RedrawKeepTop();
        }
      }
      break;
    default: break;
  }
  LastKey = 0;
}

void AppendRecord() {
  if (S.noAppend || S.noModify) return NotPermitted("Appending Records");
  if (!Confirm("Proceed to append record? ")) return;
  ClearRecord();
  Append();
  if (DbError) return;
  int32_t added = RecNo();
  S.cursorCol = 1;
  S.firstScrolled = std::min<int>(S.lock + 1, int(S.columns.size()));
  if (S.masterIndex) {
    FullDraw(true);
  } else {
    // Without an index the new record is last, so going back rows - 1 records puts it at the
    // bottom: with 21 rows, record 50 stands below 30 to 49. In a shorter table it stands higher,
    // hence the search for its row.
    SKIP(-(S.rows - 1));
    FullDraw(true);
    GO(added);
    for (int r = 0; r < S.rows; ++r) {
      if (S.rowRecords[size_t(r)] == added) S.row = r;
    }
    DrawStatus();
  }
  // Saved once, so a second append before a record move keeps the user's own setting. Until
  // AfterRecordMove restores it, Enter goes on to the next column.
  if (!S.savedEnterAction) S.savedEnterAction = EnterAction;
  EnterAction = 'R';
  Highlight(true);
  EditCell(false);
}

void PackTable() {
  if (S.noPack || S.noModify) return NotPermitted("Packing");
  if (Confirm("Confirm remove all records marked for deletion? (Pack) ")) {
    SavePromptRow();
    WritePrompt("Packing...", true);
    bool talk = Talk, indexTalk = IndexTalk;
    TalkOff();
    ResetIndexError();
    // Every open index is rebuilt and opened again in its order: an index left out would keep
    // the record numbers of before the pack.
    std::vector<std::pair<std::string, KeyMakerFunc>> open;
    if (S.masterIndex) {
      for (uint8_t o = 1; o <= 7; ++o) {
        std::string name = RTrim(IndexFileName(o));
        if (!name.empty()) open.push_back({name, OrderKeyMaker(o)});
      }
    }
    Pack();
    for (const auto& [name, km] : open) {
      WritePrompt("Indexing " + name + "...", true);
      Index_On(km, name);
      BlankPromptRow();
    }
    // With several indexes, all are closed and opened again so that each takes its place in the
    // list as its order.
    if (open.size() > 1) {
      CloseAreaIndexes();
      for (size_t o = 0; o < open.size(); ++o) SET_INDEX_TO(open[o].second, open[o].first, uint8_t(o + 1));
    }
    PopWindow();
    Talk = talk;
    IndexTalk = indexTalk;
    RunFollow();
  }
  CallerColours();
  GoTop();
  // With no record left to stand on there is nothing to draw, so the browse ends.
  if (RecCount() == 0 || DbEof()) {
    S.ended = true;
    return;
  }
  FullDraw(false);
}

void GoToRecord() {
  int32_t remembered = RecNo();
  int32_t n = remembered;
  SavePromptRow();
  int w = S.InnerWidth();
  SayGet(S.promptRow, S.innerLeft, std::string("Go to record ").substr(0, size_t(std::max(w - 6, 0))),
         GetVar(n), kLongIntGet, 6, 0);
  SetRange("1", LongToStr(RecCount(), 0));
  ReadGets();
  // Esc and Ctrl-Q store the field without its range check: only a normal end within the
  // table moves.
  bool normal = ReadExit == 0 || ReadExit == 254 || ReadExit == 255;
  if (normal && n >= 1 && n <= RecCount()) {
    GO(n);
    // A record outside the WHILE condition is left again, which keeps the browse within its range.
    if (!WhileHolds()) {
      GO(remembered);
      WritePrompt("Record Number out of WHILE range. Press any key...", true);
      WaitKey("");
    }
  }
  FullDraw(false);
  PopWindow();
  AfterRecordMove(remembered);
}

void FindRecord() {
  if (!S.masterIndex) return NotPermitted("No Open Index. Finding records");
  int32_t remembered = RecNo();
  // The get starts with the current record's key. After the 6 columns of "Find: ", 70 characters
  // still fit an 80-column row.
  std::string k = MasterKey().substr(0, 70);
  SavePromptRow();
  SayGet(S.promptRow, S.innerLeft, "Find: ", GetVar(k), kStringGet, uint8_t(k.size()), 0);
  ReadGets();
  FIND(RTrim(k));
  if (!FindFound) {
    // Cut to the row: PopWindow puts back only the prompt row.
    WritePrompt(RTrim(k) + " NOT found. Press any key...", true);
    WaitKey("");
    GO(remembered);
  } else if (!WhileHolds()) {
    WritePrompt("Record out of WHILE range. Press any key...", true);
    WaitKey("");
    GO(remembered);
  } else {
    FullDraw(false);
  }
  PopWindow();
  AfterRecordMove(remembered);
}

void ChangeCommand() {
  if (!S.command) return NotPermitted("Altering BROWSE Command");
  DrawBox(8, 0, 13, 79, 2, "Browse Command");
  std::string cmd = S.commandCopy;
  SayGet(9, 0, "", GetVar(cmd), kStringGet, 255, 0);
  ReadGets();
  S.commandCopy = RTrim(cmd);
  if (S.rowRecords[0] > 0) GO(S.rowRecords[0]);
  State keep = S;
  // A fresh state keeps old options and layout out of the new command. The caller's coordinate
  // mode is carried over because Browse restores it at its end.
  S = State{};
  S.stdColor = keep.stdColor;
  S.enhColor = keep.enhColor;
  S.callerRowCol = keep.callerRowCol;
  S.commandCopy = keep.commandCopy;
  SetUp(S.commandCopy);
}

void DeleteOrRecall() {
  bool deleted = RecordDeleted();
  if (S.noDelete || S.noModify) return NotPermitted(deleted ? "Recalling Records" : "Deleting Records");
  if (deleted) RecallRec();
  else DeleteRec();
  if (!deleted && HideDeleted) {
    // The record is hidden now: show the nearest visible one.
    GO(S.rowRecords[0]);
    while (RecordDeleted() && !DbEof()) SKIP(1);
    // The search forward from the top row found nothing, so it is repeated backwards from the same
    // record.
    if (DbEof()) {
      GO(S.rowRecords[0]);
      while (RecordDeleted() && !DbBof()) SKIP(-1);
      if (DbBof() || DbEof()) {
        // Nothing visible is left to show: end as an emptying pack does.
        S.ended = true;
        return;
      }
    }
    FullDraw(false);
  } else {
    DrawRow(S.row);
  }
  DrawStatus();
  FollowAfterEdit = true;
  // The follow procedure sees 15h, the code of Ctrl-U, as the key behind this change.
  LastKey = 0x15;
  RunFollow();
  LastKey = 0;
}

}  // namespace formkit::browse
