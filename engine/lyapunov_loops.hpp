// The loops that measure the exponents (lyapunov.cpp), in a header of
// their own so that lyapunov_avx2.cpp builds the same loops for AVX2;
// nothing else includes it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "crmath/crmath.hpp"
#include "engine/formula.hpp"
#include "engine/lyapunov.hpp"
#include "engine/sweeps.hpp"

namespace engine::lyapunov_loops {


// The shapes of f, chosen once per run so the loop has no branch on it:
// the three functions of the maps, and a formula's.
enum Shape { kRoot2, kRoot11, kAbs, kFormula };

constexpr Real kLn2 = 0x1.62e42fefa39efp-1;  // ln 2 rounded to nearest
constexpr int kCheckpoints = 32;             // sweeps at which MEGNO's mean is sampled
constexpr std::int64_t kBlock = 256;         // sweeps between tests for escapes
static_assert(kBlock * 3 < 1000, "the product of a block's factors below 8 must not overflow");
// Orbits computed together, and the unit of a thread's share: every group
// of a map's orbits is a whole number of them, up to kWidestGroup where the
// roots take eight lanes a vector (lyapunov_avx2.cpp).
constexpr int kGroup = 16;
constexpr int kWidestGroup = 64;
// A formula's: its programs' dispatch is spread over more orbits at once.
constexpr int kFormulaGroup = 128;
static_assert(kFormulaGroup % kLanes == 0 && kFormulaGroup <= kFormulaStrip, "a formula group is one strip");

// The power of two that brings a positive finite v into [1, 2), and the
// count of twos it takes out (v = result * 2^count). Exact: only the
// exponent field changes. A non-finite v gives a non-finite product, which
// the block's test catches.
[[gnu::always_inline]] inline Real ScaleOf(Real v, std::int64_t& count)
{
    const auto bits = __builtin_bit_cast(std::uint64_t, v);
    const auto biased = static_cast<std::int64_t>(bits >> 52);
    count += biased - 1023;
    return __builtin_bit_cast(Real, static_cast<std::uint64_t>(2046 - biased) << 52);
}

// One orbit's state between blocks.
struct Lane {
    Real x, y;    // the point
    Real wx, wy;  // the tangent vector, scaled into [1, 2) in its larger component
    Real pm;      // the product of |w_k|^2 so far, scaled into [1, 2)
    std::int64_t e;    // twos taken out of w: |w_k| = |(wx, wy)| 2^e
    std::int64_t pe;   // twos taken out of the product
    std::int64_t se;   // sum of e over the sweeps so far
    std::int64_t inside, lastInside;
};

template <int N>
struct GroupOf {
    Real x[N], y[N], wx[N], wy[N], pm[N];
    std::int64_t e[N], pe[N], se[N], inside[N], lastInside[N];

    Lane Get(int i) const
    {
        return Lane{x[i], y[i], wx[i], wy[i], pm[i], e[i], pe[i], se[i], inside[i], lastInside[i]};
    }
    void Set(int i, const Lane& l)
    {
        x[i] = l.x, y[i] = l.y, wx[i] = l.wx, wy[i] = l.wy, pm[i] = l.pm;
        e[i] = l.e, pe[i] = l.pe, se[i] = l.se, inside[i] = l.inside, lastInside[i] = l.lastInside;
    }
};

using Group = GroupOf<kGroup>;

// The roots one lane at a time, in the loop.
struct NoRoots {
    static constexpr bool kGroupAtOnce = false;
    static void Negative(const Real*, Real*, int) {}
};

// A formula's f and f' for the lanes of a group, one sweep at a time: its
// programs over the lanes of a group, or one x at a time for a single lane,
// which gives the same doubles (formula.hpp).
class FormulaLanes {
public:
    FormulaLanes() : f_(currentFormula), slope_(currentFormulaSlope) {}

    void Values(const Real* x, Real* f, Real* slope, int n)
    {
        if (n % kLanes != 0 || n > kFormulaStrip) {
            for (int i = 0; i < n; ++i) {
                f[i] = EvaluateFormula(currentFormula, x[i]);
                slope[i] = EvaluateFormula(currentFormulaSlope, x[i]);
            }
            return;
        }
        std::copy_n(f_.Run(x, n), n, f);
        std::copy_n(slope_.Run(x, n), n, slope);
    }

private:
    FormulaRegisters f_, slope_;
};

template <Shape S>
[[gnu::always_inline]] inline Real RootOf(Real x)
{
    if (S == kRoot2)
        return __builtin_sqrt(__builtin_fabs(x));
    return crmath::Exp(crmath::Log(__builtin_fabs(x)) / 11.0);
}

// Sweeps first to last of n lanes, with no test at all: a point that
// escapes or meets x = 0 (a formula: a point where f' is not finite) turns
// its lane's figures into NaN, which the caller looks for afterwards. The
// point's steps are MapFunction1 to 3's and MapFormula's, operation for
// operation; formula gives a formula's values (kFormula only).
//
// Quick: the view is one QuickClipping accepts (sweeps.hpp), where the
// quotients PixelIndex tests against the screen's size can never fail, and
// the two divisions are left out. Roots: NoRoots, or a type whose
// Negative(x, roots, n) writes -f(x[i]) for map 2 into roots[i] for the
// whole group at once (lyapunov_avx2.cpp's vector lanes). All: every
// figure; else the exponent alone (Figures::Exponent), without MEGNO's sums
// and the count of points inside the view.
template <Shape S, bool Quick, typename Roots = NoRoots, bool All = true, int N = kGroup>
[[gnu::always_inline]] inline void Sweeps(GroupOf<N>& g, int n, std::int64_t first, std::int64_t last, const View& v,
                                          FormulaLanes* formula = nullptr)
{
    // Pointers the compiler may take as distinct, so that the lanes go
    // into vector registers.
    Real* __restrict x = g.x;
    Real* __restrict y = g.y;
    Real* __restrict wxs = g.wx;
    Real* __restrict wys = g.wy;
    Real* __restrict pms = g.pm;
    std::int64_t* __restrict es = g.e;
    std::int64_t* __restrict ses = g.se;
    std::int64_t* __restrict inside = g.inside;
    std::int64_t* __restrict lastInside = g.lastInside;
    const Real cosA = v.cosA, sinA = v.sinA;
    Real negativeRoots[N];
    Real fs[N], slopes[N];
    for (std::int64_t k = first; k <= last; ++k) {
        if (Roots::kGroupAtOnce)
            Roots::Negative(x, negativeRoots, n);
        if constexpr (S == kFormula)
            formula->Values(x, fs, slopes, n);
        for (int i = 0; i < n; ++i) {
            const Real ox = x[i];
            Real t, slope;
            if (S == kFormula) {
                t = y[i] - fs[i];
                slope = slopes[i];
            } else if (S == kAbs) {
                t = (y[i] - __builtin_fabs(ox)) + 1.0;
                slope = __builtin_copysign(1.0, ox);
            } else {
                const Real root = Roots::kGroupAtOnce ? -negativeRoots[i] : RootOf<S>(ox);
                t = y[i] - root;
                slope = root / ((S == kRoot2 ? 2.0 : 11.0) * ox);
            }
            const Real nx = ox * cosA - t * sinA;
            const Real ny = ox * sinA + t * cosA;
            x[i] = nx;
            y[i] = ny;
            // The tangent vector: the shear's [[1, 0], [-f', 1]], then the rotation.
            const Real u = wxs[i];
            const Real w = wys[i] - slope * u;
            Real wx = u * cosA - w * sinA;
            Real wy = u * sinA + w * cosA;
            std::int64_t e = es[i];
            const Real m = __builtin_fabs(wx) > __builtin_fabs(wy) ? __builtin_fabs(wx) : __builtin_fabs(wy);
            const Real scale = ScaleOf(m, e);
            wx *= scale;
            wy *= scale;
            wxs[i] = wx;
            wys[i] = wy;
            es[i] = e;
            if (!All)
                continue;
            ses[i] += e;
            // The product is brought back into range once a block: each
            // factor is below 8, and 8^kBlock is far from overflowing.
            pms[i] *= wx * wx + wy * wy;
            // PixelIndex's test of a point on the screen, written out
            // without the index, and counted without a branch.
            const Real du = nx - v.xMin, dw = v.yMax - ny;
            const bool in = (du >= 0.0) & (du < v.span) & (dw >= 0.0) & (dw < v.ySpan) &
                            (Quick || ((du / v.xScale < v.width) & (dw / v.yScale < v.height)));
            const std::int64_t mask = -static_cast<std::int64_t>(in);
            inside[i] -= mask;
            lastInside[i] ^= (lastInside[i] ^ k) & mask;
        }
    }
}

inline View ViewOf(const ChaosRun& run)
{
    return View{run.step.cosA, run.step.sinA, run.xMin, run.yMax, run.span, run.xScale, run.yScale, run.ySpan,
                static_cast<Real>(run.width), static_cast<Real>(run.height), static_cast<std::uint32_t>(run.width),
                static_cast<std::uint32_t>(run.width) * static_cast<std::uint32_t>(run.height)};
}

// ln|w_n|, and the sum of ln|w_k| over k = 1 to n.
inline Real LogNorm(const Lane& l)
{
    return static_cast<Real>(l.e) * kLn2 + 0.5 * crmath::Log(l.wx * l.wx + l.wy * l.wy);
}

inline Real LogSum(const Lane& l)
{
    return static_cast<Real>(l.se) * kLn2 + 0.5 * (crmath::Log(l.pm) + static_cast<Real>(l.pe) * kLn2);
}

// Y_n after sweep n.
inline Real Megno(const Lane& l, std::int64_t n)
{
    const Real ln = LogNorm(l);
    return 2.0 * ln - (2.0 / static_cast<Real>(n)) * (LogSum(l) - ln);
}

struct Tally {
    Real ySum = 0.0;
    int samples = 0;
    bool done = false;     // the figures are final: the orbit escaped or met a singular point
    bool escaped = false;  // its point is no longer finite
};

template <bool All>
inline void Finish(OrbitChaos& out, const Lane& l, const Tally& tally, std::int64_t n)
{
    if (n <= 0) {
        out.exponent = out.megno = __builtin_nan("");
        return;
    }
    out.exponent = LogNorm(l) / static_cast<Real>(n);
    out.megno = !All ? __builtin_nan("") : tally.samples > 0 ? tally.ySum / tally.samples : Megno(l, n);
}

template <Shape S, bool Quick, typename Roots, bool All, int G>
[[gnu::always_inline]] inline void MeasureGroup(const ChaosRun& run, const View& v,
                                                const std::vector<std::int64_t>& checkpoints, const Real* x,
                                                const Real* y, int n, OrbitChaos* out, FormulaLanes* formula)
{
    GroupOf<G> g;
    Tally tally[G];
    for (int i = 0; i < G; ++i) {
        // Unused lanes compute NaN, which nothing reads.
        const Real px = i < n ? x[i] : kPadding, py = i < n ? y[i] : kPadding;
        g.Set(i, Lane{px, py, 1.0, 0.0, 1.0, 0, 0, 0, 0, 0});
        if (i < n) {
            out[i].startX = px;
            out[i].startY = py;
        }
    }
    std::size_t next = 0;
    for (std::int64_t first = 1; first <= run.sweeps;) {
        while (next < checkpoints.size() && checkpoints[next] < first)
            ++next;
        std::int64_t last = std::min(run.sweeps, first + kBlock - 1);
        if (next < checkpoints.size())
            last = std::min(last, checkpoints[next]);
        Lane before[G];
        for (int i = 0; i < n; ++i)
            before[i] = g.Get(i);
        // A formula's programs run over the lanes in use only (whole
        // vectors of them), so that a few orbits cost no more than a few.
        const int lanes = S == kFormula ? (n + kLanes - 1) / kLanes * kLanes : G;
        Sweeps<S, Quick, Roots, All>(g, lanes, first, last, v, formula);
        for (int i = 0; i < G; ++i)
            g.pm[i] *= ScaleOf(g.pm[i], g.pe[i]);
        for (int i = 0; i < n; ++i) {
            if (tally[i].escaped)
                continue;
            const Lane l = g.Get(i);
            if (std::isfinite(l.x) && std::isfinite(l.y) &&
                (tally[i].done || (std::isfinite(l.wx) && std::isfinite(l.wy))))
                continue;
            // Something happened in this block: go through it again one
            // sweep at a time, with the same operations, to find the sweep.
            GroupOf<1> one;
            one.Set(0, before[i]);
            for (std::int64_t k = first; k <= last; ++k) {
                const Lane was = one.Get(0);
                Sweeps<S, Quick, NoRoots, All>(one, 1, k, k, v, formula);
                const bool escapes = !std::isfinite(one.x[0]) || !std::isfinite(one.y[0]);
                // A point that leaves the finite doubles escapes, whatever f' was there.
                const bool singular = S == kFormula ? !std::isfinite(EvaluateFormula(currentFormulaSlope, was.x))
                                                    : S != kAbs && was.x == 0.0;
                if (singular && !escapes && !tally[i].done) {
                    out[i].singular = k;
                    out[i].exponent = __builtin_inf();
                    out[i].megno = All ? __builtin_inf() : __builtin_nan("");
                    tally[i].done = true;
                }
                if (escapes) {
                    out[i].escaped = k;
                    if (!tally[i].done)
                        Finish<All>(out[i], was, tally[i], k - 1);
                    tally[i].done = tally[i].escaped = true;
                    break;
                }
            }
        }
        if (next < checkpoints.size() && last == checkpoints[next])
            for (int i = 0; i < n; ++i)
                if (!tally[i].done) {
                    tally[i].ySum += Megno(g.Get(i), last);
                    ++tally[i].samples;
                }
        first = last + 1;
    }
    for (int i = 0; i < n; ++i) {
        out[i].inside = g.inside[i];
        out[i].lastInside = g.lastInside[i];
        if (!tally[i].done)
            Finish<All>(out[i], g.Get(i), tally[i], run.sweeps);
    }
}

// n orbits (1 to G) in the narrowest group of whole units that holds them.
template <Shape S, bool Quick, typename Roots, bool All, int G>
[[gnu::always_inline]] inline void MeasureFitting(const ChaosRun& run, const View& v,
                                                  const std::vector<std::int64_t>& checkpoints, const Real* x,
                                                  const Real* y, int n, OrbitChaos* out)
{
    if constexpr (G > kGroup)
        if (n <= G - kGroup)
            return MeasureFitting<S, Quick, Roots, All, G - kGroup>(run, v, checkpoints, x, y, n, out);
    MeasureGroup<S, Quick, Roots, All, G>(run, v, checkpoints, x, y, n, out, nullptr);
}

// Widest: the largest group, kGroup or a multiple of it up to kWidestGroup.
// Wider groups give the processor more orbits' chains of operations to
// overlap; the orbits left over after the widest groups go in one group of
// as many units as they need, so that no more lanes are computed for
// nothing than in groups of kGroup. A formula's orbits go in groups of
// kFormulaGroup whatever Widest is, its programs run over the lanes in use.
template <Shape S, bool Quick, typename Roots = NoRoots, bool All = true, int Widest = kGroup>
[[gnu::always_inline]] inline void MeasureRange(const ChaosRun& run, const std::vector<std::int64_t>& checkpoints,
                                                const Real* x, const Real* y, int count, OrbitChaos* out)
{
    static_assert(Widest % kGroup == 0 && Widest <= kWidestGroup, "groups of whole units");
    const View v = ViewOf(run);
    if constexpr (S == kFormula) {
        FormulaLanes formula;
        for (int i = 0; i < count; i += kFormulaGroup)
            MeasureGroup<S, Quick, Roots, All, kFormulaGroup>(run, v, checkpoints, x + i, y + i,
                                                              std::min(kFormulaGroup, count - i), out + i, &formula);
    } else {
        for (int i = 0; i < count; i += Widest)
            MeasureFitting<S, Quick, Roots, All, Widest>(run, v, checkpoints, x + i, y + i,
                                                         std::min(Widest, count - i), out + i);
    }
}

using RangeFunction = void (*)(const ChaosRun&, const std::vector<std::int64_t>&, const Real*, const Real*, int,
                               OrbitChaos*);

#if defined(__x86_64__)
// The AVX2 loops for one of the maps 1 to 4 (lyapunov_avx2.cpp), null where
// the processor lacks AVX2.
RangeFunction Avx2RangeFor(OrbitMap map, bool quick, bool all);
#endif

}  // namespace engine::lyapunov_loops
