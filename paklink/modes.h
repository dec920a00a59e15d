// The TNC's modes and the command strings that switch it, key it and unkey it, and give it the
// date. In a string '^' stands for the TNC's command character Ctrl-C and '}' for the carriage
// return that ends a command; an empty string sends nothing.
#pragma once

namespace paklink {

// 0 none, 1 HF Baudot, 2 VHF Baudot, 3 HF Packet, 4 VHF Packet, 5 CW, 6 MCW, 7 ASCII, 8 FAX.
extern int presentmode;  // the mode the TNC was last switched to

// Menu actions: the mode is changed once the menu bar has closed (execflag 3).
int HFBaudotMode();
int VHFBaudotMode();
int HFPacketMode();
int VHFPacketMode();
int CWMode();
int MCWMode();
int AsciiMode();
int FAXMode();

int ChangeMode();
int XmtCommand(const char* s);
int XmtRTTY(const char* begin);
int XmtCWCommand(const char* begin);
int StartXMT();  // Ctrl-T
int StartRCV();  // Ctrl-R
int EnDateFlag();
int SetDateTime();
int SetBaudRate();
int SetCWSpeed();

void modes_reset();

}  // namespace paklink
