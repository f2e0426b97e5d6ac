// SubtractRoots11Avx2: y - exp(log(|x|) / 11.0) in four lanes at a time,
// each lane's result exactly the scalar y - Exp(Log(|x|) / 11.0),
// bit for bit.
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
// scalar function's. Lanes of 0, +inf and NaN get the scalar functions'
// roots directly. Every other lane (a rounding test that could not decide;
// subnormal or negative m) is computed again alone by the scalar functions,
// so no lane's result depends on another's.
//
// Once the logarithm is known, log(m)/11 lies within [-64.5, 64.6], so the
// exponential needs no overflow or subnormal handling here.
//
// The table entries come from plain loads at indices the integer units
// compute from the lanes' bits in memory, not from gathers, which take
// several cycles of the vector units each; and the work is split into two
// loops (see SubtractRoots11Avx2), for each group of lanes is one long
// chain of dependent operations, and the processor overlaps more of them
// when they are shorter.

#include "crmath/cr_avx2.hpp"

#include "crmath/cr_tables.hpp"
#include "crmath/crmath.hpp"
#include "crmath/double_double.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

namespace crmath {

namespace {

using namespace tables;

#define TARGET [[gnu::target("avx2"), gnu::always_inline]] inline

// N vectors of four lanes each, worked on together: every step below is done
// for all N before the next begins, so that the N dependency chains of the
// logarithm and the exponential overlap instead of following each other.
template <int N>
struct Doubles {
    __m256d v[N];
};
template <int N>
struct Integers {
    __m256i v[N];
};

// Each operation lane by lane over the N vectors.
#define LANEWISE(Result, expression)     \
    Result<N> out;                       \
    _Pragma("GCC unroll 4") for (int j = 0; j < N; ++j) out.v[j] = expression; \
    return out

TARGET __m256d Set(double v)
{
    return _mm256_set1_pd(v);
}

template <int N>
TARGET Doubles<N> Add(Doubles<N> a, Doubles<N> b)
{
    LANEWISE(Doubles, _mm256_add_pd(a.v[j], b.v[j]));
}
template <int N>
TARGET Doubles<N> Add(Doubles<N> a, __m256d b)
{
    LANEWISE(Doubles, _mm256_add_pd(a.v[j], b));
}
template <int N>
TARGET Doubles<N> Add(__m256d a, Doubles<N> b)
{
    LANEWISE(Doubles, _mm256_add_pd(a, b.v[j]));
}
template <int N>
TARGET Doubles<N> Sub(Doubles<N> a, Doubles<N> b)
{
    LANEWISE(Doubles, _mm256_sub_pd(a.v[j], b.v[j]));
}
template <int N>
TARGET Doubles<N> Sub(Doubles<N> a, __m256d b)
{
    LANEWISE(Doubles, _mm256_sub_pd(a.v[j], b));
}
template <int N>
TARGET Doubles<N> Sub(__m256d a, Doubles<N> b)
{
    LANEWISE(Doubles, _mm256_sub_pd(a, b.v[j]));
}
template <int N>
TARGET Doubles<N> Mul(Doubles<N> a, Doubles<N> b)
{
    LANEWISE(Doubles, _mm256_mul_pd(a.v[j], b.v[j]));
}
template <int N>
TARGET Doubles<N> Mul(Doubles<N> a, __m256d b)
{
    LANEWISE(Doubles, _mm256_mul_pd(a.v[j], b));
}
template <int N>
TARGET Doubles<N> Mul(__m256d a, Doubles<N> b)
{
    LANEWISE(Doubles, _mm256_mul_pd(a, b.v[j]));
}
template <int N>
TARGET Doubles<N> Div(Doubles<N> a, __m256d b)
{
    LANEWISE(Doubles, _mm256_div_pd(a.v[j], b));
}
// All ones in the lanes where a == b (false for NaN).
template <int N>
TARGET Doubles<N> Equal(Doubles<N> a, Doubles<N> b)
{
    LANEWISE(Doubles, _mm256_cmp_pd(a.v[j], b.v[j], _CMP_EQ_OQ));
}

template <int N>
TARGET Integers<N> Bits(Doubles<N> a)
{
    LANEWISE(Integers, _mm256_castpd_si256(a.v[j]));
}
template <int N>
TARGET Doubles<N> FromBits(Integers<N> a)
{
    LANEWISE(Doubles, _mm256_castsi256_pd(a.v[j]));
}
template <int N>
TARGET Integers<N> And(Integers<N> a, std::int64_t b)
{
    LANEWISE(Integers, _mm256_and_si256(a.v[j], _mm256_set1_epi64x(b)));
}
template <int N>
TARGET Integers<N> Or(Integers<N> a, std::int64_t b)
{
    LANEWISE(Integers, _mm256_or_si256(a.v[j], _mm256_set1_epi64x(b)));
}
template <int N>
TARGET Integers<N> Add(Integers<N> a, Integers<N> b)
{
    LANEWISE(Integers, _mm256_add_epi64(a.v[j], b.v[j]));
}
template <int N>
TARGET Integers<N> Add(Integers<N> a, std::int64_t b)
{
    LANEWISE(Integers, _mm256_add_epi64(a.v[j], _mm256_set1_epi64x(b)));
}
template <int N>
TARGET Integers<N> Sub(Integers<N> a, Integers<N> b)
{
    LANEWISE(Integers, _mm256_sub_epi64(a.v[j], b.v[j]));
}
template <int N>
TARGET Integers<N> Sub(Integers<N> a, std::int64_t b)
{
    LANEWISE(Integers, _mm256_sub_epi64(a.v[j], _mm256_set1_epi64x(b)));
}
template <int N>
TARGET Integers<N> ShiftRight(Integers<N> a, int n)
{
    LANEWISE(Integers, _mm256_srli_epi64(a.v[j], n));
}
template <int N>
TARGET Integers<N> ShiftLeft(Integers<N> a, int n)
{
    LANEWISE(Integers, _mm256_slli_epi64(a.v[j], n));
}

#undef LANEWISE

#include "crmath/cr_lanes.inc"

// kLogInverse and kLogMinusLogInverse's h and m terms for 4N lanes, whose
// indices come from the lanes' bits in memory (where the caller has them
// anyway, up to their signs, which the index leaves out), with the integer
// units, which are idle here.
template <int N>
TARGET void LoadLogRows(const double* lanes, Doubles<N>& r, Doubles<N>& h, Doubles<N>& m)
{
    for (int j = 0; j < N; ++j) {
        __m256d row[4];
        for (int k = 0; k < 4; ++k) {
            std::uint64_t u;
            std::memcpy(&u, lanes + 4 * j + k, sizeof u);
            row[k] = _mm256_load_pd(&kLogRows.row[(u >> 43) & 511].r);
        }
        // (r0 r1 | m0 m1), (r2 r3 | m2 m3), (h0 h1 | -), (h2 h3 | -).
        const __m256d rm01 = _mm256_unpacklo_pd(row[0], row[1]), rm23 = _mm256_unpacklo_pd(row[2], row[3]);
        const __m256d h01 = _mm256_unpackhi_pd(row[0], row[1]), h23 = _mm256_unpackhi_pd(row[2], row[3]);
        r.v[j] = _mm256_permute2f128_pd(rm01, rm23, 0x20);
        m.v[j] = _mm256_permute2f128_pd(rm01, rm23, 0x31);
        h.v[j] = _mm256_permute2f128_pd(h01, h23, 0x20);
    }
}

// kExp2Fine's pair (t1, t2) for 4N lanes, lane l's at 2 i, i the low ten
// bits of bits[l]: loads, with the indices in the integer units, for the
// gathers cost more.
template <int N>
TARGET void LoadExpPairs(const double* bits, Doubles<N>& t1, Doubles<N>& t2)
{
    for (int j = 0; j < N; ++j) {
        __m128d pair[4];
        for (int k = 0; k < 4; ++k) {
            std::uint64_t u;
            std::memcpy(&u, bits + 4 * j + k, sizeof u);
            pair[k] = _mm_loadu_pd(kExp2Fine + 2 * (u & 1023));
        }
        // (t1 t2 of lane 0 | of lane 2), (of lane 1 | of lane 3).
        const __m256d pairs02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair[0]), pair[2], 1);
        const __m256d pairs13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair[1]), pair[3], 1);
        t1.v[j] = _mm256_unpacklo_pd(pairs02, pairs13);
        t2.v[j] = _mm256_unpackhi_pd(pairs02, pairs13);
    }
}

// The root of four lanes m from the fast phases' result and rounding tests
// (decided): root holds each lane's result where good is all ones. Lanes of
// NaN, +inf and 0 have m itself, +inf and +0 for roots: the scalar
// functions give m + m, +inf and +0, and y less m is y less m + m, NaN or
// not, for the subtraction quiets a NaN and keeps its payload and sign.
// Subnormal and negative lanes are not good.
TARGET void Finish(__m256d m, __m256d result, __m256d decided, __m256d& root, __m256d& good)
{
    const __m256d normal = _mm256_and_pd(_mm256_cmp_pd(m, Set(std::numeric_limits<double>::min()), _CMP_GE_OQ),
                                         _mm256_cmp_pd(m, Set(std::numeric_limits<double>::max()), _CMP_LE_OQ));
    const __m256d nanOrInfinity = _mm256_or_pd(
        _mm256_cmp_pd(m, m, _CMP_UNORD_Q), _mm256_cmp_pd(m, Set(std::numeric_limits<double>::infinity()), _CMP_EQ_OQ));
    const __m256d zero = _mm256_cmp_pd(m, Set(0.0), _CMP_EQ_OQ);
    root = _mm256_andnot_pd(zero, _mm256_blendv_pd(result, m, nanOrInfinity));
    good = _mm256_or_pd(_mm256_and_pd(normal, decided), _mm256_or_pd(nanOrInfinity, zero));
}

#undef TARGET

// SubtractRoots11Avx2's lanes in runs of this many, whose undecided lanes
// are redone after the run.
constexpr int kRun = 256;

[[gnu::noinline]] void RedoSubtract(const double* x, double* y, const std::uint8_t* undecided, int vectors)
{
    for (int v = 0; v < vectors; ++v)
        for (int lane = 0; lane < 4; ++lane)
            if (undecided[v] & (1 << lane)) {
                const int i = 4 * v + lane;
                y[i] = y[i] - Exp(Log(std::fabs(x[i])) / 11.0);
            }
}

}  // namespace

[[gnu::target("avx2")]] void SubtractRoots11Avx2(const double* x, double* y, int lanes)
{
    // In runs of kRun lanes, two passes over each, N vectors at a time: the
    // logarithms divided by 11 first, then the exponentials. Each pass's
    // loop holds its own constants and fewer values at once than the two
    // phases together, and one group's chain of operations is half as long,
    // so that more of them overlap. The lanes the fast phases decide get
    // y - root; the others keep y and a bit in undecided, for the scalar
    // functions after the run, so that neither loop calls anything.
    alignas(32) double quotient[kRun];
    alignas(32) double shift[kRun];
    alignas(32) double logGood[kRun];
    std::uint8_t undecided[kRun / 4];
    const auto logarithms = [&](auto vectors, int i, int at) __attribute__((target("avx2"), always_inline)) {
        constexpr int n = decltype(vectors)::value;
        Doubles<n> magnitude, decided;
        for (int j = 0; j < n; ++j)
            magnitude.v[j] = _mm256_andnot_pd(Set(-0.0), _mm256_loadu_pd(x + i + 4 * j));
        const Doubles<n> q = Div(LogFast(magnitude, x + i, decided), Set(11.0));
        const Doubles<n> shifted = ExpShifted(q);
        for (int j = 0; j < n; ++j) {
            _mm256_store_pd(quotient + at + 4 * j, q.v[j]);
            _mm256_store_pd(shift + at + 4 * j, shifted.v[j]);
            _mm256_store_pd(logGood + at + 4 * j, decided.v[j]);
        }
    };
    const auto exponentials = [&](auto vectors, int i, int at) __attribute__((target("avx2"), always_inline)) {
        constexpr int n = decltype(vectors)::value;
        Doubles<n> q, shifted, decided;
        for (int j = 0; j < n; ++j) {
            q.v[j] = _mm256_load_pd(quotient + at + 4 * j);
            shifted.v[j] = _mm256_load_pd(shift + at + 4 * j);
        }
        const Doubles<n> result = ExpFast(q, shifted, shift + at, decided);
        unsigned any = 0;
        for (int j = 0; j < n; ++j) {
            const __m256d m = _mm256_andnot_pd(Set(-0.0), _mm256_loadu_pd(x + i + 4 * j));
            __m256d root, good;
            Finish(m, result.v[j], _mm256_and_pd(_mm256_load_pd(logGood + at + 4 * j), decided.v[j]), root, good);
            const __m256d old = _mm256_loadu_pd(y + i + 4 * j);
            _mm256_storeu_pd(y + i + 4 * j, _mm256_blendv_pd(old, _mm256_sub_pd(old, root), good));
            const auto bits = static_cast<unsigned>(_mm256_movemask_pd(good) ^ 0xf);
            undecided[at / 4 + j] = static_cast<std::uint8_t>(bits);
            any |= bits;
        }
        return any;
    };
    for (int start = 0; start < lanes; start += kRun) {
        const int end = lanes - start < kRun ? lanes : start + kRun;
        // Two vectors at a time, after the first four lanes alone where the
        // run has four left over: first, so that the pass ends on a step of
        // two (about 8% faster for 20 orbits than the other way round).
        const int odd = (end - start) % 8;
        if (odd != 0)
            logarithms(std::integral_constant<int, 1>(), start, 0);
        for (int i = start + odd; i < end; i += 8)
            logarithms(std::integral_constant<int, 2>(), i, i - start);
        unsigned any = 0;
        if (odd != 0)
            any |= exponentials(std::integral_constant<int, 1>(), start, 0);
        for (int i = start + odd; i < end; i += 8)
            any |= exponentials(std::integral_constant<int, 2>(), i, i - start);
        if (any != 0) [[unlikely]]
            RedoSubtract(x + start, y + start, undecided, (end - start) / 4);
    }
}

}  // namespace crmath
