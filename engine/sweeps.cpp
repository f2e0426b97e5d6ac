#include "engine/sweeps.hpp"

#include "engine/formula.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace engine {

std::uint8_t orbitColour[MaxOrbits + 1 + kLanes];

namespace {

// The colours of the orbits with start points of their own, in turn: the
// diagonal orbits' cycle holds black, dark blue and dark grey, which a
// chosen orbit would vanish in on the black screen, so these are the
// palette's colours that stand out on black, brightest first.
constexpr std::uint8_t kGivenColours[] = {14, 10, 11, 12, 13, 15, 9, 7, 3, 2, 6};
constexpr int kGivenColourCount = sizeof kGivenColours / sizeof kGivenColours[0];

}  // namespace

std::vector<std::uint8_t> chosenColours;

void SetColours()
{
    const int diagonal = nOrbits - nGivenOrbits;
    for (int i = 1; i <= diagonal; ++i)
        orbitColour[i] = static_cast<std::uint8_t>((i + 1) & 15);
    for (int i = std::max(diagonal, 0) + 1; i <= nOrbits; ++i)
        orbitColour[i] = kGivenColours[(i - diagonal - 1) % kGivenColourCount];
    // Colours chosen for the orbits (by their exponents, say) stand in for these.
    const int chosen = static_cast<int>(std::min<std::size_t>(chosenColours.size(), nOrbits));
    for (int i = 1; i <= chosen; ++i)
        orbitColour[i] = static_cast<std::uint8_t>(chosenColours[i - 1] & 15);
}

View CurrentView()
{
    const platform::FrameBuffer& frame = platform::screen;
    return View{cosA, sinA, xMin, yMax, span, xScale, yScale, ySpan,
                static_cast<Real>(frame.width), static_cast<Real>(frame.height),
                static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.ScratchIndex())};
}

namespace {

// One sweep of n orbits: every point takes one step of the map, with the
// rotation of the map functions operation for operation, and its pixel index
// is found; shear(i, x, y) is orbit i's t. Kept apart from the loop over
// sweeps, where the compiler vectorises it.
template <bool Vectors, typename Shear>
[[gnu::always_inline]] inline void SweepBody(int n, Real* __restrict x, Real* __restrict y,
                                             std::uint32_t* __restrict index, const View& v, const Shear& shear)
{
    if (Vectors && n % kLanes != 0)
        __builtin_unreachable();  // whole vectors only, as Drawing pads them
    for (int i = 0; i < n; ++i) {
        const Real oldX = x[i];
        const Real t = shear(i, oldX, y[i]);
        const Real newX = oldX * v.cosA - t * v.sinA;
        const Real newY = oldX * v.sinA + t * v.cosA;
        x[i] = newX;
        y[i] = newY;
        index[i] = PixelIndex(newX, newY, v);
    }
}

// The sweeps of a map in the order of SweepBody. Vectors says whether the
// map's sweep runs in vectors; one that calls the C library per point does
// not, and computes no padding.
template <Real (*Shear)(Real, Real), bool Vectors>
[[gnu::always_inline]] inline std::int64_t DrawSweepsBody(Drawing& d, std::int64_t first, std::int64_t last,
                                                           Pacer* pacer)
{
    // A copy the pixel stores cannot alias, so that its constants stay in
    // registers from sweep to sweep.
    const View view = d.view;
    return DrawSweepsDeferred(
        d, first, last, pacer,
        [&](std::uint32_t* index, const std::uint32_t* pending, std::uint32_t before) __attribute__((always_inline)) {
            SweepBody<Vectors>(Vectors ? d.lanes : d.count, d.x.data(), d.y.data(), index, view,
                               [](int, Real x, Real y) __attribute__((always_inline)) { return Shear(x, y); });
            d.Store(pending, before);
        });
}

WHORLMAP_CLONES std::int64_t DrawSweeps1(Drawing& d, std::int64_t first, std::int64_t last, Pacer* pacer)
{
    return DrawSweepsBody<Shear1, true>(d, first, last, pacer);
}

WHORLMAP_CLONES std::int64_t DrawSweeps2(Drawing& d, std::int64_t first, std::int64_t last, Pacer* pacer)
{
    return DrawSweepsBody<Shear2, false>(d, first, last, pacer);
}

WHORLMAP_CLONES std::int64_t DrawSweeps3(Drawing& d, std::int64_t first, std::int64_t last, Pacer* pacer)
{
    return DrawSweepsBody<Shear3, true>(d, first, last, pacer);
}

// A formula's sweeps: its program over a strip of orbits, then each orbit's
// step with t = y - f(x), as SweepBody takes it.
WHORLMAP_CLONES std::int64_t DrawSweepsFormula(Drawing& d, std::int64_t first, std::int64_t last, Pacer* pacer)
{
    const View view = d.view;
    FormulaRegisters registers(currentFormula);
    return DrawSweepsDeferred(
        d, first, last, pacer,
        [&](std::uint32_t* index, const std::uint32_t* pending, std::uint32_t before) __attribute__((always_inline)) {
            for (int s = 0; s < d.lanes; s += kFormulaStrip) {
                const int n = std::min(kFormulaStrip, d.lanes - s);
                const Real* f = registers.Run(d.x.data() + s, n);
                SweepBody<true>(n, d.x.data() + s, d.y.data() + s, index + s, view,
                                [f](int i, Real, Real y) __attribute__((always_inline)) { return y - f[i]; });
            }
            d.Store(pending, before);
        });
}

// Any other map goes point by point through its pointer.
std::int64_t DrawSweepsAnyMap(Drawing& d, std::int64_t first, std::int64_t last, Pacer* pacer)
{
    return DrawSweepsDeferred(
        d, first, last, pacer,
        [&](std::uint32_t* index, const std::uint32_t* pending, std::uint32_t before) __attribute__((always_inline)) {
            for (int i = 0; i < d.count; ++i) {
                currentMap(d.x[i], d.y[i]);
                index[i] = PixelIndex(d.x[i], d.y[i], d.view);
            }
            d.Store(pending, before);
        });
}

}  // namespace

#if defined(__x86_64__) || defined(__EMSCRIPTEN__)
bool QuickClipping(const View& v)
{
    if (!(v.span > 0.0 && v.span <= DBL_MAX && v.ySpan > 0.0 && v.ySpan <= DBL_MAX && v.xScale > 0.0 &&
          v.yScale > 0.0 && v.xMin != 0.0 && v.yMax != 0.0))
        return false;
    return std::nextafter(v.span, 0.0) / v.xScale < v.width && std::nextafter(v.ySpan, 0.0) / v.yScale < v.height;
}
#endif

DrawSweepsFunction DrawSweepsFor(OrbitMap map, Target to)
{
#if defined(__x86_64__) || defined(__EMSCRIPTEN__)
    if (quickSweeps)
        if (const DrawSweepsFunction quick = QuickSweepsFor(map, to))
            return quick;
#else
    (void)to;
#endif
    if (map == MapFunction1)
        return DrawSweeps1;
    if (map == MapFunction2)
        return DrawSweeps2;
    if (map == MapFunction3)
        return DrawSweeps3;
    if (map == MapFormula)
        return DrawSweepsFormula;
    return DrawSweepsAnyMap;
}

}  // namespace engine
