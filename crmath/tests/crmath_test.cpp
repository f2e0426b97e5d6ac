// The correctly rounded functions against MPFR rounded to nearest, bit for
// bit: random arguments over the whole range, densely over the arguments the
// maps and the view use, arguments known to be hard to round, and the edges.
// The accurate phases are also checked alone, since the fast phases leave
// them so little to do that the whole functions would hardly reach them.

#include "crmath/cr_phases.hpp"
#include "crmath/crmath.hpp"
#include "crmath/tests/mpfr_oracle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using oracle::Function;

struct Family {
    Function function;
    double (*whole)(double);
    double (*accurate)(double);
};

const Family kFamilies[] = {
    {Function::Exp, crmath::Exp, crmath::phases::ExpAccurate},
    {Function::Log, crmath::Log, crmath::phases::LogAccurate},
    {Function::Sin, crmath::Sin, crmath::phases::SinAccurate},
    {Function::Cos, crmath::Cos, crmath::phases::CosAccurate},
};

std::uint64_t Bits(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

double FromBits(std::uint64_t u)
{
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

bool Same(double a, double b)
{
    return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b));
}

std::string Hex(double x)
{
    char text[40];
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

// Compares one function (whole or accurate phase) with MPFR on every
// argument, and reports the first few that differ.
void ExpectMatches(Function f, double (*fn)(double), const std::vector<double>& args, const char* what)
{
    oracle::Mpfr mpfr;
    int wrong = 0;
    for (double x : args) {
        const double want = mpfr(f, x);
        const double got = fn(x);
        if (!Same(got, want) && ++wrong <= 5)
            ADD_FAILURE() << what << ": " << oracle::Name(f) << "(" << Hex(x) << ") = " << Hex(got)
                          << ", MPFR says " << Hex(want);
    }
    EXPECT_EQ(wrong, 0) << what << ": " << oracle::Name(f) << " differs from MPFR on " << wrong << " of "
                        << args.size() << " arguments";
}

std::vector<double> RandomBits(std::mt19937_64& rng, int count)
{
    std::vector<double> args;
    for (int i = 0; i < count; ++i)
        args.push_back(FromBits(rng()));
    return args;
}

std::vector<double> Uniform(std::mt19937_64& rng, int count, double low, double high)
{
    // Our own mapping of the generator's bits, so that the arguments are
    // the same with every standard library.
    std::vector<double> args;
    for (int i = 0; i < count; ++i)
        args.push_back(low + (high - low) * (static_cast<double>(rng() >> 11) * 0x1p-53));
    return args;
}

// |x| spread evenly in the logarithm from 2^lowExponent to 2^highExponent,
// both signs.
std::vector<double> LogUniform(std::mt19937_64& rng, int count, int lowExponent, int highExponent)
{
    std::vector<double> args;
    const std::uint64_t low = Bits(std::ldexp(1.0, lowExponent));
    const std::uint64_t high = Bits(std::ldexp(1.0, highExponent));
    for (int i = 0; i < count; ++i) {
        const std::uint64_t u = rng();
        const double x = FromBits(low + (u >> 1) % (high - low));
        args.push_back(u & 1 ? -x : x);
    }
    return args;
}

std::vector<double> Positive(std::vector<double> args)
{
    for (double& x : args)
        x = std::fabs(x);
    return args;
}

// 1 + d with |d| from 2^-60 to 1, where ln x is near x - 1 and the
// logarithm's reduction is at its most delicate.
std::vector<double> NearOne(std::mt19937_64& rng, int count)
{
    std::vector<double> args;
    for (double d : LogUniform(rng, count, -60, 0))
        args.push_back(1.0 + d);
    return args;
}

// The doubles nearest k pi/2 for small k, for k near powers of two up to
// 2^1000, and the double nearest of all to a multiple of pi/2,
// 6381956970095103 * 2^797, where the reductions lose the most bits.
std::vector<double> NearHalfPiMultiples()
{
    std::vector<double> points;
    mpfr_t halfPi, v;
    mpfr_init2(halfPi, 1200);
    mpfr_init2(v, 1200);
    mpfr_const_pi(halfPi, MPFR_RNDN);
    mpfr_div_2ui(halfPi, halfPi, 1, MPFR_RNDN);
    const auto nearest = [&](double k) {
        mpfr_mul_d(v, halfPi, k, MPFR_RNDN);
        points.push_back(mpfr_get_d(v, MPFR_RNDN));
    };
    for (int k = 1; k <= 2000; ++k)
        nearest(k);
    for (int e = 21; e < 1020; e += 3)
        for (double d : {-1.0, 1.0, 3.0})
            nearest(std::ldexp(1.0, e) + d * std::ldexp(1.0, e - 30));
    mpfr_clear(halfPi);
    mpfr_clear(v);
    points.push_back(std::ldexp(6381956970095103.0, 797));
    return points;
}

// Each argument with its two neighbours.
std::vector<double> WithNeighbours(const std::vector<double>& points)
{
    std::vector<double> args;
    for (double x : points) {
        args.push_back(x);
        args.push_back(std::nextafter(x, std::numeric_limits<double>::infinity()));
        args.push_back(std::nextafter(x, -std::numeric_limits<double>::infinity()));
    }
    return args;
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kMax = std::numeric_limits<double>::max();
const double kMinNormal = std::numeric_limits<double>::min();
const double kMinSubnormal = std::numeric_limits<double>::denorm_min();

// Arguments that every function must get right: zeros, infinities, NaN,
// the smallest and largest doubles, each with its neighbours.
const std::vector<double> kCommonEdges = {0.0,  -0.0,         kInf, -kInf,       kNaN,          -kNaN,
                                          kMax, -kMax,        1.0,  -1.0,        kMinNormal,    -kMinNormal,
                                          kMinSubnormal, -kMinSubnormal, 0x1p-26, 0x1p-27, 0x1p-53, 0x1p-54};

TEST(CorrectlyRoundedTest, RandomBitPatternsMatchMpfr)
{
    std::mt19937_64 rng(20261222);
    for (const Family& family : kFamilies)
        ExpectMatches(family.function, family.whole, RandomBits(rng, 200000), "random bits");
}

TEST(CorrectlyRoundedTest, AccuratePhaseAloneMatchesMpfr)
{
    std::mt19937_64 rng(7);
    for (const Family& family : kFamilies) {
        ExpectMatches(family.function, family.accurate, RandomBits(rng, 20000), "accurate phase, random bits");
        ExpectMatches(family.function, family.accurate, WithNeighbours(kCommonEdges), "accurate phase, edges");
    }
    ExpectMatches(Function::Exp, crmath::phases::ExpAccurate, Uniform(rng, 30000, -746.0, 710.0),
                  "accurate phase, exp's range");
    ExpectMatches(Function::Exp, crmath::phases::ExpAccurate, Uniform(rng, 30000, -746.0, -707.0),
                  "accurate phase, subnormal exp");
    ExpectMatches(Function::Log, crmath::phases::LogAccurate, Positive(LogUniform(rng, 30000, -1074, 1024)),
                  "accurate phase, log's range");
    ExpectMatches(Function::Log, crmath::phases::LogAccurate, NearOne(rng, 30000), "accurate phase, log near 1");
    for (Function f : {Function::Sin, Function::Cos}) {
        const auto accurate = f == Function::Sin ? crmath::phases::SinAccurate : crmath::phases::CosAccurate;
        ExpectMatches(f, accurate, Uniform(rng, 30000, -3.0, 3.0), "accurate phase, the view's a");
        ExpectMatches(f, accurate, LogUniform(rng, 20000, -30, 1024), "accurate phase, large arguments");
        ExpectMatches(f, accurate, WithNeighbours(NearHalfPiMultiples()), "accurate phase, next to k pi/2");
    }
}

TEST(CorrectlyRoundedTest, EdgesMatchMpfr)
{
    for (const Family& family : kFamilies)
        ExpectMatches(family.function, family.whole, WithNeighbours(kCommonEdges), "edges");
}

TEST(CorrectlyRoundedTest, ExpOverItsRangeAndEdges)
{
    std::mt19937_64 rng(1);
    ExpectMatches(Function::Exp, crmath::Exp, Uniform(rng, 300000, -746.0, 710.0), "exp's whole range");
    // Subnormal results and the underflow to zero.
    ExpectMatches(Function::Exp, crmath::Exp, Uniform(rng, 100000, -746.0, -707.0), "subnormal results");
    ExpectMatches(Function::Exp, crmath::Exp, LogUniform(rng, 100000, -60, 0), "small arguments");
    // The thresholds: the largest argument whose result is finite, the
    // smallest with a normal and with a nonzero result, and results next to
    // 1, where the rounding boundary is half an ulp away from 1 +- x.
    ExpectMatches(Function::Exp, crmath::Exp,
                  WithNeighbours({0x1.62e42fefa39efp+9, 0x1.62e42fefa39fp+9, -0x1.6232bdd7abcd2p+9,
                                  -0x1.74385446d71c3p+9, -0x1.74910d52d3051p+9, 0x1p-53, -0x1p-53, 0x1p-54,
                                  -0x1p-54, 0x1.8p-53, 0x1p-52, 0x1p-27, -0x1p-27, 0x1.0p-26}),
                  "exp thresholds");
}

TEST(CorrectlyRoundedTest, LogOverItsRangeAndEdges)
{
    std::mt19937_64 rng(3);
    ExpectMatches(Function::Log, crmath::Log, Positive(LogUniform(rng, 300000, -1074, 1024)), "log's range");
    ExpectMatches(Function::Log, crmath::Log, NearOne(rng, 200000), "log near 1");
    // Next to 1 by a few ulps, where ln x is -d - d^2/2 and so lies within
    // a hair of a midpoint; the table's interval edges; powers of two.
    std::vector<double> points = {1.0, 0.5, 1.5, 2.0, 0.75, kMax, kMinNormal, kMinSubnormal, 0x1.8p-1074};
    for (int n = 1; n <= 8; ++n) {
        points.push_back(1.0 + n * 0x1p-52);
        points.push_back(1.0 - n * 0x1p-53);
    }
    for (int i = 0; i < 512; ++i)
        points.push_back(1.0 + i / 512.0);
    points.push_back(1.0 - 0x1p-10);
    for (int e = -1074; e <= 1023; e += 7)
        points.push_back(std::ldexp(1.0, e));
    ExpectMatches(Function::Log, crmath::Log, WithNeighbours(points), "log's edges");
}

TEST(CorrectlyRoundedTest, PublishedHardToRoundCases)
{
    // Arguments from Lefevre and Muller's searches for the worst cases of
    // correct rounding in binary64, with their neighbours: after the
    // rounding bit, exp(7.5417527749959590085206221e-10) has 57 equal bits
    // and log(0x1.ea71d85cee020p-509) 60 (MPFR at 400 bits shows it), so
    // that only an accurate phase of about 2^-115 rounds them right. Then the
    // structured ones: exp of +-2^-53 and 2^-54, 1 + x + x^2/2 next to a
    // midpoint, and log of 1 + n 2^-52, -d - d^2/2 next to one.
    struct Case {
        Function function;
        double x;
    };
    const Case cases[] = {
        {Function::Exp, 7.5417527749959590085206221e-10},
        {Function::Exp, -7.5417527749959590085206221e-10},
        {Function::Exp, 0x1p-53},
        {Function::Exp, -0x1p-53},
        {Function::Exp, 0x1p-54},
        {Function::Exp, -0x1p-54},
        {Function::Log, 0x1.ea71d85cee020p-509},
        {Function::Log, 1.0 + 0x1p-52},
        {Function::Log, 1.0 + 0x1p-51},
        {Function::Log, 1.0 - 0x1p-53},
        {Function::Log, 1.0 - 0x1p-52},
    };
    for (const Case& c : cases) {
        const Family* family = nullptr;
        for (const Family& f : kFamilies)
            if (f.function == c.function)
                family = &f;
        ASSERT_NE(family, nullptr);
        ExpectMatches(c.function, family->whole, WithNeighbours({c.x}), "hard to round");
        ExpectMatches(c.function, family->accurate, WithNeighbours({c.x}), "hard to round, accurate phase");
    }
}

TEST(CorrectlyRoundedTest, Map2LogarithmOverItsDomain)
{
    // Map 2 takes log|x| for |x| from the tiniest to about 1e3.
    std::mt19937_64 rng(4);
    ExpectMatches(Function::Log, crmath::Log, Positive(LogUniform(rng, 300000, -1074, 10)), "map 2's logarithm");
    ExpectMatches(Function::Log, crmath::Log, Uniform(rng, 200000, 0.0, 1000.0), "map 2's logarithm, uniform");
}

TEST(CorrectlyRoundedTest, SinAndCosOverTheViewsAngles)
{
    // SetUpView takes sin a and cos a; the demo's a lies between 0.5 and
    // 3, the command line's anywhere up to about 1e63.
    std::mt19937_64 rng(5);
    for (Function f : {Function::Sin, Function::Cos}) {
        const auto fn = f == Function::Sin ? crmath::Sin : crmath::Cos;
        ExpectMatches(f, fn, Uniform(rng, 300000, 0.0, 3.0), "a from 0 to 3");
        ExpectMatches(f, fn, LogUniform(rng, 100000, -30, 210), "a up to 1e63");
        ExpectMatches(f, fn, LogUniform(rng, 30000, 210, 1024), "the largest arguments");
        ExpectMatches(f, fn, Uniform(rng, 50000, -2e6, 2e6), "either side of the reductions' switch");
        ExpectMatches(f, fn, WithNeighbours(NearHalfPiMultiples()), "next to k pi/2");
    }
}

TEST(CorrectlyRoundedTest, SinAndCosAtTheFastPathsEdges)
{
    // The common arguments' fast path: its bounds 2^-26 and 2^10, the
    // switch to the wide path within about k 2^-20 of k pi/2 (either side of
    // it, for k up to 651, and nearer, where r is about k times pi/2's
    // second piece), and r at the edges of the table's intervals j/128 +-
    // 1/256 in the first quadrants.
    std::vector<double> points = {0x1p-26, 0x1p-27, 0x1p10, 0x1.fffffffffffffp9, 0.78, 0.7853981633974483};
    const double halfPi = 0x1.921fb54442d18p0;
    for (int k = 1; k <= 651; k += k < 8 ? 1 : 13)
        for (double d : {-1.01, -0.99, 0.99, 1.01, 4.0, -0x1.8p-24, -0x1.8p-25, -0x1p-26, 0x1p-25})
            points.push_back(k * halfPi + d * k * 0x1p-20);
    for (int k = 0; k <= 2; ++k)
        for (int j = -101; j <= 101; ++j)
            points.push_back(k * halfPi + (j + 0.5) / 128.0);
    for (Function f : {Function::Sin, Function::Cos}) {
        const auto fn = f == Function::Sin ? crmath::Sin : crmath::Cos;
        std::vector<double> both = points;
        for (double p : points)
            both.push_back(-p);
        ExpectMatches(f, fn, WithNeighbours(both), "the fast paths' edges");
    }
}

TEST(CorrectlyRoundedTest, Map2ExponentialOverItsDomain)
{
    // Map 2 takes exp(log|x| / 11): arguments from about -70 to 0.7.
    std::mt19937_64 rng(2);
    ExpectMatches(Function::Exp, crmath::Exp, Uniform(rng, 400000, -70.0, 0.7), "map 2's exponential");
}

}  // namespace
