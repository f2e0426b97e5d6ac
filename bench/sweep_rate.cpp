// Points per second of the portable sweeps on one core, for one picture:
// the yardstick the web page's own figure is held against (web_bench.mjs).
// The best of three runs of RunOrbits on a screen in memory.
//   sweep_rate FNUM A RADIUS NORBITS SWEEPS [WIDTH HEIGHT]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"
#include "platform/graphics_memory.hpp"
#include "platform/keyboard.hpp"

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 8) {
        std::fprintf(stderr, "usage: sweep_rate FNUM A RADIUS NORBITS SWEEPS [WIDTH HEIGHT]\n");
        return 2;
    }
    const int fNum = std::atoi(argv[1]);
    const int orbits = std::atoi(argv[4]);
    const int sweeps = std::atoi(argv[5]);
    platform::memory::Open(argc == 8 ? std::atoi(argv[6]) : 640, argc == 8 ? std::atoi(argv[7]) : 480);
    platform::SetPollInterval(std::chrono::microseconds(2000));  // as in a window
    engine::quickSweeps = false;
    engine::sweepsPerSecond = 0;
    engine::SetUpPicture(engine::mapTable[fNum].map, std::atof(argv[2]), std::atof(argv[3]),
                         static_cast<std::int16_t>(orbits));
    engine::iterationLimit = sweeps;
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        engine::RunOrbits();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%.1f\n", static_cast<double>(orbits) * sweeps / best / 1e6);
    platform::CloseGraph(platform::Keep::Nothing);
}
