// WINDEMO: shows the text-window library at work: stacked, framed and shadowed windows,
// message boxes, a pick list, the menu bar with a nested list, line input, the file picker
// and the file viewer.
#pragma once

namespace windemo {

int run(int argc, char** argv);

}  // namespace windemo
