/*
 * Prints a failure's lines, then throws to unwind the callers.
 */
#include "control/exits.hpp"

#include <iostream>

namespace control {

void Fail(std::initializer_list<std::string_view> lines)
{
    for (std::string_view line : lines)
        std::cerr << line << '\n';
    // Reached even when the list is empty.
    throw ProgramExit{1};
}

}  // namespace control
