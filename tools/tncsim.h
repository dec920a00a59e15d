// TNCSIM: a stand-in for a multimode TNC on a serial line, for the tests and the demo of the TNC
// terminal. A Linux tool, not a suite program: it talks to the line directly.
//
//   tncsim --open PATH      opens an existing tty (the link PC_COM1_LINK names when the
//                           terminal runs with PC_COM1=pty); waits for it to appear
//   tncsim --pty LINK       makes a pseudo-terminal, holds its master side and links the other
//                           side's path at LINK, for a terminal run with PC_COM1=LINK
//   --record FILE           every byte received, as it came (Ctrl-C and mode strings included)
//   --control FIFO          commands, one a line: "send TEXT" (TEXT and CR LF), "stream BYTES
//                           [RATE]" (numbered text lines, RATE bytes a second, 0 as fast as the
//                           line takes them), "quit"
//   --stream BYTES --rate R stream at start, then go on answering
//   --exit-after-stream     end once a stream (from --stream or the control FIFO) is sent and
//                           the far side has read it
//
// Like a TNC in command mode it greets with the prompt "cmd:", echoes every byte it receives
// (a carriage return as CR LF, Ctrl-C as "^C"), takes Ctrl-C as the start of a command, and
// answers the date command "DA yymmddhhmm[ss]" with the date and time it was given; any other
// command line gets the prompt again. At the end it prints how many bytes it streamed and
// received.
#pragma once

#include <string>

namespace tncsim {

int run(int argc, char** argv);

// The answer to one command line (without its CR); "" when it is no date command.
std::string answer(const std::string& command);

}  // namespace tncsim
