// Log: the natural logarithm correctly rounded to nearest for every double.
//
// Method (Tang's table-driven reduction, then Ziv's strategy): x = 2^e m
// with m in [1, 2). The mantissa's top eight bits i pick r_i, a multiple of
// 2^-9 near 1 over the middle of m's interval (1 on the first), and z = m
// r_i - 1 with |z| < 2^-8 (the table's generator checks it) is exact: m's
// top 27 bits times r_i and its low 26 bits times r_i are exact, and their
// sum, less 1, is a multiple of 2^-61 below 2^-8. On the last interval, just
// below 2, m is halved and e raised instead, with r = 1, so that numbers next
// to 1 from below meet 1 itself. Then ln x = e ln 2 - ln r_i + ln(1 + z),
// -ln r_i from the table.
//
// Fast phase, in double-double arithmetic: e times ln 2's first piece (42
// bits) plus the table's first term (a multiple of 2^-42) is exact; then z
// and -z^2/2 (exact by Dekker's squaring) are added by TwoSum, and ln(1 + z)
// - z + z^2/2 = z^3 P(z), P the Taylor polynomial 1/3 - z/4 + ... + z^6/9,
// in plain doubles by Estrin's scheme in z and z^2. The Taylor remainder is below |z|^10/10 < 2^-75 |z|; z^3
// P carries at most 3 roundings and P 2^-52.4 relative, |error| < 2^-68.4
// |z|. Where r = 1 the result is near z itself; on the other intervals with
// e = 0 or with x in [0.75, 1), |ln x| > 2^-9 > |z|/2, and elsewhere |ln x|
// > 0.28, so the relative error stays below 2^-67.4 once the dropped third
// pieces of e ln 2 and of the table (below 2^-92 absolute, and far less where
// e is small) and the roundings of the low sums (a few 2^-105 relative) are
// added. The rounding test allows 2^-66 relative, which also covers the
// rounding of the unnormalised low part plus or minus err (below 2^-70.6
// relative); it fails for about one argument in 2^12.
//
// Accurate phase: the same reduction with ln 2 in four pieces and the
// table's three, ln(1 + z) as z times its Taylor polynomial of degree 19
// (remainder |z|^20/20 < 2^-164 |z|) in triple-double Horner steps: relative
// error below 2^-140. The exact rounding test then decides every argument
// whose logarithm is not within 2^-140 relative of a midpoint between
// doubles; the hardest case of Lefevre and Muller's searches,
// 0x1.ea71d85cee020p-509 with 60 equal bits after the rounding bit (about
// 2^-114 relative, checked by the tests), is far from that.
//
// Special arguments: Log(+-0) = -inf, Log(negative or -inf) = NaN,
// Log(+inf) = +inf, Log(NaN) = NaN, Log(1) = +0. Subnormal arguments are
// scaled by 2^64 first.

#include "engine/cr_phases.hpp"
#include "engine/cr_tables.hpp"
#include "engine/crmath.hpp"
#include "engine/double_double.hpp"

#include <cstdint>
#include <limits>

namespace engine::cr {

namespace {

using namespace tables;

bool Special(double x, double& result)
{
    if (x != x) {
        result = x + x;
        return true;
    }
    if (x == 0.0) {
        result = -std::numeric_limits<double>::infinity();
        return true;
    }
    if (x < 0.0) {
        result = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (x == std::numeric_limits<double>::infinity()) {
        result = x;
        return true;
    }
    if (x == 1.0) {
        result = 0.0;
        return true;
    }
    return false;
}

struct Reduced {
    double e;  // the exponent, as a double
    int i;     // the table index
    double z;  // m r_i - 1, exactly
};

Reduced Reduce(double x)
{
    int shift = 0;
    if (x < std::numeric_limits<double>::min()) {
        x *= 0x1p64;
        shift = 64;
    }
    const std::uint64_t u = BitsOf(x);
    Reduced red;
    int e = static_cast<int>(u >> 52) - 1023 - shift;
    red.i = static_cast<int>((u >> 44) & 255);
    const std::uint64_t mBits = (u & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1023} << 52);
    const double m = FromBits(mBits);
    if (red.i == 255) {
        red.z = m * 0.5 - 1.0;
        e += 1;
    } else {
        const double r = kLogInverse[red.i];
        const double mHigh = FromBits(mBits & ~((std::uint64_t{1} << 26) - 1));
        red.z = (mHigh * r - 1.0) + (m - mHigh) * r;
    }
    red.e = e;
    return red;
}

// Dekker's product of z with itself: one split instead of two.
void TwoSquare(double z, double& p, double& e)
{
    p = z * z;
    double h, l;
    Split(z, h, l);
    e = ((h * h - p) + 2.0 * (h * l)) + l * l;
}

}  // namespace

namespace phases {

bool LogFast(double x, double& result)
{
    if (Special(x, result))
        return true;
    const Reduced red = Reduce(x);
    const double z = red.z;
    const TD& table = kLogMinusLogInverse[red.i];

    double s2, t2, s3, t3, wh, wl;
    TwoSum(red.e * kLn2[0] + table.h, z, s2, t2);
    TwoSquare(z, wh, wl);
    TwoSum(s2, -0.5 * wh, s3, t3);

    const TD* c = kLog1pCoefficient;
    // Estrin's scheme, for a shorter chain of dependent operations.
    const double p = (c[3].h + z * c[4].h) + wh * ((c[5].h + z * c[6].h) + wh * ((c[7].h + z * c[8].h) + wh * c[9].h));
    const double cubic = (z * wh) * p;
    const double low = (t2 + t3) + (((table.m + red.e * kLn2[1]) - 0.5 * wl) + cubic);
    // s3 + low is not normalised (low may reach 2^-16 |s3| near 1), but the
    // test needs only that err exceed low's rounding, below 2^-70.6 |s3|.
    return Decide(s3, low, (s3 < 0.0 ? -s3 : s3) * 0x1p-66, result);
}

double LogAccurate(double x)
{
    double result;
    if (Special(x, result))
        return result;
    const Reduced red = Reduce(x);
    const TD z{red.z, 0.0, 0.0};

    TD poly = kLog1pCoefficient[20];
    for (int n = 19; n >= 1; --n)
        poly = Add(Mul(poly, z), kLog1pCoefficient[n]);
    TD sum = Add(Mul(poly, z), kLogMinusLogInverse[red.i]);

    sum = Add(sum, red.e * kLn2[0]);
    for (int piece = 1; piece <= 2; ++piece) {
        double p, pe;
        TwoProd(red.e, kLn2[piece], p, pe);
        sum = Add(sum, p);
        sum = Add(sum, pe);
    }
    sum = Add(sum, red.e * kLn2[3]);
    DecideExactly(sum, (sum.h < 0.0 ? -sum.h : sum.h) * 0x1p-135, result);
    return result;
}

}  // namespace phases

double Log(double x)
{
    double result;
    if (phases::LogFast(x, result))
        return result;
    return phases::LogAccurate(x);
}

}  // namespace engine::cr
