// SubtractRoots11Avx512: SubtractRoots11Avx2 (cr_avx2.cpp) in eight lanes a
// vector, for processors with AVX-512 (F and DQ), with the same contract:
// each lane's result exactly the scalar y - Exp(Log(|x|) / 11.0), bit for
// bit. The lanes run the same operations as cr_avx2.cpp's, in the same
// order, which that file's opening comment explains: the scalar fast phases
// of Log and Exp on the library's tables, IEEE addition, subtraction,
// multiplication and division only (no fused multiply-add: the program is
// built with -ffp-contract=off, and no step here asks for one), the
// rounding tests of double_double.hpp, and every lane they cannot decide,
// or whose m is subnormal or negative, computed again alone by the scalar
// functions. AVX-512's comparisons give bit masks where AVX2's give vectors
// of ones; they select the same lanes.
//
// A vector does twice the lanes of an AVX2 one for about the same cost, so
// where the eleventh root is most of the work, as in the exponents' loop of
// map 2, this halves most of it.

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

template <int N>
TARGET void FastTwoSum8(Doubles<N> a, Doubles<N> b, Doubles<N>& s, Doubles<N>& e)
{
    s = Add(a, b);
    e = Sub(b, Sub(s, a));
}

// The logarithm's table entries side by side, one load a lane (as in
// cr_avx2.cpp, whose rows are private to it).
struct LogRow {
    double r, h, m, unused;
};
constexpr std::size_t kLogRowCount = std::size(kLogInverse);

struct LogRows {
    alignas(32) LogRow row[kLogRowCount];
    LogRows()
    {
        for (std::size_t i = 0; i < kLogRowCount; ++i)
            row[i] = LogRow{kLogInverse[i], kLogMinusLogInverse[i].h, kLogMinusLogInverse[i].m, 0.0};
    }
};
const LogRows kLogRows;

TARGET __m512d Join(__m256d low, __m256d high)
{
    return _mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1);
}

// r, h and m for 8N lanes whose bits are in memory at lanes (signs aside).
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

template <int N>
TARGET Masks<N> Decide8(Doubles<N> hi, Doubles<N> lo, Doubles<N> err, Doubles<N>& result)
{
    const Doubles<N> down = Add(hi, Sub(lo, err));
    const Doubles<N> up = Add(hi, Add(lo, err));
    result = down;
    return Equal(down, up);
}

// cr_log.cpp's LogFastCore for positive normal finite lanes, as LogFast4.
template <int N>
TARGET Doubles<N> LogFast8(Doubles<N> x, const double* lanes, Masks<N>& decided)
{
    using V = Doubles<N>;
    const Integers<N> u = Bits(x);
    const Integers<N> index = And(ShiftRight(u, 43), 511);
    const Integers<N> last = ShiftRight(Add(index, 1), 9);
    const Integers<N> eInt = Add(Sub(ShiftRight(u, 52), 1023), last);
    const V e = Sub(FromBits(Add(eInt, 0x4338000000000000)), Set(0x1.8p52));
    const Integers<N> mBits =
        Sub(Or(And(u, (std::int64_t{1} << 52) - 1), std::int64_t{1023} << 52), ShiftLeft(last, 52));
    const V m = FromBits(mBits);

    V r, tableH, tableM;
    LoadLogRows(lanes, r, tableH, tableM);
    const V mHigh = FromBits(And(Add(mBits, std::int64_t{1} << 27), ~((std::int64_t{1} << 28) - 1)));
    const V zh = Sub(Mul(mHigh, r), Set(1.0));
    const V zl = Mul(Sub(m, mHigh), r);
    const V z = Add(zh, zl);

    const V sum = Add(Add(Mul(e, Set(kLn2[0])), tableH), zh);
    const V q = Sub(zl, Mul(zh, Mul(Set(0.5), zh)));
    V s8, t;
    FastTwoSum8(sum, q, s8, t);
    const V rest = Add(t, Sub(Add(tableM, Mul(e, Set(kLn2[1]))), Mul(zl, Add(zh, Mul(Set(0.5), zl)))));

    const TD* c = kLog1pCoefficient;
    const V z2 = Mul(z, z);
    const V p =
        Add(Add(Set(c[3].h), Mul(z, Set(c[4].h))),
            Mul(z2, Add(Add(Set(c[5].h), Mul(z, Set(c[6].h))), Mul(z2, Add(Set(c[7].h), Mul(z, Set(c[8].h)))))));
    const V cubic = Mul(Mul(z, z2), p);
    V result;
    decided = Decide8(s8, Add(rest, cubic), Mul(s8, Set(0x1p-69)), result);
    return result;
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

// cr_exp.cpp's ExpFastCommon for |y| < 65, as ExpFast4; shifted is
// y 1024/ln 2 + 1.5 * 2^52, also in memory at shiftedLanes.
template <int N>
TARGET Doubles<N> ExpFast8(Doubles<N> y, Doubles<N> shifted, const double* shiftedLanes, Masks<N>& decided)
{
    using V = Doubles<N>;
    const V k = Sub(shifted, Set(0x1.8p52));
    const Integers<N> kBits = Bits(shifted);
    const V scale = FromBits(Add(ShiftLeft(ShiftRight(kBits, 10), 52), std::int64_t{1023} << 52));

    const V a = Sub(y, Mul(k, Set(kLn2Over1024[0])));
    const V kl = Mul(k, Set(kLn2Over1024[1]));
    const V s = Sub(a, kl);
    const V sh = Sub(Add(a, Set(0x1.8p15)), Set(0x1.8p15));
    const V rl = Sub(Sub(a, sh), kl);
    V t1, t2;
    LoadExpPairs(shiftedLanes, t1, t2);
    V vh, vl;
    FastTwoSum8(t1, Mul(t1, sh), vh, vl);
    const V early = Add(vl, Add(t2, Mul(t2, s)));
    const TD* c = kInverseFactorial;
    const V s2 = Mul(s, s);
    const V q = Add(Mul(s2, Add(Set(c[2].h), Mul(s, Set(c[3].h)))),
                    Mul(Mul(s2, s2), Add(Set(c[4].h), Mul(s, Set(c[5].h)))));
    vl = Add(Mul(t1, rl), Add(Mul(Add(t1, t2), q), early));
    V result;
    decided = Decide8(vh, vl, Mul(vh, Set(0x1p-70)), result);
    return Mul(result, scale);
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
        const Doubles<n> q = Div(LogFast8(magnitude, x + i, decided), Set(11.0));
        const Doubles<n> shifted = Add(Mul(q, Set(k1024OverLn2)), Set(0x1.8p52));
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
        const Doubles<n> result = ExpFast8(q, shifted, shift + at, decided);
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
