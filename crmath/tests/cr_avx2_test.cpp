// Map 2's vector shears, AVX2's and AVX-512's, against the scalar
// functions, lane by lane, bit for bit: random points over map 2's range and beyond, runs of every length
// the loops treat differently, and lanes of zeros, subnormals, infinities,
// NaN and negative numbers, and lanes whose fast phases cannot decide, mixed
// in among ordinary ones, so that a lane sent back to the scalar path leaves
// its neighbours alone and takes nothing from them.

#include "crmath/cr_avx2.hpp"
#include "crmath/cr_phases.hpp"
#include "crmath/crmath.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

std::uint64_t Bits(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// The edges, each of which the vector path must hand to the scalar one or
// get exactly right itself, with either sign.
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
                         std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::signaling_NaN()};

double Draw(std::mt19937_64& rng)
{
    const std::uint64_t u = rng();
    const double sign = (u >> 63) != 0 ? -1.0 : 1.0;
    switch (u % 5) {
    case 0: return std::copysign(kEdges[(u >> 8) % std::size(kEdges)], sign);
    case 1: return sign * static_cast<double>(u >> 11) * 0x1p-53 * 1000.0;  // map 2's |x|
    case 2: return sign * std::ldexp(static_cast<double>(u >> 11) * 0x1p-53, static_cast<int>((u >> 3) % 2100) - 1075);
    case 3: return sign * std::ldexp(1.0, static_cast<int>((u >> 3) % 100) - 50) * (1.0 + ((u >> 20) % 16) * 0x1p-52);
    default: return sign * static_cast<double>(u >> 11) * 0x1p-53 * 4.0;
    }
}

// The vector shears, each with the lengths it takes (a multiple of its
// lanes) and whether this processor runs it.
struct Shear {
    const char* name;
    void (*subtract)(const double* x, double* y, int lanes);
    bool (*available)();
    int lanes;
};

bool HasAvx2()
{
    return __builtin_cpu_supports("avx2");
}

const Shear kShears[] = {{"AVX2", crmath::SubtractRoots11Avx2, HasAvx2, 4},
                         {"AVX-512", crmath::SubtractRoots11Avx512, crmath::HasAvx512, 8}};

// Runs the shear on x and y and counts the lanes that differ from the
// scalar y - Exp(Log(|x|) / 11.0), in every bit, NaN's too; reports the
// first few.
int WrongLanes(const Shear& shear, const std::vector<double>& x, const std::vector<double>& y)
{
    std::vector<double> out = y;
    shear.subtract(x.data(), out.data(), static_cast<int>(x.size()));
    int wrong = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double want = y[i] - crmath::Exp(crmath::Log(std::fabs(x[i])) / 11.0);
        if (Bits(out[i]) != Bits(want) && ++wrong <= 5)
            ADD_FAILURE() << shear.name << ", lane " << i << " of " << x.size() << ", x = " << std::hexfloat << x[i]
                          << ", y = " << y[i] << ": " << out[i] << ", the scalar functions give " << want;
    }
    return wrong;
}

// Magnitudes whose logarithm's fast phase cannot decide, and magnitudes
// whose logarithm it decides but whose exponential's fast phase then cannot.
struct Hard {
    std::vector<double> log, exp;
};

Hard FindHard()
{
    Hard hard;
    std::mt19937_64 rng(2);
    while (hard.log.size() < 16 || hard.exp.size() < 16) {
        const double m = static_cast<double>(rng() >> 11) * 0x1p-53 * 6.0;
        double logarithm, root;
        if (!crmath::phases::LogFast(m, logarithm)) {
            if (hard.log.size() < 16)
                hard.log.push_back(m);
        } else if (!crmath::phases::ExpFast(logarithm / 11.0, root) && hard.exp.size() < 16) {
            hard.exp.push_back(m);
        }
    }
    return hard;
}

TEST(SubtractRoots11Avx2Test, EveryLaneIsTheScalarResult)
{
    int ran = 0;
    for (const Shear& shear : kShears) {
        if (!shear.available())
            continue;
        ++ran;
        std::mt19937_64 rng(11);
        // Lengths the two-vector loops end on, leave one vector after, and
        // that cross the runs of 256 lanes the undecided lanes are redone
        // after, in vectors of the shear's lanes.
        const int kLengths[] = {1, 2, 3, 5, 25, 64, 65, 257};
        int wrong = 0;
        for (int round = 0; round < 1000; ++round)
            for (int vectors : kLengths) {
                const int lanes = vectors * shear.lanes;
                std::vector<double> x(lanes), y(lanes);
                for (int i = 0; i < lanes; ++i) {
                    x[i] = Draw(rng);
                    y[i] = rng() % 8 == 0 ? Draw(rng) : static_cast<double>(rng() >> 11) * 0x1p-53 * 6.0 - 3.0;
                }
                wrong += WrongLanes(shear, x, y);
            }
        EXPECT_EQ(wrong, 0) << shear.name;
    }
    if (ran == 0)
        GTEST_SKIP() << "this processor has no AVX2";
}

TEST(SubtractRoots11Avx2Test, UndecidedLanesNextToDecidedOnes)
{
    const Hard hard = FindHard();
    ASSERT_EQ(hard.log.size(), 16u);
    ASSERT_EQ(hard.exp.size(), 16u);
    int ran = 0;
    for (const Shear& shear : kShears) {
        if (!shear.available())
            continue;
        ++ran;
        // Each lane of two vectors in turn undecided (by the logarithm, or
        // by the exponential) or special, among ordinary lanes, negative or
        // not, in runs that end on one vector and on two.
        const int pair = 2 * shear.lanes;
        std::mt19937_64 rng(5);
        int wrong = 0;
        for (int lanes : {5 * shear.lanes, 6 * shear.lanes, 66 * shear.lanes}) {
            for (int kind = 0; kind < 3; ++kind)
                for (int lane = 0; lane < pair; ++lane) {
                    std::vector<double> x(lanes), y(lanes);
                    for (int i = 0; i < lanes; ++i) {
                        x[i] = static_cast<double>(rng() >> 11) * 0x1p-53 * 6.0 - 3.0;
                        y[i] = static_cast<double>(rng() >> 11) * 0x1p-53 * 6.0 - 3.0;
                    }
                    for (int i = lane; i < lanes; i += pair) {
                        const double sign = rng() % 2 == 0 ? 1.0 : -1.0;
                        const std::size_t pick = rng() % 16;
                        x[i] = kind == 0   ? sign * hard.log[pick]
                               : kind == 1 ? sign * hard.exp[pick]
                                           : std::copysign(kEdges[rng() % std::size(kEdges)], sign);
                    }
                    wrong += WrongLanes(shear, x, y);
                }
            // Every lane undecided.
            std::vector<double> x(lanes), y(lanes, 1.0);
            for (int i = 0; i < lanes; ++i)
                x[i] = i % 2 == 0 ? hard.log[i % 16] : -hard.exp[i % 16];
            wrong += WrongLanes(shear, x, y);
        }
        EXPECT_EQ(wrong, 0) << shear.name;
    }
    if (ran == 0)
        GTEST_SKIP() << "this processor has no AVX2";
}

}  // namespace
