// The stable and unstable manifolds of hyperbolic periodic orbits, as
// polylines. Each branch starts on the eigenvector at a point z of the
// orbit: the fundamental segment from z + d v to its image, which lies
// lambda times further out (for a negative eigenvalue the segment runs to
// the image under F^2p, which stays on the same side). The branch is the
// segment's images under F^p (F^2p), generation by generation, F^-1 for the
// stable branches; each image keeps the parameters of the points it came
// from, and where two neighbours land more than maxGap pixels apart a
// point between them on the segment is mapped as far, so that the curve
// stays smooth on the screen however the map stretches it.
#pragma once

#include <vector>

#include "engine/periodic.hpp"

namespace engine {

struct ManifoldCurve {
    int orbit = 0;          // index into the periodic orbits given
    int point = 0;          // which of its points the branch starts from
    bool unstable = false;  // the unstable manifold (forward images), or the stable one
    std::vector<Point> points;
};

// World to screen as the drawing maps points: column (x - xMin) / xScale,
// row (yMax - y) / yScale.
struct ScreenMap {
    Real xMin = 0.0, yMax = 0.0, xScale = 1.0, yScale = 1.0;
    int width = 0, height = 0;
};

ScreenMap CurrentScreenMap();

struct ManifoldSettings {
    Real maxGap = 2.0;  // the longest segment, in pixels, inside the view or near it
    // How much curve a branch gets inside the view, in multiples of the
    // screen's width plus height; the branch stops there.
    Real length = 2.0;
    int maxSteps = 4000;     // the most steps of the map from the segment to a point
    int maxPoints = 20000;  // per branch
};

// Four branches (both sides, unstable and stable) at every point of every
// hyperbolic orbit, in the order orbit, point, unstable before stable,
// side +v before -v; the same for every thread count (0: every processor).
std::vector<ManifoldCurve> GrowManifolds(const MapStep& step, const std::vector<PeriodicOrbit>& orbits,
                                         const ScreenMap& screen, const ManifoldSettings& settings, int threads);

}  // namespace engine
