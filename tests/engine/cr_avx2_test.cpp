// Map 2's four-lane eleventh root against the scalar functions, lane by
// lane, bit for bit: random magnitudes over map 2's range and beyond, and
// lanes of zeros, subnormals, infinities and NaN mixed in among ordinary
// ones, so that a lane sent back to the scalar path leaves its neighbours
// alone and takes nothing from them.

#include "engine/cr_avx2.hpp"
#include "engine/crmath.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace {

std::uint64_t Bits(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// The edges, each of which the vector path must hand to the scalar one or
// get exactly right itself.
const double kEdges[] = {0.0,
                         std::numeric_limits<double>::denorm_min(),
                         0x1.8p-1060,
                         std::numeric_limits<double>::min(),
                         std::nextafter(std::numeric_limits<double>::min(), 0.0),
                         1.0,
                         std::nextafter(1.0, 0.0),
                         std::nextafter(1.0, 2.0),
                         1e3,
                         std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()};

double Draw(std::mt19937_64& rng)
{
    const std::uint64_t u = rng();
    switch (u % 5) {
    case 0: return kEdges[(u >> 8) % std::size(kEdges)];
    case 1: return static_cast<double>(u >> 11) * 0x1p-53 * 1000.0;  // map 2's |x|
    case 2: return std::ldexp(static_cast<double>(u >> 11) * 0x1p-53, static_cast<int>((u >> 3) % 2100) - 1075);
    case 3: return std::ldexp(1.0, static_cast<int>((u >> 3) % 100) - 50) * (1.0 + ((u >> 20) % 16) * 0x1p-52);
    default: return static_cast<double>(u >> 11) * 0x1p-53 * 4.0;
    }
}

[[gnu::target("avx2")]] void Root11Lanes(const double* in, double* out)
{
    _mm256_storeu_pd(out, engine::cr::Root11Avx2(_mm256_loadu_pd(in)));
}

TEST(Root11Avx2Test, EveryLaneIsTheScalarResult)
{
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "this processor has no AVX2";
    std::mt19937_64 rng(11);
    int wrong = 0;
    for (int group = 0; group < 500000; ++group) {
        double in[4], out[4];
        for (double& x : in)
            x = Draw(rng);
        Root11Lanes(in, out);
        for (int lane = 0; lane < 4; ++lane) {
            const double want = engine::cr::Exp(engine::cr::Log(in[lane]) / 11.0);
            if (Bits(out[lane]) != Bits(want) && !(std::isnan(want) && std::isnan(out[lane])) && ++wrong <= 5)
                ADD_FAILURE() << "lane " << lane << " of (" << in[0] << ", " << in[1] << ", " << in[2] << ", "
                              << in[3] << "): " << out[lane] << ", the scalar functions give " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
