// MSFILES: the names of the files that match a DOS wildcard pattern, the file picker over them,
// and the line reader the terminals use for their text files.
#pragma once

#include <cstdio>

namespace win {

inline constexpr int kMaxFiles = 1000;

// The names found (bare 8.3 names, no directory), ended by a null pointer; `viewlist` is
// allocated with it and holds nothing. Both have room for kMaxFiles + 1 pointers.
extern char** filelist;
extern char** viewlist;
extern int numfiles;
// The picker's answer: at most 64 characters (a path as long as a program's name variables).
extern char foundfile[65];
// The line fgetline returns, overwritten by each call: at most 255 characters.
extern char fline[256];

// Allocates and clears both lists (winPanic when there is no memory).
void CreateFilesArray();
// Frees the names and both lists.
void DestroyFilesArray();
// Fills `filelist` with the normal files (no directories, hidden, system or volume entries)
// that match `pattern`, in directory order, at most kMaxFiles; returns their number.
int getfiles(const char* pattern);
// Sorts the names: ascending by byte value for 'a', descending otherwise.
void sortfiles(int order);

// The file picker. Lists the files matching `pattern` (at most 63 characters) in a pick list at
// row 3, column 10 titled with the pattern, sorted by `order` ('a'/'A' ascending, 'd'/'D'
// descending, anything else directory order), with `extra` (may be null) as one more entry.
// `choice` holds the entry to highlight first and receives the entry chosen (-1 on Esc).
// Returns `foundfile`: the chosen name with the pattern's directory (or drive) in front;
// `extra` (or the empty text) when nothing matched, on Esc, and when the path would not fit.
// A single match with no `extra` is returned at once, without a list.
char* getfile(const char* pattern, const char* extra, int order, int* choice);
// Copies at most `max` of the names matching `pattern` into the caller's buffers (13 bytes
// each); returns how many were copied.
int GetFileList(const char* pattern, char** names, int max);

// Reads one line of an open stream into `fline`: a line feed ends it, a carriage return ends
// its text. A line longer than 255 characters is cut and the rest of it skipped. A read at the
// end of the file gives the empty line; callers test feof after the call.
char* fgetline(std::FILE* file);

}  // namespace win
