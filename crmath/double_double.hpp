#pragma once

// Error-free transforms and the double-double and triple-double arithmetic
// that the correctly rounded functions (cr_exp.cpp, cr_log.cpp,
// cr_sincos.cpp, cr_avx2.cpp) are built from. Everything here is plain IEEE
// binary64 addition, subtraction and multiplication in round-to-nearest, so
// a result is the same on every machine: exact products come from Dekker's
// splitting rather than a fused multiply-add, which a machine may lack.
//
// A double-double is an unevaluated sum hi + lo with |lo| <= ulp(hi)/2; a
// triple-double (h, m, l) extends it by one more term, giving about 150 bits.

#include <cstdint>
#include <cstring>

// Contracting a product and a sum of different statements into one fused
// multiply-add breaks these transforms (Veltkamp's split among them: with
// -ffp-contract=fast and -mfma a quarter of a percent of sines come out
// wrong). The build turns contraction off everywhere; clang also honours
// the standard pragma, which makes these files safe from any build flag
// there. GCC ignores the pragma and relies on the flag.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace crmath {

inline std::uint64_t BitsOf(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline double FromBits(std::uint64_t u)
{
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// 2^n for a normal exponent, -1022 <= n <= 1023.
inline double Pow2(int n)
{
    return FromBits(static_cast<std::uint64_t>(n + 1023) << 52);
}

// Knuth's TwoSum: s + e == a + b exactly, s == fl(a + b).
inline void TwoSum(double a, double b, double& s, double& e)
{
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

// Dekker's Fast2Sum, exact when a == 0 or exponent(a) >= exponent(b).
inline void FastTwoSum(double a, double b, double& s, double& e)
{
    s = a + b;
    e = b - (s - a);
}

// Veltkamp's splitting: a == hi + lo with both halves of at most 26 bits.
// Exact when |a| < 2^996, which every caller keeps to.
inline void Split(double a, double& hi, double& lo)
{
    const double c = 134217729.0 * a;  // 2^27 + 1
    hi = c - (c - a);
    lo = a - hi;
}

// Dekker's product: p + e == a * b exactly, p == fl(a * b), provided neither
// the split overflows nor the low part underflows.
inline void TwoProd(double a, double b, double& p, double& e)
{
    p = a * b;
    double ah, al, bh, bl;
    Split(a, ah, al);
    Split(b, bh, bl);
    e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

struct TD {
    double h, m, l;
};

// Brings three terms of decreasing size, possibly overlapping, back to a
// triple-double whose terms do not overlap.
inline TD Renorm(double a, double b, double c)
{
    double s, t, u, v;
    TwoSum(b, c, s, t);
    TwoSum(a, s, u, v);
    double w, x;
    TwoSum(v, t, w, x);
    double y, z;
    FastTwoSum(u, w, y, z);
    double p, q;
    TwoSum(z, x, p, q);
    return TD{y, p, q};
}

inline TD Add(const TD& a, const TD& b)
{
    double s0, e0, s1, e1, s2, e2;
    TwoSum(a.h, b.h, s0, e0);
    TwoSum(a.m, b.m, s1, e1);
    TwoSum(a.l, b.l, s2, e2);
    double t1, f1;
    TwoSum(s1, e0, t1, f1);
    const double t2 = ((f1 + e1) + s2) + e2;
    return Renorm(s0, t1, t2);
}

inline TD Add(const TD& a, double b)
{
    double s0, e0;
    TwoSum(a.h, b, s0, e0);
    double t1, f1;
    TwoSum(a.m, e0, t1, f1);
    return Renorm(s0, t1, f1 + a.l);
}

inline TD Mul(const TD& a, const TD& b)
{
    double p0, e0, p1, e1, p2, e2;
    TwoProd(a.h, b.h, p0, e0);
    TwoProd(a.h, b.m, p1, e1);
    TwoProd(a.m, b.h, p2, e2);
    const double low = ((a.h * b.l + a.l * b.h) + a.m * b.m) + (e1 + e2);
    double t1, f1, t2, f2;
    TwoSum(p1, p2, t1, f1);
    TwoSum(t1, e0, t2, f2);
    return Renorm(p0, t2, low + (f1 + f2));
}

inline TD Mul(const TD& a, double b)
{
    double p0, e0, p1, e1;
    TwoProd(a.h, b, p0, e0);
    TwoProd(a.m, b, p1, e1);
    double t1, f1;
    TwoSum(p1, e0, t1, f1);
    return Renorm(p0, t1, a.l * b + (e1 + f1));
}

inline TD Neg(const TD& a)
{
    return TD{-a.h, -a.m, -a.l};
}

// Ziv's rounding test. hi + lo (lo far below hi, though not necessarily
// below its ulp) is within err of the exact value, and err is well above
// ulp(lo), so the rounding of lo - err and lo + err cannot widen the
// interval past what err allows. When both ends round to the same double,
// that double is the exact value's rounding to nearest, for rounding is
// monotonic. A negative err counts as |err|: the two ends merely swap, so a
// caller may pass a multiple of hi without taking its magnitude.
inline bool Decide(double hi, double lo, double err, double& result)
{
    const double down = hi + (lo - err);
    const double up = hi + (lo + err);
    result = down;
    return down == up;
}

// The neighbour of a nonzero finite y on the side of `towards`'s sign.
inline double Neighbour(double y, double towards)
{
    const std::uint64_t u = BitsOf(y);
    return FromBits((towards > 0.0) == (y > 0.0) ? u + 1 : u - 1);
}

// The rounding test for a value y + r1 + r2 known to within err, where y is
// on the grid, nb its neighbour on r1's side, |r1| at most about half the
// step between them and |r2| far below r1. The distance to the midpoint,
// |r1| - step/2 + r2, is formed without a rounding that matters (Sterbenz's
// lemma where |r1| is near step/2), so this test holds for any err, however
// far below ulp(r1), as the accurate phases need.
inline bool DecideNear(double y, double nb, double r1, double r2, double err, double& result)
{
    const double half = (nb > y ? nb - y : y - nb) * 0.5;
    const double d = r1 < 0.0 ? (-r1 - half) - r2 : (r1 - half) + r2;
    result = d > 0.0 ? nb : y;
    return d > err || d < -err;
}

// Rounds the normal triple-double h + m + l to nearest, known to within err.
inline bool DecideExactly(const TD& v, double err, double& result)
{
    double y, e, r1, r2;
    TwoSum(v.h, v.m, y, e);
    TwoSum(e, v.l, r1, r2);
    return DecideNear(y, Neighbour(y, r1), r1, r2, err, result);
}

}  // namespace crmath
