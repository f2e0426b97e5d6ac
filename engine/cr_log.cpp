// Log: the natural logarithm correctly rounded to nearest for every double.
//
// Method (Tang's table-driven reduction, then Ziv's strategy): x = 2^e m
// with m in [1, 2), halved (and e raised by one) from 1.5 up so that
// numbers next to 1 from either side meet 1 itself. The mantissa's top
// eight bits i pick r_i, nearly 1 over the middle of m's interval (r = 1 on
// the two intervals next to 1), and z = m r_i - 1 is exact as a
// double-double (Dekker's TwoProd; m r_i - 1 is exact by Sterbenz's lemma),
// with |z| < 2^-8. Then ln x = e ln 2 - ln r_i + ln(1 + z), -ln r_i from
// the table.
//
// Fast phase, in double-double arithmetic: e ln 2 with ln 2 in pieces of 42
// and 53 bits (the first product exact for |e| < 2^11), the table's two
// leading terms, and ln(1 + z) = z - z^2/2 + z^3 P(z), P the Taylor
// polynomial 1/3 - z/4 + ... + z^6/9, with z and z^2/2 exact (TwoProd) and
// z^3 P in plain doubles. The Taylor remainder is below |z|^10/10 < 2^-75
// |z|; z^3 P carries at most five roundings, |error| < 2^-68.4 |z|. Where e =
// 0 and r = 1 the result is ln(1 + z) itself, near z, so the relative error
// is below 2^-68.3; on the other intervals with e = 0, |ln x| > 2^-9 >=
// |z|, and with e != 0, |ln x| > 0.28, so the same bound holds with room to
// spare once the dropped third pieces of ln 2 and of the table (below
// 2^-92 absolute) and the roundings of the low sums (a few 2^-105 relative)
// are added. The rounding test allows 2^-66 relative, four times the bound;
// it fails for about one argument in 2^12.
//
// Accurate phase: the same reduction with ln 2 in four pieces and the
// table's three, ln(1 + z) as z times its Taylor polynomial of degree 19
// (remainder |z|^20/20 < 2^-164 |z|) in triple-double Horner steps: relative
// error below 2^-140. Lefevre and Muller's search of all binary64 arguments
// of log found none needing more than about 2^-118, so the accurate phase's
// exact rounding test always decides.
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
    double e;       // the exponent, as a double
    int i;          // the table index
    double zh, zl;  // z = m r_i - 1, exactly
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
    double m = FromBits((u & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1023} << 52));
    if (red.i >= 128) {
        m *= 0.5;
        e += 1;
    }
    red.e = e;
    double ph, pl;
    TwoProd(m, kLogInverse[red.i], ph, pl);
    FastTwoSum(ph - 1.0, pl, red.zh, red.zl);
    return red;
}

}  // namespace

namespace phases {

bool LogFast(double x, double& result)
{
    if (Special(x, result))
        return true;
    const Reduced red = Reduce(x);
    const double zh = red.zh;
    const TD& table = kLogMinusLogInverse[red.i];

    double s1, t1, s2, t2, s3, t3, wh, wl;
    TwoSum(red.e * kLn2[0], table.h, s1, t1);
    TwoSum(s1, zh, s2, t2);
    TwoProd(zh, zh, wh, wl);
    TwoSum(s2, -0.5 * wh, s3, t3);

    const TD* c = kLog1pCoefficient;
    const double p =
        c[3].h + zh * (c[4].h + zh * (c[5].h + zh * (c[6].h + zh * (c[7].h + zh * (c[8].h + zh * c[9].h)))));
    const double cubic = (zh * wh) * p;
    const double low = ((t1 + t2) + t3) + ((table.m + red.e * kLn2[1]) + ((red.zl - 0.5 * wl) - zh * red.zl)) + cubic;
    double h, l;
    FastTwoSum(s3, low, h, l);
    return Decide(h, l, (h < 0.0 ? -h : h) * 0x1p-66, result);
}

double LogAccurate(double x)
{
    double result;
    if (Special(x, result))
        return result;
    const Reduced red = Reduce(x);
    const TD z{red.zh, red.zl, 0.0};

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
