#include "control/command_line_mode.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "control/chaos.hpp"
#include "control/density_picture.hpp"
#include "control/exits.hpp"
#include "control/formula.hpp"
#include "control/numbers.hpp"
#include "control/progress.hpp"
#include "control/recipe.hpp"
#include "engine/chaos_report.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "engine/threaded.hpp"
#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"
#include "platform/overlay.hpp"
#include "platform/signals.hpp"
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
bool DrawHeadless(const CommandLine& line)
{
    const std::int64_t points = std::int64_t{std::max<std::int32_t>(engine::iterationLimit, 0)} * engine::nOrbits;
    const int threads = ThreadsForPicture(line, points);
    Progress progress(points, !line.quiet);
    return engine::RunOrbitsThreaded(threads, [&](std::int64_t points) {
        progress.Show(points);
        return !platform::KeyWaiting();
    });
}

// The figures the chaos options ask for. A picture in a window without
// --sweeps never ends; its exponents are those of a file's picture.
ChaosFigures ChaosOfPicture(const CommandLine& line)
{
    const std::int64_t sweeps = line.Headless() || line.sweeps ? engine::iterationLimit : kChaosSweeps;
    return FiguresOfPicture(line.Chaos(), !line.report.empty(), sweeps, line.threads.value_or(0));
}

// The report of the picture's figures, with the colours its orbits were
// drawn in. With a picture for a file it goes into its file beside the
// picture's, when the picture is written: the two are kept together or not
// at all. In the window, where there is no picture's file, it is written now.
void WriteReport(const CommandLine& line, const ChaosFigures& figures)
{
    std::vector<int> colours;
    for (int i = 1; i <= engine::nOrbits; ++i)
        colours.push_back(i <= static_cast<int>(engine::chosenColours.size()) ? engine::chosenColours[i - 1]
                                                                               : (i + 1) & 15);
    if (line.Headless()) {
        platform::SetFileBeside(line.report, [text = engine::ChaosReportText(line.report, figures.sweeps, figures.orbits,
                                                                              colours, figures.periodic)](std::FILE* file) {
            if (std::fwrite(text.data(), 1, text.size(), file) != text.size())
                return std::string(errno != 0 ? std::strerror(errno) : "write error");
            return std::string();
        });
        return;
    }
    if (const std::string error =
            engine::WriteChaosReport(line.report, figures.sweeps, figures.orbits, colours, figures.periodic);
        !error.empty())
        Fail({"whorlmap: " + Printable(error)});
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
    if (!line.report.empty())
        if (const std::string error = CheckReportPath(line.report); !error.empty()) {
            platform::CloseGraph(platform::Keep::Nothing);
            Fail({"whorlmap: " + Printable(error)});
        }
    const ChaosFigures figures = ChaosOfPicture(line);
    platform::SetPictureTitle(CommandLineRecipe(line, engine::iterationLimit));
    if (line.density.on) {
        // The marks go over the window's light; in a file, and in the
        // legend, they would be the 16 colours' and are refused.
        if (!line.Headless() && line.periodic > 0) {
            platform::PrepareOverlay();
            DrawChaosMarks(platform::overlay, figures, false);
        }
        DrawDensityPicture(line, OrbitColours(line.density, line.lyapunov ? &figures : nullptr));
        if (!line.report.empty() && platform::EndingSignal() == 0)
            WriteReport(line, figures);
        if (!line.Headless() && !platform::KeyWaiting())
            platform::WaitForKeystroke();
        return;
    }
    // The marks lie over the orbits, and go into the picture with --marks
    // once its sweeps are drawn; the legend goes in whenever asked.
    const auto mark = [&] { MarkPicture(platform::screen, line.Chaos(), figures); };
    if (line.Headless()) {
        const bool drawn = DrawHeadless(line);
        mark();
        if (drawn && platform::EndingSignal() == 0 && !line.report.empty())
            WriteReport(line, figures);
        return;
    }
    // In a window they are laid over the picture while it is drawn.
    if (line.periodic > 0 || line.legend) {
        platform::PrepareOverlay();
        DrawChaosMarks(platform::overlay, figures, line.legend);
    }
    if (!line.report.empty())
        WriteReport(line, figures);
    engine::RunOrbits();
    if (engine::sweepsDone == engine::iterationLimit && (line.marks || line.legend)) {
        mark();
        // What is now in the picture leaves the overlay, which is drawn at
        // the window's own resolution and would show it twice, finer.
        platform::ClearOverlay();
        if (line.periodic > 0 && !line.marks) {
            platform::PrepareOverlay();
            DrawChaosMarks(platform::overlay, figures, false);
        }
        platform::PresentNow();
    }
    // The picture ends only by a key: one that has drawn all its sweeps stays
    // in the window until then. The key is left for nobody to read.
    if (!platform::KeyWaiting())
        platform::WaitForKeystroke();
}

}  // namespace control
