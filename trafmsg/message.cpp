// The W command: the radiogram shown on the form as MSG<number>.TXT, in the order it is sent.
#include "formkit/Toolkit.h"
#include "pc/con.h"
#include "pc/dos.h"
#include "trafmsg/trafmsg.h"

namespace trafmsg {

using formkit::RTrim;

namespace {

// Pads on the left to `w` characters: "42" in 4 gives two blanks and 42. A longer text comes back
// whole, so a column may widen but never loses characters.
std::string Right(std::string_view s, size_t w) {
  return s.size() >= w ? std::string(s) : std::string(w - s.size(), ' ') + std::string(s);
}

bool IsPhone(int f) { return f == PHONE || f == SIGN_PHN; }

// A phone passed over on the form holds only its picture's hyphens: that is no number.
bool Blank(const MessageRecord& r, int f) {
  std::string t = RTrim(r.text(f));
  if (IsPhone(f)) return t.find_first_of("0123456789") == std::string::npos;
  return t.empty();
}

// Row 25 is cleared before the text, so no remains of a longer line show behind it, and again
// after the key.
void Refuse(const std::string& line) {
  formkit::ClearToEol(1, 25);
  pc::con::gotoxy(1, 25);
  formkit::WaitKey(line);
  formkit::ClearToEol(1, 25);
}

}  // namespace

// Optional lines are dropped when blank, but the addressee, both city lines and the signature are
// pushed even if empty, so those positions always exist between the BT marks and the closing AR.
std::vector<std::string> RadiogramLines(const MessageRecord& r, int16_t checkCount) {
  auto t = [&](int f) { return r.text(f); };
  auto trimmed = [&](int f) { return RTrim(r.text(f)); };
  std::vector<std::string> out;

  std::string pre = Right(t(MSG_NBR), 4) + Right(t(PRECEDENCE), 2) + " ";
  if (!Blank(r, HANDLING)) pre += "HX" + t(HANDLING).substr(0, 1) + " ";
  if (!Blank(r, HANDL_EXT)) pre += Right(t(HANDL_EXT), 6);
  // Each width is one more than the field's own (STATION 10 in 11, ORIGIN 15 in 16), which keeps a
  // blank between neighbours even when a field is full.
  pre += Right(t(STATION), 11) + Right(std::to_string(checkCount), 4) + Right(t(ORIGIN), 16) +
         Right(t(FILE_TIME), 5) + Right(t(FILE_MONTH), 4) + Right(t(FILE_DAY), 3);
  out.push_back(pre);

  out.push_back("BT");
  out.push_back(t(ADDRESSEE));
  if (!Blank(r, ADDR1)) out.push_back(t(ADDR1));
  if (!Blank(r, ADDR2)) out.push_back(t(ADDR2));
  std::string city;
  if (!Blank(r, CITY)) city = trimmed(CITY);
  // State and ZIP each bring their own leading blank, so a part left out leaves no double gap:
  // HARTFORD, no state, 06111 gives "HARTFORD 06111".
  if (!Blank(r, STATE)) city += " " + trimmed(STATE);
  if (!Blank(r, ZIP)) city += " " + t(ZIP);
  out.push_back(city);
  if (!Blank(r, PHONE)) out.push_back(trimmed(PHONE));

  out.push_back("BT");
  // Relies on TEXT_1 to TEXT_5 being consecutive in the enum. A blank row is skipped, so the text
  // closes up over it.
  for (int f = TEXT_1; f <= TEXT_5; ++f)
    if (!Blank(r, f)) out.push_back(trimmed(f));

  out.push_back("BT");
  out.push_back(t(SIGN));
  if (!Blank(r, SIGN_ADR1)) out.push_back(trimmed(SIGN_ADR1));
  if (!Blank(r, SIGN_ADR2)) out.push_back(trimmed(SIGN_ADR2));
  std::string from;
  if (!Blank(r, SIGN_CITY)) from = trimmed(SIGN_CITY);
  if (!Blank(r, SIGN_ST)) from += " " + trimmed(SIGN_ST);
  if (!Blank(r, SIGN_ZIP)) from += " " + trimmed(SIGN_ZIP);
  out.push_back(from);
  if (!Blank(r, SIGN_PHN)) out.push_back(trimmed(SIGN_PHN));
  out.push_back("AR");
  return out;
}

// With a number of at most 4 characters the base name has at most 7, within the 8 that DOS allows.
// An all-blank number passes the loop and gives MSG.TXT.
std::string MessageFileName(const MessageRecord& r) {
  std::string n = RTrim(r.text(MSG_NBR));
  for (char c : n)
    if (!IsDosNameChar(uint8_t(c))) return "";
  return "MSG" + n + ".TXT";
}

// Works on the shared `Message` and on `CheckCount` as it stands; the words are not counted again
// here.
void WriteRadiogramText() {
  std::string name = MessageFileName(Message);
  if (name.empty()) {
    Refuse("Message number " + RTrim(Message.text(MSG_NBR)) +
           " cannot name a file.  Press any key...");
    return;
  }
  std::string body;
  for (const std::string& line : RadiogramLines(Message, CheckCount)) body += line + "\r\n";
  // Written under another name and put in place whole: a failure keeps an earlier file.
  pc::dos::Handle h = -1;
  std::string temp;
  int err = pc::dos::create_temp(name, h, temp);
  if (err == 0) {
    size_t put = 0;
    err = pc::dos::write(h, body.data(), body.size(), put);
    // A write can report no error and still take fewer bytes than asked, so a short count is
    // turned into an error of its own.
    if (err == 0 && put != body.size()) err = pc::dos::kWriteFault;
    // The handle is closed whatever the write gave; the close error counts only when nothing
    // failed earlier, so the first failure is the one reported.
    int closeErr = pc::dos::close(h);
    if (err == 0) err = closeErr;
    if (err == 0)
      err = pc::dos::replace(temp, name);
    else
      pc::dos::erase(temp);
  }
  if (err != 0) Refuse("Cannot write " + name + " (error " + std::to_string(err) + ").  Press any key...");
}

}  // namespace trafmsg
