// The block and marker commands: setting, showing and using the stream block (copy, move and
// delete, also between texts) and the ten place markers.
#pragma once

#include "quill/textstore.h"

namespace quill {

bool BlockIsEmpty();
// `inclusive`: the block's own begin and end positions count as inside.
bool InBlock(const LineNode* line, int column, bool inclusive);

void CmdBlockBegin();     // 52
void CmdBlockEnd();       // 53
void CmdJumpBlockBegin(); // 54
void CmdJumpBlockEnd();   // 55
void CmdCopyBlock();      // 56
void CmdMoveBlock();      // 57
void CmdDeleteBlock();    // 58
void CmdToggleBlock();    // 59
void CmdMarkWord();       // 60
void CmdToggleMarkers();  // 61
void CmdSetMarker(int n);   // 62-71
void CmdJumpMarker(int n);  // 72-81

}  // namespace quill
