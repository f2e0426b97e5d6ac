// Root11Avx2: exp(log(m) / 11.0) in four lanes, each lane's result exactly
// the scalar cr::Exp(cr::Log(m) / 11.0), bit for bit.
//
// The lanes run the scalar fast phases of cr_log.cpp and cr_exp.cpp (their
// common paths, LogFastCore and ExpFastCommon)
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

TARGET void FastTwoSum4(__m256d a, __m256d b, __m256d& s, __m256d& e)
{
    s = _mm256_add_pd(a, b);
    e = _mm256_sub_pd(b, _mm256_sub_pd(s, a));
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

// cr_log.cpp's LogFastCore for positive normal finite lanes.
TARGET __m256d LogFast4(__m256d x, __m256d& decided)
{
    const __m256i u = _mm256_castpd_si256(x);
    const __m256i index = _mm256_and_si256(_mm256_srli_epi64(u, 43), _mm256_set1_epi64x(511));
    // 1 on the last interval, where m is halved and e raised.
    const __m256i last = _mm256_srli_epi64(_mm256_add_epi64(index, _mm256_set1_epi64x(1)), 9);
    // e as a double: the integer added to the bits of 1.5 * 2^52.
    const __m256i eInt = _mm256_add_epi64(_mm256_sub_epi64(_mm256_srli_epi64(u, 52), _mm256_set1_epi64x(1023)), last);
    const __m256d e = Sub(_mm256_castsi256_pd(_mm256_add_epi64(eInt, _mm256_set1_epi64x(0x4338000000000000))),
                          Set(0x1.8p52));
    const __m256i mBits = _mm256_sub_epi64(
        _mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi64x((std::int64_t{1} << 52) - 1)),
                        _mm256_set1_epi64x(std::int64_t{1023} << 52)),
        _mm256_slli_epi64(last, 52));
    const __m256d m = _mm256_castsi256_pd(mBits);

    const __m256d r = _mm256_i64gather_pd(kLogInverse, index, 8);
    const __m256d mHigh = _mm256_castsi256_pd(_mm256_and_si256(_mm256_add_epi64(mBits, _mm256_set1_epi64x(std::int64_t{1} << 27)),
                                                               _mm256_set1_epi64x(~((std::int64_t{1} << 28) - 1))));
    const __m256d zh = Sub(Mul(mHigh, r), Set(1.0));
    const __m256d zl = Mul(Sub(m, mHigh), r);
    const __m256d z = Add(zh, zl);
    const __m256d tableH = GatherTerm(&kLogMinusLogInverse[0].h, index);
    const __m256d tableM = GatherTerm(&kLogMinusLogInverse[0].m, index);

    const __m256d sum = Add(Add(Mul(e, Set(kLn2[0])), tableH), zh);
    const __m256d q = Sub(zl, Mul(zh, Mul(Set(0.5), zh)));
    __m256d s4, t;
    FastTwoSum4(sum, q, s4, t);
    const __m256d rest = Add(t, Sub(Add(tableM, Mul(e, Set(kLn2[1]))), Mul(zl, Add(zh, Mul(Set(0.5), zl)))));

    const TD* c = kLog1pCoefficient;
    const __m256d z2 = Mul(z, z);
    const __m256d p =
        Add(Add(Set(c[3].h), Mul(z, Set(c[4].h))),
            Mul(z2, Add(Add(Set(c[5].h), Mul(z, Set(c[6].h))), Mul(z2, Add(Set(c[7].h), Mul(z, Set(c[8].h)))))));
    const __m256d cubic = Mul(Mul(z, z2), p);
    __m256d result;
    decided = Decide4(s4, Add(rest, cubic), Mul(s4, Set(0x1p-69)), result);
    return result;
}

// cr_exp.cpp's ExpFastCommon for |y| < 65.
TARGET __m256d ExpFast4(__m256d y, __m256d& decided)
{
    const __m256d shifted = Add(Mul(y, Set(k1024OverLn2)), Set(0x1.8p52));
    const __m256d k = Sub(shifted, Set(0x1.8p52));
    const __m256i kBits = _mm256_castpd_si256(shifted);
    const __m256i i = _mm256_and_si256(kBits, _mm256_set1_epi64x(1023));
    // 2^(k >> 10) from k's bits, as the scalar code forms it.
    const __m256d scale = _mm256_castsi256_pd(
        _mm256_add_epi64(_mm256_slli_epi64(_mm256_srli_epi64(kBits, 10), 52), _mm256_set1_epi64x(std::int64_t{1023} << 52)));

    const __m256d a = Sub(y, Mul(k, Set(kLn2Over1024[0])));
    const __m256d kl = Mul(k, Set(kLn2Over1024[1]));
    const __m256d s = Sub(a, kl);
    const __m256d sh = Sub(Add(a, Set(0x1.8p15)), Set(0x1.8p15));
    const __m256d rl = Sub(Sub(a, sh), kl);
    const __m256i twice = _mm256_add_epi64(i, i);
    const __m256d t1 = _mm256_i64gather_pd(kExp2Fine, twice, 8);
    const __m256d t2 = _mm256_i64gather_pd(kExp2Fine + 1, twice, 8);
    __m256d vh, vl;
    FastTwoSum4(t1, Mul(t1, sh), vh, vl);
    const __m256d early = Add(vl, Add(t2, Mul(t2, s)));
    const TD* c = kInverseFactorial;
    const __m256d s2 = Mul(s, s);
    const __m256d q = Add(Mul(s2, Add(Set(c[2].h), Mul(s, Set(c[3].h)))),
                          Mul(Mul(s2, s2), Add(Set(c[4].h), Mul(s, Set(c[5].h)))));
    vl = Add(Mul(t1, rl), Add(Mul(Add(t1, t2), q), early));
    __m256d result;
    decided = Decide4(vh, vl, Mul(vh, Set(0x1p-70)), result);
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
