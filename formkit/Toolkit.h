// The whole record-form toolkit, and the start-up of all its units in their order.
#pragma once

#include "formkit/BrowseView.h"
#include "formkit/ClockText.h"
#include "formkit/DbfTable.h"
#include "formkit/IndexFiles.h"
#include "formkit/PickMenu.h"
#include "formkit/ScreenForm.h"
#include "formkit/ToolCore.h"
#include "formkit/WindowStack.h"

namespace formkit {

inline void StartToolkit() {
  ScreenUnitStarts screen;
  screen.ScreenForm = ScreenInit;
  screen.WindowStack = InitWindows;
  screen.BrowseView = InitBrowse;
  screen.PickMenu = InitPickList;
  StartToolkitUnits(screen);
}

}  // namespace formkit
