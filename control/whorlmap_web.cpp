// The web page's program: the program entry with the canvas driver, on the
// words the page found in its address. The page learns when it has ended.
#include <emscripten.h>

#include <string>
#include <vector>

#include "control/main.hpp"
#include "control/options.hpp"
#include "platform/graphics_web.hpp"

int main(int argc, char** argv)
{
    const std::vector<std::string> words(argv + 1, argv + argc);
    const int code = control::ProgramEntry(words, {&platform::kWebDriver});
    platform::ReportProgramEnd(code);
    return code;
}

// The page's Film control reads its command line with the program's own
// rules before it starts the program on it, so that a film it cannot draw
// leaves the picture shown as it is. The words come joined by newlines,
// which no field of the page holds; the answer is the program's line for
// what is wrong, or empty.
extern "C" EMSCRIPTEN_KEEPALIVE const char* WebCheckWords(const char* joined)
{
    static std::string answer;
    std::vector<std::string> words;
    const std::string text = joined;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    control::CommandLine line;
    const std::string error = control::ParseCommandLine(words, line);
    answer = error.empty() ? "" : "whorlmap: " + control::Printable(error);
    return answer.c_str();
}
