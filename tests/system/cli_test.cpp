// The real binary from the command line: messages, exit codes and the PNG it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "../support/option_errors.hpp"
#include "../support/png_read.hpp"
#include "../support/process.hpp"

namespace {

using testing_support::FileExists;
using testing_support::FilesIn;
using testing_support::PngImage;
using testing_support::ReadPng;
using testing_support::RunWhorlmap;
using testing_support::Slurp;
using testing_support::TempDir;
using Args = std::vector<std::string>;

// Runs whorlmap with --output into a small tmpfs of its own, mounted in a
// user and mount namespace of its own so that no privileges are needed and
// nothing outside is touched. Gives the exit code, standard error and the
// files left in the tmpfs afterwards.
struct TmpfsRun {
    int exitCode = -1;
    std::string err;
    std::string files;
};

bool OwnMountsWork()
{
    return std::system("unshare -r -m true 2>/dev/null") == 0;
}

TmpfsRun RunIntoTmpfs(const std::string& mountOptions, const std::string& prepare, const Args& picture)
{
    const std::string dir = TempDir();
    const std::string mnt = dir + "/mnt";
    std::string command = "mkdir " + mnt + " && unshare -r -m sh -c 'mount -t tmpfs -o " + mountOptions +
                          " none " + mnt + " && cd " + mnt + " && " + prepare + " ; " WHORLMAP_BINARY;
    for (const std::string& arg : picture)
        command += " " + arg;
    command += " --output " + mnt + "/picture.png 2>" + dir + "/err; echo $? >" + dir + "/code; ls -A " +
               mnt + " >" + dir + "/files'";
    TmpfsRun run;
    if (std::system(command.c_str()) != 0)
        return run;
    run.exitCode = std::stoi(Slurp(dir + "/code"));
    run.err = Slurp(dir + "/err");
    run.files = Slurp(dir + "/files");
    return run;
}

TEST(CommandLine, AReadOnlyOrFullDiskFailsInOneLineAndLeavesNoFile)
{
    if (!OwnMountsWork())
        GTEST_SKIP() << "this machine allows no user namespaces, so no tmpfs can be mounted";
    const struct {
        std::string options, prepare;
        Args picture;
        std::string reason, files;
    } cases[] = {
        {"ro", "true", {"1", "1.2", "8", "20", "--sweeps", "20"}, "Read-only file system", ""},
        // Room for the temporary file to be made, not for the picture.
        {"size=64k", "head -c 60000 /dev/zero >filler", {"1", "1.2", "8", "50", "--sweeps", "5000"},
         "No space left on device", "filler\n"},
        // A picture far larger than the whole disk.
        {"size=64k", "true", {"1", "1.2", "8", "100", "--size", "2000x2000", "--sweeps", "5000"},
         "No space left on device", ""},
    };
    for (const auto& c : cases) {
        const TmpfsRun run = RunIntoTmpfs(c.options, c.prepare, c.picture);
        EXPECT_EQ(run.exitCode, 1) << c.options;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_EQ(run.err.rfind("whorlmap: cannot write ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("/mnt/picture.png: " + c.reason + "\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.files, c.files) << "nothing but what was there may be left";
    }
}

// The expected picture, computed here on its own, without the program's code.
std::vector<std::uint8_t> Reference(int fNum, double a, double radius, int n, int width, int height,
                                    int sweeps)
{
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height, 0);
    const double s = std::sin(a), c = std::cos(a);
    const double step = radius / n, span = 2.0 * radius;
    const double xs = span / (width - 2), ys = span / (height - 2);
    std::vector<double> x(n + 1), y(n + 1);
    for (int i = 1; i <= n; ++i)
        x[i] = y[i] = i * step;
    for (int k = 0; k < sweeps; ++k)
        for (int i = 1; i <= n; ++i) {
            double t;
            if (fNum == 1)
                t = y[i] - std::sqrt(std::fabs(x[i]));
            else if (fNum == 2)
                t = y[i] - std::exp(std::log(std::fabs(x[i])) / 11.0);
            else
                t = (y[i] - std::fabs(x[i])) + 1.0;
            const double nx = x[i] * c - t * s;
            const double ny = x[i] * s + t * c;
            x[i] = nx;
            y[i] = ny;
            const double u = nx + radius, v = radius - ny;
            if (u >= 0 && u < span && v >= 0 && v < span)
                frame[static_cast<std::size_t>(v / ys) * width + static_cast<std::size_t>(u / xs)] =
                    static_cast<std::uint8_t>((i + 1) % 16);
        }
    return frame;
}

TEST(CommandLine, FailuresGiveTheirLineAndExitCodeOneAndLeaveNoFile)
{
    const std::string usage = "USAGE: whorlmap <function number> <a value> <radius> <nOrbits>\n";
    const struct {
        Args args;
        std::string err;
    } cases[] = {
        {{"1"}, usage},
        {{"1", "1.2"}, usage},
        {{"1", "1.2", "8"}, usage},
        {{"1", "1.2", "8", "20", "5"}, usage},
        {{"1", "1.2", "8", "20", "5", "6"}, usage},
        {{"5", "1.2", "8", "20"}, "function number must be less than 4\n"},
        {{"$7fffffff", "1.2", "8", "20"}, "function number must be less than 4\n"},
        {{"65537", "1.2", "8", "20"}, "function number must be less than 4\n"},
        {{"0", "1.2", "8", "20"}, "function number must be at least 1\n"},
        {{"-3", "1.2", "8", "20"}, "function number must be at least 1\n"},
        {{"one", "1.2", "8", "20"}, "function number must be at least 1\n"},
        {{"1", "1.2", "8", "0"}, "nOrbits must be from 1 to 32767\n"},
        {{"1", "1.2", "8", "-1"}, "nOrbits must be from 1 to 32767\n"},
        {{"1", "1.2", "8", "32768"}, "nOrbits must be from 1 to 32767\n"},
        {{"1", "1.2", "8", "65556"}, "nOrbits must be from 1 to 32767\n"},
    };
    for (const auto& c : cases) {
        const std::string dir = TempDir();
        Args args = c.args;
        args.insert(args.end(), {"--output", dir + "/picture.png"});
        const auto outcome = RunWhorlmap(args);
        EXPECT_EQ(outcome.exitCode, 1) << args[0];
        EXPECT_EQ(outcome.err, c.err) << args[0];
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(FilesIn(dir).empty()) << "a failed run left a file, " << args[0];
    }
}

// Density pictures' own failures, found before anything is drawn: one line,
// exit code 1 and no file.
TEST(CommandLine, DensityFailuresGiveOneLineAndLeaveNothing)
{
    const std::string dir = TempDir();
    const struct {
        Args args;
        std::string err;
    } cases[] = {
        {{"1", "1.2", "8", "20", "--render", "density", "--counts", dir + "/missing/c.npy"},
         "whorlmap: cannot write " + dir + "/missing/c.npy: No such file or directory\n"},
        // 2^32 cells of 8 bytes and the picture beside them.
        {{"1", "1.2", "8", "20", "--render", "density", "--size", "16384x16384", "--supersample", "4"},
         "whorlmap: a density picture of 16384x16384 at supersample 4 needs 35166 MB of memory for its counts and "
         "picture, which cannot be had\n"},
    };
    for (const auto& c : cases) {
        Args args = c.args;
        args.insert(args.end(), {"--output", dir + "/picture.png"});
        const auto outcome = RunWhorlmap(args);
        EXPECT_EQ(outcome.exitCode, 1) << c.err;
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_TRUE(FilesIn(dir).empty()) << "a failed run left a file: " << c.err;
    }
}

// A density picture of orbits none of which is black: its RGB PNG and the
// recipe in it, which --verify draws again, and its counts, whose hit
// pixels are exactly those the default picture of the same points colours.
TEST(CommandLine, ADensityPictureWritesAnRgbPngAndTheCountsOfItsPixels)
{
    const std::string dir = TempDir();
    const std::string png = dir + "/d.png", npy = dir + "/d.npy", last = dir + "/l.png";
    const Args picture = {"1", "1.2", "8", "10", "--size", "64x48", "--sweeps", "3000"};
    Args density = picture;
    density.insert(density.end(), {"--render", "density", "--depth", "16", "--gamma", "1.5", "--background", "#102030",
                                   "--output", png, "--counts", npy});
    ASSERT_EQ(RunWhorlmap(density).exitCode, 0);
    Args plain = picture;
    plain.insert(plain.end(), {"--output", last});
    ASSERT_EQ(RunWhorlmap(plain).exitCode, 0);

    PngImage image, lastImage;
    ASSERT_TRUE(ReadPng(png, image));
    ASSERT_TRUE(ReadPng(last, lastImage));
    EXPECT_EQ(image.colourType, 2);
    EXPECT_EQ(image.bitDepth, 16);
    EXPECT_EQ(image.text["Title"], "whorlmap 1 1.2 8 10 --size 64x48 --sweeps 3000 --render density --gamma 1.5 "
                                   "--background '#102030' --depth 16");
    const std::string counts = Slurp(npy);
    ASSERT_GE(counts.size(), 128u);
    EXPECT_EQ(counts.compare(0, 6, "\x93NUMPY"), 0);
    const std::string header = counts.substr(0, counts.find('\n') + 1);
    EXPECT_NE(header.find("'descr': '<u4'"), std::string::npos) << header;
    EXPECT_NE(header.find("'shape': (48, 64)"), std::string::npos) << header;
    ASSERT_EQ(counts.size(), header.size() + 64 * 48 * 4);
    std::size_t hit = 0, disagree = 0;
    for (std::size_t i = 0; i < 64 * 48; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(counts.data() + header.size() + 4 * i);
        const std::uint32_t hits = p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
        hit += hits > 0;
        disagree += (hits > 0) != (lastImage.pixels[i] != 0);
        // A pixel no point reached is the background.
        if (hits == 0)
            disagree += image.pixels[6 * i] != 0x10 || image.pixels[6 * i + 2] != 0x20 || image.pixels[6 * i + 4] != 0x30;
    }
    EXPECT_GT(hit, 100u);
    EXPECT_EQ(disagree, 0u);

    const auto verify = RunWhorlmap({"--verify", png});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_EQ(verify.out, "same\n");
}

// Whatever is typed for the four numbers, the program either draws the
// picture it reads from it (a malformed number reads as 0) or says
// what is wrong in one line and ends with exit code 1.
TEST(CommandLine, EveryBadNumberIsReadOrRefusedInOneLine)
{
    struct Drawn {
        int fNum;
        double a, radius;
        int orbits;
    };
    const std::string atLeastOne = "function number must be at least 1\n";
    const std::string lessThanFour = "function number must be less than 4\n";
    const std::string orbitRange = "nOrbits must be from 1 to 32767\n";
    const struct {
        Args args;
        std::string err;  // empty: the picture below is drawn
        Drawn drawn;
    } cases[] = {
        {{"", "1.2", "8", "20"}, atLeastOne, {}},
        {{"   ", "1.2", "8", "20"}, atLeastOne, {}},
        {{"+", "1.2", "8", "20"}, atLeastOne, {}},
        {{"-", "1.2", "8", "20"}, atLeastOne, {}},
        {{"$", "1.2", "8", "20"}, atLeastOne, {}},
        {{"$100000001", "1.2", "8", "20"}, atLeastOne, {}},
        {{"2147483648", "1.2", "8", "20"}, atLeastOne, {}},
        {{"4294967297", "1.2", "8", "20"}, atLeastOne, {}},
        {{"65540", "1.2", "8", "20"}, lessThanFour, {}},
        {{"2147483647", "1.2", "8", "20"}, lessThanFour, {}},
        {{"1", "1.2", "8", "65537"}, orbitRange, {}},
        {{"1", "1.2", "8", "4294967297"}, orbitRange, {}},
        {{"1", "1.2", "8", ""}, orbitRange, {}},
        {{"  3", "1.7", "6", "$a"}, "", {3, 1.7, 6, 10}},
        // a reads as 0: a pure shear, every orbit falls straight down its column.
        {{"3", "1,2", "8", "20"}, "", {3, 0, 8, 20}},
        // radius reads as 0: the window has no size and nothing is drawn.
        {{"3", "1.2", "eight", "20"}, "", {3, 1.2, 0, 20}},
        {{"1", "", "8", "20"}, "", {1, 0, 8, 20}},
        {{"1", " ", "8", "20"}, "", {1, 0, 8, 20}},
        {{"1", "-", "8", "20"}, "", {1, 0, 8, 20}},
        {{"1", "1.", "8", "20"}, "", {1, 0, 8, 20}},
        {{"1", ".5", "8", "20"}, "", {1, 0, 8, 20}},
        {{"1", "1e63", "8", "20"}, "", {1, 1e63, 8, 20}},
        {{"1", "-1E-63", "8", "20"}, "", {1, -1e-63, 8, 20}},
        {{"1", "1e64", "8", "20"}, "", {1, 0, 8, 20}},
        {{"1", "1.2", "1e-64", "20"}, "", {1, 1.2, 0, 20}},
        {{"1", "1.2", "0", "20"}, "", {1, 1.2, 0, 20}},
        {{"1", "1.2", "-8", "20"}, "", {1, 1.2, -8, 20}},
        {{"3", "1e63", "1e63", "20"}, "", {3, 1e63, 1e63, 20}},
        {{"2", "1.2", "1e-63", "20"}, "", {2, 1.2, 1e-63, 20}},
        {{"1", "1.2", "8", "32767"}, "", {1, 1.2, 8, 32767}},
        {{"1", "1.2", "8", "32768"}, orbitRange, {}},
    };
    for (const auto& c : cases) {
        const std::string dir = TempDir();
        Args args = c.args;
        args.insert(args.end(), {"--size", "64x48", "--sweeps", "50", "--output", dir + "/picture.png"});
        const auto outcome = RunWhorlmap(args);
        const std::string shown = "'" + c.args[0] + "' '" + c.args[1] + "' '" + c.args[2] + "' '" + c.args[3] + "'";
        EXPECT_EQ(outcome.err, c.err) << shown;
        if (!c.err.empty()) {
            EXPECT_EQ(outcome.exitCode, 1) << shown;
            EXPECT_TRUE(FilesIn(dir).empty()) << shown;
            continue;
        }
        EXPECT_EQ(outcome.exitCode, 0) << shown;
        PngImage image;
        ASSERT_TRUE(ReadPng(dir + "/picture.png", image)) << shown;
        const Drawn& d = c.drawn;
        EXPECT_EQ(image.pixels, Reference(d.fNum, d.a, d.radius, d.orbits, 64, 48, 50)) << shown;
    }
}

TEST(CommandLine, WithoutADisplayTheGraphicsStartFails)
{
    for (const Args& args : {Args{"1", "1.2", "8", "20"}, Args{}, Args{"1", "2"}}) {
        const auto outcome = RunWhorlmap(args, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err, "Graphics Device Error!\n");
    }
    // A display that does not answer, and no runtime folder where a Wayland
    // display could be found: the one line all the same, none of the
    // display libraries' own. The environment is the test's own for a moment.
    const auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    };
    const auto display = saved("DISPLAY"), waylandDisplay = saved("WAYLAND_DISPLAY"), asan = saved("ASAN_OPTIONS");
    for (const char* wayland : {"", "wayland-0"}) {
        setenv("DISPLAY", ":9917", 1);
        // The display's libraries leave allocations at exit that no code of
        // the program made (see window_test).
        setenv("ASAN_OPTIONS", ((asan && !asan->empty() ? *asan + ":" : std::string()) + "detect_leaks=0").c_str(), 1);
        std::vector<std::string> unset = {"XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"};
        if (*wayland != '\0')
            setenv("WAYLAND_DISPLAY", wayland, 1);
        else
            unset.push_back("WAYLAND_DISPLAY");
        const auto outcome = RunWhorlmap({"1", "1.2", "8", "20"}, unset);
        restore("DISPLAY", display);
        restore("WAYLAND_DISPLAY", waylandDisplay);
        restore("ASAN_OPTIONS", asan);
        EXPECT_EQ(outcome.exitCode, 1) << wayland;
        EXPECT_EQ(outcome.err, "Graphics Device Error!\n") << wayland;
    }
}

TEST(CommandLine, OptionErrorsNameTheOption)
{
    for (const auto& c : testing_support::kOptionErrors) {
        const auto outcome = RunWhorlmap(c.words);
        const std::string err = std::string("whorlmap: ") + c.error + "\n";
        EXPECT_EQ(outcome.exitCode, 1) << err;
        EXPECT_EQ(outcome.err, err);
    }
}

TEST(CommandLine, TheSmallestAndLargestSizesDraw)
{
    for (const auto& [size, width, height] : {std::tuple{"16x16", 16, 16}, std::tuple{"16384x16", 16384, 16},
                                              std::tuple{"16x16384", 16, 16384}}) {
        const std::string path = TempDir() + "/picture.png";
        const auto outcome = RunWhorlmap({"1", "1.2", "8", "20", "--size", size, "--sweeps", "200", "--output", path});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        PngImage image;
        ASSERT_TRUE(ReadPng(path, image));
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
        EXPECT_EQ(image.pixels, Reference(1, 1.2, 8, 20, width, height, 200)) << size;
    }
}

// In a terminal of 40 columns (script gives the program one), the progress
// line keeps to one line that each report rewrites: no report fills the
// last column, and the only line feed is the one at the end.
TEST(CommandLine, TheProgressLineFitsANarrowTerminal)
{
    if (std::system("script -q -e -c true /dev/null >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no script(1) to give the program a terminal";
    const std::string dir = TempDir();
    const std::string command = "script -q -e -c 'stty cols 40 && " WHORLMAP_BINARY
                                " 1 1.2 8 1000 --size 200x200 --sweeps 1000000 --threads 1 --output " +
                                dir + "/p.png' /dev/null >" + dir + "/terminal";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string shown = Slurp(dir + "/terminal");
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.substr(shown.size() - 2), "\r\n") << "the terminal's line feed after the last report";
    shown.resize(shown.size() - 2);
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    int reports = 0;
    for (std::size_t start = 0, end; start < shown.size(); start = end + 1) {
        end = std::min(shown.find('\r', start), shown.size());
        std::string report = shown.substr(start, end - start);
        if (report.empty())
            continue;
        ++reports;
        ASSERT_GE(report.size(), 3u);
        EXPECT_EQ(report.substr(report.size() - 3), "\x1b[K") << "erases what a longer line left";
        EXPECT_LE(report.size() - 3, 39u) << report;
    }
    EXPECT_GE(reports, 2) << "a picture of a second or more is reported while it is drawn: " << shown;
}

TEST(CommandLine, HelpAndVersion)
{
    const auto help = RunWhorlmap({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("USAGE: whorlmap <function number> <a value> <radius> <nOrbits>\n", 0), 0u);
    EXPECT_NE(help.out.find("--output FILE"), std::string::npos);
    const auto version = RunWhorlmap({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "whorlmap " WHORLMAP_VERSION "\n");
}

TEST(CommandLine, AnUnwritablePlaceIsReportedBeforeDrawing)
{
    const std::string dir = TempDir();
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir + "/missing/picture.png", "No such file or directory"},
        {dir, "Is a directory"},
    };
    for (const auto& c : cases) {
        const auto outcome = RunWhorlmap({"1", "1.2", "8", "20", "--output", c.path});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err, "whorlmap: cannot write " + c.path + ": " + c.reason + "\n");
    }
    EXPECT_TRUE(FilesIn(dir).empty());
}

TEST(CommandLine, ThePngHoldsTheExpectedPictureInTheDefaultPalette)
{
    const struct {
        Args args;
        int fNum;
        double a, radius;
        int orbits, width, height, sweeps;
    } cases[] = {
        {{"1", "1.2", "8", "20", "--size", "160x120", "--sweeps", "400"}, 1, 1.2, 8, 20, 160, 120, 400},
        {{"2", "0.8", "3", "17", "--size=97x61", "--sweeps=300"}, 2, 0.8, 3, 17, 97, 61, 300},
        {{"4", "2.5", "10", "32", "--sweeps", "500"}, 4, 2.5, 10, 32, 640, 480, 500},
    };
    for (const auto& c : cases) {
        const std::string path = TempDir() + "/picture.png";
        Args args = c.args;
        args.insert(args.end(), {"--output", path});
        const auto outcome = RunWhorlmap(args);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        PngImage image;
        ASSERT_TRUE(ReadPng(path, image));
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.colourType, 3) << "indexed";
        const std::vector<std::uint32_t> palette = {
            0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
            0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
        EXPECT_EQ(image.palette, palette);
        const auto expected = Reference(c.fNum, c.a, c.radius, c.orbits, c.width, c.height, c.sweeps);
        ASSERT_EQ(image.pixels.size(), expected.size());
        int differ = 0, lit = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            differ += image.pixels[i] != expected[i];
            lit += expected[i] != 0;
        }
        EXPECT_EQ(differ, 0) << "function " << c.fNum;
        EXPECT_GT(lit, 100);
    }
}

// The plain loop in a world window from (x0, y0) to (x1, y1), with orbits
// from given start points after the diagonal ones; functions 1, 3 and 4.
struct Start {
    double x, y;
};

// The colours of orbits with start points of their own, in turn: those of
// the palette that stand out on black.
constexpr std::uint8_t kGivenColours[] = {14, 10, 11, 12, 13, 15, 9, 7, 3, 2, 6};

std::vector<std::uint8_t> ReferenceIn(int fNum, double a, double radius, int n, const double (&window)[4],
                                      const std::vector<Start>& starts, int width, int height, int sweeps)
{
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height, 0);
    const double s = std::sin(a), c = std::cos(a);
    const double step = radius / n, xSpan = window[2] - window[0], ySpan = window[3] - window[1];
    const double xs = xSpan / (width - 2), ys = ySpan / (height - 2);
    const int total = n + static_cast<int>(starts.size());
    std::vector<double> x(total + 1), y(total + 1);
    for (int i = 1; i <= n; ++i)
        x[i] = y[i] = i * step;
    for (int i = n + 1; i <= total; ++i) {
        x[i] = starts[i - n - 1].x;
        y[i] = starts[i - n - 1].y;
    }
    for (int k = 0; k < sweeps; ++k)
        for (int i = 1; i <= total; ++i) {
            const double t = fNum == 1 ? y[i] - std::sqrt(std::fabs(x[i])) : (y[i] - std::fabs(x[i])) + 1.0;
            const double nx = x[i] * c - t * s;
            const double ny = x[i] * s + t * c;
            x[i] = nx;
            y[i] = ny;
            const double u = nx - window[0], v = window[3] - ny;
            if (u >= 0 && u < xSpan && v >= 0 && v < ySpan)
                frame[static_cast<std::size_t>(v / ys) * width + static_cast<std::size_t>(u / xs)] =
                    static_cast<std::uint8_t>(i <= n ? (i + 1) % 16 : kGivenColours[(i - n - 1) % 11]);
        }
    return frame;
}

TEST(CommandLine, AWorldWindowAndGivenOrbitsDrawWhatThePlainLoopDraws)
{
    const struct {
        Args args;
        int fNum;
        double a, radius;
        int orbits;
        double window[4];
        std::vector<Start> starts;
    } cases[] = {
        {{"1", "1.2", "8", "20", "--view", "-3,1,5,2.5", "--orbit", "0.25,-1.5", "--orbit=3,2"},
         1, 1.2, 8, 20, {-3, 1, 5, 2.5}, {{0.25, -1.5}, {3, 2}}},
        {{"3", "1.3", "8", "24", "--view", "0.5e0,-8,1.25,8"}, 3, 1.3, 8, 24, {0.5, -8, 1.25, 8}, {}},
        {{"4", "2.6", "6", "1", "--orbit", "-0.1,0.3", "--orbit", "1,-1"}, 4, 2.6, 6, 1, {-6, -6, 6, 6},
         {{-0.1, 0.3}, {1, -1}}},
        // No diagonal orbits: the given ones alone, twelve of them, so that
        // the colours come round again.
        {{"1", "1.2", "8", "0", "--orbit", "0.5,0.5", "--orbit", "1,1", "--orbit", "1.5,1.5", "--orbit", "2,2",
          "--orbit", "2.5,2.5", "--orbit", "3,3", "--orbit", "3.5,3.5", "--orbit", "4,4", "--orbit", "4.5,4.5",
          "--orbit", "5,5", "--orbit", "5.5,5.5", "--orbit", "6,6"},
         1, 1.2, 8, 0, {-8, -8, 8, 8},
         {{0.5, 0.5}, {1, 1}, {1.5, 1.5}, {2, 2}, {2.5, 2.5}, {3, 3}, {3.5, 3.5}, {4, 4}, {4.5, 4.5}, {5, 5},
          {5.5, 5.5}, {6, 6}}},
    };
    for (const auto& c : cases) {
        const std::string path = TempDir() + "/p.png";
        Args args = c.args;
        args.insert(args.end(), {"--size", "97x61", "--sweeps", "3000", "--output", path, "--quiet"});
        const auto outcome = RunWhorlmap(args);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        PngImage image;
        ASSERT_TRUE(ReadPng(path, image));
        const auto expected = ReferenceIn(c.fNum, c.a, c.radius, c.orbits, c.window, c.starts, 97, 61, 3000);
        int lit = 0;
        for (std::uint8_t p : expected)
            lit += p != 0;
        EXPECT_GT(lit, 50);
        EXPECT_EQ(image.pixels, expected) << c.args[4];
        std::string recipe = "whorlmap";
        for (const std::string& word : c.args)
            recipe += " " + (word == "--orbit=3,2" ? std::string("--orbit 3,2") : word);
        EXPECT_EQ(image.text["Title"], recipe + " --size 97x61 --sweeps 3000") << "the recipe, as written";
    }
    // The window from -radius to radius is the four numbers' own.
    const std::string dir = TempDir();
    ASSERT_EQ(RunWhorlmap({"1", "1.2", "8", "20", "--sweeps", "3000", "--output", dir + "/a.png"}).exitCode, 0);
    ASSERT_EQ(RunWhorlmap({"1", "1.2", "8", "20", "--view", "-8,-8,8,8", "--sweeps", "3000", "--output",
                           dir + "/b.png"})
                  .exitCode,
              0);
    PngImage square, window;
    ASSERT_TRUE(ReadPng(dir + "/a.png", square));
    ASSERT_TRUE(ReadPng(dir + "/b.png", window));
    EXPECT_EQ(square.pixels, window.pixels);
    // The diagonal orbits and the given ones together fit the orbit arrays.
    const auto tooMany = RunWhorlmap({"1", "1.2", "8", "32767", "--orbit", "1,1", "--output", dir + "/c.png"});
    EXPECT_EQ(tooMany.exitCode, 1);
    EXPECT_EQ(tooMany.err, "nOrbits and the --orbit starts make more than 32767 orbits\n");
    EXPECT_FALSE(FileExists(dir + "/c.png"));
}

// The PNG's Title, run as a command, draws the same picture again, with
// the same Title: numbers that look like options included.
TEST(CommandLine, EveryTitleDrawsThePictureAgain)
{
    for (const Args& args : {Args{"--", "1", "--1.2", "8", "20"}, Args{"3", "1.3", "8", "24", "--view", "0,-8,8,8"},
                             Args{"--orbit", "1,1", "--", "1", "--", "8", "5"}}) {
        const std::string dir = TempDir();
        Args first = {"--size", "97x61", "--sweeps", "3000", "--quiet", "--output", dir + "/a.png"};
        first.insert(first.end(), args.begin(), args.end());
        ASSERT_EQ(RunWhorlmap(first).exitCode, 0) << args[0];
        PngImage a;
        ASSERT_TRUE(ReadPng(dir + "/a.png", a));
        const std::string title = a.text["Title"];
        ASSERT_EQ(title.rfind("whorlmap ", 0), 0u) << title;
        Args again = {"--quiet", "--output", dir + "/b.png"};
        for (std::size_t start = sizeof "whorlmap", end; start < title.size(); start = end + 1) {
            end = std::min(title.find(' ', start), title.size());
            again.push_back(title.substr(start, end - start));
        }
        const auto outcome = RunWhorlmap(again);
        ASSERT_EQ(outcome.exitCode, 0) << title << ": " << outcome.err;
        PngImage b;
        ASSERT_TRUE(ReadPng(dir + "/b.png", b));
        EXPECT_EQ(b.pixels, a.pixels) << title;
        EXPECT_EQ(b.text["Title"], title);
    }
}

TEST(CommandLine, TheSameNumberWrittenTwoWaysDrawsTheSamePicture)
{
    const std::string dir = TempDir();
    ASSERT_EQ(RunWhorlmap({"1", "1.2", "8", "20", "--sweeps", "2000", "--output", dir + "/a.png"}).exitCode, 0);
    ASSERT_EQ(RunWhorlmap({"1", "12e-1", "+8.0", "020", "--sweeps", "2000", "--output", dir + "/b.png"}).exitCode, 0);
    PngImage a, b;
    ASSERT_TRUE(ReadPng(dir + "/a.png", a));
    ASSERT_TRUE(ReadPng(dir + "/b.png", b));
    EXPECT_EQ(a.pixels, b.pixels);
}

// The formulas of maps 1 and 2 draw those maps' files on any number of
// threads, and a formula's Title, read back by the shell as a user would
// paste it, draws the same file again, byte for byte.
TEST(CommandLine, AFormulasPictureAndItsRecipeThroughTheShell)
{
    const struct {
        Args picture;
        Args same;  // the built-in map's picture that it equals, or none
    } cases[] = {
        {{"1", "1.2", "8", "20", "--f", "sqrt(abs(x))"}, {"1", "1.2", "8", "20"}},
        {{"1", "2.2", "3", "150", "--f", "sqrt(abs(x))", "--view", "-1,-1,2,0.5"},
         {"1", "2.2", "3", "150", "--view", "-1,-1,2,0.5"}},
        {{"2", "0.8", "3", "17", "--f", "exp(log(abs(x))/11)"}, {"2", "0.8", "3", "17"}},
        {{"1", "0.3", "1.5", "30", "--f", "x^2"}, {}},
        {{"3", "1.3", "8", "24", "--f", "x^3 - x*(1/3)", "--orbit", "0.5,0.25"}, {}},
    };
    const std::string dir = TempDir();
    for (const auto& c : cases) {
        const std::string& formula = c.picture[5];
        std::string first;
        for (const char* threads : {"1", "3"}) {
            Args args = c.picture;
            args.insert(args.end(), {"--size", "97x61", "--sweeps", "3000", "--threads", threads, "--quiet",
                                     "--output", dir + "/a.png"});
            const auto outcome = RunWhorlmap(args);
            ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
            const std::string drawn = Slurp(dir + "/a.png");
            if (first.empty())
                first = drawn;
            EXPECT_EQ(drawn, first) << formula << " on " << threads << " threads";
        }
        PngImage image;
        ASSERT_TRUE(ReadPng(dir + "/a.png", image));
        int lit = 0;
        for (std::uint8_t p : image.pixels)
            lit += p != 0;
        EXPECT_GT(lit, 50) << formula;
        if (!c.same.empty()) {
            Args args = c.same;
            args.insert(args.end(), {"--size", "97x61", "--sweeps", "3000", "--quiet", "--output", dir + "/m.png"});
            ASSERT_EQ(RunWhorlmap(args).exitCode, 0);
            PngImage map;
            ASSERT_TRUE(ReadPng(dir + "/m.png", map));
            EXPECT_EQ(image.pixels, map.pixels) << formula;
        }
        const std::string title = image.text["Title"];
        ASSERT_EQ(title.rfind("whorlmap ", 0), 0u) << title;
        EXPECT_NE(title.find(" --f '" + formula + "'"), std::string::npos) << title;
        const std::string again = dir + "/b.png";
        const std::string command =
            WHORLMAP_BINARY + title.substr(8) + " --threads 2 --quiet --output " + again;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(Slurp(again), first) << title;
    }
}

// glibc picks at start-up an exp, log, sin and cos built for processors with
// or without fused multiply-add, and the two round differently; masking
// FMA makes this machine look like one without. The pictures must not move:
// they depend on the program's own correctly rounded functions only.
TEST(CommandLine, APictureDoesNotDependOnTheCLibrarysMathsVariant)
{
    const std::vector<Args> recipes = {
        {"2", "0.8", "3", "17", "--sweeps", "20000"},  // drew another picture with FMA masked
        {"1", "2.2", "9", "100", "--sweeps", "3000"},
        {"1", "1.2", "4", "30", "--f", "sin(x) - exp(-x*x)/2 + cos(log(abs(x)))", "--sweeps", "3000"},
        {"--seed", "2026"},
    };
    const std::string dir = TempDir();
    for (const Args& recipe : recipes) {
        Args plain = recipe, masked = recipe;
        plain.insert(plain.end(), {"--quiet", "--output", dir + "/plain.png"});
        masked.insert(masked.end(), {"--quiet", "--output", dir + "/masked.png"});
        ASSERT_EQ(RunWhorlmap(plain).exitCode, 0);
        setenv("GLIBC_TUNABLES", "glibc.cpu.hwcaps=-AVX2,-FMA", 1);
        const auto outcome = RunWhorlmap(masked);
        unsetenv("GLIBC_TUNABLES");
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(Slurp(dir + "/plain.png"), Slurp(dir + "/masked.png")) << recipe[0] << " " << recipe[1];
    }
}

// SDL and the libraries it needs are loaded only when a window opens, so a
// picture for a file starts without their cost (the README's thread
// table) and draws on a machine that has none of them. The loader's own report of
// the files it opens says which it loaded.
TEST(CommandLine, APictureForAFileLoadsNoWindowLibraries)
{
    const std::string dir = TempDir();
    setenv("LD_DEBUG", "files", 1);
    const auto outcome = RunWhorlmap({"1", "1.2", "8", "20", "--sweeps", "100", "--quiet", "--output", dir + "/p.png"});
    unsetenv("LD_DEBUG");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    ASSERT_NE(outcome.err.find("file=libc.so.6"), std::string::npos) << "the loader reported nothing";
    EXPECT_EQ(outcome.err.find("libSDL2"), std::string::npos);
    EXPECT_EQ(outcome.err.find("libX11"), std::string::npos);
    EXPECT_TRUE(FileExists(dir + "/p.png"));
}

}  // namespace
