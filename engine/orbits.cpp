#include "engine/orbits.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"

namespace engine {

Real radius = 0.0;
std::int16_t nOrbits = 0;
std::int32_t iterationLimit = 0;
std::int32_t sweepsPerSecond = 0;

Real step = 0.0;
Real span = 0.0;
Real xScale = 0.0;
Real yScale = 0.0;
Real xMin = 0.0;
Real yMax = 0.0;

Real orbitX[MaxOrbits + 1];
Real orbitY[MaxOrbits + 1];

std::int32_t sweepsDone = 0;

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::duration kSlice = std::chrono::milliseconds(5);

// Holds the sweeps back to the chosen pace. Sweep k may start k / pace
// seconds after the first; the schedule, not the length of each sleep, sets
// the pace, so oversleeping once does not slow the picture down.
class Pacer {
public:
    explicit Pacer(std::int32_t pace) : pace_(pace), start_(Clock::now()) {}

    // Waits until sweep k is due. The wait is cut into short slices that
    // keep the window alive and end early when a key arrives.
    void BeforeSweep(std::int64_t k)
    {
        if (pace_ <= 0)
            return;
        const auto due = start_ + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(static_cast<double>(k - 1) / pace_));
        for (auto now = Clock::now(); now < due && !platform::KeyWaiting(); now = Clock::now())
            std::this_thread::sleep_for(std::min<Clock::duration>(due - now, kSlice));
    }

private:
    std::int32_t pace_;
    Clock::time_point start_;
};

}  // namespace

void SetUpView()
{
    sinA = std::sin(a);
    cosA = std::cos(a);
    step = radius / static_cast<Real>(nOrbits);
    span = 2.0 * radius;
    xScale = span / static_cast<Real>(platform::GetMaxX() - 1);
    yScale = span / static_cast<Real>(platform::GetMaxY() - 1);
    xMin = -radius;
    yMax = radius;
}

void PlotPoint(Real x, Real y, int colour)
{
    // Escaping orbits turn into infinities and NaN; the negated tests keep
    // them, like every point outside the window, off the screen.
    const Real u = x - xMin;
    if (!(u >= 0.0 && u < span))
        return;
    const Real v = yMax - y;
    if (!(v >= 0.0 && v < span))
        return;
    const Real column = u / xScale;
    const Real row = v / yScale;
    // A window too small for its scales to be represented must not reach the
    // conversion to integers with a quotient beyond the screen.
    if (!(column < platform::screen.width && row < platform::screen.height))
        return;
    platform::PutPixel(static_cast<int>(column), static_cast<int>(row), colour);
}

void SeedOrbits()
{
    for (int i = 1; i <= nOrbits; ++i) {
        orbitX[i] = static_cast<Real>(i) * step;
        orbitY[i] = static_cast<Real>(i) * step;
    }
}

void RunOrbits()
{
    SeedOrbits();
    sweepsDone = 0;
    Pacer pacer(sweepsPerSecond);
    for (std::int64_t k = 1; k <= iterationLimit; ++k) {
        pacer.BeforeSweep(k);
        if (platform::KeyWaiting())
            return;
        for (int i = 1; i <= nOrbits; ++i) {
            currentMap(orbitX[i], orbitY[i]);
            PlotPoint(orbitX[i], orbitY[i], i + 1);
        }
        sweepsDone = static_cast<std::int32_t>(k);
    }
}

}  // namespace engine
