#include "control/recipe.hpp"

#include <cstdio>

#include <fast_float/fast_float.h>

#include "control/main.hpp"
#include "engine/orbits.hpp"

namespace control {

std::string ShellWord(const std::string& word)
{
    const bool plain = !word.empty() && word.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"
                                                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ+-.,_=/:") ==
                                            std::string::npos;
    if (plain)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string SizeAndSweeps()
{
    std::string text = "--size ";
    text += std::to_string(commandLine.graphics.width);
    text += 'x';
    text += std::to_string(commandLine.graphics.height);
    text += " --sweeps ";
    text += std::to_string(engine::iterationLimit);
    return text;
}

std::string ChosenSize()
{
    const platform::GraphicsOptions defaults;
    const platform::GraphicsOptions& chosen = commandLine.graphics;
    if (chosen.width == defaults.width && chosen.height == defaults.height)
        return {};
    return " --size " + std::to_string(chosen.width) + 'x' + std::to_string(chosen.height);
}

std::string Shortest(double value)
{
    // The first of printf's texts with 1 to 17 significant digits that reads
    // back as the same double; 17 always does. std::to_chars would do it in
    // one call, but the web build's C++ library has none for doubles.
    char text[32];
    for (int digits = 1; digits <= 17; ++digits) {
        const int length = std::snprintf(text, sizeof text, "%.*g", digits, value);
        double back = 0.0;
        fast_float::from_chars(text, text + length, back);
        if (back == value)
            break;
    }
    return text;
}

}  // namespace control
