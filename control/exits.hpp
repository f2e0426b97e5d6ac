// How the program ends where a failure is found: the mode that finds it
// writes its lines and throws, and the program entry, which catches it,
// closes graphics on the way out.
#pragma once

#include <initializer_list>
#include <string_view>

namespace control {

// Ends the program with an exit code; thrown where a failure is found and
// caught by ProgramEntry, so that graphics are always closed on the way out.
struct ProgramExit {
    int code;
};

// Writes the lines to standard error and ends the program with exit code 1.
[[noreturn]] void Fail(std::initializer_list<std::string_view> lines);

}  // namespace control
