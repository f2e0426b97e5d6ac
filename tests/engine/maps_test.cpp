/*
 * Steps each of the three map functions from points whose images are known, and checks the table
 * that binds function numbers to maps and demo ranges. A map takes only the point and moves it in
 * place; the angle travels through the globals that SetAngle fills. They outlast a test, so a test
 * that steps a map sets its own angle first.
 */
#include "engine/maps.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using engine::Real;

// Sets the three globals together: a new angle beside an old sine or cosine would mix two
// rotations.
void SetAngle(Real a)
{
    engine::a = a;
    engine::cosA = std::cos(a);
    engine::sinA = std::sin(a);
}

struct StepCase {
    engine::OrbitMap map;
    Real x, y;  // after one step from (0.4, 0.4) with a = 1.2
};

TEST(Maps, OneStepFromTheDiagonalMatchesTheWorkedExamples)
{
    // A step shears, then turns. For MapFunction1, f(0.4) = 0.632456 and y - f = -0.232456, so the
    // new x is 0.4 * 0.362358 + 0.232456 * 0.932039 = 0.361601.
    const StepCase cases[] = {
        {engine::MapFunction1, 0.361601, 0.288584},
        {engine::MapFunction2, 0.629674, 0.184362},
        {engine::MapFunction3, -0.787096, 0.735173},
    };
    SetAngle(1.2);
    EXPECT_NEAR(engine::cosA, 0.362358, 5e-7);
    EXPECT_NEAR(engine::sinA, 0.932039, 5e-7);
    for (const StepCase& c : cases) {
        Real x = 0.4, y = 0.4;
        c.map(x, y);
        EXPECT_NEAR(x, c.x, 5e-7);
        EXPECT_NEAR(y, c.y, 5e-7);
    }
}

TEST(Maps, ZeroAngleIsAPureShearAndTheShearIsEvenInX)
{
    struct {
        engine::OrbitMap map;
        Real (*f)(Real);
    } const cases[] = {
        {engine::MapFunction1, [](Real x) { return std::sqrt(std::fabs(x)); }},
        {engine::MapFunction2, [](Real x) { return std::pow(std::fabs(x), 1.0 / 11.0); }},
        {engine::MapFunction3, [](Real x) { return std::fabs(x) - 1.0; }},
    };
    // Cosine 1 and sine 0 are exact, so x must come back unchanged, while y may differ by the
    // rounding of the root.
    SetAngle(0.0);
    for (const auto& c : cases)
        for (Real x : {-3.5, -0.25, 0.7, 2.0}) {
            Real px = x, py = 1.5;
            c.map(px, py);
            EXPECT_EQ(px, x);
            EXPECT_NEAR(py, 1.5 - c.f(x), 1e-12) << "x = " << x;
            Real mx = -x, my = 1.5;
            c.map(mx, my);
            EXPECT_EQ(my, py) << "f must be even, x = " << x;
        }
}

TEST(Maps, AtXZeroTheShearIsExactAndRaisesNothing)
{
    SetAngle(0.0);
    Real x = 0.0, y = 0.75;
    engine::MapFunction1(x, y);
    EXPECT_EQ(y, 0.75);
    x = 0.0, y = 0.75;
    engine::MapFunction2(x, y);  // the logarithm of 0 must give the root 0, not NaN
    EXPECT_EQ(y, 0.75);
    x = 0.0, y = 0.75;
    engine::MapFunction3(x, y);
    // f(0) is -1 here, so y rises by 1.
    EXPECT_EQ(y, 1.75);
}

TEST(Maps, TableBindsFunctionNumbersAndDemoRanges)
{
    EXPECT_EQ(engine::mapTable[1].map, engine::MapFunction1);
    EXPECT_EQ(engine::mapTable[2].map, engine::MapFunction2);
    EXPECT_EQ(engine::mapTable[3].map, engine::MapFunction3);
    // Numbers 3 and 4 share one map and differ in their angle ranges.
    EXPECT_EQ(engine::mapTable[4].map, engine::MapFunction3);
    EXPECT_EQ(engine::mapTable[1].radiusMax, 10.0);
    EXPECT_EQ(engine::mapTable[2].radiusMin, 2.0);
    EXPECT_EQ(engine::mapTable[3].aMax, 2.0);
    EXPECT_EQ(engine::mapTable[4].aMin, 2.35);
    EXPECT_EQ(engine::mapTable[4].aMax, 2.9);
    EXPECT_EQ(engine::mapTable[4].radiusMax, 15.0);
}

}  // namespace
