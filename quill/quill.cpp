#include "quill/quill.h"

#include "quill/breakguard.h"
#include "quill/install.h"
#include "quill/keyboard.h"
#include "quill/keytable.h"
#include "quill/messages.h"
#include "quill/state.h"
#include "quill/textstore.h"
#include "quill/video.h"

namespace quill {

void StartEditor(int, char**) {
  // The areas first: every unit below reads its defaults from them.
  LoadInstallAreas();
  BreakGuardInit();
  InitEditorFlags();
  InitTextStoreState();
  InitEditorVideo();
  InitKeyTable();
  InstallCritErr();
  InitKeyboard();
  InitTextStore();
}

int run(int argc, char** argv) {
  StartEditor(argc, argv);
  RestoreVideo();
  return 0;
}

}  // namespace quill
