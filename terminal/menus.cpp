/*
 * Lays out the shared pull-down lists as tables of label and action, each ended by an all-null
 * row. The file items only set execflag, so their work waits for the main loop, while the
 * accessory items start their program directly from the action.
 */
#include "terminal/menus.h"

#include "terminal/children.h"
#include "terminal/files.h"
#include "terminal/screen.h"
#include "terminal/scrollbuf.h"
#include "terminal/xmtbuf.h"

namespace term {

// Twelve line-drawing characters, as wide as the labels in BuffersMenu.
#define RULE12 "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"

const win::SUBMENU FilesMenu[] = {{"Capture  <C>", EnCaptureToggle, nullptr},
                                  {"Receive  <R>", EnReceiveFile, nullptr},
                                  {"Transmit    ", EnTransmitFile, nullptr},
                                  {nullptr, nullptr, nullptr}};
// A rule row has a label but no action; its label keeps it from looking like the end of the list.
const win::SUBMENU BuffersMenu[] = {{"clrRcvWindow", ClearRcv, nullptr},
                                    {"clrXmtWindow", ClearXmt, nullptr},
                                    {"clearBoth   ", ClearBoth, nullptr},
                                    {RULE12, nullptr, nullptr},
                                    {"Eras RcvBuff", ClearScrollBuffer, nullptr},
                                    {"Save RcvBuff", SaveScrollBuffer, nullptr},
                                    {"View RcvBuff", ViewScrollBuffer, nullptr},
                                    {RULE12, nullptr, nullptr},
                                    {"Load XmtBuff", LoadXmtBuffer, nullptr},
                                    {"Mod  XmtBuff", ModifyBuffer, nullptr},
                                    {"Trsmt Buffer", SelectBuffer, nullptr},
                                    {nullptr, nullptr, nullptr}};
// Labels are padded with blanks to the same 11 characters.
const win::SUBMENU AccessoryMenu[] = {{"Country    ", ExecCOUNTRIES, nullptr},
                                      {"Logbook <L>", ExecQSOREC, nullptr},
                                      {"NTSmsgs    ", ExecTRAFMSG, nullptr},
                                      {nullptr, nullptr, nullptr}};

#undef RULE12

}  // namespace term
