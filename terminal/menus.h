// The pull-down lists both terminals share: their items all run COMMON's actions.
#pragma once

#include "window/popmenu.h"

namespace term {

extern const win::SUBMENU FilesMenu[];      // capture, receive and transmit files
extern const win::SUBMENU BuffersMenu[];    // the areas, the scroll-back, the transmit buffers
extern const win::SUBMENU AccessoryMenu[];  // the country lookup, the log, the radiogram program

}  // namespace term
