// The command loop under the form, go to, search by message number, and the two help screens.
#include <cstring>

#include "formkit/Toolkit.h"
#include "pc/con.h"
#include "trafmsg/trafmsg.h"

namespace trafmsg {

using namespace formkit;

// ShowHelp walks this table to the closing nullptr, so new lines go before it. From row 4 to row
// 23 the window has 20 rows; these 16 lines leave room for the key prompt.
const char* const kMenuHelp[] = {
    "                         Menu Commands",
    "",
    "  N - Next      Skips to and displays next record in file",
    "  P - Prev      Skips back one and displays prior record",
    "  T - Top       Displays first record in file",
    "  O - Bottom    Displays last record in file",
    "  G - Go        Positions database on selected record by number",
    "  S - Search    Allows searching for imbedded string in key field",
    "  E - Edit      Allows modification of currently displayed record",
    "  A - Add       Allows input and appends a new record into database",
    "  D - Delete    Marks or unmarks current record for deletion by Pack",
    "  B - Browse    Spreadsheet-like view of database",
    "  C - Pack      Purges database of all records marked for deletion",
    "  W - Write     Write standard ARRL TrafMsg Format for this record",
    "  Q - Quit      Quit viewing of database",
    "",
    nullptr,
};

// Same layout as kMenuHelp, but with 18 lines, which is why ShowEditHelp opens its window one row
// higher, at row 3.
const char* const kEditHelp[] = {
    "                          Editing Commands",
    "",
    "      <Ctrl-R> or <PgUp>  Move to beginning of first field",
    "      <Ctrl-C>  Move to beginning of last field",
    "      <Ctrl-E> or <Up Arrow> Move to beginning of prior field",
    "      <Ctrl-X> or <Dn Arrow> Move to beginning of next field",
    "      <Ctrl-V> or <Ins>  Toggle insert/overwrite mode",
    "      <Ctrl-G> or <Del>  Delete character at cursor",
    "      <Ctrl-T>  Delete word to right of cursor ",
    "      <Ctrl-Y>  Delete all characters to right of cursor",
    "      <Ctrl-U>  Restore prior data (Undo)",
    "      <Ctrl-S> or <Lft Arrow> Move cursor left one character",
    "      <Ctrl-D> or <Rt Arrow> Move cursor right one character",
    "      <Ctrl-W> or <PgDn> Exit edit session",
    "      <Esc>     Abandon edit",
    "      <Home>    Move cursor to first character in field",
    "      <End>     Move cursor to last charcter in field",
    "",
    nullptr,
};

namespace {

void ShowHelp(const char* const* lines, int top) {
  ScreenImage saved;
  SaveScreen(saved);
  pc::con::window(5, top, 75, 23);
  SetColors(0, 7, 0, 7);
  pc::con::clrscr();
  for (; *lines; ++lines) pc::con::puts(std::string(*lines) + "\r\n");
  WaitKey("                        Press any key to return...");
  // Back to the full screen before the restore, because the form and the prompts address rows up
  // to 25. The reverse colours set above are likewise undone by SetFormColors.
  pc::con::window(1, 1, 80, 25);
  RestoreScreen(saved);
  SetFormColors();
}

// Loops until a key maps to a command letter, so CommandLoop sees nothing else.
char ReadCommandKey() {
  for (;;) {
    uint8_t c = pc::con::read_key();
    // A zero means an extended key whose scan code comes in the next read: Down (80) acts as N, Up
    // (72) as P and F1 (59) as H. Others become a blank, which the letter list rejects.
    if (c == 0) {
      switch (pc::con::read_key()) {
        case 80: c = 'N'; break;
        case 72: c = 'P'; break;
        case 59: c = 'H'; break;
        default: c = ' '; break;
      }
    }
    c = UpCaseChar(c);
    // The zero test is needed because strchr also matches the string's terminator.
    if (c != 0 && std::strchr("ABCDEGNOPQSTHW", c)) return char(c);
  }
}

void PackTable() {
  pc::con::clrscr();
  pc::con::puts("Removing deleted records...");
  TalkOn();
  Pack();
  // Packing renumbers the records, so the old position means nothing; start again at the first.
  GoTop();
  pc::con::clrscr();
}

}  // namespace

void ShowMenuHelp() { ShowHelp(kMenuHelp, 4); }
void ShowEditHelp() { ShowHelp(kEditHelp, 3); }

void GotoRecord() {
  GotoRecNo = 1;
  SayGet(1, 25, " Enter record number: ", GetVar(GotoRecNo), kLongIntGet, 6, 0);
  SetRange("1", LongToStr(RecCount(), 0));
  DimGetsOff();
  ReadGets();
  DimGetsOn();
  // With any other exit code the current record stays as it was.
  if (ReadExit == 0 || ReadExit == 254 || ReadExit == 255) GO(GotoRecNo);
  pc::con::clrscr();
}

void SearchMsgNbr() {
  SayGet(1, 25, " Enter MSG_NBR to locate: ", GetVar(SearchNbr, 4), kStringGet, 4, 0);
  PICTURE("@!");
  DimGetsOff();
  ReadGets();
  DimGetsOn();
  // These exits abandon the search before the record pointer has moved.
  if (ReadExit == 1 || ReadExit == 2 || ReadExit == 3) {
    ClearToEol(1, 25);
    return;
  }
  // Remembers the starting record for a failed search. GotoRecNo is shared with GotoRecord, which
  // presets it to 1 for itself.
  GotoRecNo = RecNo();
  FoundFlag = false;
  GoTop();
  do {
    // Compares the whole field, reading record by record from the top. SKIP runs only on a
    // mismatch, so a hit leaves its record current, and the first of several duplicates wins.
    if (SearchNbr == Message.text(MSG_NBR))
      FoundFlag = true;
    else
      SKIP(1);
    Say(75, 25, LongToStr(RecNo(), 0));
  } while (!FoundFlag && !DbEof());
  if (!FoundFlag) {
    GO(GotoRecNo);
    ClearToEol(1, 25);
    WaitKey(SearchNbr + " not found.  Press any key...");
  }
  ClearToEol(1, 25);
}

void CommandLoop() {
  do {
    ShowMessageRecord();
    Say(3, 24, "N)ext P)rev T)op B(O)t G)o S)rch E)dit A)dd D)el B)row Pa(C)k W)rite Q)uit");
    Say(34, 25, "<F1> for HELP");
    CommandKey = ReadCommandKey();
    // Cleared only after the next key: E and A merely set a flag, which is still set when
    // ShowMessageRecord runs at the top of the following pass.
    EditFlag = AddFlag = false;
    switch (CommandKey) {
      case 'N':
        SKIP(1);
        // Stepping past the last record reaches end of file; this returns to the last one, so N
        // there stays put.
        if (DbEof()) GoBottom();
        break;
      case 'P': SKIP(-1); break;
      case 'T': GoTop(); break;
      case 'O': GoBottom(); break;
      case 'G': GotoRecord(); break;
      case 'S': SearchMsgNbr(); break;
      case 'E': EditFlag = true; break;
      case 'A': AddFlag = true; break;
      case 'D':
        // D is a toggle: it unmarks a record already marked for deletion. Marked records stay in
        // the file until C packs it.
        if (Message.deleted)
          RecallRec();
        else
          DeleteRec();
        break;
      case 'B':
        Browse("FIELDS [MSG_NBR \"Nbr\", ADDRESSEE \"To\", SIGN \"From\"] NOMODIFY");
        pc::con::clrscr();
        break;
      case 'C': PackTable(); break;
      case 'W': WriteRadiogramText(); break;
      case 'H': ShowMenuHelp(); break;
      default: break;
    }
  } while (CommandKey != 'Q');
}

}  // namespace trafmsg
