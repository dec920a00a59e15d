// COMMON is built into both keyboard terminals. What differs between them is gathered in one
// profile that the terminal hands over when it starts: the size of the echo ring, the line
// reader for buffer and print files, its deferred-action codes, its status template, its
// default file and program names, and the routines and data it supplies to COMMON.
//
// The contract a terminal fulfils:
// - XmtChar(ch): 1 the character was accepted for sending, 0 not accepted now (the caller
//   retries or gives up), -1 it was taken as command text and must not be echoed.
// - ClearXmtBuffer(): drops whatever is queued and not yet sent.
// - DispStatus(): draws the terminal's own status fields.
// - mn: the menu bar whose titles DispMenu draws; file_abort: set to stop a file transmission.
#pragma once

#include <cstdio>
#include <string>

#include "window/popmenu.h"

namespace term {

// How buffer files and printed files are read line by line.
enum class LineReader {
  kWholeLine,  // fgetline: up to the line feed, a carriage return ends the text
  kScan80,     // "%80[^\n]%*c": 80 characters, the 81st lost, the rest the next line
};

struct Profile {
  const char* name;        // the terminal's name, for messages
  int echo_rows;           // rows of the echo ring: 20 TNC, 100 Morse
  LineReader reader;
  int receive_code;        // execflag code of the deferred receive-file toggle
  int buffer_code;         // execflag code of the deferred transmit-buffer send
  // A TNC gets each byte as it is echoed, so nothing echoed waits to be sent: the sent
  // position follows the typed one and no stale character stays highlighted.
  bool sent_follows_echo;
  const char* divider;     // status template, 80 characters
  const char* capture_file;  // default CaptureFileName
  const char* receive_file;  // default RcvFileName
  const char* logprog;       // default log program and its argument
  const char* logbook;
  int (*XmtChar)(int ch);
  int (*ClearXmtBuffer)();
  int (*DispStatus)();
  const win::MENU* mn;
  int* file_abort;           // null: COMMON keeps its own
};

// The two terminals' settings, with the contract routines left for the terminal to fill in.
Profile tnc_profile();
Profile morse_profile();

// The profile in force (set by common_start).
extern Profile profile;

// File and program names, 64 characters each; set from the configuration files with set_name.
constexpr int kNameLen = 64;
using Name = char[kNameLen + 1];
extern Name CaptureFileName, RcvFileName, XmtFileName, BuffFile, bufferfile, editfile;
extern Name logprog, logbook, countries, countrylist, ntsprog, editor;
// Copies at most 64 characters of `value`.
void set_name(Name& dst, const char* value);

// Starts COMMON for a terminal: every module of it back to its start state (flags, colours,
// names, echo ring, clock, scroll-back and transmit buffers forgotten), then the profile's
// settings. Each terminal calls it first, after win::reset().
void common_start(const Profile& p);

// One line of an open text file with the profile's reader; false when nothing is left.
bool read_text_line(std::FILE* f, std::string& line);

// The terminal's contract routines, or harmless stand-ins when the profile has none.
int call_XmtChar(int ch);
int call_ClearXmtBuffer();
int call_DispStatus();
int& file_abort();

}  // namespace term
