// The real binary's threads: how many it takes by default, and that the
// file it writes does not depend on them.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../support/png_read.hpp"
#include "../support/process.hpp"

namespace {

using testing_support::RunWhorlmap;
using testing_support::Slurp;
using testing_support::TempDir;

// Runs a shell command with its standard output in a file; the exit code
// and the output.
std::pair<int, std::string> Shell(const std::string& command)
{
    const std::string out = TempDir() + "/out";
    const int status = std::system((command + " >" + out + " 2>&1").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out)};
}

int ProcessorsHere()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    return sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask) : 0;
}

// "taskset -c N " for the first processor this test may run on, which is
// not always processor 0 (a container or cpuset may leave it out).
std::string OnOneProcessor()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &mask))
                return "taskset -c " + std::to_string(cpu) + " ";
    return "taskset -c 0 ";
}

// The default is the processors the program may run on, not the machine's:
// under taskset on one processor one thread, and --help says so.
TEST(Threads, TheDefaultIsTheProcessorsTheProgramMayRunOn)
{
    const std::string here = "the program may run on, here ";
    const auto all = RunWhorlmap({"--help"});
    ASSERT_EQ(all.exitCode, 0);
    EXPECT_NE(all.out.find(here + std::to_string(ProcessorsHere()) + ")"), std::string::npos) << all.out;
    const auto one = Shell(OnOneProcessor() + WHORLMAP_BINARY " --help");
    ASSERT_EQ(one.first, 0) << one.second;
    EXPECT_NE(one.second.find(here + "1)"), std::string::npos) << one.second;
}

// More threads than the processors the program may run on would only share
// them: the count is cut, with a line that says so, and the picture drawn.
TEST(Threads, MoreThanTheProcessorsAreCutToThem)
{
    const std::string file = TempDir() + "/p.png";
    const auto one = Shell(OnOneProcessor() + WHORLMAP_BINARY " 1 1.2 8 20 --size 64x48 --sweeps 100 --threads 5 --quiet "
                           "--output " + file);
    EXPECT_EQ(one.first, 0);
    EXPECT_EQ(one.second, "whorlmap: --threads 5 cut to 1: the program may run on 1 processor\n");
    EXPECT_TRUE(testing_support::FileExists(file));
    const auto all = RunWhorlmap({"1", "1.2", "8", "20", "--size", "64x48", "--sweeps", "100", "--threads",
                                  std::to_string(ProcessorsHere()), "--quiet", "--output", file});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_EQ(all.err, "") << "as many threads as processors need no line";
}

// A picture whose PNG is compressed in several pieces, on 1 to 16 threads:
// the same bytes every time, and a file libpng and pngcheck accept.
TEST(Threads, EveryThreadCountWritesTheSameFile)
{
    const std::string dir = TempDir();
    std::string first;
    for (const char* threads : {"1", "2", "5", "16"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        const std::string file = dir + "/p" + threads + ".png";
        const auto outcome = RunWhorlmap({"1", "2.2", "9", "300", "--size", "1500x1100", "--sweeps", "2000",
                                          "--threads", threads, "--quiet", "--output", file});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const std::string bytes = Slurp(file);
        ASSERT_GT(bytes.size(), 1000u);
        if (first.empty())
            first = bytes;
        EXPECT_TRUE(bytes == first) << "differs from the file of one thread";
        testing_support::PngImage image;
        ASSERT_TRUE(testing_support::ReadPng(file, image));
        EXPECT_EQ(image.width, 1500);
        EXPECT_EQ(image.height, 1100);
        const auto check = Shell("pngcheck " + file);
        EXPECT_EQ(check.first, 0) << check.second;
    }
}

// Density pictures and their counts on 1, 2, 3 and 15 threads: the same
// bytes every time, for a grid each thread copies (the palette's colours)
// and ones each of a few threads copies and 15 share out (a colour map,
// supersampled; and an orbit at map 1's fixed point, whose cell spills on
// whichever thread owns it).
TEST(Threads, DensityPicturesAreTheSameOnEveryThreadCount)
{
    const std::string dir = TempDir();
    const std::vector<std::vector<std::string>> recipes = {
        {"1", "1.2", "8", "100", "--sweeps", "3000", "--render", "density"},
        {"2", "0.8", "3", "300", "--size", "1200x900", "--sweeps", "1500", "--render", "density", "--colours", "magma",
         "--supersample", "3", "--depth", "16", "--gamma", "1.8"},
        {"1", "1.2", "8", "20", "--orbit", "0,0", "--size", "2400x1800", "--sweeps", "30000", "--render", "density"},
    };
    for (const auto& recipe : recipes) {
        std::string first, firstCounts;
        for (const char* threads : {"1", "2", "3", "15"}) {
            SCOPED_TRACE(recipe[0] + ": " + threads + " threads");
            const std::string file = dir + "/d" + threads + ".png", counts = dir + "/d" + threads + ".npy";
            std::vector<std::string> words = recipe;
            words.insert(words.end(), {"--threads", threads, "--quiet", "--output", file, "--counts", counts});
            const auto outcome = RunWhorlmap(words);
            ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
            const std::string bytes = Slurp(file), hits = Slurp(counts);
            ASSERT_GT(bytes.size(), 1000u);
            if (first.empty()) {
                first = bytes;
                firstCounts = hits;
            }
            EXPECT_TRUE(bytes == first) << "the picture differs from the one of one thread";
            EXPECT_TRUE(hits == firstCounts) << "the counts differ from those of one thread";
        }
    }
}

}  // namespace
