// Sin and Cos: sine and cosine correctly rounded to nearest for every
// double, up to DBL_MAX.
//
// Reduction: |x| = k pi/2 + r with |r| <= pi/4 (a hair more where k was
// rounded from an inexact product), and the quadrant k mod 4 picks +-sin r
// or +-cos r. Below pi/4 r = |x|. Up to 2^20 Cody and Waite's method with
// pi/2 in four pieces, the first three of 33 bits so that k times them is
// exact, the fourth of 53 bits: r as a double-double within 2^-103 |r| +
// 2^-130. From 2^20 up (and in the accurate phase from pi/4 up) Payne and
// Hanek's method in integer arithmetic: the mantissa times the 256 bits of
// 2/pi that matter for this exponent (from a 1280-bit table) gives |x| 2/pi
// mod 4 to within 2^-201; the fraction's 159 leading bits times pi/2 in
// triple-double give r with relative error below 2^-139. No double is
// nearer a multiple of pi/2 than 2^-60.9 (the nearest, 6381956970095103 *
// 2^797, a published result of the searches for the hardest reductions,
// leaves a fraction of 2^-61.5), so the fraction keeps at least 139 good
// bits.
//
// Approximation: r = j/64 + t with |t| <= 1/128, and sin(r) = S_j cos t +
// C_j sin t, cos(r) = C_j cos t - S_j sin t, with S_j = sin(j/64), C_j =
// cos(j/64) from the table.
//
// Fast phase, in double-double: sin t = t + t^3 P(t^2) with P to t^6
// (remainder t^11/11! < 2^-100), cos t - 1 = -t^2/2 + t^4 Q(t^2) with t^2 exact
// by TwoProd and Q to t^4 (remainder below 2^-91), in plain doubles by
// Estrin's scheme beyond the exact leading terms; the products C_j t and S_j
// t exact by TwoProd. The largest error terms are the roundings of S_j (cos
// t - 1) and of t^3 P, each below 2^-68 of the result; with the others the
// total stays below 2^-66.5 relative, plus the reduction's absolute error.
// The rounding test allows 2^-65 relative plus 2^-128 absolute.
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

#include "engine/cr_phases.hpp"
#include "engine/cr_tables.hpp"
#include "engine/crmath.hpp"
#include "engine/double_double.hpp"

#include <cstdint>
#include <limits>

namespace engine::cr {

namespace {

using namespace tables;

constexpr double kRoundShift = 0x1.8p52;
// Below this r = |x|: a double under pi/4, so that j never passes 50.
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
    // j = round(64 rh) from the bits of the rounded sum, without a
    // conversion to an integer and back.
    const double shifted = rh * 64.0 + kRoundShift;
    const int j = static_cast<int>(BitsOf(shifted) & 63);
    double th, tl;
    FastTwoSum(rh - (shifted - kRoundShift) * 0x1p-6, rl, th, tl);  // rh - j/64 is exact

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
    const int j = static_cast<int>(r.h * 64.0 + 0.5);
    const TD t = Renorm(r.h - j * 0x1p-6, r.m, r.l);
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

bool Fast(bool wantCosine, double x, double& result)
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
    return Fast(false, x, result);
}

double SinAccurate(double x)
{
    return Accurate(false, x);
}

bool CosFast(double x, double& result)
{
    return Fast(true, x, result);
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

}  // namespace engine::cr
