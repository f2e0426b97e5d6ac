/*
 * Runs the orbits the plain way: they are seeded once, then each point costs one map call and one
 * bounds-checked plot.
 */
#include "port.hpp"

#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"

namespace bench {

namespace {

// The plot as a straightforward port writes it, reading the view's globals.
[[gnu::noinline]] void PlotPoint(double x, double y, int colour)
{
    const double u = x - engine::xMin;
    // The negated test also turns away NaN, which fails both comparisons and could not be cast to
    // int below.
    if (!(u >= 0.0 && u < engine::span))
        return;
    const double v = engine::yMax - y;
    if (!(v >= 0.0 && v < engine::span))
        return;
    platform::PutPixel(static_cast<int>(u / engine::xScale), static_cast<int>(v / engine::yScale), colour);
}

}  // namespace

void PortRunOrbits(std::int64_t sweeps)
{
    engine::SeedOrbits();
    for (std::int64_t k = 1; k <= sweeps; ++k)
        for (int i = 1; i <= engine::nOrbits; ++i) {
            engine::currentMap(engine::orbitX[i], engine::orbitY[i]);
            PlotPoint(engine::orbitX[i], engine::orbitY[i], i + 1);
        }
}

}  // namespace bench
