// The program entry: starts graphics with the linked drivers and font, fills
// the map table, and runs the demo or the command-line picture.
#pragma once

#include <cstdint>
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

// The four numbers of a command-line picture.
struct Picture {
    std::int32_t fNum = 0;
    double a = 0.0;
    double radius = 0.0;
    std::int16_t nOrbits = 0;
};

// Reads the four numbers; returns an empty string, or the line that says
// what is wrong with them.
std::string ReadPicture(const std::vector<std::string>& args, Picture& picture);

void StartGraphics(std::initializer_list<const platform::Driver*> drivers);
void RunFromCommandLine();

// The command line's number conversions: a malformed number reads as 0.
std::int32_t ParseInteger(std::string_view text);
double ParseReal(std::string_view text);

// The word as a shell reads it back: quoted when it holds anything but
// letters, digits and a few harmless signs.
std::string ShellWord(const std::string& word);

// "--size WxH --sweeps N" of the current picture, for the recipe a PNG keeps.
std::string SizeAndSweeps();

// Writes the lines to standard error and ends the program with exit code 1.
[[noreturn]] void Fail(std::initializer_list<std::string_view> lines);

}  // namespace control
