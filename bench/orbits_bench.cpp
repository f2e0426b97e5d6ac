// Points per second of the orbit run, one point being one map step and one
// plot: the shipped path against the straightforward port, on one core.
// Prints Google Benchmark's own lines, then a table with the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"
#include "platform/graphics_memory.hpp"
#include "platform/keyboard.hpp"
#include "port.hpp"

namespace {

struct Picture {
    int fNum;
    double a, radius;
};

// Pictures that keep most orbits on the screen, one for each map.
const Picture kPictures[] = {{1, 1.2, 8.0}, {2, 0.8, 3.0}, {3, 2.6, 6.0}};

struct Screen {
    int width, height;
};
const Screen kScreens[] = {{640, 480}, {3840, 2160}};
const int kOrbitCounts[] = {20, 100};

void Prepare(const Picture& picture, int orbits, const Screen& screen)
{
    platform::memory::Open(screen.width, screen.height);
    platform::SetPollInterval(std::chrono::microseconds(2000));  // as in a window
    engine::sweepsPerSecond = 0;
    engine::SetUpPicture(engine::mapTable[picture.fNum].map, picture.a, picture.radius,
                         static_cast<std::int16_t>(orbits));
}

constexpr std::int32_t kSweeps = 20000;

void Shipped(benchmark::State& state, Picture picture, int orbits, Screen screen)
{
    Prepare(picture, orbits, screen);
    engine::iterationLimit = kSweeps;
    for (auto _ : state) {
        engine::RunOrbits();
        benchmark::DoNotOptimize(platform::screen.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kSweeps * orbits);
    platform::CloseGraph(platform::Keep::Nothing);
}

void Port(benchmark::State& state, Picture picture, int orbits, Screen screen)
{
    Prepare(picture, orbits, screen);
    for (auto _ : state) {
        bench::PortRunOrbits(kSweeps);
        benchmark::DoNotOptimize(platform::screen.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * kSweeps * orbits);
    platform::CloseGraph(platform::Keep::Nothing);
}

// Keeps each benchmark's best rate over its repetitions for the table: on a
// shared machine the best run is the one least disturbed.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (run.run_type == Run::RT_Iteration && it != run.counters.end())
                rates[run.run_name.function_name] = std::max(rates[run.run_name.function_name], it->second.value);
        }
    }
    std::map<std::string, double> rates;
};

std::string Name(const char* path, const Picture& p, int orbits, const Screen& s)
{
    return std::string(path) + "/map" + std::to_string(p.fNum) + "/orbits" + std::to_string(orbits) + "/" +
           std::to_string(s.width) + "x" + std::to_string(s.height);
}

}  // namespace

// Repetitions of each benchmark. They run shuffled among all the others
// (random interleaving), so that a slow spell of a shared machine falls on
// the shipped loop and the port alike instead of on one row's figures.
constexpr int kRepetitions = 10;

int main(int argc, char** argv)
{
    for (const Picture& p : kPictures)
        for (int orbits : kOrbitCounts)
            for (const Screen& s : kScreens) {
                benchmark::RegisterBenchmark(Name("shipped", p, orbits, s).c_str(), Shipped, p, orbits, s)
                    ->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
                benchmark::RegisterBenchmark(Name("port", p, orbits, s).c_str(), Port, p, orbits, s)
                    ->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
            }
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-5s %-7s %-10s %14s %14s %7s\n", "map", "orbits", "screen", "shipped M/s", "port M/s",
                "ratio");
    for (const Picture& p : kPictures)
        for (int orbits : kOrbitCounts)
            for (const Screen& s : kScreens) {
                const double shipped = reporter.rates[Name("shipped", p, orbits, s)];
                const double port = reporter.rates[Name("port", p, orbits, s)];
                if (shipped == 0 || port == 0)
                    continue;
                std::printf("%-5d %-7d %-10s %14.1f %14.1f %6.2fx\n", p.fNum, orbits,
                            (std::to_string(s.width) + "x" + std::to_string(s.height)).c_str(), shipped / 1e6,
                            port / 1e6, shipped / port);
            }
    benchmark::Shutdown();
    return 0;
}
