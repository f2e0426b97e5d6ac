// The maps' derivatives and inverses: the tangent map that carries a small
// displacement along an orbit, and the explicit inverse that runs an orbit
// backwards. Used by the Lyapunov exponents, the periodic-orbit search and
// the manifolds (lyapunov.hpp, periodic.hpp, manifolds.hpp).
//
// Each map is the shear t = y - f(x) followed by the rotation by a, so its
// Jacobian is the rotation times [[1, 0], [-f'(x), 1]], whose determinant is
// 1 whatever f' is:
//   DF = [[c + s f', -s], [s - c f', c]]   (c = cos a, s = sin a).
// f' comes from the same root the shear takes: d/dx sqrt|x| = sqrt|x| / (2x)
// and d/dx |x|^(1/11) = |x|^(1/11) / (11x), so the derivative costs one
// division more than the map and uses our correctly rounded Log and Exp
// for the eleventh root, as the map does; f(x) = |x| - 1 has f' = +-1, the
// sign of x (of a zero too, so that +0 and -0 take the slopes of their sides).
//
// A formula's map (MapFormula) takes f from the current formula and f'
// from its slope program (formula.hpp), both evaluated one x at a time
// with the operations the formula's sweeps use.
//
// For sqrt|x| and |x|^(1/11) f' is unbounded at x = 0: a tangent vector
// with any x component is stretched without bound there. ShearSlope says
// so (false), and the callers treat that point as the end of the orbit's
// tangent: its exponent is infinite from then on (lyapunov.hpp), a Newton
// step through it is abandoned (periodic.hpp). A formula's f' is treated
// so wherever its slope program gives infinity or NaN (sqrt(abs(x)) at
// x = 0 gives 0 / 0).
#pragma once

#include "engine/maps.hpp"

namespace engine {

// A map as the chaos tools step it: its shear and the rotation's cosine
// and sine, passed in rather than read from the picture's globals.
struct MapStep {
    OrbitMap map;  // MapFunction1, 2, 3 or MapFormula
    Real cosA, sinA;
};

// The current picture's map and rotation (currentMap, cosA, sinA).
MapStep CurrentMapStep();

struct Jacobian {
    Real xx, xy, yx, yy;  // row by row: d x'/dx, d x'/dy, d y'/dx, d y'/dy
};

// t = y - f(x) for the map, with exactly the operations the map uses.
Real ShearOf(OrbitMap map, Real x, Real y);

// f'(x); false where it is unbounded (x = +-0 for maps 1 and 2, wherever a
// formula's slope is not finite), and then slope is left unchanged.
bool ShearSlope(OrbitMap map, Real x, Real& slope);

// One step of the map, operation for operation MapFunction1 to 3 with the
// given rotation, so that it visits exactly the points the drawing does.
inline void Step(const MapStep& m, Real& x, Real& y)
{
    const Real t = ShearOf(m.map, x, y);
    const Real newX = x * m.cosA - t * m.sinA;
    const Real newY = x * m.sinA + t * m.cosA;
    x = newX;
    y = newY;
}

// DF at (x, y) built from f'(x); false where f' is unbounded.
bool MapJacobian(const MapStep& m, Real x, Real& slopeOut, Jacobian& j);

// The inverse map: rotate back by -a, then undo the shear:
// x = x' c + y' s, t = y' c - x' s, y = t + f(x).
void InverseStep(const MapStep& m, Real& x, Real& y);

// DF^-1 at the image point (x', y') (the inverse of DF at its preimage),
// false where f' of the preimage is unbounded.
bool InverseJacobian(const MapStep& m, Real x, Real y, Jacobian& j);

inline Jacobian Multiply(const Jacobian& p, const Jacobian& q)
{
    return Jacobian{p.xx * q.xx + p.xy * q.yx, p.xx * q.xy + p.xy * q.yy, p.yx * q.xx + p.yy * q.yx,
                    p.yx * q.xy + p.yy * q.yy};
}

}  // namespace engine
