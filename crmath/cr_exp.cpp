// Exp: e^x correctly rounded to nearest for every double x.
//
// Method (Tang's table-driven reduction, then Ziv's strategy): k = round(x *
// 256/ln 2), r = x - k ln(2)/256, so that e^x = 2^(k >> 8) * 2^(i/256) * e^r
// with i = k mod 256 and |r| <= ln(2)/512 (1 + 2^-33) < 2^-9.5. The table
// holds 2^(i/256) as triple-doubles.
//
// Fast phase, in double-double arithmetic, with a finer table of its own:
// k = round(x 1024/ln 2), r = x - k ln(2)/1024, |r| <= ln(2)/2048 (1 +
// 2^-33) < 2^-11.52, e^x = 2^(k >> 10) 2^(i/1024) e^r, i = k mod 1024.
// - r = sh + rl. ln(2)/1024 = L0 + L1 + tail, L0 of 32 bits (k L0 exact for
//   |k| < 2^21; |k| < 2^20.07 for |x| < 745.2) and L1 the rest rounded (|L1|
//   < 2^-44.4, |tail| < 2^-98.4); a = x - k L0 is exact, as in Reduce. sh is
//   a rounded to a multiple of 2^-37 by adding and subtracting 1.5 * 2^15,
//   so |sh| < 2^-11.5 has at most 26 bits, and a - sh (|a - sh| <= 2^-38) is
//   exact; rl = (a - sh) - fl(k L1) carries the roundings of k L1 (below
//   2^-78) and of the difference (below 2^-78), and k times the tail (below
//   2^-78.3): |error| < 2^-76.4. The polynomial takes s = fl(a - fl(k L1)),
//   |s - r| < 2^-65 + 2^-76.4.
// - the table gives 2^(i/1024) = T = t1 + t2 (+ below 2^-80), t1 of 27
//   bits, so that t1 sh is exact, |t2| <= 2^-27. Then T e^r = t1 + t1 sh +
//   [t1 rl + T q + t2 + t2 s], q = s^2 P(s), P = 1/2 + s/6 + s^2/24 +
//   s^3/120, by Estrin's scheme (s^2 (1/2 + s/6) + s^4 (1/24 + s/120)); t1 +
//   t1 sh is split exactly by Fast2Sum into vh + vl, and T in T q is fl(t1 +
//   t2).
// - errors relative to the result (at least 0.9996 T, below 2.002), in
//   units of 2^-72: the Taylor remainder r^6/720 < 2^-78.6, 0.02; s for r in
//   q, times q's derivative (below 2^-11.5), 0.01; the roundings in q, at
//   most four half-ulps of a q below 2^-24.05 (the terms of s^4 below
//   2^-50), 0.12; fl(t1 + t2) for T and the product with q, 0.06; its sum
//   with the early terms (below 2^-22.9), 0.03; t1 rl's rounding and its sum
//   with the rest (below 2^-21.3 in all), 0.25; t2 s, t2 (r - s) and the
//   early sum vl + (t2 + t2 s), below 0.01; the table's dropped tail, 0.02;
//   the reduction, times T, 0.13. In all below 0.65, 2^-72.6. The rounding
//   test allows 2^-70, which also covers the rounding of the unnormalised
//   low part plus or minus err (ulp(2^-21.3) / 2 = 2^-75); it fails for
//   about one argument in 2^16.
// - |x| < 707 keeps 2^(k >> 10) in the normal range for every result, the
//   common case, which the caller scales by multiplying with 2^(k >> 10)
//   formed from k's bits; larger |x|, infinities and NaN take a separate
//   path through Special and RoundScaled.

// Accurate phase, run when the test fails: the same reduction with all four
// pieces in triple-double (error below 2^-150 absolute), the Taylor
// polynomial of degree 12 (remainder r^13/13! < 2^-156) in triple-double
// Horner steps, each with relative error near 2^-150, and the table's three
// terms: relative error below 2^-140. The exact rounding test then decides
// every argument whose e^x is not within 2^-140 relative of a midpoint
// between doubles. Lefevre and Muller's searches for the worst cases of
// correct rounding in binary64 put the hardest exp near 57 equal bits after
// the rounding bit (7.5417527749959590085206221e-10, which the tests
// check), about 2^-111 relative, far from that; RoundScaledExactly would
// report an undecided case, and the result would then be the double nearest
// the triple-double.
//
// Results below 2^-1022 round on the subnormal grid in RoundScaled; results
// from 2^1024 (1 - 2^-54) up round to infinity.

#include "crmath/cr_phases.hpp"
#include "crmath/cr_tables.hpp"
#include "crmath/crmath.hpp"
#include "crmath/double_double.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace crmath {

namespace {

using namespace tables;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Adding and subtracting 1.5 * 2^52 rounds a double of magnitude below 2^51
// to an integer.
constexpr double kRoundShift = 0x1.8p52;
// Beyond these the result is +inf (e^709.8 > DBL_MAX) or +0 (e^-745.2 <
// 2^-1075); between them the reduction and RoundScaled decide.
constexpr double kOverflow = 709.8;
constexpr double kUnderflow = -745.2;

bool Special(double x, double& result)
{
    if (x != x) {
        result = x + x;
        return true;
    }
    if (x > kOverflow) {
        result = kInfinity;
        return true;
    }
    if (x < kUnderflow) {
        result = 0.0;
        return true;
    }
    return false;
}

struct Reduced {
    double k;  // the integer k as a double
    double a;  // x - k * kLn2Over256[0], exact
    int i, e;  // k = 256 e + i
};

Reduced Reduce(double x)
{
    Reduced red;
    red.k = (x * k256OverLn2 + kRoundShift) - kRoundShift;
    const auto k = static_cast<std::int64_t>(red.k);
    red.i = static_cast<int>(k & 255);
    red.e = static_cast<int>(k >> 8);
    // Exact: for |k| >= 2, x and k L0 are within a factor 2 (Sterbenz); for
    // |k| = 1 they lie in adjacent binades, and the difference is a multiple
    // of x's ulp below 2^53 of them.
    red.a = x - red.k * kLn2Over256[0];
    return red;
}

constexpr double kCommon = 707.0;

double Magnitude(double x)
{
    return FromBits(BitsOf(x) & ~(std::uint64_t{1} << 63));
}

// The fast phase up to its rounding test, as the header describes: vh + vl
// approximates 2^(i/1024) e^r, and kBits are the bits of k + 1.5 * 2^52.
// For |x| < 745.2. The polynomial starts from s, formed straight from a,
// while sh and rl are split off beside it, so that the chain of dependent
// operations stays short.
[[gnu::always_inline]] inline void ExpFastCore(double x, double& vh, double& vl, std::uint64_t& kBits)
{
    const double shifted = x * k1024OverLn2 + kRoundShift;
    const double k = shifted - kRoundShift;
    kBits = BitsOf(shifted);
    const auto i = static_cast<std::size_t>(kBits & 1023);
    const double a = x - k * kLn2Over1024[0];
    const double kl = k * kLn2Over1024[1];
    const double s = a - kl;
    const double sh = (a + 0x1.8p15) - 0x1.8p15;
    const double rl = (a - sh) - kl;
    const double t1 = kExp2Fine[2 * i], t2 = kExp2Fine[2 * i + 1];
    FastTwoSum(t1, t1 * sh, vh, vl);
    const double early = vl + (t2 + t2 * s);
    const TD* c = kInverseFactorial;
    const double s2 = s * s;
    const double q = s2 * (c[2].h + s * c[3].h) + (s2 * s2) * (c[4].h + s * c[5].h);
    vl = t1 * rl + ((t1 + t2) * q + early);
}

// The fast phase for |x| < 707, where 2^(k >> 10) and every result are
// normal.
[[gnu::always_inline]] inline bool ExpFastCommon(double x, double& result)
{
    double vh, vl;
    std::uint64_t kBits;
    ExpFastCore(x, vh, vl, kBits);
    const bool decided = Decide(vh, vl, vh * 0x1p-70, result);
    // kBits >> 10 is (bits of 1.5 * 2^52) / 1024 + (k >> 10), whose low
    // twelve bits are those of k >> 10: shifted into the exponent field and
    // biased, they make 2^(k >> 10).
    result *= FromBits(((kBits >> 10) << 52) + (std::uint64_t{1023} << 52));
    return decided;
}

// The fast phase where the result may leave the normal range, and for the
// special arguments.
[[gnu::noinline]] bool ExpFastEdge(double x, double& result)
{
    if (Special(x, result))
        return true;
    double vh, vl;
    std::uint64_t kBits;
    ExpFastCore(x, vh, vl, kBits);
    const auto k = static_cast<std::int64_t>(kBits - BitsOf(kRoundShift));
    FastTwoSum(vh, vl, vh, vl);
    return phases::RoundScaled(vh, vl, vh * 0x1p-70, static_cast<int>(k >> 10), result);
}

}  // namespace

namespace phases {

bool RoundScaled(double hi, double lo, double err, int e, double& result)
{
    if (e > -1022 || (e == -1022 && hi > 1.0)) {
        double y;
        const bool decided = Decide(hi, lo, err, y);
        result = e <= 1023 ? y * Pow2(e) : y * Pow2(1023) * Pow2(e - 1023);
        return decided;
    }
    // Below 2^-1022 the grid is 2^-1074: count in units of it, u = v 2^m,
    // and round u to an integer.
    const int m = e + 1074;
    if (m < -1) {
        result = 0.0;  // u < 1/2
        return true;
    }
    const double scale = Pow2(m);
    const double uh = hi * scale;
    const double ul = lo * scale;
    // The floor on the allowance covers the roundings of w and of w +- err.
    const double erru = err * scale + 0x1p-50;
    const double kMinSubnormal = FromBits(1);
    if (uh > 0x1p52) {
        // Doubles there are the integers: the ordinary test rounds to them.
        double y;
        const bool decided = Decide(uh, ul, erru, y);
        result = y * kMinSubnormal;
        return decided;
    }
    double s, t;
    TwoSum(0x1p52, uh, s, t);
    const double w = t + ul;
    const double down = s + (w - erru);
    const double up = s + (w + erru);
    result = (down - 0x1p52) * kMinSubnormal;
    return down == up;
}

bool RoundScaledExactly(const TD& v, double err, int e, double& result)
{
    if (e > -1022 || (e == -1022 && v.h > 1.0)) {
        double y;
        const bool decided = DecideExactly(v, err, y);
        result = e <= 1023 ? y * Pow2(e) : y * Pow2(1023) * Pow2(e - 1023);
        return decided;
    }
    const int m = e + 1074;
    if (m < -1) {
        result = 0.0;
        return true;
    }
    const double scale = Pow2(m);
    const TD u{v.h * scale, v.m * scale, v.l * scale};
    const double erru = err * scale;
    const double kMinSubnormal = FromBits(1);
    double y;
    bool decided;
    if (u.h > 0x1p52) {
        decided = DecideExactly(u, erru, y);
    } else {
        // n = s - 2^52 is u rounded to an integer; the rest, u - n, is kept
        // exactly as r1 + c + d.
        double s, t, r1, b, c, d;
        TwoSum(0x1p52, u.h, s, t);
        TwoSum(t, u.m, r1, b);
        TwoSum(b, u.l, c, d);
        const double n = s - 0x1p52;
        decided = DecideNear(n, r1 > 0.0 ? n + 1.0 : n - 1.0, r1, c + d, erru, y);
    }
    result = y * kMinSubnormal;
    return decided;
}

bool ExpFast(double x, double& result)
{
    if (!(Magnitude(x) < kCommon))
        return ExpFastEdge(x, result);
    return ExpFastCommon(x, result);
}

double ExpAccurate(double x)
{
    double result;
    if (Special(x, result))
        return result;
    const Reduced red = Reduce(x);

    TD r{red.a, 0.0, 0.0};
    r = Add(r, -(red.k * kLn2Over256[1]));
    double p, pe;
    TwoProd(red.k, kLn2Over256[2], p, pe);
    r = Add(r, -p);
    r = Add(r, -pe);
    r = Add(r, -red.k * kLn2Over256[3]);

    TD poly = kInverseFactorial[12];
    for (int n = 11; n >= 1; --n)
        poly = Add(Mul(poly, r), kInverseFactorial[n]);
    const TD expm1 = Mul(poly, r);

    const TD& t = kExp2[red.i];
    const TD v = Add(t, Mul(t, expm1));
    RoundScaledExactly(v, v.h * 0x1p-135, red.e, result);
    return result;
}

}  // namespace phases

namespace {

// The rare arguments apart, so that the common path keeps its result in a
// register.
[[gnu::noinline]] double ExpEdge(double x)
{
    double result;
    if (ExpFastEdge(x, result))
        return result;
    return phases::ExpAccurate(x);
}

}  // namespace

double Exp(double x)
{
    if (!(Magnitude(x) < kCommon))
        return ExpEdge(x);
    double result;
    if (ExpFastCommon(x, result))
        return result;
    return phases::ExpAccurate(x);
}

}  // namespace crmath
