// The program entry: parses the command line once, starts graphics with the
// linked drivers and font, and hands the parsed command line to the mode it
// chose: the demo, the command-line picture or exploring.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/graphics.hpp"

namespace control {

// Runs the whole program on the words after the program name and returns its
// exit code. The drivers are those linked into the executable.
int ProgramEntry(const std::vector<std::string>& words, std::initializer_list<const platform::Driver*> drivers);

// Registers the drivers and the font and starts graphics with the options,
// or ends the program with the line that says why it cannot.
void StartGraphics(const platform::GraphicsOptions& graphics, std::initializer_list<const platform::Driver*> drivers);

}  // namespace control
