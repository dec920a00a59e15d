// DITDAH.CFG: the Morse terminal's settings, a text file in the current directory, one setting
// per line as KEY=value; a line beginning with ';' is a comment. A key counts only at the start
// of its line, so a program path that happens to hold "WPM" or "PORT" never changes a setting.
// The file is read once at start-up and written by "Save params", in this order:
//
//   key            value                        into                  accepted (else kept)
//   CPU=           SLOW, MEDIUM or FAST          timer rate (SetCPU)   those three
//   WPM=           integer                       wpm                   1..499
//   FARNSWORTH=    integer                       fwpm                  0..499 (0 off)
//   WEIGHT=        "%.1f", dash/dot ratio        weight, tenths        2.0..4.0, rounded
//   XMTCOMP=       text of at most 4 characters  CWCompStr, xmtcomp    -49..49 ms
//   MCW=           0 or 1                        PTT keying            0, 1
//   PORT=          0 LPT1, 1 LPT2, 2 COM1, 3 COM2  tport               0..3
//   KEYOUT=, RCVINP=, PTTOUT=  0 or 1            line polarities       0, 1
//   PTTDELON=, PTTDELOFF=  "%4.2f" seconds       PTT delays in ticks   any number (the engine
//                                                                      takes <0 as 0, >1 h as 1 h)
//   DUPLEX=        HALF or FULL                  cwduplex
//   TONES=         0 or 1                        side tone             other numbers give 1
//   FREQ=          Hz                            side-tone pitch       400..2000, else 800
//   RCVUPPERCASE=, XMTRCVLOCKED=  Y or N         UPPER, XRLOCKED       Y/y yes, else no
//   BUFFERFILE=    a file or a pattern           bufferfile            a file is loaded at start
//   LOGPROG=, LOGBOOK=, COUNTRIES=, COUNTRYLIST=, NTSPROG=, EDITOR=   program and file names
//   then the nineteen colour lines (STATUS_FG=NAME ...).
//
// Names keep at most 63 characters. WEIGHT, XMTCOMP and the PTT delays are converted at the
// timer rate in force where their line stands; the written file puts CPU first.
//
// The environment variable TIMEZONE (hours, added to the PC's time) is read with the file.
#pragma once

#include <cstdio>

namespace ditdah {

extern char cwdeffile[65];  // "DITDAH.CFG"
extern int readbufferflag;  // 1: BUFFERFILE named one file, read into the buffers at start

void cwconfig_reset();

// Start-up reader: TIMEZONE, then the file when there is one (timing recomputed, the screen to
// be recoloured, the buffer file read).
void GetCWDefinition();
// Applies one line of the file.
void parse(const char* line);
// Empties the ten transmit buffers and reads up to ten lines of bufferfile into them.
void readbufferfile();
// Menu action "Save params"; returns 0.
int WriteCWConfig();
// Writes the settings in force as the file holds them.
void write_config(std::FILE* f);

}  // namespace ditdah
