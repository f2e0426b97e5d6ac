// Root11Avx2: exp(log(m) / 11.0) in four lanes, each lane's result exactly
// the scalar cr::Exp(cr::Log(m) / 11.0), bit for bit.
//
// The lanes run the scalar fast phases of cr_log.cpp and cr_exp.cpp
// operation for operation (the same tables, the same double-double steps,
// the same error bounds and rounding tests, described at the top of those
// files), with AVX2's IEEE addition, subtraction, multiplication and
// division; no fused multiply-add, which the target does not enable. A lane
// whose logarithm passes its rounding test holds the correctly rounded
// logarithm, its division by 11.0 is the scalar one, and if the exponential
// then passes its own test the lane holds the correctly rounded result: the
// scalar function's. Every other lane (a rounding test that could not
// decide; 0, subnormal, infinite, NaN or negative m, which the vector path
// does not handle) is computed again alone by the scalar functions, so no
// lane's result depends on another's.
//
// Once the logarithm is known, log(m)/11 lies within [-64.5, 64.6], so the
// exponential needs no overflow or subnormal handling here.

#include "engine/cr_avx2.hpp"

#include "engine/cr_tables.hpp"
#include "engine/crmath.hpp"
#include "engine/double_double.hpp"

#include <cstdint>
#include <limits>

namespace engine::cr {

namespace {

using namespace tables;

#define TARGET [[gnu::target("avx2"), gnu::always_inline]] inline

TARGET __m256d Set(double v)
{
    return _mm256_set1_pd(v);
}

TARGET void TwoSum4(__m256d a, __m256d b, __m256d& s, __m256d& e)
{
    s = _mm256_add_pd(a, b);
    const __m256d bb = _mm256_sub_pd(s, a);
    e = _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(s, bb)), _mm256_sub_pd(b, bb));
}

TARGET void FastTwoSum4(__m256d a, __m256d b, __m256d& s, __m256d& e)
{
    s = _mm256_add_pd(a, b);
    e = _mm256_sub_pd(b, _mm256_sub_pd(s, a));
}

TARGET void Split4(__m256d a, __m256d& hi, __m256d& lo)
{
    const __m256d c = _mm256_mul_pd(Set(134217729.0), a);
    hi = _mm256_sub_pd(c, _mm256_sub_pd(c, a));
    lo = _mm256_sub_pd(a, hi);
}

TARGET void TwoProd4(__m256d a, __m256d b, __m256d& p, __m256d& e)
{
    p = _mm256_mul_pd(a, b);
    __m256d ah, al, bh, bl;
    Split4(a, ah, al);
    Split4(b, bh, bl);
    e = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(ah, bh), p), _mm256_mul_pd(ah, bl)),
                                    _mm256_mul_pd(al, bh)),
                      _mm256_mul_pd(al, bl));
}

TARGET __m256d Add(__m256d a, __m256d b)
{
    return _mm256_add_pd(a, b);
}
TARGET __m256d Sub(__m256d a, __m256d b)
{
    return _mm256_sub_pd(a, b);
}
TARGET __m256d Mul(__m256d a, __m256d b)
{
    return _mm256_mul_pd(a, b);
}

// A triple-double table's h or m term for four indices (the struct's stride
// is three doubles).
TARGET __m256d GatherTerm(const double* term, __m256i index)
{
    const __m256i three = _mm256_add_epi64(_mm256_slli_epi64(index, 1), index);
    return _mm256_i64gather_pd(term, three, 8);
}

// The rounding test of double_double.hpp's Decide, per lane: all ones where
// it decides.
TARGET __m256d Decide4(__m256d hi, __m256d lo, __m256d err, __m256d& result)
{
    const __m256d down = Add(hi, Sub(lo, err));
    const __m256d up = Add(hi, Add(lo, err));
    result = down;
    return _mm256_cmp_pd(down, up, _CMP_EQ_OQ);
}

TARGET __m256d Abs(__m256d x)
{
    return _mm256_andnot_pd(Set(-0.0), x);
}

// cr_log.cpp's LogFast for positive normal finite lanes.
TARGET __m256d LogFast4(__m256d x, __m256d& decided)
{
    const __m256i u = _mm256_castpd_si256(x);
    const __m256i index = _mm256_and_si256(_mm256_srli_epi64(u, 44), _mm256_set1_epi64x(255));
    __m256d m = _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi64x((std::int64_t{1} << 52) - 1)),
                                                    _mm256_set1_epi64x(std::int64_t{1023} << 52)));
    const __m256i upper = _mm256_srli_epi64(index, 7);  // 1 from 1.5 up
    m = _mm256_blendv_pd(m, Mul(m, Set(0.5)), _mm256_castsi256_pd(_mm256_sub_epi64(_mm256_setzero_si256(), upper)));
    // e as a double: the integer added to the bits of 1.5 * 2^52.
    const __m256i eInt = _mm256_add_epi64(_mm256_sub_epi64(_mm256_srli_epi64(u, 52), _mm256_set1_epi64x(1023)), upper);
    const __m256d e = Sub(_mm256_castsi256_pd(_mm256_add_epi64(eInt, _mm256_set1_epi64x(0x4338000000000000))),
                          Set(0x1.8p52));

    __m256d ph, pl, zh, zl;
    TwoProd4(m, _mm256_i64gather_pd(kLogInverse, index, 8), ph, pl);
    FastTwoSum4(Sub(ph, Set(1.0)), pl, zh, zl);
    const __m256d tableH = GatherTerm(&kLogMinusLogInverse[0].h, index);
    const __m256d tableM = GatherTerm(&kLogMinusLogInverse[0].m, index);

    __m256d s1, t1, s2, t2, s3, t3, wh, wl;
    TwoSum4(Mul(e, Set(kLn2[0])), tableH, s1, t1);
    TwoSum4(s1, zh, s2, t2);
    TwoProd4(zh, zh, wh, wl);
    TwoSum4(s2, Mul(Set(-0.5), wh), s3, t3);

    const TD* c = kLog1pCoefficient;
    __m256d p = Add(Set(c[8].h), Mul(zh, Set(c[9].h)));
    p = Add(Set(c[7].h), Mul(zh, p));
    p = Add(Set(c[6].h), Mul(zh, p));
    p = Add(Set(c[5].h), Mul(zh, p));
    p = Add(Set(c[4].h), Mul(zh, p));
    p = Add(Set(c[3].h), Mul(zh, p));
    const __m256d cubic = Mul(Mul(zh, wh), p);
    const __m256d low =
        Add(Add(Add(Add(t1, t2), t3),
                Add(Add(tableM, Mul(e, Set(kLn2[1]))), Sub(Sub(zl, Mul(Set(0.5), wl)), Mul(zh, zl)))),
            cubic);
    __m256d h, l, result;
    FastTwoSum4(s3, low, h, l);
    decided = Decide4(h, l, Mul(Abs(h), Set(0x1p-66)), result);
    return result;
}

// cr_exp.cpp's ExpFast for |y| < 65.
TARGET __m256d ExpFast4(__m256d y, __m256d& decided)
{
    const __m256d shifted = Add(Mul(y, Set(k4096OverLn2)), Set(0x1.8p52));
    const __m256d k = Sub(shifted, Set(0x1.8p52));
    const __m256i kInt = _mm256_sub_epi64(_mm256_castpd_si256(shifted), _mm256_set1_epi64x(0x4338000000000000));
    const __m256i i = _mm256_and_si256(_mm256_srli_epi64(kInt, 6), _mm256_set1_epi64x(63));
    const __m256i j = _mm256_and_si256(kInt, _mm256_set1_epi64x(63));
    // k >> 12 rounded down, and 2^(k >> 12) from its bits; |k| < 2^19.
    const __m256i e = _mm256_sub_epi64(_mm256_srli_epi64(_mm256_add_epi64(kInt, _mm256_set1_epi64x(std::int64_t{1} << 40)), 12),
                                       _mm256_set1_epi64x(std::int64_t{1} << 28));
    const __m256d scale = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(e, _mm256_set1_epi64x(1023)), 52));

    const __m256d a = Sub(y, Mul(k, Set(kLn2Over4096[0])));
    __m256d p, pe, s, se, rh, rl;
    TwoProd4(k, Set(kLn2Over4096[1]), p, pe);
    TwoSum4(a, Sub(_mm256_setzero_pd(), p), s, se);
    TwoSum4(s, Sub(Sub(se, pe), Mul(k, Set(kLn2Over4096[2]))), rh, rl);

    const __m256d c2 = Set(kInverseFactorial[2].h), c3 = Set(kInverseFactorial[3].h);
    const __m256d c4 = Set(kInverseFactorial[4].h), c5 = Set(kInverseFactorial[5].h);
    const __m256d q = Mul(Mul(rh, rh), Add(c2, Mul(rh, Add(c3, Mul(rh, Add(c4, Mul(rh, c5)))))));
    __m256d ph, pl;
    FastTwoSum4(rh, Add(rl, Add(Mul(rh, rl), q)), ph, pl);

    const __m256d t1h = GatherTerm(&kExp2High[0].h, i), t1m = GatherTerm(&kExp2High[0].m, i);
    const __m256d t2h = GatherTerm(&kExp2Low[0].h, j), t2m = GatherTerm(&kExp2Low[0].m, j);
    __m256d th, te, tl;
    TwoProd4(t1h, t2h, th, te);
    FastTwoSum4(th, Add(te, Add(Mul(t1h, t2m), Mul(t1m, t2h))), th, tl);

    __m256d mh, ml, vh, vl;
    TwoProd4(th, ph, mh, ml);
    const __m256d low = Add(tl, Add(ml, Add(Mul(th, pl), Mul(tl, ph))));
    FastTwoSum4(th, mh, vh, vl);
    FastTwoSum4(vh, Add(vl, low), vh, vl);
    __m256d result;
    decided = Decide4(vh, vl, Mul(vh, Set(0x1p-74)), result);
    return Mul(result, scale);
}

#undef TARGET

}  // namespace

[[gnu::target("avx2")]] __m256d Root11Avx2(__m256d magnitude)
{
    const __m256d normal = _mm256_and_pd(_mm256_cmp_pd(magnitude, Set(std::numeric_limits<double>::min()), _CMP_GE_OQ),
                                         _mm256_cmp_pd(magnitude, Set(std::numeric_limits<double>::max()), _CMP_LE_OQ));
    __m256d logDecided, expDecided;
    const __m256d logarithm = LogFast4(magnitude, logDecided);
    const __m256d result = ExpFast4(_mm256_div_pd(logarithm, Set(11.0)), expDecided);
    const int decided = _mm256_movemask_pd(_mm256_and_pd(normal, _mm256_and_pd(logDecided, expDecided)));
    if (decided == 0xf)
        return result;
    alignas(32) double in[4], out[4];
    _mm256_store_pd(in, magnitude);
    _mm256_store_pd(out, result);
    for (int lane = 0; lane < 4; ++lane)
        if (!(decided & (1 << lane)))
            out[lane] = Exp(Log(in[lane]) / 11.0);
    return _mm256_load_pd(out);
}

}  // namespace engine::cr
