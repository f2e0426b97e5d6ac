// Log: the natural logarithm correctly rounded to nearest for every double.
//
// Method (Tang's table-driven reduction, then Ziv's strategy): x = 2^e m
// with m in [1, 2). The mantissa's top nine bits i pick r_i, a multiple of
// 2^-10 near 1 over the middle of m's interval (1 on the first), so of at
// most 10 bits, and z = m r_i - 1 with |z| < 2^-9 (the table's generator
// checks it) is exact: m's top 27 bits times r_i and its low 26 bits times
// r_i are exact, and their sum, less 1, is a multiple of 2^-62 below 2^-9,
// so of at most 53 bits. On the last interval, just below 2, m is halved
// and e raised instead, with r = 1, so that numbers next to 1 from below
// meet 1 itself. Then ln x = e ln 2 - ln r_i + ln(1 + z), -ln r_i from the
// table. Call H the sum of e ln 2 and -ln r_i: H = 0 exactly where e = 0 and
// r = 1, x in [1 - 2^-10, 1 + 2^-9); everywhere else |ln x| >= 2^-10.
//
// Fast phase, in double-double arithmetic, with no product that needs
// Dekker's splitting:
// - H's first piece, e ln 2's first piece (42 bits) plus the table's first
//   term (a multiple of 2^-42), is exact, below 2^9.6. z = zh + zl, both
//   exact: m rounded to 25 bits (mHigh, a multiple of 2^-24 in [1, 2), of
//   2^-25 on the last interval) times r (10 bits) is exact, so is zh = mHigh
//   r - 1 (Sterbenz), a multiple of 2^-34 with |zh| < 2^-9 + 2^-25, so of at
//   most 26 bits; zl = (m - mHigh) r, |zl| <= 2^-25, a multiple of 2^-62, has
//   at most 37 bits; their sum z, a multiple of 2^-62 below 2^-9, is exact.
//   Then S = H + zh (a multiple of 2^-42 below 2^10) and zh^2/2 (52 bits)
//   are exact.
// - q = zl - zh^2/2 is exact, a multiple of 2^-69 below 2^-18.9; S + q = s4
//   + t by Fast2Sum, exact since S's exponent is at least q's: where H != 0,
//   |ln x| >= 2^-10, S is within 2^-18 of ln x and |S| > 2^-10.1; where H =
//   0, S = zh, and either zh = 0 or zh is a nonzero multiple of g = 2^-24
//   (2^-25 on the last interval), so |zh| >= g while |q| <= |zl| + zh^2/2 <=
//   g/2 + 2^-10 |zh|. So s4 + t = H + z - zh^2/2 exactly.
// - the low part: w = z^2/2 - zh^2/2 = zl (zh + zl/2) (below 2^-24.4 |z|
//   where H = 0, for there zh != 0 only if |z| >= g/2, and below 2^-33.99
//   elsewhere), and rest = t + ((the table's second term + e times ln 2's
//   second piece) - w), in plain doubles; ln(1 + z) - z + z^2/2 = z^3 P(z),
//   P the Taylor polynomial 1/3 - z/4 + ... - z^5/8, in plain doubles as
//   (1/3 - z/4) + z^2 ((1/5 - z/6) + z^2 (1/7 - z/8)) (the smaller groups
//   summed first, so that only two roundings fall at P's own size): P's
//   error is below 2^-51.99 relative, the cubic term's below 2^-50.67 of
//   |z|^3/3. The Taylor remainder is below |z|^9/9. The low part is rest +
//   cubic, and the rounding test adds err to it and takes it away: so the
//   cubic term goes through two sums (2^-52 of it more, 2^-50.19 of |z|^3/3
//   in all) and w through four, besides its own two roundings (3 2^-52 of w
//   in all).
// - bounds relative to |ln x|, by the table's intervals (each of m's
//   intervals with e = 0 and e = -1 sampled; for every other e, |ln x| >
//   0.69 and every term is far smaller): where H = 0, |ln x| >= |z| (1 -
//   2^-10), |z|^3/3 is below 2^-19.58 |ln x| and |z|^9/9 below 2^-75.17 |ln
//   x|; the cubic term's error is so below 2^-69.77, w's below 2^-74.8, and
//   with the remainder 2^-69.69 in all. Where H != 0, |z|^3/3 is below
//   2^-21.59 |ln x| (the worst interval is x in [1 - 2^-9, 1 - 2^-10)) and
//   |z|^9/9 below 2^-82.5 |ln x|; the absolute terms (w's, below 2^-84.4;
//   the dropped third pieces of e ln 2 and of the table, below 2^-95 where
//   |e| <= 1; e times ln 2's second piece, its sum with the table's second
//   term, and their share of the low sums, below 2^-92) stay below
//   2^-84.39, over |ln x| >= 2^-10: with the cubic term's 2^-71.78, 2^-71.56
//   in all. The terms of t (below 2^-53 |s4|) and of err in the low sums
//   are far smaller.
// - the rounding test allows err = 2^-69 |s4|, and |s4| is within 2^-19.4
//   of |ln x| (the low part stays below 2^-19.5 |ln x|), so err covers the
//   2^-69.69 above. It fails for about one argument in 2^15.
// - zero, negative, infinite, NaN and subnormal arguments fail a single
//   comparison of the bits and go to a separate path (subnormals scaled by
//   2^64 there); 1 itself needs no case of its own, its sum being +0.

// Accurate phase: the same reduction with ln 2 in four pieces and the
// table's three, ln(1 + z) as z times its Taylor polynomial of degree 16
// (remainder below |z|^17/17 < 2^-148 |z|) in triple-double Horner steps:
// relative error below 2^-140. The exact rounding test then decides every
// argument whose logarithm is not within 2^-140 relative of a midpoint
// between doubles; the hardest case of Lefevre and Muller's searches,
// 0x1.ea71d85cee020p-509 with 60 equal bits after the rounding bit (about
// 2^-114 relative, checked by the tests), is far from that.
//
// Special arguments: Log(+-0) = -inf, Log(negative or -inf) = NaN,
// Log(+inf) = +inf, Log(NaN) = NaN, Log(1) = +0. Subnormal arguments are
// scaled by 2^64 first.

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
    red.i = static_cast<int>((u >> 43) & 511);
    const std::uint64_t mBits = (u & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1023} << 52);
    const double m = FromBits(mBits);
    if (red.i == 511) {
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

constexpr std::uint64_t kMinNormalBits = std::uint64_t{1} << 52;
constexpr std::uint64_t kInfinityBits = std::uint64_t{0x7ff} << 52;

// The fast phase for a positive normal finite double whose bits are u,
// divided by 2^shift beforehand; the header says how. The reduction is
// Reduce's, without its branches.
[[gnu::always_inline]] inline bool LogFastCore(std::uint64_t u, int shift, double& result)
{
    const auto i = static_cast<std::size_t>((u >> 43) & 511);
    // On the last interval (i = 511) m is halved and e raised, as in Reduce;
    // kLogInverse holds 1 there and the table 0. Subtracting the bits of 1
    // less 2^-9 carries into the exponent field exactly there, so that
    // field is e, and taking it from u leaves m's bits.
    const std::uint64_t biased = u - ((std::uint64_t{1023} << 52) - (std::uint64_t{1} << 43));
    const double e = static_cast<int>(static_cast<std::int64_t>(biased) >> 52) - shift;
    const std::uint64_t mBits = u - (biased & (std::uint64_t{0xfff} << 52));
    const double m = FromBits(mBits);
    const double r = kLogInverse[i];
    // m rounded to 25 bits (on its bits, so that m next to 1 rounds to 1).
    const double mHigh = FromBits((mBits + (std::uint64_t{1} << 27)) & ~((std::uint64_t{1} << 28) - 1));
    const double zh = mHigh * r - 1.0;
    const double zl = (m - mHigh) * r;
    const double z = zh + zl;
    const TD& table = kLogMinusLogInverse[i];

    // S + (zl - zh^2/2) = s4 + t by Fast2Sum, the difference exact.
    const double sum = e * kLn2[0] + table.h + zh;
    const double q = zl - zh * (0.5 * zh);
    double s4, t;
    FastTwoSum(sum, q, s4, t);
    // Everything but the cubic term.
    const double rest = t + ((table.m + e * kLn2[1]) - zl * (zh + 0.5 * zl));

    const TD* c = kLog1pCoefficient;
    const double z2 = z * z;
    const double p = (c[3].h + z * c[4].h) + z2 * ((c[5].h + z * c[6].h) + z2 * (c[7].h + z * c[8].h));
    const double cubic = (z * z2) * p;
    // s4 + (rest + cubic) is not normalised (the low part may reach 2^-19.5
    // |s4| near 1), but the test needs only that err exceed the error and
    // the low part's roundings, which the header counts. err takes s4's
    // sign, which only swaps the two ends Decide compares.
    return Decide(s4, rest + cubic, s4 * 0x1p-69, result);
}

// The fast phase's special and subnormal arguments.
[[gnu::noinline]] bool LogFastEdge(double x, double& result)
{
    if (Special(x, result))
        return true;
    return LogFastCore(BitsOf(x * 0x1p64), 64, result);
}

}  // namespace

namespace phases {

bool LogFast(double x, double& result)
{
    // Positive normal finite x, the common case, in one comparison: the
    // bits less those of 2^-1022 (wrapping around below them) are below
    // those of infinity less 2^-1022 only there.
    const std::uint64_t u = BitsOf(x);
    if (u - kMinNormalBits >= kInfinityBits - kMinNormalBits)
        return LogFastEdge(x, result);
    return LogFastCore(u, 0, result);
}

double LogAccurate(double x)
{
    double result;
    if (Special(x, result))
        return result;
    const Reduced red = Reduce(x);
    const TD z{red.z, 0.0, 0.0};

    TD poly = kLog1pCoefficient[16];
    for (int n = 15; n >= 1; --n)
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

namespace {

// The rare arguments apart, so that the common path keeps its result in a
// register.
[[gnu::noinline]] double LogEdge(double x)
{
    double result;
    if (LogFastEdge(x, result))
        return result;
    return phases::LogAccurate(x);
}

}  // namespace

double Log(double x)
{
    const std::uint64_t u = BitsOf(x);
    if (u - kMinNormalBits >= kInfinityBits - kMinNormalBits)
        return LogEdge(x);
    double result;
    if (LogFastCore(u, 0, result))
        return result;
    return phases::LogAccurate(x);
}

}  // namespace crmath
