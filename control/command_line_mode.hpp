// The command-line mode: the picture of the four numbers, in the window
// until a key is pressed, or drawn for a file.
#pragma once

#include "control/options.hpp"

namespace control {

// Draws the picture the command line asks for; graphics are started.
void RunFromCommandLine(const CommandLine& line);

}  // namespace control
