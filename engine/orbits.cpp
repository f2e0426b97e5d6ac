// The view, the plotting and the orbit run; the sweeps that do the drawing
// are in sweeps.cpp and the files beside it (see sweeps.hpp).
#include "engine/orbits.hpp"

#include <algorithm>
#include <cmath>

#include "crmath/crmath.hpp"
#include "engine/sweeps.hpp"

namespace engine {

Real radius = 0.0;
std::int16_t nOrbits = 0;
std::int32_t iterationLimit = 0;
std::int32_t sweepsPerSecond = 0;

Real step = 0.0;
Real span = 0.0;
Real ySpan = 0.0;
Real xScale = 0.0;
Real yScale = 0.0;
Real xMin = 0.0;
Real yMax = 0.0;

std::int16_t nGivenOrbits = 0;
Real givenX[MaxOrbits + 1];
Real givenY[MaxOrbits + 1];

Real orbitX[MaxOrbits + 1];
Real orbitY[MaxOrbits + 1];

std::int32_t sweepsDone = 0;
bool quickSweeps = true;

void SetUpView()
{
    // Our own correctly rounded sine and cosine: every orbit of the picture
    // is turned by these two numbers, so they must not depend on the C
    // library or the processor.
    sinA = crmath::Sin(a);
    cosA = crmath::Cos(a);
    // Needs nOrbits already set. With radius 10 and 4 orbits the spacing is 2.5, so orbit 4 starts
    // at (10, 10), the window's corner.
    step = radius / static_cast<Real>(nOrbits);
    span = 2.0 * radius;
    xScale = span / static_cast<Real>(platform::GetMaxX() - 1);
    yScale = span / static_cast<Real>(platform::GetMaxY() - 1);
    xMin = -radius;
    yMax = radius;
    ySpan = span;
    // Drops orbits added earlier, so AddOrbit must come after this call.
    nGivenOrbits = 0;
}

void SetUpWorldWindow(Real x0, Real y0, Real x1, Real y1)
{
    span = x1 - x0;
    ySpan = y1 - y0;
    xScale = span / static_cast<Real>(platform::GetMaxX() - 1);
    yScale = ySpan / static_cast<Real>(platform::GetMaxY() - 1);
    xMin = x0;
    yMax = y1;
}

bool AddOrbit(Real x, Real y)
{
    // Indices run from 1, so at 32766 one more orbit still fits, in the arrays' last element; the
    // next is refused before the 16-bit count could overflow.
    if (nOrbits < 0 || nOrbits >= MaxOrbits)
        return false;
    ++nOrbits;
    // Both counts rise together, which leaves the number of diagonal orbits, and so their spacing,
    // unchanged.
    ++nGivenOrbits;
    givenX[nOrbits] = x;
    givenY[nOrbits] = y;
    return true;
}

void SetUpPicture(OrbitMap map, Real angle, Real r, std::int16_t orbits)
{
    currentMap = map;
    a = angle;
    radius = r;
    nOrbits = orbits;
    SetUpView();
}

void PlotPoint(Real x, Real y, int colour)
{
    const View view = CurrentView();
    const std::uint32_t index = PixelIndex(x, y, view);
    // A point that maps to the scratch index is not drawn.
    if (index != view.scratch)
        platform::screen.pixels[index] = static_cast<std::uint8_t>(colour & 15);
}

void SeedOrbits()
{
    const int diagonal = nOrbits - nGivenOrbits;
    for (int i = 1; i <= diagonal; ++i) {
        orbitX[i] = static_cast<Real>(i) * step;
        orbitY[i] = static_cast<Real>(i) * step;
    }
    // With 12 orbits, 2 of them given, 1 to 10 lie on the diagonal and 11 and 12 start here. The
    // max keeps the index at 1 or more when the difference is negative.
    for (int i = std::max(diagonal, 0) + 1; i <= nOrbits; ++i) {
        orbitX[i] = givenX[i];
        orbitY[i] = givenY[i];
    }
}

void RunOrbits()
{
    SeedOrbits();
    SetColours();
    Drawing drawing(1, std::max<int>(nOrbits, 0), platform::screen.pixels.data(), nullptr);
    Pacer pacer(sweepsPerSecond);
    const std::int64_t done = DrawSweepsFor(currentMap, false)(drawing, 1, iterationLimit, &pacer);
    sweepsDone = static_cast<std::int32_t>(std::max<std::int64_t>(done, 0));
}

void ResumeOrbits()
{
    sweepsDone = ResumeOrbitRange(1, nOrbits, sweepsDone);
}

std::int32_t ResumeOrbitRange(int first, int last, std::int32_t done)
{
    SetColours();
    first = std::max(first, 1);
    last = std::min<int>(last, nOrbits);
    // Widened before adding, so that the largest 32-bit count cannot overflow.
    const std::int64_t from = std::int64_t{std::max<std::int32_t>(done, 0)} + 1;
    // An empty range has nothing left to draw, so it counts as having reached the limit.
    if (last < first)
        return static_cast<std::int32_t>(std::max<std::int64_t>(from - 1, iterationLimit));
    Drawing drawing(first, last - first + 1, platform::screen.pixels.data(), nullptr);
    // Counting from the resumed sweep makes it due at once; counted from 1 at 50 a second, sweep
    // 101 would wait two seconds.
    Pacer pacer(sweepsPerSecond, from);
    const std::int64_t reached = DrawSweepsFor(currentMap, false)(drawing, from, iterationLimit, &pacer);
    // The count returned is never below the one passed in.
    return static_cast<std::int32_t>(std::max<std::int64_t>(reached, from - 1));
}

}  // namespace engine
