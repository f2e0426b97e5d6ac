// The correctly rounded functions against the C library's in the same run,
// one core, throughput (independent calls over an array of arguments), and
// map 2's eleventh root four lanes at a time against four scalar calls.
// Map 2's arguments are the |x| an orbit of `whorlmap 2 0.8 3 17` really
// visits, iterated here with our own functions; the fast phases' miss rates
// over them are reported as counters of Map2FastPhaseMisses.

#include "crmath/cr_phases.hpp"
#include "crmath/crmath.hpp"
#if defined(__x86_64__)
#include "crmath/cr_avx2.hpp"
#endif

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kCount = 4096;

// The |x| of map 2's orbits for a = 0.8, radius 3, 17 orbits, started on
// the diagonal as the program starts them: 17 orbits, 20000 steps each.
const std::vector<double>& Map2Magnitudes()
{
    static const std::vector<double> magnitudes = [] {
        const double sinA = crmath::Sin(0.8), cosA = crmath::Cos(0.8);
        const double step = 3.0 / 17.0;
        std::vector<double> out;
        for (int orbit = 1; orbit <= 17; ++orbit) {
            double x = orbit * step, y = orbit * step;
            for (int n = 0; n < 20000; ++n) {
                out.push_back(std::fabs(x));
                const double t = y - crmath::Exp(crmath::Log(std::fabs(x)) / 11.0);
                const double newX = x * cosA - t * sinA;
                y = x * sinA + t * cosA;
                x = newX;
            }
        }
        return out;
    }();
    return magnitudes;
}

std::vector<double> Uniform(double low, double high)
{
    std::mt19937_64 rng(42);
    std::vector<double> v(kCount);
    for (double& x : v)
        x = low + (high - low) * (static_cast<double>(rng() >> 11) * 0x1p-53);
    return v;
}

std::vector<double> Map2Sample()
{
    const std::vector<double>& all = Map2Magnitudes();
    std::vector<double> v(kCount);
    for (int i = 0; i < kCount; ++i)
        v[i] = all[(static_cast<std::size_t>(i) * 7919) % all.size()];
    return v;
}

std::vector<double> Map2ExpArguments()
{
    std::vector<double> v = Map2Sample();
    for (double& x : v)
        x = crmath::Log(x) / 11.0;
    return v;
}

template <typename F>
void Throughput(benchmark::State& state, const std::vector<double>& args, F f)
{
    std::vector<double> out(args.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < args.size(); ++i)
            out[i] = f(args[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(args.size()));
}

// The C library's functions through pointers, so that each is a plain call
// as ours are.
double (*const libcExp)(double) = std::exp;
double (*const libcLog)(double) = std::log;
double (*const libcSin)(double) = std::sin;
double (*const libcCos)(double) = std::cos;

void ExpOurs(benchmark::State& s) { Throughput(s, Map2ExpArguments(), crmath::Exp); }
void ExpLibc(benchmark::State& s) { Throughput(s, Map2ExpArguments(), libcExp); }
void ExpWideOurs(benchmark::State& s) { Throughput(s, Uniform(-700.0, 700.0), crmath::Exp); }
void ExpWideLibc(benchmark::State& s) { Throughput(s, Uniform(-700.0, 700.0), libcExp); }
void LogOurs(benchmark::State& s) { Throughput(s, Map2Sample(), crmath::Log); }
void LogLibc(benchmark::State& s) { Throughput(s, Map2Sample(), libcLog); }
void SinOurs(benchmark::State& s) { Throughput(s, Uniform(0.0, 3.0), crmath::Sin); }
void SinLibc(benchmark::State& s) { Throughput(s, Uniform(0.0, 3.0), libcSin); }
void CosOurs(benchmark::State& s) { Throughput(s, Uniform(0.0, 3.0), crmath::Cos); }
void CosLibc(benchmark::State& s) { Throughput(s, Uniform(0.0, 3.0), libcCos); }
void SinLargeOurs(benchmark::State& s) { Throughput(s, Uniform(1e20, 1e63), crmath::Sin); }
void SinLargeLibc(benchmark::State& s) { Throughput(s, Uniform(1e20, 1e63), libcSin); }

void Root11Scalar(benchmark::State& s)
{
    Throughput(s, Map2Sample(), [](double x) { return crmath::Exp(crmath::Log(x) / 11.0); });
}
void Root11Libc(benchmark::State& s)
{
    Throughput(s, Map2Sample(), [](double x) { return libcExp(libcLog(x) / 11.0); });
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void Root11Vector(benchmark::State& state)
{
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2");
        return;
    }
    const std::vector<double> args = Map2Sample();
    // Map 2's shear with y = 0 at first: each run takes the roots off what
    // the one before left, which costs the same.
    std::vector<double> out(args.size());
    for (auto _ : state) {
        crmath::SubtractRoots11Avx2(args.data(), out.data(), static_cast<int>(args.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(args.size()));
}
BENCHMARK(Root11Vector);
#endif

// How often the fast phases leave map 2's real arguments to the accurate
// ones, as counters (a fraction of the calls).
void Map2FastPhaseMisses(benchmark::State& state)
{
    const std::vector<double>& all = Map2Magnitudes();
    double logMisses = 0, expMisses = 0;
    for (auto _ : state) {
        logMisses = expMisses = 0;
        for (double x : all) {
            double r;
            if (!crmath::phases::LogFast(x, r))
                ++logMisses;
            if (!crmath::phases::ExpFast(crmath::Log(x) / 11.0, r))
                ++expMisses;
        }
    }
    state.counters["points"] = static_cast<double>(all.size());
    state.counters["log_miss_rate"] = logMisses / static_cast<double>(all.size());
    state.counters["exp_miss_rate"] = expMisses / static_cast<double>(all.size());
}

BENCHMARK(ExpOurs);
BENCHMARK(ExpLibc);
BENCHMARK(ExpWideOurs);
BENCHMARK(ExpWideLibc);
BENCHMARK(LogOurs);
BENCHMARK(LogLibc);
BENCHMARK(SinOurs);
BENCHMARK(SinLibc);
BENCHMARK(CosOurs);
BENCHMARK(CosLibc);
BENCHMARK(SinLargeOurs);
BENCHMARK(SinLargeLibc);
BENCHMARK(Root11Scalar);
BENCHMARK(Root11Libc);
BENCHMARK(Map2FastPhaseMisses)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
