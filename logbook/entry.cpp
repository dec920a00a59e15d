/*
 * Runs a form in the top window: it shows the fields, edits their buffers in place from the
 * keyboard and returns the key that ended the form. data_entry pads the buffers, draws everything
 * through field_tally, then hands one field at a time to get_field (a masked line) or get_text
 * (lines in a box) and picks the next field from the key that comes back. The editors count on
 * blank-padded, terminated buffers of fixed width, so pad_fields has to run before get_field. Both
 * editors set Fverify, Fhelp and OVRTYP_mode afresh on entry. Nothing is undone on Esc: what was
 * typed stays in the buffers, and the caller has to restore them.
 */
#include "logbook/entry.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "window/window.h"

namespace logbook {

int OVRTYP_mode = 1;
int (*Fverify)(char*) = nullptr;
int (*Fhelp)() = nullptr;
char get_text_sub_string[128];
const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

void reset_entry() {
  OVRTYP_mode = 1;
  Fverify = nullptr;
  Fhelp = nullptr;
  get_text_sub_string[0] = '\0';
}

namespace {

// For these types get_field takes digits and blanks only; a blank has to pass so that a digit can
// be wiped by typing over it.
bool numeric_type(char t) { return t == 'C' || t == 'D' || t == 'N' || t == 'T' || t == 'Z'; }
bool is_end(const WINFIELD& f) { return f.frow == 0 && f.prow == 0; }
// A background above 7 would set the blink bit: only its low three bits count.
int attr_of(int fg, int bg) { return (bg & 0x07) * 16 + (fg & 0x0F); }

// The mask columns that show buffer characters, in buffer order.
std::vector<int> slots(const WINFIELD* f) {
  std::vector<int> out;
  if (f->fmask == nullptr) return out;
  // The mask "__/__/__" gives 0, 1, 3, 4, 6, 7, so buffer place 2 is shown at mask column 3, past
  // the slash.
  for (int k = 0; f->fmask[k] != '\0'; ++k)
    if (f->fmask[k] == '_') out.push_back(k);
  return out;
}

// Two digits at p (blanks read as nothing): the number they spell, as atoi would read it.
int two(const char* p) {
  // " 5" and "5 " both give 5, and two blanks give 0, which validate_date refuses as a month but
  // accepts as a day.
  int v = 0, k = 0;
  while (k < 2 && p[k] == ' ') ++k;
  while (k < 2 && std::isdigit(static_cast<unsigned char>(p[k]))) v = v * 10 + (p[k++] - '0');
  return v;
}

// Closes the gap at from and brings a blank in at the end, so the length stays the same: "ABCD"
// from 1 becomes "ACD ".
void shift_left(char* b, int from, int len) {
  for (int k = from; k + 1 < len; ++k) b[k] = b[k + 1];
  if (from < len) b[len - 1] = ' ';
}
// Opens a gap at from; the last character falls off the end: "ABCD" from 1 with a blank becomes "A
// BC".
void shift_right(char* b, int from, int len, char fill) {
  for (int k = len - 1; k > from; --k) b[k] = b[k - 1];
  if (from < len) b[from] = fill;
}

}  // namespace

void OVRTYP_Status() {}

void mputch(int c) { win::wputchar(c == ' ' ? '_' : c); }

void disp_field(const WINFIELD* f) {
  win::winxy(f->fcol, f->frow);
  if (f->fmask == nullptr) return;
  int n = 0;
  for (const char* m = f->fmask; *m != '\0'; ++m) {
    if (*m == '_') {
      // A mask with more places than flen, or a field without a buffer, shows the extra places as
      // empty and reads nothing past the buffer.
      char c = (f->fbuff != nullptr && n < f->flen) ? f->fbuff[n] : ' ';
      ++n;
      // Every place turns into '^', the empty ones too, so the screen does not give away how much
      // was typed.
      if (f->type == 'H') c = '^';
      win::wputchar(c == ' ' || c == '\0' ? '_' : static_cast<unsigned char>(c));
    } else {
      mputch(static_cast<unsigned char>(*m));
    }
  }
}

void put_text(int row, const char* text) {
  win::winxy(1, row + 1);
  win::winclreol();
  win::wputs(text);
}

void disp_text(const WINFIELD* f) {
  // Both corners belong to the box, hence the + 1. Drawing starts at the first line, whatever line
  // get_text had scrolled to.
  const int rows = f->frow - f->prow + 1, width = f->fcol - f->pcol + 1;
  for (int r = 0; r < rows && r < f->flen; ++r) {
    win::winxy(f->pcol, f->prow + r);
    const char* line = f->ftext != nullptr && f->ftext[r] != nullptr ? f->ftext[r] : "";
    for (int c = 0; c < width; ++c) {
      const int len = static_cast<int>(std::strlen(line));
      win::wputchar(c < len ? static_cast<unsigned char>(line[c]) : ' ');
    }
  }
}

void field_tally(WINFIELD* form, int fg, int bg) {
  win::win_info info;
  win::getwininfo(&info);
  // Stops at the first entry whose prow is 0, so even a field without a prompt needs a prow other
  // than 0 to be drawn.
  for (WINFIELD* f = form; f->prow != 0; ++f) {
    // Prompts are drawn in the window's own attribute, which the field before may have replaced
    // with the field colours.
    win::winattr(info.attribute);
    if (f->type == 'T') {
      win::winattr(attr_of(fg, bg));
      disp_text(f);
      continue;
    }
    win::winxy(f->pcol, f->prow);
    if (f->ptext != nullptr) win::wputs(f->ptext);
    if (f->fmask != nullptr && f->fmask[0] != '\0') {
      win::winattr(attr_of(fg, bg));
      disp_field(f);
    }
  }
  win::winattr(info.attribute);
}

void pad_fields(WINFIELD* form) {
  // Each buffer must have flen + 1 bytes, since the terminator is written at flen. With the full
  // width filled, strlen equals flen, which the justify functions use as the field's width.
  for (WINFIELD* f = form; !is_end(*f); ++f) {
    if (f->type == 'T' || f->fbuff == nullptr) continue;
    const int len = static_cast<int>(strnlen(f->fbuff, static_cast<size_t>(f->flen)));
    for (int k = len; k < f->flen; ++k) f->fbuff[k] = ' ';
    f->fbuff[f->flen] = '\0';
  }
}

void blank_field(WINFIELD* f) {
  if (f->type == 'T' || f->fbuff == nullptr || f->flen <= 0) return;
  std::memset(f->fbuff, ' ', static_cast<size_t>(f->flen));
}

void clear_template(WINFIELD* form) {
  for (WINFIELD* f = form; !is_end(*f); ++f) blank_field(f);
}

bool endstroke(int k) {
  // F1 to F10 are extended keys, with a low byte of 0; the test of that byte keeps out other codes
  // within the range.
  if (k == key::Tab || k == key::Enter || (k >= key::F1 && k <= key::F10 && (k & 0xFF) == 0))
    return true;
  // These have to be tested before the low byte: BS is 8 and the others have a low byte of 0, so
  // the last test would take them for ending keys.
  if (k == key::BS || k == key::Left || k == key::Right || k == key::Ins || k == key::Del)
    return false;
  const int low = k & 0xFF;
  return low < 0x20 || low > 0x7E;
}

bool spaces(const char* text) {
  for (; *text != '\0'; ++text)
    if (*text != ' ') return false;
  return true;
}

void left_justify(char* t) {
  // The loop below would never end on a blank field, because shifting blanks brings in more
  // blanks.
  if (spaces(t)) return;
  const int len = static_cast<int>(std::strlen(t));
  while (t[0] == ' ') shift_left(t, 0, len);
}

void right_justify(char* t) {
  // An empty text counts as blank too, so t[len - 1] is not reached with len 0.
  if (spaces(t)) return;
  const int len = static_cast<int>(std::strlen(t));
  while (t[len - 1] == ' ') shift_right(t, 0, len, ' ');
}

void right_justify_zero_fill(char* t) {
  const int len = static_cast<int>(std::strlen(t));
  if (len == 0) return;
  // A blank field comes out as all zeros. Otherwise "7  " becomes "007", and " 7 " first becomes
  // "0 7" and then "007".
  if (spaces(t)) {
    std::memset(t, '0', static_cast<size_t>(len));
    return;
  }
  while (t[len - 1] == ' ') shift_right(t, 0, len, '0');
  // Blanks typed before the number are zeros too, also behind a '0' the shift brought in.
  for (int k = 0; k < len && (t[k] == ' ' || t[k] == '0'); ++k) t[k] = '0';
}

// A YYMMDD date. Year 00 is 2000, a leap year like every year divisible by four here; day 00
// stands for a day not known.
int validate_date(const char* t) {
  if (spaces(t)) return 1;
  const int day = two(t + 4), month = two(t + 2), year = two(t);
  bool ok = month >= 1 && month <= 12;
  // The month is checked first because it indexes days: month 0 would read days[-1].
  if (ok) {
    // 240229 passes, since 24 divides by four; 230229 is refused because days[1] is 28.
    const int most = month == 2 && year % 4 == 0 ? 29 : days[month - 1];
    ok = day <= most;
  }
  if (!ok) win::wputchar(7);
  return ok ? 1 : 0;
}

int validate_time(const char* t) {
  if (spaces(t)) return 1;
  // The text is HHMM: 2359 passes, while 2400 and 1260 are refused with a beep.
  const int hours = two(t), minutes = two(t + 2);
  const bool ok = hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59;
  if (!ok) win::wputchar(7);
  return ok ? 1 : 0;
}

// Edits one masked field in place and returns the key that ended it. pos counts buffer places, and
// at[pos] turns it into a mask column for the cursor.
int get_field(WINFIELD* f, int fg, int bg, int efg, int ebg) {
  Fverify = f->verify;
  Fhelp = f->help;
  const std::vector<int> at = slots(f);
  // The smaller of the two widths, so that typing runs past neither the mask nor the buffer.
  const int n = std::min<int>(static_cast<int>(at.size()), f->flen);
  char* b = f->fbuff;
  win::winattr(attr_of(efg, ebg));
  disp_field(f);
  int pos = 0;
  OVRTYP_mode = 1;
  OVRTYP_Status();
  win::cursoron();
  bool point_allowed = true;
  const char* dot = f->fmask != nullptr ? std::strchr(f->fmask, '.') : nullptr;
  const int dot_at = dot != nullptr ? static_cast<int>(dot - f->fmask) : -1;
  int k = 0;
  for (;;) {
    if (n == 0) {  // nothing to edit: only an ending key matters
      k = win::wgetch();
      if (endstroke(k)) break;
      continue;
    }
    win::winxy(f->fcol + at[static_cast<size_t>(pos)], f->frow);
    k = win::wgetch();
    if (k == key::Left) {
      if (pos > 0) --pos;
      continue;
    }
    if (k == key::BS) {  // as Left, then Del: at the first place it deletes there
      if (pos > 0) --pos;
      shift_left(b, pos, n);
      disp_field(f);
      continue;
    }
    if (k == key::Del) {
      shift_left(b, pos, n);
      disp_field(f);
      continue;
    }
    if (k == key::Right) {
      if (pos < n - 1) ++pos;
      // Once the cursor has been moved right by hand, '.' no longer lines up the number, as that
      // would overwrite the digits passed over with zeros.
      point_allowed = false;
      continue;
    }
    if (k == key::Ins) {
      OVRTYP_mode = !OVRTYP_mode;
      OVRTYP_Status();
      continue;
    }
    // Without a point in the mask dot_at is -1 and this test fails, as it does once the cursor is
    // past the point.
    if (k == '.' && (f->type == 'C' || f->type == 'N') && dot_at >= at[static_cast<size_t>(pos)] &&
        point_allowed) {
      // Lines up the digits typed so far against the point. With the mask "___.__", typing 7 and
      // '.' makes the buffer "70000", and two shifts, from column 1 to column 3, make it "  700",
      // shown as 7.00 with the cursor after the point.
      for (int j = pos; j < n; ++j) b[j] = '0';
      int col = at[static_cast<size_t>(pos)];
      while (col < dot_at) {
        shift_right(b, 0, n, ' ');
        ++col;
      }
      // Past the point: the first buffer place after it.
      while (pos < n - 1 && at[static_cast<size_t>(pos)] < dot_at) ++pos;
      disp_field(f);
      point_allowed = false;
      continue;
    }
    if ((k == key::AltH || k == '.') && Fhelp != nullptr) {
      // On -1 the key goes on as if there were no help: Alt-H then counts as an ending key and '.'
      // as a typed character.
      if (Fhelp() != -1) break;
    }
    if (endstroke(k)) {
      if (Fverify != nullptr &&
          (k == key::Enter || k == key::Down || k == key::Up || k == key::Tab)) {
        // A zero answer keeps the cursor in the field. A field with a verify function skips the
        // date and time checks below for these four keys.
        if (Fverify(b) != 0) break;
        continue;
      }
      // Esc discards the form, so a part-typed date or time does not hold it.
      if (k != key::Esc && f->type == 'D' && !validate_date(b)) continue;
      if (k != key::Esc && f->type == 'T' && !validate_time(b)) continue;
      break;
    }
    int c = k & 0xFF;
    if (numeric_type(f->type) && !std::isdigit(c) && c != ' ') {
      win::error_message("Numbers only");
      continue;
    }
    if (f->type == 'U') c = std::toupper(c);
    // Insert mode pushes the rest of the field right, and its last character is lost.
    if (!OVRTYP_mode) {
      shift_right(b, pos, n, ' ');
      disp_field(f);
    }
    b[pos] = static_cast<char>(c);
    // The cursor is placed again because disp_field above leaves it behind the mask.
    win::winxy(f->fcol + at[static_cast<size_t>(pos)], f->frow);
    win::wputchar(f->type == 'H' ? '^' : c == ' ' ? '_' : c);
    if (pos < n - 1) {
      ++pos;
      continue;
    }
    // Typing into the last place ends the field as Enter does.
    k = key::Enter;
    // A refused date keeps pos at the last place, so the user can go on correcting from there.
    if (f->type == 'D' && !validate_date(b)) continue;
    if (Fverify != nullptr) Fverify(b);
    break;
  }
  // This runs for every ending key, Esc included. Types C and D keep their characters where they
  // were typed.
  switch (f->type) {
    case 'A': case 'U': case 'H': left_justify(b); break;
    case 'N': right_justify(b); break;
    case 'Z': right_justify_zero_fill(b); break;
    default: break;
  }
  win::winattr(attr_of(fg, bg));
  disp_field(f);
  return k;
}

// Edits the lines of a box that may hold more lines than it shows: line is the current one, top
// the first one shown. Enter goes down a line and ends the field on the last one; Esc and Tab end
// it anywhere.
int get_text(WINFIELD* f, int fg, int bg, int efg, int ebg) {
  Fverify = f->verify;
  Fhelp = f->help;
  const bool upper = f->ptext != nullptr && std::strchr(f->ptext, 'U') != nullptr;
  const int rows = f->frow - f->prow + 1;
  int line = 0, top = 0, col = 0;
  win::winattr(attr_of(efg, ebg));
  disp_text(f);
  OVRTYP_mode = 1;
  OVRTYP_Status();
  win::cursoron();
  auto redraw = [&] {
    for (int r = 0; r < rows && top + r < f->flen; ++r) {
      win::winxy(f->pcol, f->prow + r);
      const char* s = f->ftext[top + r];
      const int len = static_cast<int>(std::strlen(s));
      for (int c = 0; c <= f->fcol - f->pcol; ++c) win::wputchar(c < len ? static_cast<unsigned char>(s[c]) : ' ');
    }
  };
  auto move_to = [&](int l) {
    line = std::max(0, std::min(l, f->flen - 1));
    if (line < top) top = line;
    if (line >= top + rows) top = line - rows + 1;
    redraw();
  };
  int k = 0;
  for (;;) {
    char* s = f->ftext[line];
    const int len = static_cast<int>(std::strlen(s));
    // The line moved to may be shorter than the one left, so the column is pulled back to its last
    // character.
    if (col > len - 1) col = std::max(0, len - 1);
    win::winxy(f->pcol + col, f->prow + line - top);
    k = win::wgetch();
    if (k == key::Esc || k == key::Enter || k == key::Tab) {
      if (k != key::Enter || line + 1 >= f->flen) break;
      col = 0;
      move_to(line + 1);
      continue;
    }
    if (k == key::Up) { move_to(line - 1); continue; }
    if (k == key::Down) { move_to(line + 1); continue; }
    if (k == key::Left) { if (col > 0) --col; continue; }
    if (k == key::Right) { if (col < len - 1) ++col; continue; }
    if (k == key::Ins) { OVRTYP_mode = !OVRTYP_mode; OVRTYP_Status(); continue; }
    if (k == key::BS || k == key::Del) {
      if (k == key::BS) {
        if (col == 0) continue;
        --col;
      }
      shift_left(s, col, len);
      redraw();
      continue;
    }
    if (k == key::AltH) {
      if (Fhelp != nullptr && Fhelp() != -1) {
        // At most len characters are copied, so the line buffer's terminator stays in place.
        std::strncpy(s, get_text_sub_string, static_cast<size_t>(len));
        redraw();
      }
      continue;
    }
    const int c = k & 0xFF;
    // A line keeps the length it came with, so an empty one has no place to type into.
    if (c < 0x20 || c > 0x7E || len == 0) continue;
    if (!OVRTYP_mode) shift_right(s, col, len, ' ');
    s[col] = static_cast<char>(upper ? std::toupper(c) : c);
    if (col < len - 1) {
      ++col;
    } else if (line + 1 < f->flen) {
      col = 0;
      move_to(line + 1);
    }
    redraw();
  }
  win::winattr(attr_of(fg, bg));
  disp_text(f);
  return k;
}

// Returns the key that ended the form, or 0 if no field can be edited. The movement keys are
// tested before the exits, so on a form of several fields they move even when the caller lists
// them.
int data_entry(WINFIELD* form, const int* exits, int fg, int bg, int efg, int ebg) {
  pad_fields(form);
  win::cursoroff();
  field_tally(form, fg, bg);
  int n = 0, editable = 0;
  for (; !is_end(form[n]); ++n)
    if (!form[n].protect) ++editable;
  // A form with nothing to edit would pass its labels round for ever.
  if (editable == 0) {
    win::cursoron();
    return 0;
  }
  auto is_exit = [exits](int k) {
    for (const int* e = exits; e != nullptr && *e != 0; ++e)
      if (*e == k) return true;
    return false;
  };
  // A protected field answers with the last key and is so passed in the direction the user was
  // going. Starting with Enter carries the form forward over its leading labels: the main form
  // begins at field 6.
  int i = 0, last = key::Enter, k = 0;
  for (;;) {
    WINFIELD* f = &form[i];
    if (f->protect)
      k = last;
    else
      k = f->type == 'T' ? get_text(f, fg, bg, efg, ebg) : get_field(f, fg, bg, efg, ebg);
    if (k == key::Tab || k == key::Enter || k == key::AltH || k == key::Right || k == key::Down) {
      if (n == 1) break;
      i = (i + 1) % n;
    } else if (k == key::Up || k == key::Left) {
      // Adding n - 1 steps back without going negative: with 14 fields, 0 goes to 13.
      i = (i + n - 1) % n;
    } else if (k == key::Home) {
      i = 0;
      // If the first field is protected, Enter carries on forward to the first editable one.
      k = key::Enter;
    } else if (k == key::End) {
      i = n - 1;
      k = key::Enter;
    } else if (is_exit(k)) {
      break;
    }
    // A key that neither moves nor exits leaves i alone, and the same field is entered again.
    last = k;
  }
  win::cursoron();
  return k;
}

}  // namespace logbook
