// The capture file (always the same, appended to), the receive file (named, rewritten), sending
// a text file as if typed, printing a text file, and the file-name prompt all of them use.
#pragma once

#include <cstdio>

namespace term {

extern std::FILE* XmtFile;
extern char tempstr[];  // the prompt's answer (a picked path may be a whole name long)

char* GetFileName(const char* prompt, const char* default_, int* ok);
// What was received, to the open capture and receive files. A line end writes the line
// through: a file read while open, or left by a crash, holds every ended line.
void received_to_files(int ch);
void line_end_to_files();
int CaptureToggle();
int ReceiveFile();
int TransmitFile();
int AutoFile(const char* path);
int XMTFile();
int EnCaptureToggle();
int EnReceiveFile();
int EnTransmitFile();
int PrintFile();

// Sends one character the way buffers and files are sent: offered to XmtChar until it is
// accepted, a key is pressed or (with `use_abort`) the terminal sets file_abort; echoed and
// highlighted when accepted. A key other than Esc is consumed and a refused character skipped.
// Returns false when the sending must end: Esc, or file_abort (which it clears).
bool send_char(int ch, bool use_abort);

void files_reset();

}  // namespace term
