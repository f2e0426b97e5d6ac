#include "control/command_line_mode.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "control/density_picture.hpp"
#include "control/exits.hpp"
#include "control/formula.hpp"
#include "control/numbers.hpp"
#include "control/progress.hpp"
#include "control/recipe.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "engine/threaded.hpp"
#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"
#include "platform/processors.hpp"

namespace control {

namespace {

constexpr std::int32_t kCommandLineSweeps = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kFileSweeps = 100000;

// What one drawing thread needs beside its stack, at most: its copy of a
// small screen, a word a pixel up to 4 MiB, or on a larger one the blocks
// of indices and handoffs of its runs and the stamps of a band, which stay
// below this up to the largest screen.
constexpr std::size_t kThreadBytes = std::size_t{8} << 20;

// The threads a file picture is drawn on: as many as asked for, or unless
// the user says otherwise one for every 4,000,000 points (each thread costs
// its start and, on a small screen, a copy of the screen to merge; the
// default picture, 2,000,000 points, is drawn on one). Never more than the
// processors the program may run on, which more threads would only share,
// nor than the memory left holds, so that no count can exhaust it: a
// count the user asked for past either is cut, with a line that says so.
int ThreadsForPicture(const CommandLine& line, std::int64_t points)
{
    constexpr std::int64_t kPointsPerThread = 4000000;
    const int processors = platform::ProcessorsAvailable();
    const int fit = platform::ThreadsThatFit(kThreadBytes);
    const int most = std::min(processors, fit);
    if (!line.threads)
        return static_cast<int>(std::clamp<std::int64_t>(points / kPointsPerThread, 1, most));
    if (*line.threads <= most)
        return *line.threads;
    const std::string reason = most == processors
                                   ? "the program may run on " + std::to_string(processors) +
                                         (processors == 1 ? " processor" : " processors")
                                   : std::string("the memory left holds no more");
    std::fputs(("whorlmap: --threads " + std::to_string(*line.threads) + " cut to " + std::to_string(most) + ": " +
                reason + "\n")
                   .c_str(),
               stderr);
    return most;
}

// Draws the picture for a file on every core asked for, reporting progress;
// Ctrl-C stops it.
void DrawHeadless(const CommandLine& line)
{
    const std::int64_t points = std::int64_t{std::max<std::int32_t>(engine::iterationLimit, 0)} * engine::nOrbits;
    const int threads = ThreadsForPicture(line, points);
    Progress progress(points, !line.quiet);
    engine::RunOrbitsThreaded(threads, [&](std::int64_t points) {
        progress.Show(points);
        return !platform::KeyWaiting();
    });
}

}  // namespace

void RunFromCommandLine(const CommandLine& line)
{
    Picture picture;
    const Diagonal diagonal = line.orbits.empty() ? Diagonal::AtLeastOne : Diagonal::MayBeNone;
    if (const std::string error = ReadPicture(line.positionals, picture, diagonal); !error.empty()) {
        platform::CloseGraph(platform::Keep::Nothing);
        Fail({error});
    }
    engine::SetUpPicture(PictureMap(picture.fNum, line.formula), picture.a, picture.radius, picture.nOrbits);
    if (const std::string error = CheckOrbitCount(picture.nOrbits, line.orbits.size()); !error.empty()) {
        platform::CloseGraph(platform::Keep::Nothing);
        Fail({error});
    }
    if (const auto& view = line.view)
        engine::SetUpWorldWindow(view->x0, view->y0, view->x1, view->y1);
    for (const StartPoint& start : line.orbits)
        engine::AddOrbit(start.x, start.y);
    engine::iterationLimit = line.sweeps.value_or(line.Headless() ? kFileSweeps : kCommandLineSweeps);
    engine::sweepsPerSecond = line.speed.value_or(0);
    platform::SetPictureTitle(CommandLineRecipe(line, engine::iterationLimit));
    if (line.density.on) {
        DrawDensityPicture(line);
        if (!line.Headless() && !platform::KeyWaiting())
            platform::WaitForKeystroke();
        return;
    }
    if (line.Headless()) {
        DrawHeadless(line);
        return;
    }
    engine::RunOrbits();
    // The picture ends only by a key: one that has drawn all its sweeps stays
    // in the window until then. The key is left for nobody to read.
    if (!platform::KeyWaiting())
        platform::WaitForKeystroke();
}

}  // namespace control
