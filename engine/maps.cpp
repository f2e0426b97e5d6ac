#include "engine/maps.hpp"

#include <cmath>

#include "crmath/crmath.hpp"

namespace engine {

MapEntry mapTable[kMapCount + 1];

Real a = 0.0;
OrbitMap currentMap = nullptr;
Real cosA = 1.0;
Real sinA = 0.0;

namespace {

struct Ranges {
    Real aMin, aMax, radiusMin, radiusMax;
};

// The demo's ranges of a and radius per function number 1 to 4.
constexpr Ranges kRanges[kMapCount] = {
    {0.5, 3.0, 5.0, 10.0},
    {0.5, 3.0, 2.0, 5.0},
    {1.0, 2.0, 2.0, 15.0},
    {2.35, 2.9, 2.0, 15.0},
};

// Numbers 3 and 4 share one map and differ only in their demo ranges.
constexpr OrbitMap kMaps[kMapCount] = {MapFunction1, MapFunction2, MapFunction3, MapFunction3};

}  // namespace

void InitMapTable()
{
    mapTable[0] = MapEntry{};
    for (int fNum = 1; fNum <= kMapCount; ++fNum) {
        const Ranges& r = kRanges[fNum - 1];
        mapTable[fNum] = MapEntry{kMaps[fNum - 1], r.aMin, r.aMax, r.radiusMin, r.radiusMax};
    }
}

Real Shear2(Real x, Real y)
{
    // The eleventh root goes through the logarithm and the exponential,
    // whose roundings every picture of this map depends on: our own,
    // correctly rounded, so that the picture is the same with every C
    // library and processor. At x = 0 the logarithm is -infinity and the
    // exponential of -infinity is exactly 0, which is the right root, so no
    // special case is needed.
    return y - crmath::Exp(crmath::Log(std::fabs(x)) / 11.0);
}

void MapFunction1(Real& x, Real& y)
{
    Rotate(x, y, Shear1(x, y));
}

void MapFunction2(Real& x, Real& y)
{
    Rotate(x, y, Shear2(x, y));
}

void MapFunction3(Real& x, Real& y)
{
    Rotate(x, y, Shear3(x, y));
}

}  // namespace engine
