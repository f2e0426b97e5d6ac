// Fuzz target for the whole command line: words separated by NUL bytes
// become options and the four numbers, and then picture parameters or one
// clear line of error.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/numbers.hpp"
#include "control/options.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    control::CommandLine line;
    const std::string error = control::Printable(control::ParseCommandLine(words, line));
    const auto oneLine = [](const std::string& text) {
        return text.find('\n') == std::string::npos && !text.empty();
    };
    if (!error.empty()) {
        if (!oneLine(error))
            std::abort();
        return 0;
    }
    if (line.graphics.width < control::kMinSide || line.graphics.width > control::kMaxSide ||
        line.graphics.height < control::kMinSide || line.graphics.height > control::kMaxSide)
        std::abort();
    // A world window and start points the command line took are numbers the
    // engine can draw with.
    if (const auto& v = line.view)
        if (!(v->x0 < v->x1 && v->y0 < v->y1 && std::isfinite(v->x1 - v->x0) && std::isfinite(v->y1 - v->y0)))
            std::abort();
    if (line.orbits.size() != line.orbitTexts.size() ||
        line.orbits.size() > static_cast<std::size_t>(engine::MaxOrbits))
        std::abort();
    for (const control::StartPoint& start : line.orbits)
        if (!std::isfinite(start.x) || !std::isfinite(start.y))
            std::abort();
    control::Picture picture;
    const std::string problem = control::ReadPicture(line.positionals, picture);
    if (!problem.empty()) {
        if (!oneLine(problem))
            std::abort();
        return 0;
    }
    if (picture.fNum < 1 || picture.fNum > engine::kMapCount || picture.nOrbits < 1)
        std::abort();
    return 0;
}
