#include "control/main.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <system_error>

#include "control/command_line_mode.hpp"
#include "control/demo.hpp"
#include "control/exits.hpp"
#if defined(WHORLMAP_FILM)
#include "control/film.hpp"
#elif defined(WHORLMAP_PAGE_FILM)
#include "control/film_page.hpp"
#endif
#if defined(WHORLMAP_EXPLORE)
#include "control/explore.hpp"
#endif
#include "control/options.hpp"
#if defined(WHORLMAP_VERIFY)
#include "control/verify.hpp"
#endif
#include "engine/maps.hpp"
#include "platform/file_names.hpp"
#include "platform/keyboard.hpp"
#include "platform/processors.hpp"
#include "platform/signals.hpp"

namespace control {

void StartGraphics(const platform::GraphicsOptions& graphics, std::initializer_list<const platform::Driver*> drivers)
{
    for (const platform::Driver* driver : drivers)
        if (driver == nullptr || platform::RegisterBGIdriver(*driver) < 0)
            Fail({"Error registering graphics driver!", "I have no idea what you should do."});
    if (platform::RegisterBGIfont(platform::kGothicFont) < 0)
        Fail({"Error registering graphics font!", "I have no idea what you should do."});
    platform::SetGraphicsOptions(graphics);
    int driver = 0;
    int mode = 0;
    platform::InitGraph(driver, mode, "");
    if (platform::GraphResult() != platform::grOk) {
        // A file that cannot be written is the user's to mend, so its reason
        // is worth more than the general line a missing display gets.
        if (!graphics.output.empty())
            Fail({"whorlmap: " + Printable(platform::GraphErrorMsg())});
        Fail({"Graphics Device Error!"});
    }
}

namespace {

// The mode the command line chose, which gets the parsed command line.
void RunMode(const CommandLine& line)
{
    if (line.explore)
#if defined(WHORLMAP_EXPLORE)
        RunExplore(line);
#else
        Fail({"whorlmap: --explore needs the program's own window"});
#endif
    else if (!line.film.empty() || !line.join.empty())
#if defined(WHORLMAP_FILM)
        line.join.empty() ? RunFilm(line) : RunJoin(line);
#elif defined(WHORLMAP_PAGE_FILM)
        line.join.empty() ? RunPageFilm(line) : Fail({"whorlmap: films are joined by the desktop program"});
#else
        Fail({"whorlmap: films are drawn by the desktop program"});
#endif
    else if (line.positionals.empty())
        RunDemo(line);
    else
        RunFromCommandLine(line);
}

// The files the command line writes beside one another must be apart: under
// one name, the last written would take the others' place. Found before
// anything is drawn, so that nothing is written and an old file of that
// name is kept. The line names the two options, or is empty.
std::string CheckFilesApart(const CommandLine& line)
{
    const std::string& output = line.graphics.output;
    const struct {
        const char* option;
        const std::string& name;  // as given
        std::string path;         // what it opens
    } files[] = {
        {"--output", output, output == "-" ? "/dev/stdout" : output},
        {"--counts", line.density.counts, line.density.counts},
        {"--report", line.report, line.report},
    };
    for (const auto& later : files)
        for (const auto& earlier : files) {
            if (&earlier == &later)
                break;
            if (!earlier.name.empty() && !later.name.empty() && platform::SameFile(earlier.path, later.path))
                return std::string(later.option) + " " + later.name + " is the same file as " + earlier.option + " " +
                       earlier.name;
        }
    return {};
}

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
    CommandLine line;
    try {
        std::string error = ParseCommandLine(words, line);
        if (error.empty())
            error = CheckFilesApart(line);
        if (!error.empty()) {
            std::cerr << "whorlmap: " << Printable(error) << '\n';
            return 1;
        }
        if (line.help)
            return WriteOut(HelpText(), "help");
        if (line.version)
            return WriteOut(std::string("whorlmap ") + kVersion + "\n", "version");
#if defined(WHORLMAP_VERIFY)
        if (!line.verify.empty())
            return RunVerify(line.verify, [&](const std::vector<std::string>& recipe) {
                return ProgramEntry(recipe, drivers);
            });
#endif
        line.graphics.pngText = {{"Software", std::string("whorlmap ") + kVersion}};
        // The PNG file is compressed on as many threads as the user allows,
        // up to the processors, as the picture is drawn (command_line_mode.cpp).
        line.graphics.threads = std::min(line.threads.value_or(0), platform::ProcessorsAvailable());
        // Only a picture for a file is lost by a signal; Ctrl-C ends a
        // picture in a window as a key does.
        const std::string& output = line.graphics.output;
        const std::string interrupted =
            !line.frameFolder.empty()
                ? "whorlmap: interrupted; " + Printable(line.frameFolder) + " holds the frames finished so far\n"
            : line.Headless() ? "whorlmap: interrupted; " + Printable(output == "-" ? "standard output" : output) +
                                    " was not written\n"
                              : "";
        platform::InstallInterruptHandler(!line.Headless(), interrupted);
        StartGraphics(line.graphics, drivers);
        RunMode(line);
        if (const int signal = platform::EndingSignal(); signal != 0) {
            platform::CloseGraph(platform::Keep::Nothing);
            std::cerr << interrupted;
            return platform::SignalExitCode(signal);
        }
        platform::CloseGraph();
        if (platform::GraphResult() != platform::grOk) {
            // A reader that went away before the whole picture (a pipe into
            // head, a FIFO, a socket) ends the program as SIGPIPE does, with
            // its exit code and no line: it had what it wanted.
            if (const int signal = platform::EndingSignal(); signal != 0)
                return platform::SignalExitCode(signal);
            Fail({"whorlmap: " + Printable(platform::GraphErrorMsg())});
        }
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
