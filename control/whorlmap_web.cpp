// The web page's program: the program entry with the canvas driver, on the
// words the page found in its address. The page learns when it has ended.
#include <string>
#include <vector>

#include "control/main.hpp"
#include "platform/graphics_web.hpp"

int main(int argc, char** argv)
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    const int code = control::ProgramEntry(words, {&platform::kWebDriver});
    platform::ReportProgramEnd(code);
    return code;
}
