/*
 * Starts the editor's units in a fixed order, opens the first window, hands over the command line
 * and stays in the edit loop until that returns; the display is restored last.
 */
#include "quill/quill.h"

#include "quill/breakguard.h"
#include "quill/files.h"
#include "quill/editor.h"
#include "quill/install.h"
#include "quill/keyboard.h"
#include "quill/keytable.h"
#include "quill/marks.h"
#include "quill/messages.h"
#include "quill/state.h"
#include "quill/textstore.h"
#include "quill/video.h"
#include "quill/window.h"

namespace quill {

void StartEditor(int argc, char**) {
  // The areas first: every unit below reads its defaults from them.
  LoadInstallAreas();
  BreakGuardInit();
  InitEditorState();
  // Empties TextHooks, so running it after InstallMarkHooks would wipe hooks set there.
  InitTextStoreState();
  InstallMarkHooks();
  InitEditorVideo();
  InitKeyTable();
  InstallCritErr();
  InitKeyboard();
  InitTextStore();
  AddWindowDefault.clear();
  ArgsLeft = uint8_t(argc > 1 ? argc - 1 : 0);
}

int run(int argc, char** argv) {
  StartEditor(argc, argv);
  OpenFirstWindow();
  StuffCommandLine(argc, argv);
  EditLoop();
  RestoreVideo();
  return 0;
}

}  // namespace quill
