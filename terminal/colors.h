// Colour settings: the colours of the terminal's screen areas and of the window library's boxes,
// their names in the configuration files, the colour editor and the recolouring of the screen.
#pragma once

#include <cstdio>

namespace term {

// Colours of COMMON's own areas (0-15 foreground, 0-7 background). The menu, pull-down, error,
// notice and message colours are the window library's variables.
extern int STATUS_FG, STATUS_BG, RCV_FG, RCV_BG, XMT_FG, XMT_BG, VIEW_FG, VIEW_BG;

extern const char* const colorstr[16];

// Index of the first colour name containing `text`; 16 when none does.
int findcolor(const char* text);
// A configuration line "KEY=NAME" for one of the nineteen colour keys; an unknown name keeps
// the colour as it was. Returns 0.
int LoadColor(const char* line);
// The nineteen "KEY=NAME" lines. Returns 0.
int SaveColors(std::FILE* f);
// The colour editor; returns 0.
int ModifyColors();
// Gives every area of the screen its colours, keeping the characters.
int update_colors();

// The sample painters of the editor.
void rcolors();
void scolors();
void xcolors();
void mcolors();
void vcolors();
void notecolors();
void messcolors();
void queryscreen();

void colors_reset();  // the default colours, the window library's included

}  // namespace term
