#include "engine/maps.hpp"

#include <cmath>

#include "crmath/crmath.hpp"

namespace engine {

Real a = 0.0;
OrbitMap currentMap = nullptr;
Real cosA = 1.0;
Real sinA = 0.0;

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
