#include "quill/quill.h"

#include "pc/dos.h"
#include "quill/breakguard.h"
#include "quill/install.h"
#include "quill/keyboard.h"
#include "quill/keytable.h"
#include "quill/messages.h"
#include "quill/state.h"
#include "quill/textstore.h"
#include "quill/video.h"

namespace quill {

std::string OwnExecutableName(const char* argv0) {
  if (!argv0 || !*argv0) return {};
  std::string name = argv0;
  pc::dos::Handle h;
  if (pc::dos::open(name, pc::dos::kRead, h) == pc::dos::kOk) {
    pc::dos::close(h);
    return name;
  }
  // DOS hands a program its name with the extension; a shorter argument 0 may lack it.
  std::string with_ext = name + ".EXE";
  if (pc::dos::open(with_ext, pc::dos::kRead, h) == pc::dos::kOk) {
    pc::dos::close(h);
    return with_ext;
  }
  return {};
}

void StartEditor(int argc, char** argv) {
  // The areas first: every unit below reads its defaults from them.
  LoadInstallAreas(OwnExecutableName(argc > 0 ? argv[0] : nullptr));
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
