// The radiogram form: the frame, the 28 GETs, the status line, the word count and the F10 lists.
#include "formkit/Toolkit.h"
#include "pc/con.h"
#include "trafmsg/trafmsg.h"

namespace trafmsg {

using namespace formkit;

// Rows are found by list position: pick n uses row n - 1. The 50 states, the District of Columbia
// and Puerto Rico make 52, a number repeated in StateNameItem() and PickState() that must change
// with the table.
const char* const kStates[52][2] = {
    {"Alabama", "AL"},        {"Alaska", "AK"},         {"Arizona", "AZ"},
    {"Arkansas", "AR"},       {"California", "CA"},     {"Colorado", "CO"},
    {"Connecticut", "CT"},    {"Delaware", "DE"},       {"Dist. of Col.", "DC"},
    {"Florida", "FL"},        {"Georgia", "GA"},        {"Hawaii", "HI"},
    {"Idaho", "ID"},          {"Illinois", "IL"},       {"Indiania", "IN"},
    {"Iowa", "IA"},           {"Kansas", "KS"},         {"Kentucky", "KY"},
    {"Louisiana", "LA"},      {"Maine", "ME"},          {"Maryland", "MD"},
    {"Mass.", "MA"},          {"Michigan", "MI"},       {"Minnesota", "MN"},
    {"Mississippi", "MS"},    {"Missouri", "MO"},       {"Montana", "MT"},
    {"Nebraska", "NE"},       {"Nevada", "NV"},         {"New Hampshire", "NH"},
    {"New Jersey", "NJ"},     {"New Mexico", "NM"},     {"New York", "NY"},
    {"North Carolina", "NC"}, {"North Dakota", "ND"},   {"Ohio", "OH"},
    {"Oklahoma", "OK"},       {"Oregon", "OR"},         {"Pennsylvania", "PA"},
    {"Rhode Island", "RI"},   {"South Carolina", "SC"}, {"South Dakota", "SD"},
    {"Tennessee", "TN"},      {"Texas", "TX"},          {"Utah", "UT"},
    {"Vermont", "VT"},        {"Virginia", "VA"},       {"Washington", "WA"},
    {"West Virginia", "WV"},  {"Wisconsin", "WI"},      {"Wyoming", "WY"},
    {"Puerto Rico", "PR"},
};

// The first character of each line is the code PickHandling() stores, so a line must begin with
// its letter.
const char* const kHandlings[7] = {
    "A - Collect landline delivery authorized ... miles",
    "B - Cancel if not delivered with ... hrs of filing",
    "C - Report date & time of delivery to originator",
    "D - Report receiver, relay, date, time & method",
    "E - Get reply & originate message back",
    "F - Hold delivery until .... date",
    "G - Delivery by mail or toll not required",
};

// Indexed by field number, with entry 0 unused. The order must match kPlaces: entry 14 is the
// addressee's state, placed there at column 41, row 11.
const char* const kPrompts[kFieldCount + 1] = {
    "",
    "Enter message number",
    "Precedence : Routine, Priority, Welfare, Emergency",
    "Handling Instructions: A, B, C, D, E, F, G <F10> for list",
    "Extension required for A, B, and F handling instructions",
    "Originating station",
    "Place of origin ie: Elmport NJ",
    "File time ... <F10> for system time",
    "File month",
    "File day  1..31",
    "Addressee name",
    "Addressee address #1",
    "Addressee address #2",
    "Addressee city",
    "Addressee State  <F10> for list",
    "Addressee Zip Code",
    "Addressee phone number",
    "TrafMsg line #1",
    "TrafMsg line #2",
    "TrafMsg line #3",
    "TrafMsg line #4",
    "TrafMsg line #5",
    "Sendee name",
    "Sendee address #1",
    "Sendee address #2",
    "Sendee city",
    "Sendee State <F10> for list",
    "Sendee Zip Code",
    "Sendee phone number",
};

namespace {

// Screen positions are 1-based and must agree with the frame that FormRows() builds.
struct GetPlace {
  int col, row;
  const char* picture;  // empty: none
};
const GetPlace kPlaces[kFieldCount + 1] = {
    {0, 0, ""},
    {8, 6, ""},     {14, 6, "!"},  {20, 6, "!"},  {23, 6, ""},   {30, 6, "@!"},
    {42, 6, ""},    {61, 6, ""},   {66, 6, "@!"}, {70, 6, ""},   {14, 8, ""},
    {14, 9, ""},    {14, 10, ""},  {14, 11, ""},  {41, 11, "AA"}, {45, 11, "99999"},
    {53, 8, "999-999-9999"},
    {8, 13, ""},    {8, 14, ""},   {8, 15, ""},   {8, 16, ""},   {8, 17, ""},
    {14, 19, ""},   {14, 20, ""},  {14, 21, ""},  {14, 22, ""},  {41, 22, "AA"},
    {45, 22, "99999"}, {53, 19, "999-999-9999"},
};

constexpr int kMarkerCol = 67;  // "DELETED" ends under the frame's right edge

// FormRows() passes 67 bytes of inner text, which gives rows of 69 that fill columns 6 to 74.
std::string Framed(char left, std::string_view inner, char right) {
  return left + std::string(inner) + right;
}

// False for an empty table and when the position lies past the last record.
bool HasCurrentRecord() { return RecCount() > 0 && RecNo() >= 1 && RecNo() <= RecCount(); }

// Brings the record variable back to what the table holds, dropping values typed into it.
void ReReadRecord() {
  // SKIP(0) stays on the same record and loads it again; with no record to load, the variable is
  // blanked instead.
  if (HasCurrentRecord())
    SKIP(0);
  else
    ClearRecord();
}

// Makes the GETs in field order, so CurrentGet equals the field number that ShowFieldPrompt() and
// ListKeyHandler() rely on. That holds only if no older GETs are pending. Each one points into
// Message, so typing changes the record variable, while the table changes only on Append() or
// Replace().
void PlaceGets() {
  for (int n = 1; n <= kFieldCount; ++n) {
    GetVar v;
    v.kind = GetVar::kText;
    v.p = Message.member(n);
    v.cap = kFields[n].width;
    v.pstr = true;
    SayGet(kPlaces[n].col, kPlaces[n].row, "", v, kStringGet, kFields[n].width, 0);
    // The picture and the entry procedure apply to the GET just made, so they must follow its
    // SayGet.
    if (*kPlaces[n].picture) PICTURE(kPlaces[n].picture);
    SetEntryProc(ShowFieldPrompt);
  }
}

std::string StateNameItem(int16_t& n) { return n >= 1 && n <= 52 ? kStates[n - 1][0] : ""; }
std::string HandlingItem(int16_t& n) { return n >= 1 && n <= 7 ? kHandlings[n - 1] : ""; }

}  // namespace

// Builds 21 rows for screen rows 3 to 23. The corner, the side line and the bottom joint of the
// word count box all sit at offset 47 of their rows, so a change of width in one needs the same in
// the others.
std::vector<std::string> FormRows() {
  const std::string dline(67, '\xCD'), sline(67, '\xC4'), blank(67, ' ');
  const std::string thin = Framed('\xC7', sline, '\xB6');
  std::vector<std::string> r;
  r.push_back(Framed('\xC9', dline, '\xBB'));
  r.push_back(Framed('\xBA', "  Nbr  P  Handling Inst  OrigSta   Place of Origin    Time Mon Day ", '\xBA'));
  r.push_back(thin);
  r.push_back(Framed('\xBA', "           HX                                                      ", '\xBA'));
  r.push_back(Framed('\xCC', dline, '\xB9'));
  r.push_back(Framed('\xBA', "   To:                                Phone #                      ", '\xBA'));
  for (int i = 0; i < 3; ++i) r.push_back(Framed('\xBA', blank, '\xBA'));
  r.push_back(thin);
  for (int i = 0; i < 5; ++i) r.push_back(Framed('\xBA', blank, '\xBA'));
  r.push_back(thin);
  r.push_back(Framed('\xBA', " From:                                Phone #                      ", '\xBA'));
  r.push_back(Framed('\xBA', blank, '\xBA'));
  r.push_back(Framed('\xBA', std::string(46, ' ') + '\xDA' + std::string(20, '\xC4'), '\xB6'));
  r.push_back(Framed('\xBA', std::string(46, ' ') + '\xB3' + "Word Count :        ", '\xBA'));
  r.push_back(std::string("\xC8\xCD\xB5 TRAFMSG VER 1.04 \xC6") + std::string(25, '\xCD') + '\xCF' +
              std::string(20, '\xCD') + '\xBC');
  return r;
}

void DrawMessageForm() {
  std::vector<std::string> rows = FormRows();
  for (size_t i = 0; i < rows.size(); ++i) Say(6, int(3 + i), rows[i]);
}

void ShowRecordStatus() {
  // While adding, the status counts the record to come: at record 10 of 10 it shows 11 of 11.
  int32_t extra = AddFlag ? 1 : 0;
  Say(8, 2, LongToStr(RecNo() + extra, 4) + " of " + LongToStr(RecCount() + extra, 4) + " - " +
                DbfName() + " - " + LUpdate());
  if (DbBof() || DbEof()) Beep();
}

// A word starts at the first letter or digit of a line or after a space; other punctuation neither
// starts nor ends one. "ARL FIFTY-SIX 73" counts 3, because the hyphen does not allow a new start.
int16_t CountWords(const MessageRecord& r) {
  int16_t count = 0;
  for (int f = TEXT_1; f <= TEXT_5; ++f) {
    // Set afresh for each line, so a word never runs on from one text field into the next.
    bool mayBegin = true;
    for (char ch : r.text(f)) {
      uint8_t c = uint8_t(ch);
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'z')) {
        if (mayBegin) ++count;
        mayBegin = false;
      } else if (c == ' ') {
        mayBegin = true;
      }
    }
  }
  return count;
}

void CountCheckWords() {
  CheckCount = CountWords(Message);
  // Column 67 is the first one after "Word Count : " in the form's row 22.
  pc::con::gotoxy(67, 22);
  pc::con::puts(LongToStr(CheckCount, 3));
}

void ShowFieldPrompt() {
  // Keeps the index inside kPrompts and off its unused entry 0.
  if (CurrentGet < 1 || CurrentGet > kFieldCount) return;
  ClearToEol(10, 24);
  Say(10, 24, kPrompts[CurrentGet]);
}

// Chooses the helper by the field being edited; in other fields the key does nothing. Both state
// fields share PickState(), since EditBuffer already stands for the current one.
void ListKeyHandler() {
  switch (CurrentGet) {
    case HANDLING: PickHandling(); break;
    case FILE_TIME: InsertClockTime(); break;
    case STATE:
    case SIGN_ST: PickState(); break;
    default: break;
  }
}

void PickState() {
  PickWindow(60, 4, 79, 22, 2, "Select State");
  int32_t n = PickList(StateNameItem, 1, 52, 1);
  // A result outside the list leaves the field as it was. Pick 5, California, replaces the whole
  // buffer with "CA".
  if (n >= 1 && n <= 52 && EditBuffer) *EditBuffer = kStates[n - 1][1];
}

void PickHandling() {
  PickWindow(15, 10, 67, 18, 2, "Valid Handling Instructions");
  int32_t n = PickList(HandlingItem, 1, 7, 1);
  if (n >= 1 && n <= 7 && EditBuffer) *EditBuffer = std::string(1, kHandlings[n - 1][0]);
}

void InsertClockTime() {
  std::string t = ClockTimeStr();  // HH:MM:SS
  // Drops the colon and the seconds: "14:05:09" becomes "1405".
  if (EditBuffer && t.size() >= 5) *EditBuffer = t.substr(0, 2) + t.substr(3, 2);
}

// Draws the current record and, when EditFlag or AddFlag is set, also reads the fields and saves
// them. The drawing is the same either way, because the GETs themselves put the values on the
// screen.
void ShowMessageRecord() {
  pc::con::clrscr();
  ShowRecordStatus();
  CountCheckWords();
  bool reading = EditFlag || AddFlag;
  if (reading) ClearToEol(1, 24);
  // Blanks the record before PlaceGets(), so a new message starts with empty fields.
  if (AddFlag) ClearRecord();
  DrawMessageForm();
  Say(kMarkerCol, 2, Message.deleted ? "DELETED" : "       ");
  // Key 68 is the scan code of F10; it must be bound before ReadGets() for the lists to be
  // available while typing.
  SetKey(68, ListKeyHandler);
  PlaceGets();
  if (reading) {
    ReadGets();
    if (ReadExit == 0 || ReadExit == 254 || ReadExit == 255) {
      // An edit with no record under it (an emptied table, the end after a browse) appends.
      if (AddFlag || !HasCurrentRecord()) {
        Append();
        // Cleared before the status is redrawn; otherwise ShowRecordStatus() would add one to
        // numbers that already include the new record.
        AddFlag = false;
        ShowRecordStatus();
      } else {
        Replace();
      }
    } else {
      // Abandoned: what the screen shows must be what D, E and W act on.
      EditFlag = AddFlag = false;
      // Drops the abandoned GETs, so that the nested call does not place a second set on top of
      // them.
      ClearGets();
      ReReadRecord();
      // Goes one level deep at most: both flags are now false, so the nested call only displays.
      ShowMessageRecord();
      return;
    }
  } else {
    // Display only: the GETs have painted their values and are dropped, or the next ReadGets(),
    // such as the one in GotoRecord(), would visit them too.
    ClearGets();
  }
  // Counted again because the text may have been edited and drawing the form wiped the earlier
  // number.
  CountCheckWords();
  ClearToEol(1, 24);
}

}  // namespace trafmsg
