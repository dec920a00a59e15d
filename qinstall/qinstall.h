// The editor configurator: one fixed run over the three install areas of QUILL.EXE in the
// current directory: the main defaults, the screen attributes, then the key bindings.
#pragma once

namespace qinstall {

// The program's run function; ends with exit code 0, or 1 through FatalError.
int run(int argc, char** argv);
void InstallerMain();

}  // namespace qinstall
