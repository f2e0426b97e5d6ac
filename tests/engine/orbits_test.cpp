/*
 * Draws on small screens in memory and reads the pixels back, from the scale of the view through
 * single points to whole runs of sweeps. A test opens the screen, sets the view, then puts in its
 * own map and sweep limit before RunOrbits, because setting up the picture takes the current map
 * as well. The replacement maps leave points in place, so what a run draws and how often it calls
 * the map can be told beforehand. Map, limit and counters are globals, so each running test sets
 * them anew.
 */
#include "engine/orbits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/graphics.hpp"
#include "platform/graphics_memory.hpp"
#include "platform/keyboard.hpp"

namespace {

using engine::Real;

// A screen in memory of the given size, with the picture state reset.
class OrbitsTest : public ::testing::Test {
protected:
    void Open(int width, int height)
    {
        ASSERT_TRUE(platform::memory::Open(width, height));
        engine::sweepsPerSecond = 0;
    }

    void TearDown() override { platform::CloseGraph(platform::Keep::Nothing); }

    // Passes the current map back in, so a test that wants another one assigns it after this call.
    void View(Real radius, int orbits, Real a = 0.0)
    {
        engine::SetUpPicture(engine::currentMap, a, radius, static_cast<std::int16_t>(orbits));
    }

    // Counts pixels that are not colour 0; a point drawn in black goes unseen, which the expected
    // counts must allow for.
    int Lit() const
    {
        int lit = 0;
        for (int y = 0; y < platform::screen.height; ++y)
            for (int x = 0; x < platform::screen.width; ++x)
                lit += platform::screen.At(x, y) != 0;
        return lit;
    }
};

TEST_F(OrbitsTest, ViewOnTheStandardScreen)
{
    Open(640, 480);
    View(8.0, 20);
    // The step is radius over orbits, 8 / 20. The scales divide the span by two less than the
    // screen's sides, so (1, 2) falls at 9 * 638 / 16 = 358.9, column 358, and 6 * 478 / 16 =
    // 179.25, row 179.
    EXPECT_EQ(engine::step, 0.4);
    EXPECT_EQ(engine::span, 16.0);
    EXPECT_EQ(engine::xScale, 16.0 / 638);
    EXPECT_EQ(engine::yScale, 16.0 / 478);
    EXPECT_EQ(engine::xMin, -8.0);
    EXPECT_EQ(engine::yMax, 8.0);

    const struct {
        Real x, y;
        int column, row;
    } points[] = {{1, 2, 358, 179}, {0.4, 0.4, 334, 227}, {-8, 8, 0, 0}};
    for (const auto& p : points) {
        platform::ClearDevice();
        engine::PlotPoint(p.x, p.y, 4);
        EXPECT_EQ(platform::screen.At(p.column, p.row), 4) << p.x << ", " << p.y;
        EXPECT_EQ(Lit(), 1);
    }
}

TEST_F(OrbitsTest, EdgesAndPointsThatNeverDraw)
{
    // 16x16 pixels over -2..2: 4 world units over 14 columns.
    Open(16, 16);
    // x = 1.999 gives 3.999 * 14 / 4 = 13.99, column 13; x = 2 would give 14, so the last two
    // columns and rows stay black.
    View(2.0, 1);
    // Converting NaN or an infinity to an integer is undefined in C++, so such points have to be
    // turned away before they become a column or row.
    const Real inf = std::numeric_limits<Real>::infinity();
    const Real nan = std::numeric_limits<Real>::quiet_NaN();
    const struct {
        Real x, y;
        int column, row;  // -1: nothing drawn
    } cases[] = {
        {-2.0, 2.0, 0, 0},          // left and top edges are inside
        {2.0, 0.0, -1, -1},         // right edge is outside
        {0.0, -2.0, -1, -1},        // bottom edge is outside
        {1.999, -1.999, 13, 13},
        {-2.000001, 0.0, -1, -1},
        {0.0, 2.000001, -1, -1},
        {nan, 0.0, -1, -1},
        {0.0, nan, -1, -1},
        {inf, 0.0, -1, -1},
        {-inf, 0.0, -1, -1},
        {0.0, inf, -1, -1},
        {0.0, -inf, -1, -1},
    };
    for (const auto& c : cases) {
        platform::ClearDevice();
        engine::PlotPoint(c.x, c.y, 9);
        if (c.column < 0) {
            EXPECT_EQ(Lit(), 0) << c.x << ", " << c.y;
        } else {
            EXPECT_EQ(Lit(), 1) << c.x << ", " << c.y;
            EXPECT_EQ(platform::screen.At(c.column, c.row), 9) << c.x << ", " << c.y;
        }
    }
}

TEST_F(OrbitsTest, ColourNumbersWrapAtSixteen)
{
    Open(64, 64);
    View(2.0, 1);
    engine::PlotPoint(0.0, 0.0, 16 + 5);
    // 21 modulo 16 is 5, and the centre lies at 2 * 62 / 4 = 31 both ways.
    EXPECT_EQ(platform::screen.At(31, 31), 5);
}

// A map that leaves every point where it is, so each orbit draws its start point.
void Stay(Real&, Real&) {}

// Steps of all orbits together since a test last set it to 0.
int mapCalls = 0;
// The call that presses a key, counted from 1, so -1 never matches.
int pressAtCall = -1;

void CountingStay(Real&, Real&)
{
    if (++mapCalls == pressAtCall)
        platform::PushKeystroke({'x', 0});
}

TEST_F(OrbitsTest, OrbitIDrawsInColourIPlusOneModulo16)
{
    Open(256, 256);
    // Radius 20 over 20 orbits makes the step 1: orbit i starts at (i, i), on the rising diagonal.
    View(20.0, 20);
    engine::currentMap = Stay;
    engine::iterationLimit = 1;
    engine::RunOrbits();
    int lit = 0;
    for (int i = 1; i < 20; ++i) {
        const int column = static_cast<int>((i + 20.0) / engine::xScale);
        const int row = static_cast<int>((20.0 - i) / engine::yScale);
        EXPECT_EQ(platform::screen.At(column, row), (i + 1) % 16) << "orbit " << i;
        // Orbit 15 draws in colour 0, which Lit() cannot see, so 18 of these 19 points count.
        lit += (i + 1) % 16 != 0;
    }
    // Orbit 20 starts at (radius, radius), on the right edge, which is outside.
    EXPECT_EQ(Lit(), lit);
}

TEST_F(OrbitsTest, RunsExactlyTheSweepLimit)
{
    Open(64, 64);
    View(4.0, 7);
    engine::currentMap = CountingStay;
    mapCalls = 0;
    pressAtCall = -1;
    engine::iterationLimit = 3000;
    engine::RunOrbits();
    // The map is called once for each orbit in each sweep.
    EXPECT_EQ(mapCalls, 3000 * 7);
    EXPECT_EQ(engine::sweepsDone, 3000);

    mapCalls = 0;
    engine::iterationLimit = 0;
    engine::RunOrbits();
    EXPECT_EQ(mapCalls, 0);
}

TEST_F(OrbitsTest, AWaitingKeyStopsBeforeTheFirstSweepAndStaysInTheBuffer)
{
    Open(64, 64);
    View(4.0, 5);
    engine::currentMap = CountingStay;
    mapCalls = 0;
    pressAtCall = -1;
    engine::iterationLimit = 3000;
    platform::PushKeystroke({'k', 0});
    engine::RunOrbits();
    EXPECT_EQ(mapCalls, 0);
    EXPECT_EQ(Lit(), 0);
    // The start points are in place though no sweep ran: 4 / 5 = 0.8 apart, orbit 3 at 2.4.
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(engine::orbitX[i], i * engine::step);
        EXPECT_EQ(engine::orbitY[i], i * engine::step);
    }
    // The run only looks for a key and leaves reading it to the caller.
    EXPECT_TRUE(platform::KeyWaiting());
    EXPECT_EQ(platform::ReadKey(), 'k');
}

TEST_F(OrbitsTest, AKeyDuringASweepEndsTheRunAtTheSweepsEnd)
{
    Open(64, 64);
    View(4.0, 5);
    engine::currentMap = CountingStay;
    mapCalls = 0;
    // 41 sweeps make 205 calls, so call 207 is the second orbit of sweep 42. The other three
    // orbits still move, and the run stops at 210 calls.
    pressAtCall = 5 * 41 + 2;  // in the middle of sweep 42
    engine::iterationLimit = 3000;
    engine::RunOrbits();
    EXPECT_EQ(mapCalls, 5 * 42);
    EXPECT_EQ(engine::sweepsDone, 42);
}

TEST_F(OrbitsTest, NoOrbitsDrawNothing)
{
    Open(64, 64);
    View(4.0, 0);
    engine::currentMap = CountingStay;
    mapCalls = 0;
    pressAtCall = -1;
    // A limit above 0, so that the missing calls come from the missing orbits and not from the
    // limit.
    engine::iterationLimit = 10;
    engine::RunOrbits();
    EXPECT_EQ(mapCalls, 0);
    EXPECT_EQ(Lit(), 0);
}

}  // namespace
