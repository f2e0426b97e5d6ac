// The density pictures' costs, new against old in one run: seconds of
// drawing for the cases named on the command line (no argument: all).
//   threads  3840x2160, 1000 orbits of map 1, density and the default picture on 15 threads, 4 and 1
//   default  640x480, the default picture and density of the same points, one thread
//   super    640x480, density at supersample 2 and 1, one thread
//   poster   16384x16384, 32767 orbits, density on 15 threads and 1, each after a
//            pause of 3 s; peak memory
// SWEEPS=N in the environment sets the sweeps of each case, THREADS=N draws
// the threads and poster cases on N threads only, DENSITY_ONLY=1 leaves out its
// default pictures; WIDE=1 counts
// the palette's colours in wide words, as a colour map's are.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/density.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "engine/threaded.hpp"
#include "platform/graphics.hpp"
#include "platform/graphics_memory.hpp"

namespace {

int Sweeps(int fallback)
{
    const char* s = std::getenv("SWEEPS");
    return s != nullptr ? std::atoi(s) : fallback;
}

void SetPicture(int width, int height, int orbits, int sweeps)
{
    platform::memory::Open(width, height);
    engine::iterationLimit = sweeps;
    engine::sweepsPerSecond = 0;
    engine::SetUpPicture(engine::mapTable[1].map, 1.2, 8.0, static_cast<std::int16_t>(orbits));
}

double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor time of all the program's threads so far: on a busy
// machine, what a drawing on many threads cost beside how long it took.
double ProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Drawing and finishing, apart.
void Density(int width, int height, int orbits, int sweeps, int threads, int supersample)
{
    SetPicture(width, height, orbits, sweeps);
    engine::SeedOrbits();
    auto start = std::chrono::steady_clock::now();
    engine::DensityCounts counts(width, height, supersample, std::getenv("WIDE") == nullptr, threads);
    const double allocate = Seconds(start);
    start = std::chrono::steady_clock::now();
    const double processor = ProcessorSeconds();
    engine::DrawDensity(counts, 1, sweeps, threads, engine::PaletteColours(), nullptr);
    const double draw = Seconds(start), drawProcessor = ProcessorSeconds() - processor;
    start = std::chrono::steady_clock::now();
    platform::RgbFrame picture;
    engine::FinishDensity(counts, engine::ToneCurve{}, 8, threads, picture);
    const double finish = Seconds(start);
    std::printf("density %dx%d, %d orbits, %d sweeps, %d threads, supersample %d: counts %.3f s, draw %.3f s "
                "(%.1f M points/s, processors %.3f s), finish %.3f s\n",
                width, height, orbits, sweeps, threads, supersample, allocate, draw,
                static_cast<double>(orbits) * sweeps / draw / 1e6, drawProcessor, finish);
    platform::CloseGraph(platform::Keep::Nothing);
}

void Default(int width, int height, int orbits, int sweeps, int threads = 1)
{
    SetPicture(width, height, orbits, sweeps);
    const auto start = std::chrono::steady_clock::now();
    engine::RunOrbitsThreaded(threads, nullptr);
    const double draw = Seconds(start);
    std::printf("default %dx%d, %d orbits, %d sweeps, %d threads: draw %.3f s (%.1f M points/s)\n", width, height,
                orbits, sweeps, threads, draw, static_cast<double>(orbits) * sweeps / draw / 1e6);
    platform::CloseGraph(platform::Keep::Nothing);
}

bool Wanted(int argc, char** argv, const char* name)
{
    if (argc < 2)
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (Wanted(argc, argv, "threads"))
        for (int threads : {15, 4, 1}) {
            if (std::getenv("THREADS") != nullptr) {
                if (threads != 1)
                    continue;
                threads = std::atoi(std::getenv("THREADS"));
            }
            Density(3840, 2160, 1000, Sweeps(20000), threads, 1);
            if (std::getenv("DENSITY_ONLY") == nullptr)
                Default(3840, 2160, 1000, Sweeps(20000), threads);
        }
    if (Wanted(argc, argv, "default")) {
        Default(640, 480, 100, Sweeps(100000));
        Density(640, 480, 100, Sweeps(100000), 1, 1);
    }
    if (Wanted(argc, argv, "super"))
        for (int supersample : {2, 1})
            Density(640, 480, 100, Sweeps(100000), 1, supersample);
    if (Wanted(argc, argv, "poster")) {
        for (int threads : {15, 1}) {
            if (std::getenv("THREADS") != nullptr) {
                if (threads != 1)
                    continue;
                threads = std::atoi(std::getenv("THREADS"));
            }
            // This machine is a virtual one whose memory a process frees
            // goes back to its host within a second or two, and the first
            // touch of memory the host must find again costs more than
            // the drawing: each case first waits, so that both meet their
            // memory as a new process does, not the one before's.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            Density(16384, 16384, 32767, Sweeps(300), threads, 1);
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak memory %.0f MB; counts %.0f MB, RGB picture %.0f MB\n", usage.ru_maxrss / 1024.0,
                    *engine::DensityCounts::BytesFor(16384, 16384, 1, true) / 1e6, 16384.0 * 16384 * 3 / 1e6);
    }
    return 0;
}
