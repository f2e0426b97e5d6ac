// The AVX2 sweeps, built on x86-64 only; every other target draws with the
// portable sweeps of sweeps.cpp, which give the same pictures.
#include <cpuid.h>
#include <immintrin.h>

#include "crmath/cr_avx2.hpp"
#include "engine/formula.hpp"
#include "engine/sweeps.hpp"

namespace engine {

namespace {

// The three maps have sweeps of their own for AVX2, written with intrinsics
// so that the order of the work, not only its arithmetic, is ours. They
// compute the same IEEE operations as SweepBody and PixelIndex, and clip as
// QuickClipping (sweeps.hpp) explains, for the views it accepts.

// The shear functions, four orbits at a time, and QuickShear2 for a whole
// sweep's orbits at once.
struct QuickShear1 {
    static constexpr bool kWholeSweep = false;
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256d Apply(__m256d x, __m256d y)
    {
        const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
        return _mm256_sub_pd(y, _mm256_sqrt_pd(magnitude));
    }
};

// Map 2's eleventh root runs the fast phases of our Log and Exp in the
// lanes at once; a lane they cannot decide is redone alone by the scalar
// functions, so each lane is exactly the scalar map's result. The root is a
// long chain of dependent operations, and one group's chain fills most of
// what the processor holds of the program ahead, so the roots of the whole
// sweep are computed first, in loops that do nothing else
// (SubtractRoots11Avx2), where the groups' chains overlap. Each orbit's t
// replaces its y, which the rotation no longer needs.
struct QuickShear2 {
    static constexpr bool kWholeSweep = true;
    [[gnu::target("avx2"), gnu::always_inline]] static inline void ApplyAll(const Real* x, Real* y, int lanes)
    {
        crmath::SubtractRoots11Avx2(x, y, lanes);
    }
    // After ApplyAll, y is already t.
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256d Apply(__m256d, __m256d y) { return y; }
};

struct QuickShear3 {
    static constexpr bool kWholeSweep = false;
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256d Apply(__m256d x, __m256d y)
    {
        const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
        return _mm256_add_pd(_mm256_sub_pd(y, magnitude), _mm256_set1_pd(1.0));
    }
};

// The view's constants, in vector registers.
struct QuickView {
    __m256d cosA, sinA, xMin, yMax, xScale, yScale, height, zero;
    __m256i spanBits, ySpanBits;
    __m128i stride;
};

[[gnu::target("avx2")]] inline QuickView QuickViewOf(const View& view)
{
    return QuickView{_mm256_set1_pd(view.cosA),   _mm256_set1_pd(view.sinA),   _mm256_set1_pd(view.xMin),
                     _mm256_set1_pd(view.yMax),   _mm256_set1_pd(view.xScale), _mm256_set1_pd(view.yScale),
                     _mm256_set1_pd(view.height), _mm256_setzero_pd(),
                     _mm256_castpd_si256(_mm256_set1_pd(view.span)),
                     _mm256_castpd_si256(_mm256_set1_pd(view.ySpan)),
                     _mm_set1_epi32(static_cast<int>(view.stride))};
}

// Four orbits after their step: the offsets from the window's edges and
// their quotients by the scales, which become the pixels.
struct QuickStep {
    __m256d u, w, column, row;
};

// The rotation of four orbits by their t, up to the divisions.
[[gnu::target("avx2"), gnu::always_inline]] inline QuickStep QuickRotate(Real* __restrict x, Real* __restrict y,
                                                                         __m256d oldX, __m256d t, const QuickView& v)
{
    const __m256d newX = _mm256_sub_pd(_mm256_mul_pd(oldX, v.cosA), _mm256_mul_pd(t, v.sinA));
    const __m256d newY = _mm256_add_pd(_mm256_mul_pd(oldX, v.sinA), _mm256_mul_pd(t, v.cosA));
    _mm256_storeu_pd(x, newX);
    _mm256_storeu_pd(y, newY);
    const __m256d u = _mm256_sub_pd(newX, v.xMin);
    const __m256d w = _mm256_sub_pd(v.yMax, newY);
    return QuickStep{u, w, _mm256_div_pd(u, v.xScale), _mm256_div_pd(w, v.yScale)};
}

// The step of four orbits, up to the divisions.
template <typename Shear>
[[gnu::target("avx2"), gnu::always_inline]] inline QuickStep QuickMove(Real* __restrict x, Real* __restrict y,
                                                                       const QuickView& v)
{
    const __m256d oldX = _mm256_loadu_pd(x);
    const __m256d oldY = _mm256_loadu_pd(y);
    return QuickRotate(x, y, oldX, Shear::Apply(oldX, oldY), v);
}

// Writes the pixels of four orbits to where, as indices into the frame. A
// point off the screen becomes row `height`, column 0: the scratch byte.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i QuickIndex(const QuickStep& s, const QuickView& v,
                                                                      std::uint32_t* where)
{
    const __m256i ub = _mm256_castpd_si256(s.u), wb = _mm256_castpd_si256(s.w);
    const __m256i insideBits = _mm256_andnot_si256(
        _mm256_or_si256(ub, wb),
        _mm256_and_si256(_mm256_cmpgt_epi64(v.spanBits, ub), _mm256_cmpgt_epi64(v.ySpanBits, wb)));
    const __m256d inside = _mm256_castsi256_pd(insideBits);  // the sign bits say
    const __m128i columns = _mm256_cvttpd_epi32(_mm256_blendv_pd(v.zero, s.column, inside));
    const __m128i rows = _mm256_cvttpd_epi32(_mm256_blendv_pd(v.height, s.row, inside));
    const __m128i cells = _mm_add_epi32(_mm_mullo_epi32(rows, v.stride), columns);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(where), cells);
    return cells;
}

// Fetches the words of the four cells QuickIndex has just found into the
// cache, where the target counts: they are counted a sweep later, and the
// counts of a supersampled picture outgrow the core's own cache. The cells
// come from the register; read back from memory, they would wait for the
// store. They leave it as two pairs, each split by a shift in the integer
// units: the processor moves few values a cycle out of the vector
// registers, and where the counts fit the caches four such moves a group,
// not the memory, held the sweeps back.
template <Target To>
[[gnu::target("avx2"), gnu::always_inline]] inline void FetchQuickCells(__m128i cells, const CountTarget& to)
{
    if constexpr (To == Target::Counts || To == Target::WideCounts) {
        using P = std::conditional_t<To == Target::Counts, NarrowPacking, WidePacking>;
        const typename P::Word* words = static_cast<const typename P::Word*>(to.words);
        const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(cells));
        const auto high = static_cast<std::uint64_t>(_mm_extract_epi64(cells, 1));
        __builtin_prefetch(words + static_cast<std::uint32_t>(low), 1);
        __builtin_prefetch(words + (low >> 32), 1);
        __builtin_prefetch(words + static_cast<std::uint32_t>(high), 1);
        __builtin_prefetch(words + (high >> 32), 1);
    }
}

// The fetch of a line for writing, which brings it in the state a store
// needs (a fetch to read would bring it shared with the core that read
// it, and the store would then wait again for that core to let it go). By
// its instruction rather than the compiler's builtin, which gives it only
// to code built for processors that have it: QuickSweepsFor takes these
// sweeps only on such processors.
struct QuickFetchToWrite {
    [[gnu::always_inline]] static inline void Fetch(const void* line)
    {
        asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(line)));
    }
};

// Whether the processor has that instruction.
bool HasFetchToWrite()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0 && (c & (1u << 8)) != 0;
}

// The sweeps of DrawSweepsBody, four orbits at a time, each group's pixels
// of the sweep before stored right after the group's step, or handed on.
template <typename Shear, Target To>
[[gnu::target("avx2")]] std::int64_t DrawSweepsQuick(Drawing& d, std::int64_t first, std::int64_t last,
                                                     Pacer* pacer)
{
    const QuickView v = QuickViewOf(d.view);
    Real* __restrict x = d.x.data();
    Real* __restrict y = d.y.data();
    const std::uint8_t* __restrict colour = &orbitColour[d.first];
    std::uint8_t* __restrict frame = d.colours;
    std::uint32_t* __restrict layer = d.layer;
    const CountTarget counts = d.counts;
    const DealTarget deal = d.deal;
    // Whole groups of four; the padding's pixels go to the scratch byte.
    const int lanes = (d.count + 3) / 4 * 4;
    return DrawSweepsDeferred(
        d, first, last, pacer,
        // Compiled for AVX2 itself: the loop it is passed to is built for any
        // processor, and only inlining brings the two together.
        [&](std::uint32_t* index, const std::uint32_t* pending, std::uint32_t before)
            __attribute__((target("avx2"))) {
            if constexpr (Shear::kWholeSweep)
                Shear::ApplyAll(x, y, lanes);
            for (int i = 0; i < lanes; i += 4) {
                const QuickStep step = QuickMove<Shear>(x + i, y + i, v);
                StorePixels<To>(pending + i, 4, colour + i, frame, layer, before);
                CountPixels<To>(pending + i, 4, counts, i);
                DealPixels<To, QuickFetchToWrite>(pending + i, 4, deal, i);
                FetchQuickCells<To>(QuickIndex(step, v, index + i), counts);
            }
        });
}

// A formula's sweeps: the program over a strip of orbits (formula.cpp,
// built for AVX2 too), then the step of DrawSweepsQuick with t = y - f(x).
template <Target To>
[[gnu::target("avx2")]] std::int64_t DrawSweepsQuickFormula(Drawing& d, std::int64_t first, std::int64_t last,
                                                            Pacer* pacer)
{
    const QuickView v = QuickViewOf(d.view);
    Real* __restrict x = d.x.data();
    Real* __restrict y = d.y.data();
    const std::uint8_t* __restrict colour = &orbitColour[d.first];
    std::uint8_t* __restrict frame = d.colours;
    std::uint32_t* __restrict layer = d.layer;
    const CountTarget counts = d.counts;
    const DealTarget deal = d.deal;
    const int lanes = (d.count + 3) / 4 * 4;
    FormulaRegisters registers(currentFormula);
    return DrawSweepsDeferred(
        d, first, last, pacer,
        [&](std::uint32_t* index, const std::uint32_t* pending, std::uint32_t before)
            __attribute__((target("avx2"))) {
            // The program runs over whole vectors of kLanes, the steps over
            // groups of four, as many as hold orbits.
            for (int s = 0; s < lanes; s += kFormulaStrip) {
                const int n = std::min(kFormulaStrip, d.lanes - s);
                const Real* f = registers.Run(x + s, n) - s;
                for (int i = s; i < std::min(s + n, lanes); i += 4) {
                    const __m256d oldX = _mm256_loadu_pd(x + i);
                    const __m256d t = _mm256_sub_pd(_mm256_loadu_pd(y + i), _mm256_loadu_pd(f + i));
                    const QuickStep step = QuickRotate(x + i, y + i, oldX, t, v);
                    StorePixels<To>(pending + i, 4, colour + i, frame, layer, before);
                    CountPixels<To>(pending + i, 4, counts, i);
                    DealPixels<To, QuickFetchToWrite>(pending + i, 4, deal, i);
                    QuickIndex(step, v, index + i);
                }
            }
        });
}

// The map's AVX2 sweeps for the target.
template <typename Shear>
DrawSweepsFunction QuickFor(Target to)
{
    return to == Target::Hand         ? DrawSweepsQuick<Shear, Target::Hand>
           : to == Target::Layer      ? DrawSweepsQuick<Shear, Target::Layer>
           : to == Target::Counts     ? DrawSweepsQuick<Shear, Target::Counts>
           : to == Target::WideCounts ? DrawSweepsQuick<Shear, Target::WideCounts>
           : to == Target::Deal       ? DrawSweepsQuick<Shear, Target::Deal>
                                      : DrawSweepsQuick<Shear, Target::Frame>;
}

}  // namespace

DrawSweepsFunction QuickSweepsFor(OrbitMap map, Target to)
{
    if (!__builtin_cpu_supports("avx2") || !QuickClipping(CurrentView()) ||
        (to == Target::Deal && !HasFetchToWrite()))
        return nullptr;
    if (map == MapFunction1)
        return QuickFor<QuickShear1>(to);
    if (map == MapFunction2)
        return QuickFor<QuickShear2>(to);
    if (map == MapFunction3)
        return QuickFor<QuickShear3>(to);
    if (map == MapFormula)
        return to == Target::Hand         ? DrawSweepsQuickFormula<Target::Hand>
               : to == Target::Layer      ? DrawSweepsQuickFormula<Target::Layer>
               : to == Target::Counts     ? DrawSweepsQuickFormula<Target::Counts>
               : to == Target::WideCounts ? DrawSweepsQuickFormula<Target::WideCounts>
               : to == Target::Deal       ? DrawSweepsQuickFormula<Target::Deal>
                                          : DrawSweepsQuickFormula<Target::Frame>;
    return nullptr;
}

}  // namespace engine
