#include "control/recipe.hpp"

#include <charconv>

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

std::string Shortest(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace control
