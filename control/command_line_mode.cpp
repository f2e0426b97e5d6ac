#include "control/command_line_mode.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "control/density_picture.hpp"
#include "control/exits.hpp"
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

// Draws the picture for a file on every core asked for, reporting progress;
// Ctrl-C stops it.
void DrawHeadless(const CommandLine& line)
{
    const std::int64_t points = std::int64_t{std::max<std::int32_t>(engine::iterationLimit, 0)} * engine::nOrbits;
    // Each thread costs its start and, on a small screen, a copy of the
    // screen to merge, so unless the user says otherwise a picture gets one
    // thread for every 4,000,000 points, up to the processors it may run on
    // (the default picture, 2,000,000 points, is drawn on one).
    constexpr std::int64_t kPointsPerThread = 4000000;
    const int available = platform::ProcessorsAvailable();
    const int threads =
        line.threads.value_or(static_cast<int>(std::clamp<std::int64_t>(points / kPointsPerThread, 1, available)));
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
    if (const std::string error = ReadPicture(line.positionals, picture); !error.empty()) {
        platform::CloseGraph(platform::Keep::Nothing);
        Fail({error});
    }
    engine::SetUpPicture(engine::mapTable[picture.fNum].map, picture.a, picture.radius, picture.nOrbits);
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
