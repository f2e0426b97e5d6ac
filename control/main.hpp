// The program entry: starts graphics with the linked drivers and font, fills
// the map table, and runs the demo or the command-line picture.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "control/options.hpp"
#include "platform/graphics.hpp"

namespace control {

// Ends the program with an exit code; thrown where a failure is found and
// caught by ProgramEntry, so that graphics are always closed on the way out.
struct ProgramExit {
    int code;
};

// Runs the whole program on the words after the program name and returns its
// exit code. The drivers are those linked into the executable.
int ProgramEntry(const std::vector<std::string>& words, std::initializer_list<const platform::Driver*> drivers);

// The options of this run, for the demo and the picture.
extern CommandLine commandLine;

void StartGraphics(std::initializer_list<const platform::Driver*> drivers);
void RunFromCommandLine();

// An empty string when a picture of nOrbits diagonal orbits and the given
// number of --orbit starts fits the orbit arrays, or the line that says it does not.
std::string CheckOrbitCount(int nOrbits, std::size_t starts);

// Writes the lines to standard error and ends the program with exit code 1.
[[noreturn]] void Fail(std::initializer_list<std::string_view> lines);

}  // namespace control
