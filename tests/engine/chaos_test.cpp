// The chaos tools against figures worked out independently: the fixed
// points of the piecewise linear map by hand, derivatives by differences,
// exponents by the textbook method in long double, and the report read back.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "engine/chaos_marks.hpp"
#include "engine/chaos_report.hpp"
#include "crmath/crmath.hpp"
#include "engine/formula.hpp"
#include "engine/lyapunov.hpp"
#include "engine/manifolds.hpp"
#include "engine/orbits.hpp"
#include "engine/periodic.hpp"
#include "platform/graphics_memory.hpp"

namespace {

using engine::Jacobian;
using engine::MapStep;
using engine::Point;
using engine::Real;
using engine::Stability;

MapStep StepFor(engine::OrbitMap map, Real a)
{
    return MapStep{map, crmath::Cos(a), crmath::Sin(a)};
}

Real Size(Point z)
{
    return std::max({1.0, std::fabs(z.x), std::fabs(z.y)});
}

engine::PeriodicSearch Search(const MapStep& m, Real r, int maxPeriod, int columns = 64, int rows = 48)
{
    engine::PeriodicSearch s;
    s.step = m;
    s.x0 = -r;
    s.x1 = r;
    s.y0 = -0.75 * r;
    s.y1 = 0.75 * r;
    s.maxPeriod = maxPeriod;
    s.columns = columns;
    s.rows = rows;
    return s;
}

// A 640x480 run over the same view as Search.
engine::ChaosRun RunFor(const MapStep& m, Real r, std::int64_t sweeps)
{
    return engine::ChaosRun{m, -r, 0.75 * r, 2 * r, 1.5 * r, 2 * r / 639, 1.5 * r / 479, 640, 480, sweeps};
}

const engine::OrbitMap kMaps[] = {engine::MapFunction1, engine::MapFunction2, engine::MapFunction3};

// body(m, x, y) at 2000 random points and angles of every map.
template <typename Body>
void AtRandomPoints(unsigned seed, const Body& body)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> coordinate(-6.0, 6.0), angle(0.3, 3.0);
    for (engine::OrbitMap map : kMaps)
        for (int trial = 0; trial < 2000; ++trial) {
            const MapStep m = StepFor(map, angle(random));
            const Real x = coordinate(random), y = coordinate(random);
            body(m, x, y);
        }
}

TEST(Tangent, JacobianHasDeterminantOneAndMatchesDifferences)
{
    AtRandomPoints(23, [](const MapStep& m, Real x, Real y) {
        Real slope = 0.0;
        Jacobian j;
        ASSERT_TRUE(engine::MapJacobian(m, x, slope, j));
        const Real det = j.xx * j.yy - j.xy * j.yx;
        EXPECT_NEAR(det, 1.0, 8e-16 * (1.0 + std::fabs(slope))) << x;
        // Central differences of the map itself, away from the kink at 0.
        if (std::fabs(x) < 1e-3)
            return;
        const Real h = 1e-6 * std::min(1.0, std::fabs(x));
        Real x1 = x + h, y1 = y, x0 = x - h, y0 = y;
        engine::Step(m, x1, y1);
        engine::Step(m, x0, y0);
        EXPECT_NEAR((x1 - x0) / (2 * h), j.xx, 1e-5 * (1.0 + std::fabs(slope))) << x;
        EXPECT_NEAR((y1 - y0) / (2 * h), j.yx, 1e-5 * (1.0 + std::fabs(slope))) << x;
        x1 = x, y1 = y + h, x0 = x, y0 = y - h;
        engine::Step(m, x1, y1);
        engine::Step(m, x0, y0);
        EXPECT_NEAR((x1 - x0) / (2 * h), j.xy, 1e-6);
        EXPECT_NEAR((y1 - y0) / (2 * h), j.yy, 1e-6);
    });
}

TEST(Tangent, RootMapsHaveNoSlopeAtZero)
{
    Real slope = 7.0;
    EXPECT_FALSE(engine::ShearSlope(engine::MapFunction1, 0.0, slope));
    EXPECT_FALSE(engine::ShearSlope(engine::MapFunction2, -0.0, slope));
    EXPECT_EQ(slope, 7.0);
    ASSERT_TRUE(engine::ShearSlope(engine::MapFunction3, -0.0, slope));
    EXPECT_EQ(slope, -1.0);
    ASSERT_TRUE(engine::ShearSlope(engine::MapFunction1, 4.0, slope));
    EXPECT_EQ(slope, 0.25);
}

TEST(Tangent, InverseUndoesTheMap)
{
    AtRandomPoints(11, [](const MapStep& m, Real x, Real y) {
        Real fx = x, fy = y;
        engine::Step(m, fx, fy);
        Real bx = fx, by = fy;
        engine::InverseStep(m, bx, by);
        EXPECT_NEAR(bx, x, 1e-14 * Size({x, y}));
        EXPECT_NEAR(by, y, 1e-14 * Size({x, y}));
        // And the inverse's Jacobian at the image undoes the map's.
        Real slope;
        Jacobian j, k;
        ASSERT_TRUE(engine::MapJacobian(m, x, slope, j));
        ASSERT_TRUE(engine::InverseJacobian(m, fx, fy, k));
        const Jacobian p = engine::Multiply(k, j);
        const Real tolerance = 1e-9 * (1.0 + slope * slope);
        EXPECT_NEAR(p.xx, 1.0, tolerance);
        EXPECT_NEAR(p.xy, 0.0, tolerance);
        EXPECT_NEAR(p.yx, 0.0, tolerance);
        EXPECT_NEAR(p.yy, 1.0, tolerance);
    });
}

// Map 3, f(x) = |x| - 1, is linear on each side of x = 0. A fixed point
// (x, y) with sign s0 of x satisfies, with c = cos a and s = sin a,
//   x (1 - c) = y s                 (the rotation back keeps x)
//   |x| - x s - y (1 - c) = 1       (and gives back t = y - |x| + 1),
// so y = x (1 - c) / s and x (s0 - s - (1 - c)^2 / s) = 1, a fixed point
// on the side whose sign the solution has. DF = R [[1, 0], [-s0, 1]] has
// trace 2c + s s0, so R = (2 - 2c - s s0) / 4.
// The fixed point (x, y) with its residue by hand is among those found,
// with its class by that residue.
void ExpectFixedPoint(const std::vector<engine::PeriodicOrbit>& found, Real a, long double x, long double y,
                      long double residue)
{
    bool seen = false;
    for (const engine::PeriodicOrbit& o : found) {
        if (std::fabs(o.points[0].x - x) > 1e-12 * Size(o.points[0]) ||
            std::fabs(o.points[0].y - y) > 1e-12 * Size(o.points[0]))
            continue;
        seen = true;
        EXPECT_EQ(o.period, 1);
        EXPECT_NEAR(o.residue, static_cast<double>(residue), 1e-12) << a;
        const Stability kind = residue > 0 && residue < 1 ? Stability::Elliptic : Stability::Hyperbolic;
        EXPECT_EQ(o.kind, kind) << a;
    }
    EXPECT_TRUE(seen) << "a = " << a << ": (" << static_cast<double>(x) << ", " << static_cast<double>(y)
                      << ") not found";
}

struct FixedCase {
    Real a;
    int count;  // fixed points in the view [-10, 10] x [-7.5, 7.5]
};

TEST(Periodic, PiecewiseLinearMapHasItsFixedPointsByHand)
{
    const FixedCase cases[] = {{0.8, 2}, {1.0, 1}, {2.0, 1}, {2.5, 1}, {2.9, 1}};
    for (const FixedCase& fixed : cases) {
        const MapStep m = StepFor(engine::MapFunction3, fixed.a);
        const long double c = m.cosA, s = m.sinA;
        struct Expected {
            long double x, y, residue;
        };
        std::vector<Expected> expected;
        for (int sign : {-1, 1}) {
            const long double x = 1.0L / (sign - s - (1 - c) * (1 - c) / s);
            if ((x > 0) == (sign > 0))
                expected.push_back({x, x * (1 - c) / s, (2 - 2 * c - s * sign) / 4});
        }
        ASSERT_EQ(static_cast<int>(expected.size()), fixed.count) << fixed.a;
        const std::vector<engine::PeriodicOrbit> found = engine::FindPeriodicOrbits(Search(m, 10.0, 1, 40, 30), 4);
        ASSERT_EQ(found.size(), expected.size()) << fixed.a;
        for (const Expected& e : expected)
            ExpectFixedPoint(found, fixed.a, e.x, e.y, e.residue);
    }
}

// Formulas as the reader gives them, in postfix order.
using engine::FormulaOp;
using engine::FormulaTerm;
using Terms = std::vector<FormulaTerm>;

const Terms kSquare = {{FormulaOp::X}, {FormulaOp::Power, 0.0, 2}};
const Terms kSine = {{FormulaOp::X}, {FormulaOp::Sin}};
const Terms kCubic = {{FormulaOp::X}, {FormulaOp::Power, 0.0, 3}, {FormulaOp::X}, {FormulaOp::Subtract}};
const Terms kRoot2 = {{FormulaOp::X}, {FormulaOp::Abs}, {FormulaOp::Sqrt}};
const Terms kRoot11 = {{FormulaOp::X},   {FormulaOp::Abs},         {FormulaOp::Log},
                       {FormulaOp::Number, 11.0}, {FormulaOp::Divide}, {FormulaOp::Exp}};

MapStep FormulaStep(const Terms& terms, Real a)
{
    EXPECT_TRUE(engine::SetFormula(terms));
    return StepFor(engine::MapFormula, a);
}

// A formula's tangent map: determinant 1 and the map's differences, and an
// inverse that undoes the map, for x^2, sin(x) and x^3 - x at random points
// and angles. The inverse recomputes f at a rotated-back x that carries a
// rounding, so it is as close as f' times that rounding allows.
TEST(Tangent, FormulaMapsHaveTheirJacobianAndInverse)
{
    std::mt19937_64 random(24);
    std::uniform_real_distribution<double> coordinate(-2.5, 2.5), angle(0.3, 3.0);
    for (const Terms* terms : {&kSquare, &kSine, &kCubic})
        for (int trial = 0; trial < 2000; ++trial) {
            const MapStep m = FormulaStep(*terms, angle(random));
            const Real x = coordinate(random), y = coordinate(random);
            Real slope = 0.0;
            Jacobian j;
            ASSERT_TRUE(engine::MapJacobian(m, x, slope, j));
            EXPECT_EQ(slope, engine::FormulaSlope(x));
            EXPECT_NEAR(j.xx * j.yy - j.xy * j.yx, 1.0, 8e-16 * (1.0 + std::fabs(slope))) << x;
            const Real h = 1e-6;
            Real x1 = x + h, y1 = y, x0 = x - h, y0 = y;
            engine::Step(m, x1, y1);
            engine::Step(m, x0, y0);
            EXPECT_NEAR((x1 - x0) / (2 * h), j.xx, 1e-6 * (1.0 + std::fabs(slope))) << x;
            EXPECT_NEAR((y1 - y0) / (2 * h), j.yx, 1e-6 * (1.0 + std::fabs(slope))) << x;
            // The step is MapFormula's, operation for operation.
            engine::cosA = m.cosA;
            engine::sinA = m.sinA;
            Real fx = x, fy = y, gx = x, gy = y;
            engine::Step(m, fx, fy);
            engine::MapFormula(gx, gy);
            EXPECT_EQ(fx, gx);
            EXPECT_EQ(fy, gy);
            Real bx = fx, by = fy;
            engine::InverseStep(m, bx, by);
            const Real tolerance = 1e-14 * Size({x, y}) * (1.0 + std::fabs(slope));
            EXPECT_NEAR(bx, x, tolerance);
            EXPECT_NEAR(by, y, tolerance);
            Jacobian k;
            ASSERT_TRUE(engine::InverseJacobian(m, fx, fy, k));
            const Jacobian p = engine::Multiply(k, j);
            EXPECT_NEAR(p.xx, 1.0, 1e-9 * (1.0 + slope * slope));
            EXPECT_NEAR(p.yx, 0.0, 1e-9 * (1.0 + slope * slope));
        }
}

TEST(Tangent, AFormulaHasNoSlopeWhereItsSlopeIsNotFinite)
{
    ASSERT_TRUE(engine::SetFormula(kRoot2));
    Real slope = 7.0;
    EXPECT_FALSE(engine::ShearSlope(engine::MapFormula, 0.0, slope));
    EXPECT_FALSE(engine::ShearSlope(engine::MapFormula, -0.0, slope));
    EXPECT_EQ(slope, 7.0);
    ASSERT_TRUE(engine::ShearSlope(engine::MapFormula, 4.0, slope));
    EXPECT_EQ(slope, 0.25);
}

// A point whose image leaves the finite doubles escapes, as the drawing's
// does, even where the formula's slope is not finite either (1/x at 0):
// it is not taken as singular, and its exponent is that of the sweeps
// before (none: NaN). x^2 from far out overflows with a finite slope.
TEST(Lyapunov, AFormulaThatOverflowsEscapesRatherThanTurningSingular)
{
    const Terms reciprocal = {{FormulaOp::Number, 1.0}, {FormulaOp::X}, {FormulaOp::Divide}};
    for (const Terms* terms : {&reciprocal, &kSquare}) {
        const MapStep m = FormulaStep(*terms, 1.3284);
        const Real x[] = {terms == &kSquare ? 1e200 : 0.0, 0.3}, y[] = {1.0, 0.2};
        const std::vector<engine::OrbitChaos> got = engine::MeasureChaos(RunFor(m, 2.0, 500), x, y, 2, 1);
        EXPECT_EQ(got[0].escaped, 1);
        EXPECT_EQ(got[0].singular, 0);
        EXPECT_TRUE(std::isnan(got[0].exponent));
        EXPECT_EQ(got[1].singular, 0);
        EXPECT_FALSE(std::isnan(got[1].exponent));
    }
}

// f(x) = x^2. A fixed point (x, y), with c = cos a and s = sin a, rotates
// back to itself: x (1 - c) = y s, and t = y - x^2 = y c - x s. So
// y = x tan(a/2), and x ((1 - c)^2 / s + s) = x^2, that is
// x (2 - 2c) / s = x^2: x = 0, or x = 2 (1 - c) / s = 2 tan(a/2) with
// y = 2 tan(a/2)^2. DF = R [[1, 0], [-2x, 1]] has trace 2c + 2 s x, so
// R = (1 - c - s x) / 2: sin(a/2)^2 at the origin (elliptic), and
// -(1 - c) / 2 at the other (hyperbolic).
TEST(Periodic, TheQuadraticMapHasItsFixedPointsByHand)
{
    for (const Real a : {0.8, 1.3284, 2.0}) {
        const MapStep m = FormulaStep(kSquare, a);
        const long double c = m.cosA, s = m.sinA, x = 2 * (1 - c) / s;
        const std::vector<engine::PeriodicOrbit> found = engine::FindPeriodicOrbits(Search(m, 8.0, 1, 40, 30), 4);
        ASSERT_EQ(found.size(), 2u) << a;
        ExpectFixedPoint(found, a, 0, 0, (1 - c) / 2);          // elliptic
        ExpectFixedPoint(found, a, x, x * (1 - c) / s, -(1 - c) / 2);  // hyperbolic
    }
}

// Starts on the diagonal from (0, 0), two more on x = 0 (where f' of maps
// 1 and 2 is unbounded) and one far out.
void ChaosStarts(std::vector<Real>& x, std::vector<Real>& y)
{
    for (int i = 0; i <= 36; ++i) {
        x.push_back(i * 7.0 / 36);
        y.push_back(i * 7.0 / 36);
    }
    x.push_back(0.0), y.push_back(1.0);
    x.push_back(-0.0), y.push_back(-2.0);
    x.push_back(1e200), y.push_back(1e250);
}

bool SameBits(Real a, Real b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The formulas that compute maps 1 and 2's functions, sqrt(abs(x)) and
// exp(log(abs(x))/11), measured as formulas: the same orbits (the maps are
// the same doubles), the same escapes and singular sweeps. Map 1's slope
// rules give sqrt|x| / (2x) exactly as map 1 computes it, so every figure
// is map 1's, bit for bit. Map 2 computes its slope as r / (11 x); the
// formula's rules give r * ((1 / |x| * sign x) / 11), two roundings more,
// so its exponents and MEGNO agree to a relative 1e-9 and its periodic
// orbits to 1e-12 of the view (measured: below 1e-11 and 1e-14).
TEST(Lyapunov, FormulasOfMaps1And2MeasureAsTheMaps)
{
    std::vector<Real> x, y;
    ChaosStarts(x, y);
    const int n = static_cast<int>(x.size());
    const struct {
        engine::OrbitMap map;
        const Terms* terms;
        Real a, r;
        bool exact;
    } cases[] = {{engine::MapFunction1, &kRoot2, 1.2, 8.0, true}, {engine::MapFunction2, &kRoot11, 0.8, 3.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exact ? "map 1" : "map 2");
        const MapStep map = StepFor(c.map, c.a);
        const MapStep formula = FormulaStep(*c.terms, c.a);
        const std::vector<engine::OrbitChaos> want = engine::MeasureChaos(RunFor(map, c.r, 3000), x.data(), y.data(), n, 1);
        const std::vector<engine::OrbitChaos> got = engine::MeasureChaos(RunFor(formula, c.r, 3000), x.data(), y.data(), n, 5);
        int singular = 0;
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            // Alone, in a group of one, the formula runs one x at a time.
            const engine::OrbitChaos alone = engine::MeasureChaos(RunFor(formula, c.r, 3000), &x[i], &y[i], 1, 1)[0];
            EXPECT_TRUE(SameBits(alone.exponent, got[i].exponent));
            EXPECT_TRUE(SameBits(alone.megno, got[i].megno));
            EXPECT_EQ(got[i].inside, want[i].inside);
            EXPECT_EQ(got[i].lastInside, want[i].lastInside);
            EXPECT_EQ(got[i].escaped, want[i].escaped);
            EXPECT_EQ(got[i].singular, want[i].singular);
            singular += want[i].singular > 0;
            if (c.exact || !std::isfinite(want[i].exponent)) {
                EXPECT_TRUE(SameBits(got[i].exponent, want[i].exponent)) << got[i].exponent << " " << want[i].exponent;
                EXPECT_TRUE(SameBits(got[i].megno, want[i].megno));
            } else {
                EXPECT_NEAR(got[i].exponent, want[i].exponent, 1e-9 * std::fabs(want[i].exponent));
                EXPECT_NEAR(got[i].megno, want[i].megno, 1e-9 * std::fabs(want[i].megno));
            }
        }
        EXPECT_EQ(singular, 3);

        const std::vector<engine::PeriodicOrbit> mapOrbits = engine::FindPeriodicOrbits(Search(map, c.r, 6), 4);
        const std::vector<engine::PeriodicOrbit> formulaOrbits = engine::FindPeriodicOrbits(Search(formula, c.r, 6), 3);
        ASSERT_EQ(formulaOrbits.size(), mapOrbits.size());
        ASSERT_FALSE(mapOrbits.empty());
        const Real near = 1e-12 * 2 * c.r;
        for (std::size_t o = 0; o < mapOrbits.size(); ++o) {
            const engine::PeriodicOrbit &want1 = mapOrbits[o], &got1 = formulaOrbits[o];
            ASSERT_EQ(got1.period, want1.period);
            EXPECT_EQ(got1.kind, want1.kind);
            for (int k = 0; k < want1.period; ++k) {
                const Point p = got1.points[k], q = want1.points[k];
                if (c.exact) {
                    EXPECT_TRUE(SameBits(p.x, q.x) && SameBits(p.y, q.y)) << o << " " << k;
                } else {
                    EXPECT_NEAR(p.x, q.x, near);
                    EXPECT_NEAR(p.y, q.y, near);
                }
            }
            if (c.exact)
                EXPECT_TRUE(SameBits(got1.residue, want1.residue) && SameBits(got1.eigenRe[0], want1.eigenRe[0]));
            else
                EXPECT_NEAR(got1.residue, want1.residue, 1e-9 * (1.0 + std::fabs(want1.residue)));
        }
        if (c.exact) {
            const engine::ScreenMap screen{-c.r, 0.75 * c.r, 2 * c.r / 640, 1.5 * c.r / 480, 640, 480};
            const auto mapCurves = engine::GrowManifolds(map, mapOrbits, screen, {}, 4);
            const auto formulaCurves = engine::GrowManifolds(formula, formulaOrbits, screen, {}, 2);
            ASSERT_EQ(formulaCurves.size(), mapCurves.size());
            ASSERT_FALSE(mapCurves.empty());
            for (std::size_t k = 0; k < mapCurves.size(); ++k) {
                ASSERT_EQ(formulaCurves[k].points.size(), mapCurves[k].points.size()) << k;
                for (std::size_t i = 0; i < mapCurves[k].points.size(); ++i)
                    EXPECT_TRUE(SameBits(formulaCurves[k].points[i].x, mapCurves[k].points[i].x) &&
                                SameBits(formulaCurves[k].points[i].y, mapCurves[k].points[i].y));
            }
        }
    }
}

struct ViewCase {
    engine::OrbitMap map;
    Real a, r;
};

const ViewCase kViews[] = {
    {engine::MapFunction1, 1.2, 8.0},
    {engine::MapFunction2, 0.8, 3.0},
    {engine::MapFunction3, 2.6, 6.0},
    {engine::MapFunction3, 1.5, 8.0},
};

TEST(Periodic, EveryOrbitReturnsAfterItsLeastPeriodAndIsClassifiedByItsResidue)
{
    for (const ViewCase& view : kViews) {
        const MapStep m = StepFor(view.map, view.a);
        const engine::PeriodicSearch search = Search(m, view.r, 9, 48, 36);
        const std::vector<engine::PeriodicOrbit> orbits = engine::FindPeriodicOrbits(search, 0);
        ASSERT_FALSE(orbits.empty());
        // The same list from one thread, to the bit.
        const std::vector<engine::PeriodicOrbit> alone = engine::FindPeriodicOrbits(search, 1);
        ASSERT_EQ(alone.size(), orbits.size());
        for (std::size_t i = 0; i < orbits.size(); ++i) {
            const engine::PeriodicOrbit& o = orbits[i];
            EXPECT_EQ(alone[i].period, o.period);
            EXPECT_EQ(alone[i].residue, o.residue);
            EXPECT_EQ(alone[i].points[0].x, o.points[0].x);
            EXPECT_EQ(alone[i].points[0].y, o.points[0].y);
            ASSERT_EQ(static_cast<int>(o.points.size()), o.period);
            // Each point steps to the next, the last back to the first.
            for (int j = 0; j < o.period; ++j) {
                Point q = o.points[static_cast<std::size_t>(j)];
                engine::Step(m, q.x, q.y);
                const Point next = o.points[static_cast<std::size_t>((j + 1) % o.period)];
                EXPECT_LE(std::max(std::fabs(q.x - next.x), std::fabs(q.y - next.y)),
                          engine::kReturnTolerance * Size(next))
                    << "period " << o.period;
            }
            // No earlier return: the period is the least one.
            Point q = o.points[0];
            for (int d = 1; d < o.period; ++d) {
                engine::Step(m, q.x, q.y);
                EXPECT_GT(std::max(std::fabs(q.x - o.points[0].x), std::fabs(q.y - o.points[0].y)), 1e-6);
            }
            const Stability kind = std::fabs(o.residue) <= engine::kParabolic ||
                                           std::fabs(o.residue - 1) <= engine::kParabolic
                                       ? Stability::Parabolic
                                   : o.residue > 0 && o.residue < 1 ? Stability::Elliptic
                                                                    : Stability::Hyperbolic;
            EXPECT_EQ(o.kind, kind);
            if (o.kind == Stability::Hyperbolic) {
                EXPECT_NEAR(o.eigenRe[0] * o.eigenRe[1], 1.0, 1e-12);
                EXPECT_NEAR(o.eigenRe[0] + o.eigenRe[1], 2 - 4 * o.residue, 1e-9 * std::fabs(o.eigenRe[0]));
            }
            if (o.kind == Stability::Elliptic) {
                EXPECT_NEAR(o.eigenRe[0] * o.eigenRe[0] + o.eigenIm[0] * o.eigenIm[0], 1.0, 1e-12);
            }
        }
        // No two orbits share a point.
        for (std::size_t i = 0; i < orbits.size(); ++i)
            for (std::size_t k = i + 1; k < orbits.size(); ++k)
                for (const Point& p : orbits[i].points)
                    for (const Point& q : orbits[k].points)
                        EXPECT_GT(std::max(std::fabs(p.x - q.x), std::fabs(p.y - q.y)), 1e-6);
    }
}

// The textbook exponent and MEGNO in long double along the program's own
// points (MapFunction1 to 3 in doubles): the tangent vector renormalised
// to length 1 every step and the logarithms of its growth summed
// (Benettin et al.); Y_n = (2/n) sum k ln(|w_k|/|w_{k-1}|), averaged at the
// sweeps the program samples.
struct Textbook {
    long double exponent, megno;
};

Textbook TextbookFigures(const MapStep& m, Real x, Real y, std::int64_t sweeps)
{
    engine::cosA = m.cosA;
    engine::sinA = m.sinA;
    const long double c = m.cosA, s = m.sinA;
    long double wx = 1, wy = 0, sum = 0, weighted = 0, ySum = 0;
    const std::int64_t samples = std::min<std::int64_t>(32, sweeps);
    std::int64_t next = 1;
    for (std::int64_t k = 1; k <= sweeps; ++k) {
        long double slope;
        if (m.map == engine::MapFunction3)
            slope = std::signbit(x) ? -1 : 1;
        else if (m.map == engine::MapFunction1)
            slope = 0.5L / std::sqrt(std::fabs(static_cast<long double>(x))) * (x < 0 ? -1 : 1);
        else
            slope = std::pow(std::fabs(static_cast<long double>(x)), -10.0L / 11) / 11 * (x < 0 ? -1 : 1);
        const long double u = wx, v = wy - slope * wx;
        wx = u * c - v * s;
        wy = u * s + v * c;
        const long double growth = std::log(std::sqrt(wx * wx + wy * wy));
        wx /= std::exp(growth);
        wy /= std::exp(growth);
        sum += growth;
        weighted += k * growth;
        m.map(x, y);
        if (k == sweeps * next / samples) {
            ySum += 2 * weighted / k;
            ++next;
        }
    }
    return Textbook{sum / sweeps, ySum / samples};
}

TEST(Lyapunov, MatchesTheTextbookMethodAlongTheSamePoints)
{
    const struct {
        ViewCase view;
        Real x, y;
    } cases[] = {
        {{engine::MapFunction1, 1.2, 8.0}, 3.0, 3.0},    // chaotic
        {{engine::MapFunction1, 1.2, 8.0}, 0.6, 0.4},    // regular, near the elliptic fixed point
        {{engine::MapFunction2, 0.8, 3.0}, 1.875, 1.875},
        {{engine::MapFunction2, 0.8, 3.0}, 0.75, 0.75},
        {{engine::MapFunction3, 2.6, 6.0}, 2.25, 2.25},
        {{engine::MapFunction3, 2.6, 6.0}, 3.0, 3.0},
    };
    constexpr std::int64_t kSweeps = 20000;
    for (const auto& c : cases) {
        const MapStep m = StepFor(c.view.map, c.view.a);
        const engine::OrbitChaos got = engine::MeasureChaos(RunFor(m, c.view.r, kSweeps), &c.x, &c.y, 1, 1)[0];
        const Textbook want = TextbookFigures(m, c.x, c.y, kSweeps);
        EXPECT_NEAR(got.exponent, static_cast<double>(want.exponent), 1e-12) << c.x;
        EXPECT_NEAR(got.megno, static_cast<double>(want.megno), 1e-8 * (1 + std::fabs(want.megno))) << c.x;
    }
}

// An independent computation in MPFR with 256 bits: map 1's orbit itself,
// its tangent vector renormalised every step and the logarithms summed,
// all in MPFR, with the rotation's cosine and sine the program's doubles.
// Over 300 sweeps a chaotic orbit of the program stays within about 1e-7
// of the exact one (its errors grow like e^(0.07 k) from 1e-16), so the
// exponents agree to 1e-5; a regular orbit's errors grow slowly, and over
// 3000 sweeps they agree as well.
double MpfrExponent(const MapStep& m, Real x0, Real y0, int sweeps)
{
    mpfr_t x, y, wx, wy, c, s, root, slope, t, nx, ny, u, v, n, sum, tmp;
    mpfr_t* all[] = {&x, &y, &wx, &wy, &c, &s, &root, &slope, &t, &nx, &ny, &u, &v, &n, &sum, &tmp};
    for (mpfr_t* p : all)
        mpfr_init2(*p, 256);
    mpfr_set_d(x, x0, MPFR_RNDN);
    mpfr_set_d(y, y0, MPFR_RNDN);
    mpfr_set_d(c, m.cosA, MPFR_RNDN);
    mpfr_set_d(s, m.sinA, MPFR_RNDN);
    mpfr_set_ui(wx, 1, MPFR_RNDN);
    mpfr_set_ui(wy, 0, MPFR_RNDN);
    mpfr_set_ui(sum, 0, MPFR_RNDN);
    for (int k = 0; k < sweeps; ++k) {
        mpfr_abs(root, x, MPFR_RNDN);
        mpfr_sqrt(root, root, MPFR_RNDN);
        mpfr_mul_ui(slope, x, 2, MPFR_RNDN);
        mpfr_div(slope, root, slope, MPFR_RNDN);  // sqrt|x| / (2x)
        mpfr_sub(t, y, root, MPFR_RNDN);
        mpfr_mul(nx, x, c, MPFR_RNDN);
        mpfr_mul(tmp, t, s, MPFR_RNDN);
        mpfr_sub(nx, nx, tmp, MPFR_RNDN);
        mpfr_mul(ny, x, s, MPFR_RNDN);
        mpfr_mul(tmp, t, c, MPFR_RNDN);
        mpfr_add(ny, ny, tmp, MPFR_RNDN);
        mpfr_set(x, nx, MPFR_RNDN);
        mpfr_set(y, ny, MPFR_RNDN);
        mpfr_set(u, wx, MPFR_RNDN);
        mpfr_mul(tmp, slope, wx, MPFR_RNDN);
        mpfr_sub(v, wy, tmp, MPFR_RNDN);
        mpfr_mul(wx, u, c, MPFR_RNDN);
        mpfr_mul(tmp, v, s, MPFR_RNDN);
        mpfr_sub(wx, wx, tmp, MPFR_RNDN);
        mpfr_mul(wy, u, s, MPFR_RNDN);
        mpfr_mul(tmp, v, c, MPFR_RNDN);
        mpfr_add(wy, wy, tmp, MPFR_RNDN);
        mpfr_hypot(n, wx, wy, MPFR_RNDN);
        mpfr_div(wx, wx, n, MPFR_RNDN);
        mpfr_div(wy, wy, n, MPFR_RNDN);
        mpfr_log(n, n, MPFR_RNDN);
        mpfr_add(sum, sum, n, MPFR_RNDN);
    }
    mpfr_div_ui(sum, sum, static_cast<unsigned long>(sweeps), MPFR_RNDN);
    const double result = mpfr_get_d(sum, MPFR_RNDN);
    for (mpfr_t* p : all)
        mpfr_clear(*p);
    return result;
}

TEST(Lyapunov, AgreesWithMpfrAlongTheExactOrbit)
{
    const MapStep m = StepFor(engine::MapFunction1, 1.2);
    const struct {
        Real x, y;
        int sweeps;
    } cases[] = {{3.0, 3.0, 300}, {2.5, 2.5, 300}, {4.0, 4.0, 300}, {0.6, 0.4, 3000}, {1.0, 1.0, 3000}};
    for (const auto& c : cases) {
        const engine::OrbitChaos got = engine::MeasureChaos(RunFor(m, 8.0, c.sweeps), &c.x, &c.y, 1, 1)[0];
        EXPECT_NEAR(got.exponent, MpfrExponent(m, c.x, c.y, c.sweeps), 1e-5) << c.x;
    }
}

// Over long runs the orbits of map 1's chaotic sea keep drifting into
// regions of weaker stretching, so their exponents do not settle to a few
// per cent even over millions of sweeps; what a long computation of its
// own (long double, its own points, ten times the sweeps) and the program
// must share is the verdict: the chaotic starts well above zero, the
// starts on invariant curves near the elliptic fixed point below
// 10 ln(n) / n, the size of a regular orbit's estimate after n sweeps, and
// MEGNO far above 2 for the first, near 2 or below for the second.
long double LongExponent(long double a, long double x, long double y, std::int64_t sweeps)
{
    const long double c = std::cos(a), s = std::sin(a);
    long double wx = 1, wy = 0, sum = 0;
    for (std::int64_t k = 1; k <= sweeps; ++k) {
        const long double root = std::sqrt(std::fabs(x));
        const long double slope = root / (2 * x);
        const long double t = y - root;
        const long double nx = x * c - t * s, ny = x * s + t * c;
        x = nx;
        y = ny;
        const long double u = wx, v = wy - slope * wx;
        wx = u * c - v * s;
        wy = u * s + v * c;
        const long double n = std::sqrt(wx * wx + wy * wy);
        wx /= n;
        wy /= n;
        sum += std::log(n);
    }
    return sum / sweeps;
}

TEST(Lyapunov, TellsRegularFromChaoticAsALongComputationDoes)
{
    constexpr std::int64_t kSweeps = 200000;
    const MapStep m = StepFor(engine::MapFunction1, 1.2);
    const Real xs[] = {3.0, 2.5, 0.6, 1.0};
    const Real ys[] = {3.0, 2.5, 0.4, 1.0};
    const std::vector<engine::OrbitChaos> got = engine::MeasureChaos(RunFor(m, 8.0, kSweeps), xs, ys, 4, 2);
    for (int i = 0; i < 4; ++i) {
        const double want = static_cast<double>(LongExponent(1.2L, xs[i], ys[i], 10 * kSweeps));
        if (i < 2) {
            EXPECT_GT(got[i].exponent, 0.01) << xs[i];
            EXPECT_GT(want, 0.01) << xs[i];
            EXPECT_GT(got[i].megno, 100.0) << xs[i];
        } else {
            EXPECT_LT(got[i].exponent, 10 * std::log(kSweeps) / kSweeps) << xs[i];
            EXPECT_LT(want, 10 * std::log(10 * kSweeps) / (10 * kSweeps)) << xs[i];
            EXPECT_GT(got[i].megno, -0.5) << xs[i];
            EXPECT_LT(got[i].megno, 2.5) << xs[i];
        }
    }
}

TEST(Lyapunov, FiguresDoNotDependOnThreadsOrNeighbours)
{
    // On every map, with orbits enough that map 2's loop takes them in
    // groups of every width it has: one thread in a group of 64 and one of
    // 48 with lanes to spare, three threads in groups of 32 and 48, seven
    // and a lone orbit in groups of 16.
    constexpr int kCount = 104;
    for (const ViewCase& view : kViews) {
        SCOPED_TRACE(view.a);
        const MapStep m = StepFor(view.map, view.a);
        std::vector<Real> x, y;
        for (int i = 1; i <= kCount; ++i) {
            x.push_back(i * view.r / kCount);
            y.push_back(i * view.r / kCount);
        }
        const engine::ChaosRun run = RunFor(m, view.r, 3000);
        const std::vector<engine::OrbitChaos> one = engine::MeasureChaos(run, x.data(), y.data(), kCount, 1);
        const std::vector<engine::OrbitChaos> three = engine::MeasureChaos(run, x.data(), y.data(), kCount, 3);
        const std::vector<engine::OrbitChaos> seven = engine::MeasureChaos(run, x.data(), y.data(), kCount, 7);
        for (int i = 0; i < kCount; ++i) {
            // Orbit i measured alone, in a group of one.
            const engine::OrbitChaos alone = engine::MeasureChaos(run, &x[i], &y[i], 1, 1)[0];
            for (const engine::OrbitChaos* o : {&three[i], &seven[i], &alone}) {
                EXPECT_EQ(std::memcmp(&o->exponent, &one[i].exponent, sizeof(Real)), 0) << i;
                EXPECT_EQ(std::memcmp(&o->megno, &one[i].megno, sizeof(Real)), 0) << i;
                EXPECT_EQ(o->inside, one[i].inside);
                EXPECT_EQ(o->lastInside, one[i].lastInside);
                EXPECT_EQ(o->escaped, one[i].escaped);
            }
        }
    }
}

// The exponents alone, as the colours measure them, are the very exponents
// of the full measurement, with the same escapes and singular sweeps, on
// every map: orbits that stay, escape (map 3 from far out) or start on x = 0.
TEST(Lyapunov, TheExponentsAloneAreTheFullMeasurementsExponents)
{
    const struct {
        engine::OrbitMap map;
        Real a, radius;
    } maps[] = {{engine::MapFunction1, 1.2, 8.0}, {engine::MapFunction2, 0.8, 3.0}, {engine::MapFunction3, 2.6, 6.0}};
    for (const auto& c : maps) {
        const engine::ChaosRun run = RunFor(StepFor(c.map, c.a), c.radius, 100000);
        std::vector<Real> x{0.0, 6.0}, y{1.0, 6.0};
        for (int i = 1; i <= 37; ++i) {
            x.push_back(i * c.radius / 37);
            y.push_back(i * c.radius / 37);
        }
        const int n = static_cast<int>(x.size());
        const std::vector<engine::OrbitChaos> all = engine::MeasureChaos(run, x.data(), y.data(), n, 3);
        const std::vector<engine::OrbitChaos> alone =
            engine::MeasureChaos(run, x.data(), y.data(), n, 2, engine::Figures::Exponent);
        int escaped = 0;
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(std::memcmp(&alone[i].exponent, &all[i].exponent, sizeof(Real)), 0)
                << alone[i].exponent << " against " << all[i].exponent;
            EXPECT_EQ(alone[i].escaped, all[i].escaped);
            EXPECT_EQ(alone[i].singular, all[i].singular);
            EXPECT_TRUE(std::isnan(alone[i].megno));
            escaped += all[i].escaped != 0;
        }
        if (c.map == engine::MapFunction3)
            EXPECT_GT(escaped, 0) << "map 3 loses orbits from far out";
        else
            EXPECT_EQ(all[0].singular, 1);
    }
}

// The orbit explore names for a pixel is the one whose colour the drawing
// left there: with 12 orbits each has a colour of its own, and every pixel
// of a small picture shows the colour of the orbit found for it, or black
// where none is; with the orbits' own colours chosen, the same orbits.
TEST(Lyapunov, TheOrbitAtAPixelIsTheOneWhoseColourItShows)
{
    platform::memory::Open(48, 36);
    engine::sweepsPerSecond = 0;
    engine::SetUpPicture(engine::MapFunction1, 1.2, 8.0, 12);
    engine::iterationLimit = 400;
    engine::chosenColours.clear();
    engine::RunOrbits();
    int found = 0;
    for (int row = 0; row < 36; ++row)
        for (int column = 0; column < 48; ++column) {
            const int orbit = engine::OrbitAtPixel(column, row, 400);
            const int shown = platform::screen.At(column, row);
            EXPECT_EQ(shown, orbit == 0 ? 0 : (orbit + 1) & 15) << column << "," << row;
            found += orbit != 0;
        }
    EXPECT_GT(found, 100);
    EXPECT_EQ(engine::OrbitAtPixel(-1, 0, 400), 0);
    EXPECT_EQ(engine::OrbitAtPixel(48, 0, 400), 0);
    // Chosen colours change what the pixels show, not whose they are.
    const std::vector<std::uint8_t> chosen = {1, 1, 4, 4, 1, 1, 4, 4, 9, 9, 9, 9};
    engine::chosenColours = chosen;
    platform::ClearDevice();
    engine::RunOrbits();
    engine::chosenColours.clear();
    for (int row = 0; row < 36; ++row)
        for (int column = 0; column < 48; ++column) {
            const int orbit = engine::OrbitAtPixel(column, row, 400);
            EXPECT_EQ(platform::screen.At(column, row), orbit == 0 ? 0 : chosen[orbit - 1]) << column << "," << row;
        }
    platform::CloseGraph(platform::Keep::Nothing);
}

TEST(Lyapunov, CountsPointsInsideAndEscapesAsTheMapDoes)
{
    // Map 3 at a = 2.6: the orbit from (6, 6) wanders off and overflows.
    const MapStep m = StepFor(engine::MapFunction3, 2.6);
    const engine::ChaosRun run = RunFor(m, 6.0, 100000);
    const Real x0 = 6.0, y0 = 6.0;
    const engine::OrbitChaos got = engine::MeasureChaos(run, &x0, &y0, 1, 1)[0];
    // The same count by hand, with the pixel test written out.
    engine::cosA = m.cosA;
    engine::sinA = m.sinA;
    Real x = x0, y = y0;
    std::int64_t inside = 0, last = 0, escaped = 0;
    for (std::int64_t k = 1; k <= run.sweeps; ++k) {
        engine::MapFunction3(x, y);
        const Real column = (x - run.xMin) / run.xScale, row = (run.yMax - y) / run.yScale;
        if (x - run.xMin >= 0 && x - run.xMin < run.span && run.yMax - y >= 0 && run.yMax - y < run.ySpan &&
            column < 640 && row < 480) {
            ++inside;
            last = k;
        }
        if (escaped == 0 && !(std::isfinite(x) && std::isfinite(y)))
            escaped = k;
    }
    ASSERT_GT(escaped, 0);
    EXPECT_EQ(got.escaped, escaped);
    EXPECT_EQ(got.inside, inside);
    EXPECT_EQ(got.lastInside, last);
    EXPECT_TRUE(std::isfinite(got.exponent));
    EXPECT_GT(got.exponent, 0.0);
}

TEST(Lyapunov, AStartOnTheSingularLineHasAnInfiniteExponent)
{
    // Map 1 from (0, 1): the first step starts where f' is unbounded.
    const MapStep m = StepFor(engine::MapFunction1, 1.2);
    const Real x = 0.0, y = 1.0;
    const engine::OrbitChaos got = engine::MeasureChaos(RunFor(m, 8.0, 1000), &x, &y, 1, 1)[0];
    EXPECT_EQ(got.singular, 1);
    EXPECT_EQ(got.exponent, INFINITY);
    EXPECT_EQ(got.megno, INFINITY);
    EXPECT_EQ(got.escaped, 0);
    EXPECT_GT(got.inside, 0);
}

TEST(Manifolds, BranchesLeadBackToTheirOrbitAndStayFine)
{
    const MapStep m = StepFor(engine::MapFunction3, 2.6);
    const std::vector<engine::PeriodicOrbit> orbits = engine::FindPeriodicOrbits(Search(m, 6.0, 2, 40, 30), 0);
    const engine::ScreenMap screen{-6.0, 4.5, 12.0 / 639, 9.0 / 479, 640, 480};
    engine::ManifoldSettings settings;
    settings.maxPoints = 4000;
    const std::vector<engine::ManifoldCurve> curves = engine::GrowManifolds(m, orbits, screen, settings, 0);
    ASSERT_FALSE(curves.empty());
    const std::vector<engine::ManifoldCurve> alone = engine::GrowManifolds(m, orbits, screen, settings, 1);
    ASSERT_EQ(alone.size(), curves.size());
    for (std::size_t b = 0; b < curves.size(); ++b) {
        const engine::ManifoldCurve& curve = curves[b];
        ASSERT_EQ(alone[b].points.size(), curve.points.size());
        const engine::PeriodicOrbit& orbit = orbits[static_cast<std::size_t>(curve.orbit)];
        const Point z = orbit.points[static_cast<std::size_t>(curve.point)];
        ASSERT_GT(curve.points.size(), 10u);
        // A point of an unstable branch goes back to its orbit point under
        // F^-p, a point of a stable one under F^p.
        for (std::size_t i = 0; i < curve.points.size(); i += 97) {
            Point p = curve.points[i];
            Real nearest = INFINITY;
            for (int k = 0; k <= settings.maxSteps + 2 * orbit.period; ++k) {
                if (k % (2 * orbit.period) == 0)
                    nearest = std::min(nearest, std::hypot(p.x - z.x, p.y - z.y));
                if (curve.unstable)
                    engine::InverseStep(m, p.x, p.y);
                else
                    engine::Step(m, p.x, p.y);
            }
            EXPECT_LT(nearest, 1e-4) << "branch " << b << " point " << i;
        }
        // On the screen no segment is longer than the settings allow.
        for (std::size_t i = 1; i < curve.points.size(); ++i) {
            const Point p = curve.points[i - 1], q = curve.points[i];
            const Real c0 = (p.x - screen.xMin) / screen.xScale, r0 = (screen.yMax - p.y) / screen.yScale;
            const Real c1 = (q.x - screen.xMin) / screen.xScale, r1 = (screen.yMax - q.y) / screen.yScale;
            if (c0 >= 0 && c0 < 640 && r0 >= 0 && r0 < 480 && c1 >= 0 && c1 < 640 && r1 >= 0 && r1 < 480) {
                EXPECT_LE(std::hypot(c1 - c0, r1 - r0), settings.maxGap + 1e-9) << "branch " << b;
            }
        }
    }
}

std::string Pixels(const platform::FrameBuffer& frame)
{
    std::string s;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x)
            s += frame.At(x, y) == 0 ? '.' : static_cast<char>("0123456789abcdef"[frame.At(x, y)]);
        s += '\n';
    }
    return s;
}

platform::FrameBuffer Frame(int width, int height)
{
    platform::FrameBuffer frame;
    frame.width = width;
    frame.height = height;
    frame.pixels.assign(static_cast<std::size_t>(width) * height + 1, 0);
    return frame;
}

// World (x, y) is pixel (x, -y): one unit a pixel, the origin at the top left.
const engine::ScreenMap kUnit{0.0, 0.0, 1.0, 1.0, 9, 9};

TEST(Marks, MarkersAreARingACrossAndADotClippedToTheFrame)
{
    platform::FrameBuffer frame = Frame(9, 9);
    engine::DrawMarker(frame, kUnit, {4.5, -4.5}, Stability::Elliptic, 14);
    EXPECT_EQ(Pixels(frame), ".........\n"
                             "...eee...\n"
                             "..e...e..\n"
                             ".e.....e.\n"
                             ".e.....e.\n"
                             ".e.....e.\n"
                             "..e...e..\n"
                             "...eee...\n"
                             ".........\n");
    frame = Frame(9, 9);
    engine::DrawMarker(frame, kUnit, {1.2, -7.9}, Stability::Hyperbolic, 12);
    EXPECT_EQ(Pixels(frame), ".........\n"
                             ".........\n"
                             ".........\n"
                             ".........\n"
                             "....c....\n"
                             "...c.....\n"
                             "c.c......\n"
                             ".c.......\n"
                             "c.c......\n");
    frame = Frame(9, 9);
    engine::DrawMarker(frame, kUnit, {8.0, 0.5}, Stability::Parabolic, 7);
    EXPECT_EQ(Pixels(frame), ".......77\n"
                             ".........\n.........\n.........\n.........\n.........\n.........\n.........\n"
                             ".........\n");
}

TEST(Marks, CurvesAreClippedLinesBrokenAtNonFinitePoints)
{
    platform::FrameBuffer frame = Frame(9, 9);
    // From far outside on the left, across row 2, to a NaN, then a diagonal.
    engine::DrawCurve(frame, kUnit, {{-1e9, -2.5}, {6.5, -2.5}, {NAN, 0.0}, {0.5, -8.5}, {3.5, -5.5}}, 9);
    EXPECT_EQ(Pixels(frame), ".........\n"
                             ".........\n"
                             "9999999..\n"
                             ".........\n"
                             ".........\n"
                             "...9.....\n"
                             "..9......\n"
                             ".9.......\n"
                             "9........\n");
}

TEST(Marks, ExponentColoursRunFromBlueToRed)
{
    EXPECT_EQ(engine::ExponentColour(0.0, 0.7), 1);
    EXPECT_EQ(engine::ExponentColour(-1e-6, 0.7), 1);
    EXPECT_EQ(engine::ExponentColour(0.35, 0.7), 15);
    EXPECT_EQ(engine::ExponentColour(0.7, 0.7), 4);
    EXPECT_EQ(engine::ExponentColour(INFINITY, 0.7), 4);
    EXPECT_EQ(engine::ExponentColour(NAN, 0.7), 4);
    const platform::Rgb low = engine::ExponentRgb(0.0, 1.0), mid = engine::ExponentRgb(0.5, 1.0),
                        high = engine::ExponentRgb(2.0, 1.0);
    EXPECT_EQ(low.b, 192);
    EXPECT_EQ(mid.r, 221);
    EXPECT_EQ(high.r, 180);
    EXPECT_EQ(engine::ExponentTop({0.1, INFINITY, 0.3, NAN}), 0.3);
    EXPECT_EQ(engine::ExponentTop({-0.1}), 1.0);
    platform::FrameBuffer frame = Frame(70, 24);
    engine::DrawLegend(frame, 0, 0, 0.25, 15);
    for (int i = 0; i < engine::kExponentColours; ++i)
        EXPECT_EQ(frame.At(2 + 8 * i + 4, 5), engine::kExponentPalette[i]);
    // "0" under the first box and "0.25" ending under the last, in white.
    int white = 0;
    for (int x = 0; x < 12; ++x)
        for (int y = 12; y < 20; ++y)
            white += frame.At(x, y) == 15;
    EXPECT_GT(white, 0);
    // A top of six characters is wider than the bar: it moves right, and a
    // character's width of black keeps it apart from the "0".
    platform::FrameBuffer wide = Frame(90, 24);
    engine::DrawLegend(wide, 0, 0, 0.0877, 15);
    for (int x = 10; x < 18; ++x)
        for (int y = 12; y < 20; ++y)
            EXPECT_EQ(wide.At(x, y), 0) << x << "," << y;
    int label = 0;
    for (int x = 18; x < 66; ++x)
        for (int y = 12; y < 20; ++y)
            label += wide.At(x, y) == 15;
    EXPECT_GT(label, 0);
}

std::vector<std::string> Split(const std::string& s, char by)
{
    std::vector<std::string> parts;
    std::stringstream stream(s);
    for (std::string part; std::getline(stream, part, by);)
        parts.push_back(part);
    if (!s.empty() && s.back() == by)
        parts.emplace_back();
    return parts;
}

bool Same(Real a, Real b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// A JSON object on one line, its fields by name (our writer's layout).
std::map<std::string, std::string> Fields(const std::string& line)
{
    std::map<std::string, std::string> fields;
    for (std::size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at)) {
        const std::size_t end = line.find('"', at + 1);
        const std::string key = line.substr(at + 1, end - at - 1);
        std::size_t value = end + 3;
        std::size_t stop = line[value] == '[' ? line.find("]]", value) + 2 : line.find_first_of(",}", value);
        if (line[value] == '[' && line.compare(value, 2, "[]") == 0)
            stop = value + 2;
        fields[key] = line.substr(value, stop - value);
        at = stop;
    }
    return fields;
}

TEST(Report, ReadsBackExactlyAsCsvAndJson)
{
    std::vector<engine::OrbitChaos> orbits(3);
    orbits[0] = {0.1, 1.0 / 3.0, 812, 999, 0, 0, 0.068931002749012345, 3287.3};
    orbits[1] = {-2.5e-300, 7.0, 0, 0, 17, 0, NAN, NAN};
    orbits[2] = {0.0, 1.0, 5, 1000, 0, 1, INFINITY, INFINITY};
    engine::PeriodicOrbit p;
    p.period = 2;
    p.points = {{0.1 + 0.2, -1e-7}, {M_PI, 6.02214076e23}};
    p.residue = -0.0277123456789;
    p.kind = Stability::Hyperbolic;
    p.eigenRe[0] = 2.71;
    p.eigenRe[1] = 1 / 2.71;
    const std::vector<int> colours = {1, 4, 15};
    const std::string dir = testing::TempDir();
    const std::string csv = dir + "/chaos_report_test.csv", json = dir + "/chaos_report_test.json";
    std::remove(csv.c_str());
    std::remove(json.c_str());
    ASSERT_EQ(engine::WriteChaosReport(csv, 1000, orbits, colours, {p}), "");
    ASSERT_EQ(engine::WriteChaosReport(json, 1000, orbits, colours, {p}), "");
    EXPECT_NE(engine::WriteChaosReport(dir + "/no such folder/r.csv", 1000, orbits, colours, {p}), "");

    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, engine::kReportColumns);
    const std::size_t columns = Split(line, ',').size();
    for (std::size_t i = 0; i < orbits.size(); ++i) {
        ASSERT_TRUE(std::getline(in, line));
        const std::vector<std::string> f = Split(line, ',');
        ASSERT_EQ(f.size(), columns) << line;
        EXPECT_EQ(f[0], "orbit");
        EXPECT_TRUE(Same(std::strtod(f[2].c_str(), nullptr), orbits[i].startX)) << f[2];
        EXPECT_TRUE(Same(std::strtod(f[3].c_str(), nullptr), orbits[i].startY)) << f[3];
        EXPECT_EQ(std::stoi(f[4]), colours[i]);
        EXPECT_EQ(std::stoll(f[5]), orbits[i].inside);
        EXPECT_EQ(std::stoll(f[6]), orbits[i].lastInside);
        EXPECT_EQ(std::stoll(f[7]), orbits[i].escaped);
        EXPECT_EQ(std::stoll(f[8]), orbits[i].singular);
        EXPECT_TRUE(Same(std::strtod(f[9].c_str(), nullptr), orbits[i].exponent)) << f[9];
        EXPECT_TRUE(Same(std::strtod(f[10].c_str(), nullptr), orbits[i].megno)) << f[10];
    }
    ASSERT_TRUE(std::getline(in, line));
    std::vector<std::string> f = Split(line, ',');
    ASSERT_EQ(f.size(), columns) << line;
    EXPECT_EQ(f[0], "periodic");
    EXPECT_EQ(f[11], "2");
    EXPECT_TRUE(Same(std::strtod(f[12].c_str(), nullptr), p.residue));
    EXPECT_EQ(f[13], "hyperbolic");
    EXPECT_TRUE(Same(std::strtod(f[14].c_str(), nullptr), p.eigenRe[0]));
    EXPECT_TRUE(Same(std::strtod(f[16].c_str(), nullptr), p.eigenRe[1]));
    const std::vector<std::string> points = Split(f[18], ';');
    ASSERT_EQ(points.size(), 2u);
    for (std::size_t j = 0; j < 2; ++j) {
        char* rest = nullptr;
        EXPECT_TRUE(Same(std::strtod(points[j].c_str(), &rest), p.points[j].x));
        EXPECT_TRUE(Same(std::strtod(rest, nullptr), p.points[j].y));
    }
    EXPECT_FALSE(std::getline(in, line));

    std::ifstream jin(json);
    std::vector<std::map<std::string, std::string>> objects;
    while (std::getline(jin, line))
        if (line.find("{\"index\"") != std::string::npos)
            objects.push_back(Fields(line.substr(line.find("{\"index\""))));
    ASSERT_EQ(objects.size(), 4u);
    for (std::size_t i = 0; i < orbits.size(); ++i) {
        auto& o = objects[i];
        EXPECT_TRUE(Same(std::strtod(o["start_x"].c_str(), nullptr), orbits[i].startX)) << o["start_x"];
        EXPECT_EQ(std::stoll(o["escaped"]), orbits[i].escaped);
        if (std::isfinite(orbits[i].exponent))
            EXPECT_TRUE(Same(std::strtod(o["exponent"].c_str(), nullptr), orbits[i].exponent));
        else
            EXPECT_EQ(o["exponent"], "null");
    }
    EXPECT_EQ(objects[3]["class"], "\"hyperbolic\"");
    EXPECT_EQ(objects[3]["points"], "[[0.30000000000000004, -1e-07], [3.141592653589793, 6.02214076e+23]]");
}

}  // namespace
