// Sin and Cos: sine and cosine correctly rounded to nearest for every
// double, up to DBL_MAX.
//
// Reduction: |x| = k pi/2 + r with |r| <= pi/4 (a hair more where k was
// rounded from an inexact product, below pi/4 + 2^-42), and the quadrant k
// mod 4 picks +-sin r or +-cos r.
// - the common arguments, 2^-26 <= |x| < 2^10 (k < 2^10; k = 0 below pi/4,
//   where r = |x| exactly), in the fast phase: Cody and Waite's method with
//   pi/2 in three pieces, the first two of 43 bits so that k times them is
//   exact, the third of 53 bits. a = |x| - k P1 is exact (Sterbenz's lemma
//   for k >= 2; for k = 1 |x| and P1 lie in the same or adjacent binades).
//   Where |a| < k 2^-20 (|x| within about k 2^-20 of k pi/2, rare) the wide
//   path below takes over, so that |r| stays above 2^-20.01 and the bounds
//   here hold; elsewhere |a| > |k P2| (below k 2^-43.8), so a -
//   k P2 = s + e by Fast2Sum, and rl = e - k P3 (|k P3| < 2^-77.9, rounded
//   to 2^-53 of |rl| <= ulp(s)): r = s + rl within 2^-105 |r| + 2^-130, that
//   is 2^-104.9 |r| since |r| > 2^-20.01. |rl| < ulp(s), though not always
//   below ulp(s)/2.
// - the wide path (the fast phase's other arguments): below pi/4 r = |x|; up
//   to 2^20 Cody and Waite's method with pi/2 in four pieces, the first
//   three of 33 bits so that k times them is exact, the fourth of 53 bits: r
//   as a double-double within 2^-103 |r| + 2^-130.
// - from 2^20 up (and in the accurate phase from pi/4 up) Payne and Hanek's
//   method in integer arithmetic: the mantissa times the 256 bits of 2/pi
//   that matter for this exponent (from a 1280-bit table) gives |x| 2/pi mod
//   4 to within 2^-201; the fraction's 159 leading bits times pi/2 in
//   triple-double give r with relative error below 2^-139. No double is
//   nearer a multiple of pi/2 than 2^-60.9 (the nearest, 6381956970095103 *
//   2^797, a published result of the searches for the hardest reductions,
//   leaves a fraction of 2^-61.5), so the fraction keeps at least 139 good
//   bits.
//
// Approximation: r = j/128 + t with |t| <= 1/256 (and a hair: j <= 101), and
// sin(r) = S_j cos t + C_j sin t, cos(r) = C_j cos t - S_j sin t, with S_j =
// sin(j/128), C_j = cos(j/128) from the table. Both are R = A cos t' + B sin
// t': (A, B, t') = (S_j, C_j, t) for the sine, (C_j, S_j, -t) for the cosine.
//
// Fast phase, common arguments, with no branch on the quadrant or on the
// sign of r: t = th + tl, th = |s| - j/128 exact, tl = rl. Veltkamp's split
// gives th = thh + thl, both of 26 bits, so that u = thh^2 is exact and the
// table's split of B's first term (27 bits and 26 bits, from the generator)
// times thh is exact in two products. Then, in plain doubles:
// - t^2 = u + ul, ul = (thl + tl)(th + thh) (what it drops, below 2^-88, and
//   its roundings are far below what follows);
// - cos t - 1 = -u/2 + (-ul/2 + t^4 (1/24 - t^2/720)): remainder below t^8/8!
//   < 2^-79.3, the sum's rounding 2^-53 of it;
// - sin t - t = t^3 P(t^2), P = -1/6 + t^2/120 - t^4/5040, with t rounded to
//   one double (th alone may be far from t where th is far below |s|):
//   remainder below t^9/9!, below 2^-63.9 of the term; the term's error is
//   within 5.5 2^-53 of it;
// - R = A + B thh by Fast2Sum (exact: |A| >= sin(1/128) > |B thh| where A !=
//   0), then the low part: the table's second terms, B's head's low half
//   times thh (exact), B (thl + tl), B (sin t - t) and, last, A (cos t - 1).
// Relative to |R|: A (cos t - 1) is below 2^-16 |R| (the sine with j = 1 is
// the worst case, where A is twice R), B (sin t - t) below 2^-18.58 |R|,
// everything else in the low part below 2^-25.9 |R|. The errors: A (cos t -
// 1)'s rounding and its product's, 2^-52 of 2^-16; B (sin t - t)'s 7.5 2^-53
// of 2^-18.58 (with its product's and the table's dropped second term);
// the low part's last sum and, on each end, the rounding test's sum of it
// and err, each 2^-53 of 2^-15.77, and the sum before the last 2^-53 of
// 2^-18.5; dropped third terms, the rest of the low part's sums and the
// remainders, below 2^-76; the reduction's, below 2^-104: 2^-66.47 in all.
// The rounding test allows 2^-65 of the result's first term, which is
// within 2^-15.7 of |R|.
//
// Fast phase, the wide path, in double-double: the same tables; sin t = t +
// t^3 P(t^2) with P to t^6 (remainder t^11/11! < 2^-100), cos t - 1 = -t^2/2
// + t^4 Q(t^2) with t^2 exact by TwoProd and Q to t^4 (remainder below
// 2^-91), in plain doubles by Estrin's scheme beyond the exact leading
// terms; the products C_j t and S_j t exact by TwoProd. The largest error
// terms are the roundings of S_j (cos t - 1) and of t^3 P, each below 2^-68
// of the result (bounded for |t| <= 1/128, so the more for 1/256); with the
// others the total stays below 2^-66.5 relative, plus the reduction's
// absolute error. The rounding test allows 2^-65 relative plus 2^-128
// absolute.
//
// Accurate phase: the reduction in triple-double (Payne and Hanek), the
// Taylor series of sin t and cos t to degree 19 and 18 (remainder below
// 2^-150) in triple-double Horner steps, and the table's three terms:
// relative error below 2^-135. The exact rounding test decides whenever the
// result is not within 2^-135 relative of a midpoint between doubles.
// Whether any double's sine or cosine comes that near is not settled here:
// the published worst-case searches cover only part of the range, and this
// code's comments do not lean on them. Such a near miss has a chance of
// about 2^-82 an argument; the tests, the fuzzer and mathcheck have found
// none.
//
// Below 2^-26 sin x rounds to x, below 2^-27 cos x rounds to 1, since the
// next terms are under a quarter of an ulp. Sin and Cos of +-inf and NaN are
// NaN; Sin keeps the sign of zero.

#include "crmath/cr_phases.hpp"
#include "crmath/cr_tables.hpp"
#include "crmath/crmath.hpp"
#include "crmath/double_double.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace crmath {

namespace {

using namespace tables;

constexpr double kRoundShift = 0x1.8p52;
// Below this r = |x|: a double under pi/4, so that j never passes 100.
constexpr double kNoReduction = 0.78;
constexpr double kCodyWaiteLimit = 0x1p20;

// Bits [at, at + 63] of floor(2/pi 2^1280); bits beyond the table are 0.
std::uint64_t TwoOverPiWord(int at)
{
    const int word = at >> 6;
    const int offset = at & 63;
    const auto get = [](int w) { return w < 20 ? kTwoOverPiBits[w] : std::uint64_t{0}; };
    if (offset == 0)
        return get(word);
    return (get(word) >> offset) | (get(word + 1) << (64 - offset));
}

// Payne and Hanek's reduction for a finite ax >= kNoReduction.
TD ReduceLarge(double ax, int& quadrant)
{
    const std::uint64_t u = BitsOf(ax);
    const std::uint64_t m = (u & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int e = static_cast<int>(u >> 52) - 1075;  // ax = m 2^e
    // Y = floor(2/pi 2^(e + 254)) mod 2^256: the bits that, times m, give ax
    // 2/pi mod 4 with 254 bits after the point (higher bits only add
    // multiples of 4).
    const int shift = 1026 - e;
    std::uint64_t p[4];
    unsigned __int128 carry = 0;
    for (int w = 0; w < 4; ++w) {
        carry += static_cast<unsigned __int128>(m) * TwoOverPiWord(shift + 64 * w);
        p[w] = static_cast<std::uint64_t>(carry);
        carry >>= 64;
    }
    // Round to the nearest quadrant: add 2^253, the top two bits are k mod
    // 4, and what is below, less 2^253, is the fraction f in [-1/2, 1/2).
    p[3] += std::uint64_t{1} << 61;
    quadrant = static_cast<int>(p[3] >> 62);
    p[3] = (p[3] & ((std::uint64_t{1} << 62) - 1)) - (std::uint64_t{1} << 61);
    const bool negative = (p[3] >> 63) != 0;
    if (negative) {
        std::uint64_t add = 1;
        for (std::uint64_t& w : p) {
            w = ~w + add;
            add = (add && w == 0) ? 1 : 0;
        }
    }
    int top = 3;
    while (top >= 0 && p[top] == 0)
        --top;
    if (top < 0)
        return TD{0.0, 0.0, 0.0};
    // Normalise so that bit 255 is set; |f| = n 2^(-254 - lead).
    const int lead = (3 - top) * 64 + __builtin_clzll(p[top]);
    std::uint64_t n[4];
    for (int w = 3; w >= 0; --w) {
        const int from = w * 64 - lead;  // bit index of n[w]'s bit 0 in p
        const auto bitsAt = [&](int at) -> std::uint64_t {
            if (at <= -64 || at >= 256)
                return 0;
            if (at < 0)
                return p[0] << -at;
            const int word = at >> 6, offset = at & 63;
            std::uint64_t v = p[word] >> offset;
            if (offset != 0 && word + 1 < 4)
                v |= p[word + 1] << (64 - offset);
            return v;
        };
        n[w] = bitsAt(from);
    }
    const double c0 = static_cast<double>(n[3] >> 11);
    const double c1 = static_cast<double>(((n[3] & 0x7ff) << 42) | (n[2] >> 22));
    const double c2 = static_cast<double>(((n[2] & 0x3fffff) << 31) | (n[1] >> 33));
    const double sign = negative ? -1.0 : 1.0;
    const TD f{sign * c0 * Pow2(-51 - lead), sign * c1 * Pow2(-104 - lead), sign * c2 * Pow2(-157 - lead)};
    return Mul(Renorm(f.h, f.m, f.l), kHalfPi);
}

// The fast reduction: r = rh + rl within err, and the quadrant.
void ReduceFast(double ax, int& quadrant, double& rh, double& rl, double& err)
{
    if (ax < kNoReduction) {
        quadrant = 0;
        rh = ax;
        rl = 0.0;
        err = 0.0;
        return;
    }
    if (ax < kCodyWaiteLimit) {
        const double shifted = ax * kTwoOverPi + kRoundShift;
        const double k = shifted - kRoundShift;
        quadrant = static_cast<int>(BitsOf(shifted) & 3);
        // Exact: Sterbenz's lemma for k >= 2; for k = 1 ax is above
        // (pi/4)(1 - 2^-52), where ax and the piece lie in adjacent binades.
        // k times each of the first three pieces is exact, and TwoSum keeps
        // what their subtractions round off.
        const double a = ax - k * kHalfPiParts[0];
        double s, t, s2, t2;
        TwoSum(a, -(k * kHalfPiParts[1]), s, t);
        TwoSum(s, -(k * kHalfPiParts[2]), s2, t2);
        TwoSum(s2, (t + t2) - k * kHalfPiParts[3], rh, rl);
        err = 0x1p-128;
        return;
    }
    const TD r = ReduceLarge(ax, quadrant);
    rh = r.h;
    rl = r.m + r.l;
    err = 0x1p-140;
}

// sin r (cosine false) or cos r (cosine true) for r = rh + rl >= 0, as a
// double-double.
void SinOrCosFast(bool cosine, double rh, double rl, double& h, double& l)
{
    // j = round(128 rh) from the bits of the rounded sum, without a
    // conversion to an integer and back.
    const double shifted = rh * 128.0 + kRoundShift;
    const int j = static_cast<int>(BitsOf(shifted) & 127);
    double th, tl;
    FastTwoSum(rh - (shifted - kRoundShift) * 0x1p-7, rl, th, tl);  // rh - j/128 is exact

    double uh, ul;
    TwoProd(th, th, uh, ul);
    const TD* sc = kSinCoefficient;
    const TD* cc = kCosCoefficient;
    // Estrin's scheme in t^2 and t^4, for a shorter chain of dependent
    // operations.
    const double u2 = uh * uh;
    const double sinLow = tl + (th * uh) * ((sc[1].h + uh * sc[2].h) + u2 * (sc[3].h + uh * sc[4].h));
    const double cosm1h = -0.5 * uh;
    const double cosm1l = (-0.5 * ul - th * tl) + u2 * ((cc[2].h + uh * cc[3].h) + u2 * cc[4].h);
    const double cosm1 = cosm1h + cosm1l;

    const TD& s = kSinTable[j];
    const TD& c = kCosTable[j];
    double mh, ml, a, b;
    if (!cosine) {
        TwoProd(c.h, th, mh, ml);
        const double low = ((ml + c.h * sinLow) + c.m * th) + (s.h * cosm1 + s.m);
        TwoSum(s.h, mh, a, b);
        FastTwoSum(a, b + low, h, l);
    } else {
        TwoProd(s.h, th, mh, ml);
        const double low = (c.h * cosm1 + c.m) - ((ml + s.h * sinLow) + s.m * th);
        TwoSum(c.h, -mh, a, b);
        FastTwoSum(a, b + low, h, l);
    }
}

TD SinOrCosAccurate(bool cosine, const TD& r)
{
    const int j = static_cast<int>(r.h * 128.0 + 0.5);
    const TD t = Renorm(r.h - j * 0x1p-7, r.m, r.l);
    const TD u = Mul(t, t);
    TD sinPoly = kSinCoefficient[9];
    TD cosPoly = kCosCoefficient[9];
    for (int n = 8; n >= 0; --n) {
        sinPoly = Add(Mul(sinPoly, u), kSinCoefficient[n]);
        cosPoly = Add(Mul(cosPoly, u), kCosCoefficient[n]);
    }
    const TD sinT = Mul(sinPoly, t);
    const TD& s = kSinTable[j];
    const TD& c = kCosTable[j];
    if (!cosine)
        return Add(Mul(s, cosPoly), Mul(c, sinT));
    return Add(Mul(c, cosPoly), Neg(Mul(s, sinT)));
}

// Sin and Cos share everything but the choice of function and sign per
// quadrant: sin(|x|) for quadrants 0..3 is sin r, cos r, -sin r, -cos r;
// cos(|x|) is cos r, -sin r, -cos r, sin r. Sin is odd, Cos even, and sin(-r)
// = -sin r.
struct Choice {
    bool cosine;   // of r
    bool negate;
};

Choice Choose(bool wantCosine, int quadrant, bool xNegative, bool rNegative)
{
    Choice choice;
    choice.cosine = wantCosine != ((quadrant & 1) != 0);
    choice.negate = wantCosine ? (quadrant == 1 || quadrant == 2) : ((quadrant & 2) != 0) != xNegative;
    if (!choice.cosine && rNegative)
        choice.negate = !choice.negate;
    return choice;
}

// Returns true with `result` set for arguments the phases need not see.
bool Special(bool wantCosine, double x, double& result)
{
    const double ax = x < 0.0 ? -x : x;
    if (!(ax <= std::numeric_limits<double>::max())) {  // NaN or infinite
        result = x - x;
        return true;
    }
    if (!wantCosine && ax < 0x1p-26) {
        result = x;
        return true;
    }
    if (wantCosine && ax < 0x1p-27) {
        result = 1.0;
        return true;
    }
    return false;
}

// The fast phase for the arguments FastCommon leaves: tiny, huge, infinite
// and NaN ones, and those within about k 2^-20 of a multiple k pi/2.
[[gnu::noinline]] bool FastWide(bool wantCosine, double x, double& result)
{
    if (Special(wantCosine, x, result))
        return true;
    const double ax = x < 0.0 ? -x : x;
    int quadrant;
    double rh, rl, err;
    ReduceFast(ax, quadrant, rh, rl, err);
    const bool rNegative = rh < 0.0;
    if (rNegative) {
        rh = -rh;
        rl = -rl;
    }
    const Choice choice = Choose(wantCosine, quadrant, x < 0.0, rNegative);
    double h, l;
    SinOrCosFast(choice.cosine, rh, rl, h, l);
    const bool decided = Decide(h, l, (h < 0.0 ? -h : h) * 0x1p-65 + err, result);
    if (choice.negate)
        result = -result;
    return decided;
}

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
// The common arguments, 2^-26 <= |x| < 2^10, by their bits.
constexpr std::uint64_t kCommonLow = std::uint64_t{1023 - 26} << 52;
constexpr std::uint64_t kCommonHigh = std::uint64_t{1023 + 10} << 52;

double FlipSign(double v, std::uint64_t sign)
{
    return FromBits(BitsOf(v) ^ sign);
}

// sin(j/128) and cos(j/128), and their heads split, for the role each
// plays: index 0 the sine's table, 1 the cosine's.
const TD* const kTableByRole[2] = {kSinTable, kCosTable};
const double* const kSplitByRole[2] = {kSinHeadSplit, kCosHeadSplit};

// The fast phase for 2^-26 <= ax = |x| < 2^10, xSign x's sign bit; the
// header says how. No branch but the one to FastWide for arguments near a
// multiple of pi/2 and the rounding test's.
template <bool kWantCosine>
[[gnu::always_inline]] inline bool FastCommon(double x, double ax, std::uint64_t xSign, double& result)
{
    const double shifted = ax * kTwoOverPi + kRoundShift;
    const double k = shifted - kRoundShift;
    const auto quadrant = static_cast<unsigned>(BitsOf(shifted)) & 3;
    // Exact, as for the Cody and Waite pieces: k < 2^10 times each of the
    // first two pieces is exact, and so is ax less the first product.
    const double a = ax - k * kHalfPiShort[0];
    const double b = k * kHalfPiShort[1];
    if (std::fabs(a) < k * 0x1p-20)
        return FastWide(kWantCosine, x, result);
    // Fast2Sum (|a| >= |b|), then the third piece's product: r = rh + rl.
    const double s = a - b;
    const double low = ((a - s) - b) - k * kHalfPiShort[2];
    const std::uint64_t rSign = BitsOf(s) & kSignBit;
    const double rh = FlipSign(s, rSign);
    const double rl = FlipSign(low, rSign);

    // sin or cos of r, and the result's sign, as Choose picks them.
    const bool cosine = kWantCosine != ((quadrant & 1) != 0);
    std::uint64_t negate = static_cast<std::uint64_t>(((quadrant + (kWantCosine ? 1 : 0)) >> 1) & 1) << 63;
    if (!kWantCosine)
        negate ^= xSign;
    negate ^= rSign & (static_cast<std::uint64_t>(cosine) - 1);

    const double shifted2 = rh * 128.0 + kRoundShift;
    const auto j = static_cast<std::size_t>(BitsOf(shifted2) & 127);
    // t = th + tl, th = rh - j/128 exact; not normalised where th is far
    // below rh, which the header allows for.
    // cos(j/128 + t) = cos(j/128) cos(-t) + sin(j/128) sin(-t): the cosine
    // is the sine's sum with the tables swapped and t negated.
    const std::uint64_t tSign = kSignBit & (0 - static_cast<std::uint64_t>(cosine));
    const double th = FlipSign(rh - (shifted2 - kRoundShift) * 0x1p-7, tSign);
    const double tl = FlipSign(rl, tSign);
    // The tables by index rather than by a branch, which would guess wrong
    // half the time over a's range.
    const TD& A = kTableByRole[cosine][j];
    const TD& B = kTableByRole[!cosine][j];
    const double* bSplit = kSplitByRole[!cosine] + 2 * j;

    // t = thh + thl + tl, thh and thl of 26 bits each (Veltkamp).
    const double c = 134217729.0 * th;
    const double thh = c - (c - th);
    const double thl = th - thh;
    const double tlow = thl + tl;
    // t^2 = u + ul, u exact.
    const double u = thh * thh;
    const double ul = tlow * (th + thh);
    const double square = u + ul;
    const TD* sc = kSinCoefficient;
    const TD* cc = kCosCoefficient;
    const double cosm1 = -0.5 * u + (-0.5 * ul + (square * square) * (cc[2].h + square * cc[3].h));
    // t itself, rounded, for the cubic term: th alone may be far from t.
    const double sinm = ((th + tl) * square) * (sc[1].h + square * (sc[2].h + square * sc[3].h));

    // A + B thh, B's head times thh exact, by Fast2Sum (|A| >= |B t|).
    double hi, lo;
    FastTwoSum(A.h, bSplit[0] * thh, hi, lo);
    const double small = ((lo + A.m) + (bSplit[1] * thh + (B.h * tlow + B.m * th))) + A.m * cosm1;
    const double lowSum = (small + B.h * sinm) + A.h * cosm1;
    const bool decided = Decide(hi, lowSum, std::fabs(hi) * 0x1p-65, result);
    result = FlipSign(result, negate);
    return decided;
}

template <bool kWantCosine>
bool Fast(double x, double& result)
{
    const std::uint64_t bits = BitsOf(x);
    const std::uint64_t magnitude = bits & ~kSignBit;
    if (magnitude - kCommonLow >= kCommonHigh - kCommonLow)
        return FastWide(kWantCosine, x, result);
    return FastCommon<kWantCosine>(x, FromBits(magnitude), bits & kSignBit, result);
}

double Accurate(bool wantCosine, double x)
{
    double result;
    if (Special(wantCosine, x, result))
        return result;
    const double ax = x < 0.0 ? -x : x;
    int quadrant = 0;
    TD r{ax, 0.0, 0.0};
    if (ax >= kNoReduction)
        r = ReduceLarge(ax, quadrant);
    const bool rNegative = r.h < 0.0;
    if (rNegative)
        r = Neg(r);
    const Choice choice = Choose(wantCosine, quadrant, x < 0.0, rNegative);
    const TD v = SinOrCosAccurate(choice.cosine, r);
    DecideExactly(v, (v.h < 0.0 ? -v.h : v.h) * 0x1p-135 + 0x1p-190, result);
    return choice.negate ? -result : result;
}

}  // namespace

namespace phases {

bool SinFast(double x, double& result)
{
    return Fast<false>(x, result);
}

double SinAccurate(double x)
{
    return Accurate(false, x);
}

bool CosFast(double x, double& result)
{
    return Fast<true>(x, result);
}

double CosAccurate(double x)
{
    return Accurate(true, x);
}

}  // namespace phases

double Sin(double x)
{
    double result;
    if (phases::SinFast(x, result))
        return result;
    return phases::SinAccurate(x);
}

double Cos(double x)
{
    double result;
    if (phases::CosFast(x, result))
        return result;
    return phases::CosAccurate(x);
}

}  // namespace crmath
