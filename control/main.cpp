#include "control/main.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include "control/demo.hpp"
#if defined(WHORLMAP_EXPLORE)
#include "control/explore.hpp"
#endif
#include "control/numbers.hpp"
#include "control/progress.hpp"
#include "control/recipe.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "engine/threaded.hpp"
#include "platform/keyboard.hpp"
#include "platform/processors.hpp"

namespace control {

CommandLine commandLine;

namespace {

constexpr std::int32_t kCommandLineSweeps = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kFileSweeps = 100000;

bool Headless()
{
    return !commandLine.graphics.output.empty();
}

// Draws the picture for a file on every core asked for, reporting progress;
// Ctrl-C stops it.
void DrawHeadless()
{
    const std::int64_t points = std::int64_t{std::max<std::int32_t>(engine::iterationLimit, 0)} * engine::nOrbits;
    // Each thread costs its start and, on a small screen, a copy of the
    // screen to merge, so unless the user says otherwise a picture gets one
    // thread for every 4,000,000 points, up to the processors it may run on
    // (the default picture, 2,000,000 points, is drawn on one).
    constexpr std::int64_t kPointsPerThread = 4000000;
    const int available = platform::ProcessorsAvailable();
    const int threads = commandLine.threads.value_or(
        static_cast<int>(std::clamp<std::int64_t>(points / kPointsPerThread, 1, available)));
    // The PNG file is compressed on as many threads as the user allows.
    platform::workThreads = commandLine.threads.value_or(available);
    Progress progress(points, !commandLine.quiet);
    engine::RunOrbitsThreaded(threads, [&](std::int64_t points) {
        progress.Show(points);
        return !platform::KeyWaiting();
    });
}

}  // namespace

std::string CheckOrbitCount(int nOrbits, std::size_t starts)
{
    if (static_cast<std::size_t>(nOrbits) + starts > static_cast<std::size_t>(engine::MaxOrbits))
        return "nOrbits and the --orbit starts make more than " + std::to_string(engine::MaxOrbits) + " orbits";
    return {};
}

void Fail(std::initializer_list<std::string_view> lines)
{
    for (std::string_view line : lines)
        std::cerr << line << '\n';
    throw ProgramExit{1};
}

void StartGraphics(std::initializer_list<const platform::Driver*> drivers)
{
    for (const platform::Driver* driver : drivers)
        if (driver == nullptr || platform::RegisterBGIdriver(*driver) < 0)
            Fail({"Error registering graphics driver!", "I have no idea what you should do."});
    if (platform::RegisterBGIfont(platform::kGothicFont) < 0)
        Fail({"Error registering graphics font!", "I have no idea what you should do."});
    platform::SetGraphicsOptions(commandLine.graphics);
    int driver = 0;
    int mode = 0;
    platform::InitGraph(driver, mode, "");
    if (platform::GraphResult() != platform::grOk) {
        // A file that cannot be written is the user's to mend, so its reason
        // is worth more than the general line a missing display gets.
        if (Headless())
            Fail({"whorlmap: " + Printable(platform::GraphErrorMsg())});
        Fail({"Graphics Device Error!"});
    }
}

void RunFromCommandLine()
{
    const std::vector<std::string>& args = commandLine.positionals;
    Picture picture;
    if (const std::string error = ReadPicture(args, picture); !error.empty()) {
        platform::CloseGraph(platform::Keep::Nothing);
        Fail({error});
    }
    engine::SetUpPicture(engine::mapTable[picture.fNum].map, picture.a, picture.radius, picture.nOrbits);
    if (const std::string error = CheckOrbitCount(picture.nOrbits, commandLine.orbits.size()); !error.empty()) {
        platform::CloseGraph(platform::Keep::Nothing);
        Fail({error});
    }
    if (const auto& view = commandLine.view)
        engine::SetUpWorldWindow(view->x0, view->y0, view->x1, view->y1);
    for (const StartPoint& start : commandLine.orbits)
        engine::AddOrbit(start.x, start.y);
    engine::iterationLimit = commandLine.sweeps.value_or(Headless() ? kFileSweeps : kCommandLineSweeps);
    engine::sweepsPerSecond = commandLine.speed.value_or(0);
    std::string title = "whorlmap";
    for (const std::string& word : args) {
        title += ' ';
        title += ShellWord(word);
    }
    // The world window and the orbits' starts as written: they read back as
    // the same doubles.
    if (commandLine.view)
        title += " --view " + ShellWord(commandLine.viewText);
    for (const std::string& start : commandLine.orbitTexts)
        title += " --orbit " + ShellWord(start);
    if (Headless()) {
        title += ' ';
        title += SizeAndSweeps();
    } else {
        title += ChosenSize();
        if (commandLine.sweeps)
            title += " --sweeps " + std::to_string(*commandLine.sweeps);
    }
    platform::SetPictureTitle(title);
    if (Headless()) {
        DrawHeadless();
        return;
    }
    engine::RunOrbits();
    // The picture ends only by a key: one that has drawn all its sweeps stays
    // in the window until then. The key is left for nobody to read.
    if (!platform::KeyWaiting())
        platform::WaitForKeystroke();
}

namespace {

// Writes text the user asked for to standard output. A failed write (a full
// disk, a closed descriptor) is an error: the text did not arrive.
int WriteOut(const std::string& text, const char* what)
{
    errno = 0;
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0)
        return 0;
    std::cerr << "whorlmap: cannot write the " << what << ": " << std::strerror(errno != 0 ? errno : EIO) << '\n';
    return 1;
}

// A failure that was thrown rather than found where it happened: graphics
// are closed (the file backend removes its temporary file), then the line.
int EndThrown(const std::string& reason)
{
    try {
        platform::CloseGraph(platform::Keep::Nothing);
    } catch (...) {
        // Whatever failed first is the line worth reading.
    }
    std::cerr << "whorlmap: " << Printable(reason) << '\n';
    return 1;
}

}  // namespace

int ProgramEntry(const std::vector<std::string>& words, std::initializer_list<const platform::Driver*> drivers)
{
    commandLine = CommandLine{};
    try {
        if (const std::string error = ParseCommandLine(words, commandLine); !error.empty()) {
            std::cerr << "whorlmap: " << Printable(error) << '\n';
            return 1;
        }
        if (commandLine.help)
            return WriteOut(HelpText(), "help");
        if (commandLine.version)
            return WriteOut(std::string("whorlmap ") + kVersion + "\n", "version");
        commandLine.graphics.pngText = {{"Software", std::string("whorlmap ") + kVersion}};
        // Only a picture for a file is lost by a signal; Ctrl-C ends a
        // picture in a window as a key does.
        const std::string& output = commandLine.graphics.output;
        const std::string interrupted =
            Headless() ? "whorlmap: interrupted; " + Printable(output == "-" ? "standard output" : output) +
                             " was not written\n"
                       : "";
        platform::InstallInterruptHandler(!Headless(), interrupted);
        StartGraphics(drivers);
        engine::InitMapTable();
        if (commandLine.explore)
#if defined(WHORLMAP_EXPLORE)
            RunExplore();
#else
            Fail({"whorlmap: --explore needs the program's own window"});
#endif
        else if (commandLine.positionals.empty())
            RunDemo();
        else
            RunFromCommandLine();
        if (const int signal = platform::EndingSignal(); signal != 0) {
            platform::CloseGraph(platform::Keep::Nothing);
            std::cerr << interrupted;
            return platform::SignalExitCode(signal);
        }
        platform::CloseGraph();
        if (platform::GraphResult() != platform::grOk)
            Fail({"whorlmap: " + Printable(platform::GraphErrorMsg())});
    } catch (const ProgramExit& exit) {
        platform::CloseGraph(platform::Keep::Nothing);
        return exit.code;
    } catch (const std::bad_alloc&) {
        return EndThrown("out of memory");
    } catch (const std::system_error& error) {
        // The program's own calls that throw this start threads; locks
        // throw it only when misused.
        return EndThrown("cannot start a thread: " + error.code().message());
    } catch (const std::exception& error) {
        return EndThrown(error.what());
    }
    return 0;
}

}  // namespace control
