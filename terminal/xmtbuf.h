// Ten one-line transmit buffers of stored text, loaded from a buffer file (.BFR) of up to ten
// lines and sent with Alt-0 to Alt-9 or picked from a list.
#pragma once

namespace term {

constexpr int kXmtBuffers = 10;
extern char* xmtbuffer[kXmtBuffers + 1];  // ten buffers of 81 bytes and a null end
extern int xsel;                          // the buffer to send

int InitBuffers();
int FreeBuffers();
int LoadXmtBuffer();
int ModifyBuffer();
int SelectBuffer();
int TransmitBuffer();
// Empties the ten buffers and reads the file into them; false when it cannot be opened.
bool ReadBufferFile(const char* name);

void xmtbuf_reset();

}  // namespace term
