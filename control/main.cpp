#include "control/main.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <thread>

#include <unistd.h>

#include "control/demo.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "platform/keyboard.hpp"

namespace control {

CommandLine commandLine;

namespace {

constexpr std::int32_t kCommandLineSweeps = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kFileSweeps = 100000;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool Headless()
{
    return !commandLine.graphics.output.empty();
}

// Shows how far a long file picture has come, on one line of the terminal.
class Progress {
public:
    explicit Progress(std::int64_t total)
        : total_(total), start_(std::chrono::steady_clock::now()),
          shown_(!commandLine.quiet && isatty(STDERR_FILENO) && total > 0)
    {
    }

    void Show(std::int64_t done)
    {
        if (!shown_)
            return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (seconds < 0.5 && done < total_)
            return;  // short pictures need no bar
        const double fraction = static_cast<double>(done) / static_cast<double>(total_);
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
        const long left = rate > 0 ? std::lround(static_cast<double>(total_ - done) / rate) : 0;
        constexpr int kWidth = 30;
        const int filled = static_cast<int>(fraction * kWidth);
        std::fprintf(stderr, "\r[%s%s] %3d%%  %7.1f M points/s  %ld:%02ld left ", std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, '.').c_str(), static_cast<int>(fraction * 100), rate / 1e6,
                     left / 60, left % 60);
        drawn_ = true;
    }

    ~Progress()
    {
        if (drawn_)
            std::fputc('\n', stderr);
    }

private:
    std::int64_t total_;
    std::chrono::steady_clock::time_point start_;
    bool shown_;
    bool drawn_ = false;
};

// Draws the picture for a file on every core asked for, reporting progress;
// Ctrl-C stops it.
void DrawHeadless()
{
    const int threads = commandLine.threads.value_or(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    Progress progress(std::int64_t{std::max<std::int32_t>(engine::iterationLimit, 0)} * engine::nOrbits);
    engine::RunOrbitsThreaded(threads, [&](std::int64_t points) {
        progress.Show(points);
        return !platform::KeyWaiting();
    });
}

}  // namespace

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

void Fail(std::initializer_list<std::string_view> lines)
{
    for (std::string_view line : lines)
        std::cerr << line << '\n';
    throw ProgramExit{1};
}

std::int32_t ParseInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const bool hex = i < text.size() && text[i] == '$';
    if (hex)
        ++i;
    if (i == text.size())
        return 0;
    // The magnitude is formed in 64 bits so that a value past the 32-bit
    // range is seen as such; only -2147483648 may reach the last step.
    const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hex ? HexValue(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
        if (digit < 0)
            return 0;
        value = value * (hex ? 16 : 10) + digit;
        if (value > limit)
            return 0;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

double ParseReal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    // One optional sign; from_chars takes a minus sign but no plus sign, so
    // the text it converts starts after a plus.
    std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        start = text[i++] == '+' ? i : start;
    const auto digits = [&] {
        const std::size_t first = i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        return i > first;
    };
    if (!digits())
        return 0.0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits())
            return 0.0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (i == text.size() || !IsDigit(text[i]))
            return 0.0;
        int exponent = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1000);
        if (exponent > 63)
            return 0.0;
    }
    if (i != text.size())
        return 0.0;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return 0.0;
    return value;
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

std::string ReadPicture(const std::vector<std::string>& args, Picture& picture)
{
    if (args.size() != 4)
        return "USAGE: whorlmap <function number> <a value> <radius> <nOrbits>";
    picture.fNum = ParseInteger(args[0]);
    if (picture.fNum > engine::kMapCount)
        return "function number must be less than " + std::to_string(engine::kMapCount);
    if (picture.fNum < 1)
        return "function number must be at least 1";
    picture.a = ParseReal(args[1]);
    picture.radius = ParseReal(args[2]);
    const std::int32_t orbits = ParseInteger(args[3]);
    if (orbits < 1 || orbits > engine::MaxOrbits)
        return "nOrbits must be from 1 to " + std::to_string(engine::MaxOrbits);
    picture.nOrbits = static_cast<std::int16_t>(orbits);
    return {};
}

void RunFromCommandLine()
{
    const std::vector<std::string>& args = commandLine.positionals;
    Picture picture;
    if (const std::string error = ReadPicture(args, picture); !error.empty()) {
        platform::CloseGraph(platform::Keep::Nothing);
        Fail({error});
    }
    engine::currentMap = engine::mapTable[picture.fNum].map;
    engine::a = picture.a;
    engine::radius = picture.radius;
    engine::nOrbits = picture.nOrbits;
    engine::SetUpView();
    engine::iterationLimit = commandLine.sweeps.value_or(Headless() ? kFileSweeps : kCommandLineSweeps);
    engine::sweepsPerSecond = commandLine.speed.value_or(0);
    std::string title = "whorlmap";
    for (const std::string& word : args) {
        title += ' ';
        title += ShellWord(word);
    }
    if (Headless()) {
        title += ' ';
        title += SizeAndSweeps();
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

int ProgramEntry(const std::vector<std::string>& words, std::initializer_list<const platform::Driver*> drivers)
{
    commandLine = CommandLine{};
    if (const std::string error = ParseCommandLine(words, commandLine); !error.empty()) {
        std::cerr << "whorlmap: " << Printable(error) << '\n';
        return 1;
    }
    if (commandLine.help) {
        std::cout << HelpText();
        return 0;
    }
    if (commandLine.version) {
        std::cout << "whorlmap " << kVersion << '\n';
        return 0;
    }
    commandLine.graphics.pngText = {{"Software", std::string("whorlmap ") + kVersion}};
    try {
        platform::InstallInterruptHandler();
        StartGraphics(drivers);
        engine::InitMapTable();
        if (commandLine.positionals.empty())
            RunDemo();
        else
            RunFromCommandLine();
        if (Headless() && platform::QuitRequested()) {
            platform::CloseGraph(platform::Keep::Nothing);
            std::cerr << "whorlmap: interrupted; " << Printable(commandLine.graphics.output) << " was not written\n";
            return 130;
        }
        platform::CloseGraph();
        if (platform::GraphResult() != platform::grOk)
            Fail({"whorlmap: " + Printable(platform::GraphErrorMsg())});
    } catch (const ProgramExit& exit) {
        platform::CloseGraph(platform::Keep::Nothing);
        return exit.code;
    }
    return 0;
}

}  // namespace control
