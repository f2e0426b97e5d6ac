#include "engine/periodic.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "engine/orbits.hpp"
#include "engine/shares.hpp"
#include "platform/processors.hpp"

namespace engine {

namespace {

constexpr int kNewtonSteps = 60;

Real Size(Point z)
{
    return std::max({1.0, __builtin_fabs(z.x), __builtin_fabs(z.y)});
}

Real Distance(Point p, Point q)
{
    return std::max(__builtin_fabs(p.x - q.x), __builtin_fabs(p.y - q.y));
}

bool Inside(const PeriodicSearch& s, Point z)
{
    return z.x >= s.x0 && z.x <= s.x1 && z.y >= s.y0 && z.y <= s.y1;
}

Point Iterate(const MapStep& m, Point z, int n)
{
    for (int i = 0; i < n; ++i)
        Step(m, z.x, z.y);
    return z;
}

// Newton's method on F^p(z) - z from a start: the converged point, or
// nothing when it does not converge within the view's neighbourhood.
std::optional<Point> Newton(const PeriodicSearch& s, Point z, int p)
{
    const Real width = s.x1 - s.x0, height = s.y1 - s.y0;
    // Short steps: F^p of a high period folds the view many times over, and
    // a long step lands in another fold (a fiftieth of the view found more
    // orbits of period 11 and 12 than a quarter, in about twice the time).
    const Real maxStep = 0.02 * std::max(width, height);
    for (int iteration = 0; iteration < kNewtonSteps; ++iteration) {
        Point image;
        Jacobian j;
        if (!Monodromy(s.step, z, p, image, j))
            return std::nullopt;
        const Real gx = image.x - z.x, gy = image.y - z.y;
        // (DF^p - I) d = -g.
        const Real axx = j.xx - 1.0, ayy = j.yy - 1.0;
        const Real det = axx * ayy - j.xy * j.yx;
        if (!(det != 0.0) || !std::isfinite(det))
            return std::nullopt;
        Real dx = -(ayy * gx - j.xy * gy) / det;
        Real dy = -(axx * gy - j.yx * gx) / det;
        const Real length = std::max(__builtin_fabs(dx), __builtin_fabs(dy));
        if (length > maxStep) {
            dx *= maxStep / length;
            dy *= maxStep / length;
        }
        z = Point{z.x + dx, z.y + dy};
        if (!(z.x >= s.x0 - width && z.x <= s.x1 + width && z.y >= s.y0 - height && z.y <= s.y1 + height))
            return std::nullopt;
        if (length <= 1e-14 * Size(z))
            break;
    }
    Point image;
    Jacobian j;
    if (!Monodromy(s.step, z, p, image, j) || Distance(image, z) > kReturnTolerance * Size(z))
        return std::nullopt;
    return z;
}

struct Candidate {
    int period;
    Point z;
};

// The least period of a point that returns after p: the least divisor d
// of p after which it is back within the tolerance.
int LeastPeriod(const MapStep& m, Point z, int p)
{
    for (int d = 1; d < p; ++d)
        if (p % d == 0 && Distance(Iterate(m, z, d), z) <= kReturnTolerance * Size(z))
            return d;
    return p;
}

// Two orbits are one when their points lie this close, relative to the view.
constexpr Real kSame = 1e-7;

struct CellKey {
    std::int64_t cx, cy;
    bool operator==(const CellKey&) const = default;
};

struct CellHash {
    std::size_t operator()(const CellKey& k) const
    {
        return static_cast<std::size_t>(k.cx * 0x9E3779B97F4A7C15ull ^ k.cy);
    }
};

}  // namespace

bool Monodromy(const MapStep& m, Point z, int p, Point& image, Jacobian& j)
{
    j = Jacobian{1.0, 0.0, 0.0, 1.0};
    for (int i = 0; i < p; ++i) {
        Jacobian d;
        Real slope;
        if (!MapJacobian(m, z.x, slope, d))
            return false;
        j = Multiply(d, j);
        Step(m, z.x, z.y);
        if (!std::isfinite(z.x) || !std::isfinite(z.y))
            return false;
    }
    image = z;
    return std::isfinite(j.xx) && std::isfinite(j.xy) && std::isfinite(j.yx) && std::isfinite(j.yy);
}

void Classify(const Jacobian& monodromy, PeriodicOrbit& orbit)
{
    const Real trace = monodromy.xx + monodromy.yy;
    orbit.residue = (2.0 - trace) / 4.0;
    const Real r = orbit.residue;
    const Real half = trace / 2.0;
    if (__builtin_fabs(r) <= kParabolic || __builtin_fabs(r - 1.0) <= kParabolic) {
        orbit.kind = Stability::Parabolic;
        const Real one = r < 0.5 ? 1.0 : -1.0;
        orbit.eigenRe[0] = orbit.eigenRe[1] = one;
        orbit.eigenIm[0] = orbit.eigenIm[1] = 0.0;
    } else if (r > 0.0 && r < 1.0) {
        orbit.kind = Stability::Elliptic;
        // The determinant is 1: the eigenvalues are e^(+-i theta), cos theta = trace / 2.
        const Real im = __builtin_sqrt(1.0 - half * half);
        orbit.eigenRe[0] = orbit.eigenRe[1] = half;
        orbit.eigenIm[0] = im;
        orbit.eigenIm[1] = -im;
    } else {
        orbit.kind = Stability::Hyperbolic;
        const Real root = __builtin_sqrt(half * half - 1.0);
        const Real large = half > 0.0 ? half + root : half - root;
        orbit.eigenRe[0] = large;
        orbit.eigenRe[1] = 1.0 / large;
        orbit.eigenIm[0] = orbit.eigenIm[1] = 0.0;
    }
}

PeriodicSearch CurrentPeriodicSearch(int maxPeriod)
{
    PeriodicSearch search;
    search.step = CurrentMapStep();
    search.x0 = xMin;
    search.x1 = xMin + span;
    search.y0 = yMax - ySpan;
    search.y1 = yMax;
    search.maxPeriod = maxPeriod;
    return search;
}

std::vector<PeriodicOrbit> FindPeriodicOrbits(const PeriodicSearch& s, int threads)
{
    if (!(s.x1 > s.x0 && s.y1 > s.y0))
        return {};
    const int columns = std::max(1, s.columns), rows = std::max(1, s.rows);
    const int periods = std::max(0, s.maxPeriod);
    const std::int64_t starts = std::int64_t{columns} * rows;
    const std::int64_t tasks = starts * periods;
    std::vector<std::optional<Candidate>> found(static_cast<std::size_t>(tasks));
    // Tasks in chunks taken from a counter: any thread may compute any
    // start, and each result lands in its own place.
    constexpr std::int64_t kChunk = 64;
    std::atomic<std::int64_t> nextTask{0};
    const auto work = [&](int) {
        for (;;) {
            const std::int64_t begin = nextTask.fetch_add(kChunk);
            if (begin >= tasks)
                return;
            for (std::int64_t task = begin; task < std::min(tasks, begin + kChunk); ++task) {
                const int p = static_cast<int>(task / starts) + 1;
                const std::int64_t start = task % starts;
                const int c = static_cast<int>(start % columns), r = static_cast<int>(start / columns);
                // Cell centres, so that no start sits on the view's edge.
                const Point z{s.x0 + (s.x1 - s.x0) * ((c + 0.5) / columns),
                              s.y0 + (s.y1 - s.y0) * ((r + 0.5) / rows)};
                if (const std::optional<Point> q = Newton(s, z, p))
                    found[static_cast<std::size_t>(task)] = Candidate{LeastPeriod(s.step, *q, p), *q};
            }
        }
    };
    if (threads <= 0)
        threads = platform::ProcessorsAvailable();
    threads = static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(threads, tasks / kChunk + 1)));
    RunShares(threads, work);

    // The merge, in task order whatever the threads did: a candidate is new
    // unless a point of an orbit already kept, of the same period, lies
    // within kSame of it.
    const Real same = kSame * std::max(s.x1 - s.x0, s.y1 - s.y0);
    std::unordered_map<CellKey, std::vector<std::size_t>, CellHash> cells;
    std::vector<PeriodicOrbit> orbits;
    const auto cellOf = [&](Point z) {
        return CellKey{static_cast<std::int64_t>(std::floor(z.x / same)),
                       static_cast<std::int64_t>(std::floor(z.y / same))};
    };
    for (const std::optional<Candidate>& candidate : found) {
        if (!candidate)
            continue;
        const Point z = candidate->z;
        const CellKey key = cellOf(z);
        bool known = false;
        for (std::int64_t dx = -1; dx <= 1 && !known; ++dx)
            for (std::int64_t dy = -1; dy <= 1 && !known; ++dy) {
                const auto cell = cells.find(CellKey{key.cx + dx, key.cy + dy});
                if (cell == cells.end())
                    continue;
                for (std::size_t o : cell->second)
                    if (orbits[o].period == candidate->period)
                        for (const Point& q : orbits[o].points)
                            known = known || Distance(q, z) <= same;
            }
        if (known)
            continue;
        PeriodicOrbit orbit;
        orbit.period = candidate->period;
        Point q = z;
        for (int i = 0; i < orbit.period; ++i) {
            orbit.points.push_back(q);
            Step(s.step, q.x, q.y);
        }
        bool inside = false;
        for (const Point& point : orbit.points)
            inside = inside || Inside(s, point);
        if (!inside)
            continue;
        // The least point first, so that an orbit is listed from the same
        // point whichever of its points a start found.
        const auto least = std::min_element(orbit.points.begin(), orbit.points.end(), [](Point a, Point b) {
            return a.x < b.x || (a.x == b.x && a.y < b.y);
        });
        std::rotate(orbit.points.begin(), least, orbit.points.end());
        Point image;
        Jacobian j;
        if (!Monodromy(s.step, orbit.points[0], orbit.period, image, j))
            continue;
        Classify(j, orbit);
        for (const Point& point : orbit.points)
            cells[cellOf(point)].push_back(orbits.size());
        orbits.push_back(std::move(orbit));
    }
    std::sort(orbits.begin(), orbits.end(), [](const PeriodicOrbit& a, const PeriodicOrbit& b) {
        if (a.period != b.period)
            return a.period < b.period;
        if (a.points[0].x != b.points[0].x)
            return a.points[0].x < b.points[0].x;
        return a.points[0].y < b.points[0].y;
    });
    return orbits;
}

}  // namespace engine
