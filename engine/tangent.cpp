#include "engine/tangent.hpp"

#include <cmath>

#include "engine/formula.hpp"

namespace engine {

MapStep CurrentMapStep()
{
    return MapStep{currentMap, cosA, sinA};
}

Real ShearOf(OrbitMap map, Real x, Real y)
{
    if (map == MapFunction1)
        return Shear1(x, y);
    if (map == MapFunction2)
        return Shear2(x, y);
    if (map == MapFormula)
        return y - EvaluateFormula(currentFormula, x);
    return Shear3(x, y);
}

bool ShearSlope(OrbitMap map, Real x, Real& slope)
{
    if (map == MapFormula) {
        // The slope program's own value, wherever it is finite.
        const Real d = FormulaSlope(x);
        if (!std::isfinite(d))
            return false;
        slope = d;
        return true;
    }
    if (map == MapFunction3) {
        slope = std::copysign(1.0, x);
        return true;
    }
    if (x == 0.0)
        return false;
    // The root the shear subtracts, f(x) = y - t at y = 0.
    const Real root = -ShearOf(map, x, 0.0);
    slope = map == MapFunction1 ? root / (2.0 * x) : root / (11.0 * x);
    return true;
}

bool MapJacobian(const MapStep& m, Real x, Real& slopeOut, Jacobian& j)
{
    Real slope = 0.0;
    if (!ShearSlope(m.map, x, slope))
        return false;
    slopeOut = slope;
    // The rotation times the shear's [[1, 0], [-f', 1]].
    j = Jacobian{m.cosA + m.sinA * slope, -m.sinA, m.sinA - m.cosA * slope, m.cosA};
    return true;
}

void InverseStep(const MapStep& m, Real& x, Real& y)
{
    const Real oldX = x * m.cosA + y * m.sinA;
    const Real t = y * m.cosA - x * m.sinA;
    // y = t + f(x), and the shear of (oldX, 0) is -f(oldX).
    y = t - ShearOf(m.map, oldX, 0.0);
    x = oldX;
}

bool InverseJacobian(const MapStep& m, Real x, Real y, Jacobian& j)
{
    const Real oldX = x * m.cosA + y * m.sinA;
    Real slope = 0.0;
    if (!ShearSlope(m.map, oldX, slope))
        return false;
    // [[1, 0], [f', 1]] times the rotation back, [[c, s], [-s, c]].
    j = Jacobian{m.cosA, m.sinA, slope * m.cosA - m.sinA, slope * m.sinA + m.cosA};
    return true;
}

}  // namespace engine
