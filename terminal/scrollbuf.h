// The scroll-back buffer: everything shown in the receive area, kept line by line in 800 lines
// of 80 characters, each allocated on first use. Lines stay in storage order; after a wrap,
// line 0 follows line 799 in time.
#pragma once

namespace term {

constexpr int kScrollLines = 800;
constexpr int kLineLen = 81;

extern char* ScrollBuffer[kScrollLines];
extern int sbnbr;       // the current line, -1 when empty
extern int bufferfull;  // 1 once the current line has wrapped from 799 to 0
extern char* sb;        // where the next character of the current line goes

int InitScrollBuffer();
int NewBuffer();
int AddBuffr(int ch);
int FreeScrollBuffers();
int ClearScrollBuffer();
int SaveScrollBuffer();
int ViewScrollBuffer();
int PrintBuffer();
void ShowFirstBuffer();
void ShowNextBuffer(int n);
void ShowPrevBuffer(int n);
int ShowLastBuffer();

void scrollbuf_reset();

}  // namespace term
