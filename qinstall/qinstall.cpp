/*
 * Runs the installer's steps in a fixed order. Video setup comes before the area editors, which
 * draw with the attributes it picks, and FinishInstall comes last.
 */
#include "qinstall/qinstall.h"

#include "qinstall/exefile.h"
#include "qinstall/keys.h"
#include "qinstall/screen.h"
#include "quill/breakguard.h"

namespace qinstall {

void InstallerMain() {
  InitExeFile();
  InitKeys();
  InitInstallerVideo();
  quill::BreakGuardInit();
  StartInstall("QUILL.EXE", "1.00");
  InstallMainDefaults();
  InstallScreenDefaults();
  InstallKeyboard();
  FinishInstall();
}

int run(int, char**) {
  InstallerMain();
  return 0;
}

}  // namespace qinstall
