#include "engine/manifolds.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/orbits.hpp"
#include "platform/graphics.hpp"
#include "engine/shares.hpp"
#include "engine/shares.hpp"
#include "platform/processors.hpp"

namespace engine {

namespace {

struct Branch {
    int orbit, point;
    bool unstable;
    Real side;
};

// A point of the branch: its parameter s in [0, 1] on the fundamental
// segment and its image after the generations so far.
struct Sample {
    Real s;
    Point image;
};

struct Grower {
    const MapStep& step;
    const ScreenMap& screen;
    const ManifoldSettings& settings;
    Point z, v;       // the orbit's point and the unit eigenvector
    Real d, stretch;  // the segment runs from z + d v to z + d stretch v
    bool unstable;
    int q;  // steps of the map a generation

    Point OnSegment(Real s) const
    {
        const Real t = d * (1.0 + s * (stretch - 1.0));
        return Point{z.x + t * v.x, z.y + t * v.y};
    }

    Point Advance(Point p, int steps) const
    {
        for (int i = 0; i < steps; ++i) {
            if (unstable)
                Step(step, p.x, p.y);
            else
                InverseStep(step, p.x, p.y);
        }
        return p;
    }

    Real Column(Point p) const { return (p.x - screen.xMin) / screen.xScale; }
    Real Row(Point p) const { return (screen.yMax - p.y) / screen.yScale; }

    // Within the view widened by a tenth of its size on every side: a piece
    // of the curve farther out is left coarse until an image of it comes
    // back, and is refined then.
    bool Near(Point p) const
    {
        const Real c = Column(p), r = Row(p), mx = 0.1 * screen.width, my = 0.1 * screen.height;
        return c >= -mx && c <= screen.width + mx && r >= -my && r <= screen.height + my;
    }

    bool InView(Point p) const
    {
        const Real c = Column(p), r = Row(p);
        return c >= 0.0 && c < screen.width && r >= 0.0 && r < screen.height;
    }

    Real Pixels(Point p, Point q) const
    {
        const Real dc = Column(p) - Column(q), dr = Row(p) - Row(q);
        return __builtin_sqrt(dc * dc + dr * dr);
    }

    bool Finite(Point p) const { return std::isfinite(p.x) && std::isfinite(p.y); }

    bool Worth(const Sample& left, const Sample& right) const
    {
        return Finite(left.image) && Finite(right.image) && (Near(left.image) || Near(right.image)) &&
               Pixels(left.image, right.image) > settings.maxGap && right.s - left.s > 1e-15;
    }

    std::vector<Point> Grow() const
    {
        std::vector<Sample> samples;
        constexpr int kFirst = 8;
        for (int i = 0; i <= kFirst; ++i) {
            const Real s = static_cast<Real>(i) / kFirst;
            samples.push_back(Sample{s, OnSegment(s)});
        }
        std::vector<Point> curve{z};
        const Real budget = settings.length * (screen.width + screen.height);
        Real length = 0.0;
        const auto add = [&](Point p) {
            if (InView(p) && InView(curve.back()))
                length += Pixels(p, curve.back());
            curve.push_back(p);
            return length < budget && static_cast<int>(curve.size()) < settings.maxPoints;
        };
        for (int steps = 0; steps <= settings.maxSteps; steps += q) {
            if (steps > 0)
                for (Sample& sample : samples)
                    sample.image = Advance(sample.image, q);
            // This generation, left to right, with points put in between
            // neighbours too far apart; each generation starts where the
            // last one ended, so its first point is not repeated.
            std::vector<Sample> refined{samples[0]};
            bool going = steps > 0 || add(samples[0].image);
            bool any = false;
            std::vector<Sample> pending;  // the right ends still to reach, nearest last
            for (std::size_t i = 1; i < samples.size() && going; ++i) {
                pending.push_back(samples[i]);
                while (!pending.empty() && going) {
                    const Sample right = pending.back();
                    if (Worth(refined.back(), right)) {
                        const Real s = 0.5 * (refined.back().s + right.s);
                        pending.push_back(Sample{s, Advance(OnSegment(s), steps)});
                        continue;
                    }
                    pending.pop_back();
                    refined.push_back(right);
                    any = any || (Finite(right.image) && Near(right.image));
                    going = add(right.image);
                }
            }
            if (!going || !any)
                break;
            samples = std::move(refined);
        }
        return curve;
    }
};

// The unit eigenvector of a 2x2 matrix for a real eigenvalue.
Point EigenVector(const Jacobian& j, Real lambda)
{
    // Either row of (J - lambda I) is orthogonal to it; the longer is the better conditioned.
    const Point a{j.xy, lambda - j.xx}, b{lambda - j.yy, j.yx};
    const Real na = __builtin_sqrt(a.x * a.x + a.y * a.y), nb = __builtin_sqrt(b.x * b.x + b.y * b.y);
    const Point v = na >= nb ? a : b;
    const Real n = std::max(na, nb);
    return n > 0.0 ? Point{v.x / n, v.y / n} : Point{1.0, 0.0};
}

}  // namespace

ScreenMap CurrentScreenMap()
{
    return ScreenMap{xMin, yMax, xScale, yScale, platform::screen.width, platform::screen.height};
}

std::vector<ManifoldCurve> GrowManifolds(const MapStep& step, const std::vector<PeriodicOrbit>& orbits,
                                         const ScreenMap& screen, const ManifoldSettings& settings, int threads)
{
    std::vector<Branch> branches;
    for (std::size_t o = 0; o < orbits.size(); ++o)
        if (orbits[o].kind == Stability::Hyperbolic)
            for (int p = 0; p < orbits[o].period; ++p)
                for (bool unstable : {true, false})
                    for (Real side : {1.0, -1.0})
                        branches.push_back(Branch{static_cast<int>(o), p, unstable, side});
    std::vector<ManifoldCurve> curves(branches.size());
    // A start a millionth of the screen from the orbit, where the
    // manifold and its tangent differ by far less than a pixel.
    const Real d = 1e-6 * std::max(screen.xScale * screen.width, screen.yScale * screen.height);
    std::atomic<std::size_t> next{0};
    const auto work = [&](int) {
        for (std::size_t b = next++; b < branches.size(); b = next++) {
            const Branch& branch = branches[b];
            const PeriodicOrbit& orbit = orbits[static_cast<std::size_t>(branch.orbit)];
            ManifoldCurve& curve = curves[b];
            curve.orbit = branch.orbit;
            curve.point = branch.point;
            curve.unstable = branch.unstable;
            const Point z = orbit.points[static_cast<std::size_t>(branch.point)];
            Point image;
            Jacobian j;
            if (!Monodromy(step, z, orbit.period, image, j))
                continue;
            // The eigenvalues at this point are the orbit's; the larger in
            // modulus is the unstable one. F^-1 stretches the stable
            // direction by its inverse.
            const Real lambda = branch.unstable ? orbit.eigenRe[0] : orbit.eigenRe[1];
            const bool twice = lambda < 0.0;
            const Real factor = branch.unstable ? lambda : 1.0 / lambda;
            const Point v = EigenVector(j, lambda);
            const Grower grower{step,
                                screen,
                                settings,
                                z,
                                Point{branch.side * v.x, branch.side * v.y},
                                d,
                                twice ? factor * factor : factor,
                                branch.unstable,
                                (twice ? 2 : 1) * orbit.period};
            curve.points = grower.Grow();
        }
    };
    if (threads <= 0)
        threads = platform::ProcessorsAvailable();
    threads = static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(threads, branches.size())));
    RunShares(threads, work);
    return curves;
}

}  // namespace engine
