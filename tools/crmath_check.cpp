// `make mathcheck N=...`: compares N random arguments per function of
// crmath against MPFR rounded to nearest, on every core, and prints how
// many were checked, how many differed (with the first few), how many the
// fast phase left to the accurate one, and the time taken. Long runs are
// what the tests cannot afford; this is where they happen.
//
// Arguments: a quarter are random bit patterns over all doubles, the rest
// are drawn where the program uses each function: |x| up to 1e3 and near 1
// for log, log(|x|)/11 (-70 to 0.7) and the whole finite range for exp, a
// from 0 to 3 and up to 1e63 for sin and cos.

#include "crmath/cr_phases.hpp"
#include "crmath/crmath.hpp"
#include "crmath/tests/mpfr_oracle.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using oracle::Function;

struct Subject {
    Function function;
    double (*whole)(double);
    bool (*fast)(double, double&);
};

const Subject kSubjects[] = {
    {Function::Exp, crmath::Exp, crmath::phases::ExpFast},
    {Function::Log, crmath::Log, crmath::phases::LogFast},
    {Function::Sin, crmath::Sin, crmath::phases::SinFast},
    {Function::Cos, crmath::Cos, crmath::phases::CosFast},
};

double FromBits(std::uint64_t u)
{
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

std::uint64_t Bits(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

double Unit(std::uint64_t u)
{
    return static_cast<double>(u >> 11) * 0x1p-53;
}

double Draw(Function f, std::mt19937_64& rng)
{
    const std::uint64_t u = rng();
    const std::uint64_t v = rng();
    if (u % 4 == 0)
        return FromBits(v);
    switch (f) {
    case Function::Exp:
        return u % 4 == 1 ? -70.0 + 70.7 * Unit(v) : -746.0 + 1456.0 * Unit(v);
    case Function::Log:
        if (u % 4 == 1)
            return 1000.0 * Unit(v);
        if (u % 4 == 2)
            return 1.0 + std::ldexp(2.0 * Unit(v) - 1.0, -static_cast<int>((u >> 8) % 60));
        return std::ldexp(0.5 + 0.5 * Unit(v), static_cast<int>((u >> 8) % 2098) - 1074);
    case Function::Sin:
    case Function::Cos:
        if (u % 4 == 1)
            return 3.0 * Unit(v);
        return std::ldexp(0.5 + 0.5 * Unit(v), static_cast<int>((u >> 8) % 240) - 30) * (u & 128 ? -1.0 : 1.0);
    }
    return 0.0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The count as a number of any form, so that N=1e8 means 10^8 (atoll
    // read it as 1).
    const double count = argc > 1 ? std::strtod(argv[1], nullptr) : 1e6;
    if (!(count >= 1.0 && count <= 1e15)) {
        std::fprintf(stderr, "mathcheck: the count must be a number from 1 to 1e15, not %s\n", argv[1]);
        return 2;
    }
    const auto perFunction = static_cast<long long>(count);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    // An optional third argument names the functions to check, e.g. exp,log.
    const std::string only = argc > 3 ? argv[3] : "exp,log,sin,cos";
    std::printf("mathcheck: %lld arguments per function on %u threads, seed %llu\n", perFunction, threads, seed);
    bool allRight = true;
    for (const Subject& subject : kSubjects) {
        if (only.find(oracle::Name(subject.function)) == std::string::npos)
            continue;
        const auto start = std::chrono::steady_clock::now();
        std::atomic<long long> wrong{0}, undecided{0};
        std::mutex printing;
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                std::mt19937_64 rng(seed * 1000003 + t * 7919 + static_cast<unsigned>(subject.function));
                oracle::Mpfr mpfr;
                const long long count = perFunction / threads + (t < perFunction % threads ? 1 : 0);
                long long myWrong = 0, myUndecided = 0;
                for (long long i = 0; i < count; ++i) {
                    const double x = Draw(subject.function, rng);
                    const double got = subject.whole(x);
                    const double want = mpfr(subject.function, x);
                    double fast;
                    if (!subject.fast(x, fast))
                        ++myUndecided;
                    if (Bits(got) != Bits(want) && !(std::isnan(got) && std::isnan(want))) {
                        if (++myWrong <= 3) {
                            std::lock_guard<std::mutex> lock(printing);
                            std::printf("  MISMATCH %s(%a) = %a, MPFR %a\n", oracle::Name(subject.function), x, got,
                                        want);
                        }
                    }
                }
                wrong += myWrong;
                undecided += myUndecided;
            });
        }
        for (std::thread& t : pool)
            t.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %lld checked, %lld mismatches, %lld left to the accurate phase (%.2e), %.1f s\n",
                    oracle::Name(subject.function), perFunction, wrong.load(), undecided.load(),
                    static_cast<double>(undecided.load()) / static_cast<double>(std::max(perFunction, 1LL)), seconds);
        std::fflush(stdout);
        allRight = allRight && wrong.load() == 0;
    }
    return allRight ? 0 : 1;
}
