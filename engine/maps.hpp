// The orbit maps: a shear t = y - f(x) followed by a rotation by the angle a,
// for three functions f, and the table that binds them to function numbers.
#pragma once

#include <cstdint>

namespace engine {

using Real = double;

// Advances one orbit point (x, y) in place; reads cosA and sinA.
using OrbitMap = void (*)(Real& x, Real& y);

struct MapEntry {
    OrbitMap map;
    Real aMin, aMax;            // range of the angle a for random pictures
    Real radiusMin, radiusMax;  // range of the radius for random pictures
};

inline constexpr int kMapCount = 4;

// Picture state. Written by the command line, the demo's random choice and
// SetUpView; read by the maps and the orbit run.
extern Real a;               // rotation angle, radians
extern OrbitMap currentMap;  // the map of the current picture
extern Real cosA, sinA;      // cos a and sin a, set once per picture by SetUpView

// The shear functions, shared by the scalar maps below and the vectorised
// sweep so that both evaluate t with the same operations in the same order.
// Each returns t = y - f(x).
inline Real Shear1(Real x, Real y)
{
    // Clearing the sign first keeps the root away from negative arguments.
    return y - __builtin_sqrt(__builtin_fabs(x));
}

Real Shear2(Real x, Real y);

inline Real Shear3(Real x, Real y)
{
    return (y - __builtin_fabs(x)) + 1.0;
}

// The rotation: both new coordinates come from the old x and from t.
inline void Rotate(Real& x, Real& y, Real t)
{
    const Real newX = x * cosA - t * sinA;
    const Real newY = x * sinA + t * cosA;
    y = newY;
    x = newX;
}

void MapFunction1(Real& x, Real& y);  // f(x) = sqrt|x|
void MapFunction2(Real& x, Real& y);  // f(x) = |x|^(1/11), through ln and exp
void MapFunction3(Real& x, Real& y);  // f(x) = |x| - 1

// Function numbers 1 to 4 with their maps and the demo's ranges; entry 0
// stays empty so the table is indexed as the user counts. Numbers 3 and 4
// share one map and differ only in their ranges.
inline constexpr MapEntry mapTable[kMapCount + 1] = {
    {},
    {MapFunction1, 0.5, 3.0, 5.0, 10.0},
    {MapFunction2, 0.5, 3.0, 2.0, 5.0},
    {MapFunction3, 1.0, 2.0, 2.0, 15.0},
    {MapFunction3, 2.35, 2.9, 2.0, 15.0},
};

}  // namespace engine
