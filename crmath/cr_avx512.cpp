// SubtractRoots11Avx512: SubtractRoots11Avx2 (cr_avx2.cpp) in eight lanes a
// vector, for processors with AVX-512 (F and DQ), with the same contract:
// each lane's result exactly the scalar y - Exp(Log(|x|) / 11.0), bit for
// bit. The fast phases are cr_avx2.cpp's own (cr_lanes.inc), which that
// file's opening comment explains: the scalar fast phases of Log and Exp on
// the library's tables, IEEE addition, subtraction, multiplication and
// division only (no fused multiply-add: the program is built with
// -ffp-contract=off, and no step asks for one), the rounding tests of
// double_double.hpp, and every lane they cannot decide, or whose m is
// subnormal or negative, computed again alone by the scalar functions.
// AVX-512's comparisons give bit masks where AVX2's give vectors of ones;
// they select the same lanes.
//
// Where the processor runs a vector of eight at about the cost of one of
// four, the roots cost less than in AVX2 once enough orbits are computed
// together to keep its units busy (map 2's exponents, lyapunov_avx2.cpp).

// GCC 12 takes the lanes its AVX-512 intrinsics leave undefined on purpose
// (shifts, inserts) for uninitialised values and warns inside its own
// header, whose lines take the state set here, before it is included.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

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

#define TARGET [[gnu::target("avx512f,avx512dq"), gnu::always_inline]] inline

// N vectors of eight lanes, each step done for all N before the next, so that
// their chains of dependent operations overlap.
template <int N>
struct Doubles {
    __m512d v[N];
};
template <int N>
struct Integers {
    __m512i v[N];
};
template <int N>
struct Masks {
    __mmask8 v[N];
};

#define LANEWISE(Result, expression)                                           \
    Result<N> out;                                                             \
    _Pragma("GCC unroll 4") for (int j = 0; j < N; ++j) out.v[j] = expression; \
    return out

TARGET __m512d Set(double v)
{
    return _mm512_set1_pd(v);
}

template <int N>
TARGET Doubles<N> Add(Doubles<N> a, Doubles<N> b)
{
    LANEWISE(Doubles, _mm512_add_pd(a.v[j], b.v[j]));
}
template <int N>
TARGET Doubles<N> Add(Doubles<N> a, __m512d b)
{
    LANEWISE(Doubles, _mm512_add_pd(a.v[j], b));
}
template <int N>
TARGET Doubles<N> Add(__m512d a, Doubles<N> b)
{
    LANEWISE(Doubles, _mm512_add_pd(a, b.v[j]));
}
template <int N>
TARGET Doubles<N> Sub(Doubles<N> a, Doubles<N> b)
{
    LANEWISE(Doubles, _mm512_sub_pd(a.v[j], b.v[j]));
}
template <int N>
TARGET Doubles<N> Sub(Doubles<N> a, __m512d b)
{
    LANEWISE(Doubles, _mm512_sub_pd(a.v[j], b));
}
template <int N>
TARGET Doubles<N> Sub(__m512d a, Doubles<N> b)
{
    LANEWISE(Doubles, _mm512_sub_pd(a, b.v[j]));
}
template <int N>
TARGET Doubles<N> Mul(Doubles<N> a, Doubles<N> b)
{
    LANEWISE(Doubles, _mm512_mul_pd(a.v[j], b.v[j]));
}
template <int N>
TARGET Doubles<N> Mul(Doubles<N> a, __m512d b)
{
    LANEWISE(Doubles, _mm512_mul_pd(a.v[j], b));
}
template <int N>
TARGET Doubles<N> Mul(__m512d a, Doubles<N> b)
{
    LANEWISE(Doubles, _mm512_mul_pd(a, b.v[j]));
}
template <int N>
TARGET Doubles<N> Div(Doubles<N> a, __m512d b)
{
    LANEWISE(Doubles, _mm512_div_pd(a.v[j], b));
}
template <int N>
TARGET Masks<N> Equal(Doubles<N> a, Doubles<N> b)
{
    LANEWISE(Masks, _mm512_cmp_pd_mask(a.v[j], b.v[j], _CMP_EQ_OQ));
}

template <int N>
TARGET Integers<N> Bits(Doubles<N> a)
{
    LANEWISE(Integers, _mm512_castpd_si512(a.v[j]));
}
template <int N>
TARGET Doubles<N> FromBits(Integers<N> a)
{
    LANEWISE(Doubles, _mm512_castsi512_pd(a.v[j]));
}
template <int N>
TARGET Integers<N> And(Integers<N> a, std::int64_t b)
{
    LANEWISE(Integers, _mm512_and_si512(a.v[j], _mm512_set1_epi64(b)));
}
template <int N>
TARGET Integers<N> Or(Integers<N> a, std::int64_t b)
{
    LANEWISE(Integers, _mm512_or_si512(a.v[j], _mm512_set1_epi64(b)));
}
template <int N>
TARGET Integers<N> Add(Integers<N> a, Integers<N> b)
{
    LANEWISE(Integers, _mm512_add_epi64(a.v[j], b.v[j]));
}
template <int N>
TARGET Integers<N> Add(Integers<N> a, std::int64_t b)
{
    LANEWISE(Integers, _mm512_add_epi64(a.v[j], _mm512_set1_epi64(b)));
}
template <int N>
TARGET Integers<N> Sub(Integers<N> a, Integers<N> b)
{
    LANEWISE(Integers, _mm512_sub_epi64(a.v[j], b.v[j]));
}
template <int N>
TARGET Integers<N> Sub(Integers<N> a, std::int64_t b)
{
    LANEWISE(Integers, _mm512_sub_epi64(a.v[j], _mm512_set1_epi64(b)));
}
template <int N>
TARGET Integers<N> ShiftRight(Integers<N> a, unsigned n)
{
    LANEWISE(Integers, _mm512_srli_epi64(a.v[j], n));
}
template <int N>
TARGET Integers<N> ShiftLeft(Integers<N> a, unsigned n)
{
    LANEWISE(Integers, _mm512_slli_epi64(a.v[j], n));
}

#undef LANEWISE

#include "crmath/cr_lanes.inc"

TARGET __m512d Join(__m256d low, __m256d high)
{
    return _mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1);
}

// kLogRows's r, h and m for 8N lanes whose bits are in memory at lanes
// (signs aside), four lanes at a time as cr_avx2.cpp loads them.
template <int N>
TARGET void LoadLogRows(const double* lanes, Doubles<N>& r, Doubles<N>& h, Doubles<N>& m)
{
    for (int j = 0; j < N; ++j) {
        __m256d half[2][3];
        for (int q = 0; q < 2; ++q) {
            __m256d row[4];
            for (int k = 0; k < 4; ++k) {
                std::uint64_t u;
                std::memcpy(&u, lanes + 8 * j + 4 * q + k, sizeof u);
                row[k] = _mm256_load_pd(&kLogRows.row[(u >> 43) & 511].r);
            }
            const __m256d rm01 = _mm256_unpacklo_pd(row[0], row[1]), rm23 = _mm256_unpacklo_pd(row[2], row[3]);
            const __m256d h01 = _mm256_unpackhi_pd(row[0], row[1]), h23 = _mm256_unpackhi_pd(row[2], row[3]);
            half[q][0] = _mm256_permute2f128_pd(rm01, rm23, 0x20);
            half[q][1] = _mm256_permute2f128_pd(rm01, rm23, 0x31);
            half[q][2] = _mm256_permute2f128_pd(h01, h23, 0x20);
        }
        r.v[j] = Join(half[0][0], half[1][0]);
        m.v[j] = Join(half[0][1], half[1][1]);
        h.v[j] = Join(half[0][2], half[1][2]);
    }
}

// kExp2Fine's (t1, t2) for 8N lanes, from the low ten bits of bits[l].
template <int N>
TARGET void LoadExpPairs(const double* bits, Doubles<N>& t1, Doubles<N>& t2)
{
    for (int j = 0; j < N; ++j) {
        __m256d half[2][2];
        for (int q = 0; q < 2; ++q) {
            __m128d pair[4];
            for (int k = 0; k < 4; ++k) {
                std::uint64_t u;
                std::memcpy(&u, bits + 8 * j + 4 * q + k, sizeof u);
                pair[k] = _mm_loadu_pd(kExp2Fine + 2 * (u & 1023));
            }
            const __m256d pairs02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair[0]), pair[2], 1);
            const __m256d pairs13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair[1]), pair[3], 1);
            half[q][0] = _mm256_unpacklo_pd(pairs02, pairs13);
            half[q][1] = _mm256_unpackhi_pd(pairs02, pairs13);
        }
        t1.v[j] = Join(half[0][0], half[1][0]);
        t2.v[j] = Join(half[0][1], half[1][1]);
    }
}

// cr_avx2.cpp's Finish with masks: the root of eight lanes m, and the
// lanes (good) whose root it is; NaN, +inf and 0 have m, +inf and +0.
TARGET void Finish(__m512d m, __m512d result, __mmask8 decided, __m512d& root, __mmask8& good)
{
    const __mmask8 normal = _mm512_cmp_pd_mask(m, Set(std::numeric_limits<double>::min()), _CMP_GE_OQ) &
                            _mm512_cmp_pd_mask(m, Set(std::numeric_limits<double>::max()), _CMP_LE_OQ);
    const __mmask8 nanOrInfinity = _mm512_cmp_pd_mask(m, m, _CMP_UNORD_Q) |
                                   _mm512_cmp_pd_mask(m, Set(std::numeric_limits<double>::infinity()), _CMP_EQ_OQ);
    const __mmask8 zero = _mm512_cmp_pd_mask(m, Set(0.0), _CMP_EQ_OQ);
    root = _mm512_maskz_mov_pd(static_cast<__mmask8>(~zero), _mm512_mask_blend_pd(nanOrInfinity, result, m));
    good = static_cast<__mmask8>((normal & decided) | nanOrInfinity | zero);
}

#undef TARGET

constexpr int kRun = 256;

[[gnu::noinline]] void RedoSubtract(const double* x, double* y, const std::uint8_t* undecided, int vectors)
{
    for (int v = 0; v < vectors; ++v)
        for (int lane = 0; lane < 8; ++lane)
            if (undecided[v] & (1 << lane)) {
                const int i = 8 * v + lane;
                y[i] = y[i] - Exp(Log(std::fabs(x[i])) / 11.0);
            }
}

}  // namespace

bool HasAvx512()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}

[[gnu::target("avx512f,avx512dq")]] void SubtractRoots11Avx512(const double* x, double* y, int lanes)
{
    // As SubtractRoots11Avx2: runs of kRun lanes, the logarithms of a run
    // first, then its exponentials, two vectors at a time after one alone
    // where the run has eight lanes over.
    alignas(64) double quotient[kRun];
    alignas(64) double shift[kRun];
    __mmask8 logGood[kRun / 8];
    std::uint8_t undecided[kRun / 8];
    const auto logarithms = [&](auto vectors, int i, int at) __attribute__((target("avx512f,avx512dq"),
                                                                            always_inline)) {
        constexpr int n = decltype(vectors)::value;
        Doubles<n> magnitude;
        Masks<n> decided;
        for (int j = 0; j < n; ++j)
            magnitude.v[j] = _mm512_abs_pd(_mm512_loadu_pd(x + i + 8 * j));
        const Doubles<n> q = Div(LogFast(magnitude, x + i, decided), Set(11.0));
        const Doubles<n> shifted = ExpShifted(q);
        for (int j = 0; j < n; ++j) {
            _mm512_store_pd(quotient + at + 8 * j, q.v[j]);
            _mm512_store_pd(shift + at + 8 * j, shifted.v[j]);
            logGood[at / 8 + j] = decided.v[j];
        }
    };
    const auto exponentials = [&](auto vectors, int i, int at) __attribute__((target("avx512f,avx512dq"),
                                                                              always_inline)) {
        constexpr int n = decltype(vectors)::value;
        Doubles<n> q, shifted;
        Masks<n> decided;
        for (int j = 0; j < n; ++j) {
            q.v[j] = _mm512_load_pd(quotient + at + 8 * j);
            shifted.v[j] = _mm512_load_pd(shift + at + 8 * j);
        }
        const Doubles<n> result = ExpFast(q, shifted, shift + at, decided);
        unsigned any = 0;
        for (int j = 0; j < n; ++j) {
            const __m512d m = _mm512_abs_pd(_mm512_loadu_pd(x + i + 8 * j));
            __m512d root;
            __mmask8 good;
            Finish(m, result.v[j], static_cast<__mmask8>(logGood[at / 8 + j] & decided.v[j]), root, good);
            const __m512d old = _mm512_loadu_pd(y + i + 8 * j);
            _mm512_storeu_pd(y + i + 8 * j, _mm512_mask_sub_pd(old, good, old, root));
            const auto bits = static_cast<unsigned>(static_cast<std::uint8_t>(~good));
            undecided[at / 8 + j] = static_cast<std::uint8_t>(bits);
            any |= bits;
        }
        return any;
    };
    for (int start = 0; start < lanes; start += kRun) {
        const int end = lanes - start < kRun ? lanes : start + kRun;
        const int odd = (end - start) % 16;
        if (odd != 0)
            logarithms(std::integral_constant<int, 1>(), start, 0);
        for (int i = start + odd; i < end; i += 16)
            logarithms(std::integral_constant<int, 2>(), i, i - start);
        unsigned any = 0;
        if (odd != 0)
            any |= exponentials(std::integral_constant<int, 1>(), start, 0);
        for (int i = start + odd; i < end; i += 16)
            any |= exponentials(std::integral_constant<int, 2>(), i, i - start);
        if (any != 0) [[unlikely]]
            RedoSubtract(x + start, y + start, undecided, (end - start) / 8);
    }
}

}  // namespace crmath
