// ENTRY: masked form entry. A form is a table of fields, each an edit buffer shown through a
// mask and a prompt, edited in place in the top window; the form ends on a caller-given key.
#pragma once

namespace logbook {

// One field of a form. A form is an array of these ended by an entry whose frow (and prow) is 0.
struct WINFIELD {
  char* fbuff;        // edit buffer; null for a label
  char type;          // A U H N Z C D T (below)
  int flen;           // buffer width (type T: number of lines in ftext)
  char protect;       // non-zero: shown, never edited
  int prow, pcol;     // prompt position (type T: top-left corner of the text box)
  const char* ptext;  // prompt text (type T: option letters; 'U' upper-cases input)
  int frow, fcol;     // mask position (type T: bottom-right corner of the box)
  const char* fmask;  // each '_' is one buffer character; anything else is shown as it is
  int (*verify)(char*);
  int (*help)();
  char** ftext;       // type T: the line buffers
};

// Field types: A any text, left-justified at exit; U the same upper-cased; H hidden ('^');
// N digits, right-justified; Z digits, right-justified zero-filled; C digits with a decimal
// point; D a date YYMMDD checked at every field-ending key; T multi-line text.

// Key words the module knows.
namespace key {
inline constexpr int Tab = 9, Enter = 0x0D, Esc = 0x1B, BS = 8;
inline constexpr int F1 = 0x3B00, F10 = 0x4400, Home = 0x4700, Up = 0x4800, Left = 0x4B00,
                     Right = 0x4D00, End = 0x4F00, Down = 0x5000, Ins = 0x5200, Del = 0x5300,
                     AltH = 0x2300, CtrlEnd = 0x7500;
}  // namespace key

extern int OVRTYP_mode;  // 1 overtype, 0 insert; 1 at the start of every field
extern int (*Fverify)(char*);
extern int (*Fhelp)();
extern char get_text_sub_string[128];
extern const int days[12];

// Runs the form until a key of `exits` (ended by 0) ends it; returns that key.
int data_entry(WINFIELD* form, const int* exits, int fg, int bg, int efg, int ebg);
int get_field(WINFIELD* field, int fg, int bg, int efg, int ebg);
int get_text(WINFIELD* field, int fg, int bg, int efg, int ebg);
void field_tally(WINFIELD* form, int fg, int bg);
void disp_field(const WINFIELD* field);
void disp_text(const WINFIELD* field);
void put_text(int row, const char* text);
void mputch(int c);
void pad_fields(WINFIELD* form);
void clear_template(WINFIELD* form);
void blank_field(WINFIELD* field);
bool endstroke(int k);
bool spaces(const char* text);
void left_justify(char* text);
void right_justify(char* text);
void right_justify_zero_fill(char* text);
int validate_date(const char* text);
int validate_time(const char* text);
void OVRTYP_Status();

// Puts the module variables back to their start values (every program start).
void reset_entry();

}  // namespace logbook
