// Exp: e^x correctly rounded to nearest for every double x.
//
// Method (Tang's table-driven reduction, then Ziv's strategy): k = round(x *
// 256/ln 2), r = x - k ln(2)/256, so that e^x = 2^(k >> 8) * 2^(i/256) * e^r
// with i = k mod 256 and |r| <= ln(2)/512 (1 + 2^-33) < 2^-9.5. The table
// holds 2^(i/256) as triple-doubles.
//
// Fast phase, in double-double arithmetic:
// - r = s + lo: ln(2)/256 in pieces of 34, 34 and 53 bits, k times the first
//   two exact (|k| < 2^19), x - k L0 exact, the subtraction of k L1 exact by
//   TwoSum; the rounding of lo and the dropped fourth piece leave |error| <
//   2^-105.
// - e^r - 1 = s + lo + s lo + s^2 P(s), P = 1/2 + s/6 + ... + s^4/720: the
//   Taylor remainder is below r^7/5040 < 2^-79; lo^2/2 is below 2^-120.
// - the product with 2^(i/256) = th + tm: th + th s (th s exact by Dekker's
//   TwoProd, its sum with th exact by Fast2Sum) plus a low part tm + th (lo
//   + s lo) + tm s + (th s^2) P below 2^-18.8 th. Its largest error is that
//   of (th s^2) P (Estrin's scheme), 4 roundings of 2^-53 relative of a term
//   below 2^-19.06 th, 2^-71.1 relative; tm (lo + s lo + s^2 P), below 2^-73,
//   and the table's third term, below 2^-106, are dropped; the low part's
//   other roundings and its final addition are below 2^-72.
// So the relative error is below 2^-70.3. The rounding test allows 2^-68, a
// fivefold margin, which also covers the rounding of the low part plus or
// minus err (the low part is not normalised, so this is ulp(2^-18.8) / 2 <
// 2^-72); it fails for about one argument in 2^14.
//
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

#include "engine/cr_phases.hpp"
#include "engine/cr_tables.hpp"
#include "engine/crmath.hpp"
#include "engine/double_double.hpp"

#include <cstdint>
#include <limits>

namespace engine::cr {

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
    if (Special(x, result))
        return true;
    const Reduced red = Reduce(x);

    double s, t;
    TwoSum(red.a, -(red.k * kLn2Over256[1]), s, t);
    const double lo = t - red.k * kLn2Over256[2];

    // 2^(i/256) e^r = th + th s + tm + [th (lo + s lo) + tm s + th s^2
    // P(s)], P = 1/2 + s/6 + ... + s^4/720 by Estrin's scheme; the products
    // that need not wait for the polynomial start first, so that the chain
    // of dependent operations stays short.
    const TD& table = kExp2[red.i];
    const double th = table.h, tm = table.m;
    double mh, ml, vh, vl;
    TwoProd(th, s, mh, ml);
    FastTwoSum(th, mh, vh, vl);
    const TD* c = kInverseFactorial;
    const double s2 = s * s;
    const double p = (c[2].h + s * c[3].h) + s2 * ((c[4].h + s * c[5].h) + s2 * c[6].h);
    const double low = ((tm + ml) + (th * (lo + s * lo) + tm * s)) + (th * s2) * p;
    // vh + (vl + low) is not normalised, but the test needs only that err
    // exceed the rounding of the low part (|vl + low| < 2^-18.8 vh).
    vl += low;
    const double err = vh * 0x1p-68;
    if (red.e >= -1021 && red.e <= 1023) {
        const bool decided = Decide(vh, vl, err, result);
        result *= Pow2(red.e);
        return decided;
    }
    FastTwoSum(vh, vl, vh, vl);
    return RoundScaled(vh, vl, err, red.e, result);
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

double Exp(double x)
{
    double result;
    if (phases::ExpFast(x, result))
        return result;
    return phases::ExpAccurate(x);
}

}  // namespace engine::cr
