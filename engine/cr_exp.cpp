// Exp: e^x correctly rounded to nearest for every double x.
//
// Method (Tang's table-driven reduction with two tables, then Ziv's
// strategy): k = round(x * 4096/ln 2), r = x - k ln(2)/4096, so that
// e^x = 2^(k >> 12) * 2^(i/64) * 2^(j/4096) * e^r with k = 4096(k >> 12) +
// 64 i + j and |r| <= ln(2)/8192 + 2^-30 < 2^-13.5. The two tables hold
// 2^(i/64) and 2^(j/4096) as triple-doubles.
//
// Fast phase, in double-double arithmetic:
// - r as a double-double rh + rl: k ln(2)/4096 is taken in three pieces, the
//   first of 30 bits so that k times it is exact (|k| < 2^23), the second's
//   product exact by Dekker's TwoProd; the dropped fourth piece and the
//   roundings leave |error| < 2^-118.
// - e^r - 1 = rh + rl + rh rl + rh^2 (1/2 + rh/6 + rh^2/24 + rh^3/120): the
//   Taylor remainder is below r^6/720 < 2^-90; the polynomial q =
//   rh^2(...) is below 2^-28 and carries at most 4 roundings of 2^-53
//   relative, 2^-79 absolute; rl^2 and the roundings of the low sums are
//   below 2^-110. In all |error| < 2^-78.9.
// - the table product 2^(i/64) 2^(j/4096) in double-double (exact TwoProd of
//   the high parts), |error| < 2^-103, times (1 + p) with an exact TwoProd of
//   the leading terms, error below 2^-104.
// So the value v in [1 - 2^-13, 2) is known to within 2 * 2^-78.9 + 2^-102 <
// 2^-77.8, relative error below 2^-77.7. The rounding test allows 2^-74
// relative, a sixteenfold margin; it fails for about one argument in 2^20.
//
// Accurate phase, run when the test fails: the same reduction with all four
// pieces in triple-double (error below 2^-150 absolute), the Taylor
// polynomial of degree 10 (remainder r^11/11! < 2^-170) in triple-double
// Horner steps, each with relative error near 2^-150, and the table product
// in triple-double: relative error below 2^-140. Lefevre and Muller's
// search of all binary64 arguments of exp (the worst cases for correct
// rounding, 2001 and after) found none needing more than about 2^-115, so the
// accurate phase's rounding always decides; RoundScaled reports it if ever it
// did not, and the result is then the nearest double to the triple-double.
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
    double k;    // the integer k as a double
    double a;    // x - k * kLn2Over4096[0], exact
    int i, j, e; // k = 4096 e + 64 i + j
};

Reduced Reduce(double x)
{
    Reduced red;
    red.k = (x * k4096OverLn2 + kRoundShift) - kRoundShift;
    const auto k = static_cast<std::int64_t>(red.k);
    red.i = static_cast<int>((k >> 6) & 63);
    red.j = static_cast<int>(k & 63);
    red.e = static_cast<int>(k >> 12);
    // Exact: for |k| >= 2, x and k L0 are within a factor 2 (Sterbenz); for
    // |k| = 1 they lie in adjacent binades, and the difference is a multiple
    // of x's ulp below 2^53 of them.
    red.a = x - red.k * kLn2Over4096[0];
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

    double p, pe, s, se;
    TwoProd(red.k, kLn2Over4096[1], p, pe);
    TwoSum(red.a, -p, s, se);
    double rh, rl;
    TwoSum(s, (se - pe) - red.k * kLn2Over4096[2], rh, rl);

    const double c2 = kInverseFactorial[2].h, c3 = kInverseFactorial[3].h;
    const double c4 = kInverseFactorial[4].h, c5 = kInverseFactorial[5].h;
    const double q = (rh * rh) * (c2 + rh * (c3 + rh * (c4 + rh * c5)));
    double ph, pl;
    FastTwoSum(rh, rl + (rh * rl + q), ph, pl);

    const TD& t1 = kExp2High[red.i];
    const TD& t2 = kExp2Low[red.j];
    double th, te, tl;
    TwoProd(t1.h, t2.h, th, te);
    FastTwoSum(th, te + (t1.h * t2.m + t1.m * t2.h), th, tl);

    double mh, ml, vh, vl;
    TwoProd(th, ph, mh, ml);
    const double low = tl + (ml + (th * pl + tl * ph));
    FastTwoSum(th, mh, vh, vl);
    FastTwoSum(vh, vl + low, vh, vl);
    return RoundScaled(vh, vl, vh * 0x1p-74, red.e, result);
}

double ExpAccurate(double x)
{
    double result;
    if (Special(x, result))
        return result;
    const Reduced red = Reduce(x);

    TD r{red.a, 0.0, 0.0};
    for (int piece = 1; piece <= 2; ++piece) {
        double p, pe;
        TwoProd(red.k, kLn2Over4096[piece], p, pe);
        r = Add(r, -p);
        r = Add(r, -pe);
    }
    r = Add(r, -red.k * kLn2Over4096[3]);

    TD poly = kInverseFactorial[10];
    for (int n = 9; n >= 1; --n)
        poly = Add(Mul(poly, r), kInverseFactorial[n]);
    const TD expm1 = Mul(poly, r);

    const TD t = Mul(kExp2High[red.i], kExp2Low[red.j]);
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
