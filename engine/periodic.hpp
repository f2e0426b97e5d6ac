// Periodic orbits of the current map inside a view, found by Newton's method
// on F^p(z) - z from a grid of starts, with the Jacobian of F^p by the chain
// rule (tangent.hpp); duplicates and orbit-mates merged, each classified by
// Greene's residue R = (2 - trace DF^p) / 4: 0 < R < 1 elliptic, R < 0 or
// R > 1 hyperbolic, R at 0 or 1 (within kParabolic) parabolic (J. M. Greene,
// "A method for determining a stochastic transition", J. Math. Phys. 20
// (1979) 1183-1201).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/tangent.hpp"

namespace engine {

struct Point {
    Real x, y;
};

enum class Stability { Elliptic, Hyperbolic, Parabolic };

// How far R may lie from 0 or 1 and still count as parabolic.
inline constexpr Real kParabolic = 1e-9;

// How close F^p of an orbit's first point must come back to it, relative
// to max(1, |z|), for the orbit to be reported.
inline constexpr Real kReturnTolerance = 1e-9;

struct PeriodicOrbit {
    int period = 0;               // the least period
    std::vector<Point> points;    // F^j of the first, which is the least in x, then y
    Real residue = 0.0;           // of DF^p at the first point
    Stability kind = Stability::Parabolic;
    // The eigenvalues of DF^p: re + i im each, the larger in modulus first
    // when they are real.
    Real eigenRe[2] = {0.0, 0.0}, eigenIm[2] = {0.0, 0.0};
};

struct PeriodicSearch {
    MapStep step;
    Real x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;  // the view, bottom left to top right
    int maxPeriod = 1;
    int columns = 160, rows = 120;  // the grid of starts over the view
};

// A search of the current picture's view (the window SetUpView or
// SetUpWorldWindow set) with its map, for periods 1 to maxPeriod.
PeriodicSearch CurrentPeriodicSearch(int maxPeriod);

// The residue, class and eigenvalues of a period's monodromy matrix.
void Classify(const Jacobian& monodromy, PeriodicOrbit& orbit);

// DF^p at z (the product DF(z_{p-1}) ... DF(z_0)) and F^p(z); false where a
// point meets x = 0 of a root map (or a formula's f' is not finite there)
// or leaves the finite doubles.
bool Monodromy(const MapStep& m, Point z, int p, Point& image, Jacobian& j);

// The orbits of period 1 to maxPeriod with at least one point inside the
// view, sorted by period, then by their first point; the same list for
// every thread count (0: every processor this program may use).
std::vector<PeriodicOrbit> FindPeriodicOrbits(const PeriodicSearch& search, int threads);

}  // namespace engine
