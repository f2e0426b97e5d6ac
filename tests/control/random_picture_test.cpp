#include "control/random_picture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"
#include "platform/graphics_memory.hpp"

namespace {

TEST(FormatReal, TwoDecimalsRightAlignedInFiveAndNeverCut)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {2.5, " 2.50"},
        {3.0, " 3.00"},
        {4.0, " 4.00"},
        {12.25, "12.25"},
        {2.125, " 2.13"},  // a binary tie: halves go away from zero
        {0.0, " 0.00"},
        {0.005, " 0.01"},
        {0.004999, " 0.00"},
        {9.995, "10.00"},  // 12 significant digits first make this a half
        {1.0 / 3.0, " 0.33"},
        {2.0 / 3.0, " 0.67"},
        {-1.5, "-1.50"},
        {-2.125, "-2.13"},
        {-12.345, "-12.35"},
        {-0.001, " 0.00"},
        {123456.789, "123456.79"},
        {1e20, "100000000000000000000.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(control::FormatReal(c.value), c.text) << c.value;
}

// A cleared screen in memory for the labels.
class RandomPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(platform::memory::Open());
        platform::SetTextStyle(platform::kDefaultFont, platform::kHorizontal, 0);
        platform::SetColor(15);
        engine::InitMapTable();
        control::demoSweeps = 3000;
    }

    void TearDown() override { platform::CloseGraph(platform::Keep::Nothing); }
};

TEST_F(RandomPictureTest, DrawsFunctionThenAngleThenRadiusWithinTheTablesRanges)
{
    control::SeedRandom(20261222);
    std::mt19937_64 reference(20261222);
    int seen[5] = {};
    for (int picture = 0; picture < 400; ++picture) {
        control::PickRandomPicture();
        const int fNum = std::uniform_int_distribution<int>(0, 3)(reference) + 1;
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double r1 = unit(reference);
        const double r2 = unit(reference);
        const engine::MapEntry& entry = engine::mapTable[fNum];
        ASSERT_EQ(engine::currentMap, entry.map);
        ASSERT_EQ(engine::a, entry.aMin + r1 * (entry.aMax - entry.aMin));
        ASSERT_EQ(engine::radius, entry.radiusMin + r2 * (entry.radiusMax - entry.radiusMin));
        ASSERT_GE(engine::a, entry.aMin);
        ASSERT_LT(engine::a, entry.aMax);
        ASSERT_GE(engine::radius, entry.radiusMin);
        ASSERT_LT(engine::radius, entry.radiusMax);
        ASSERT_EQ(engine::iterationLimit, 3000);
        const int orbits = std::max(15, static_cast<int>(1.5 * engine::radius) + 10);
        ASSERT_EQ(engine::nOrbits, orbits);
        const int low[] = {0, 17, 15, 15, 15}, high[] = {0, 24, 17, 32, 32};
        ASSERT_GE(engine::nOrbits, low[fNum]);
        ASSERT_LE(engine::nOrbits, high[fNum]);
        ++seen[fNum];
    }
    for (int fNum = 1; fNum <= 4; ++fNum)
        EXPECT_GT(seen[fNum], 50) << "function " << fNum;
}

TEST_F(RandomPictureTest, LabelsStandTenPixelsApartAtTheTopLeft)
{
    control::SeedRandom(7);
    control::PickRandomPicture();
    const platform::FrameBuffer picked = platform::screen;
    // The labels are the whole picture so far; exactly one function number
    // redraws them to the pixel.
    int matches = 0;
    for (int fNum = 1; fNum <= 4; ++fNum) {
        platform::ClearDevice();
        platform::OutTextXY(0, 0, "a:    " + control::FormatReal(engine::a));
        platform::OutTextXY(0, 10, "r:    " + control::FormatReal(engine::radius));
        platform::OutTextXY(0, 20, "fNum: " + control::FormatReal(fNum));
        matches += platform::screen.pixels == picked.pixels;
    }
    EXPECT_EQ(matches, 1);
    int lit = 0;
    for (int y = 0; y < picked.height; ++y)
        for (int x = 0; x < picked.width; ++x)
            if (picked.At(x, y) != 0) {
                ++lit;
                ASSERT_EQ(picked.At(x, y), 15);
                ASSERT_LT(y, 28) << "the third line's 8 rows end the labels";
                ASSERT_LT(x, 11 * 8) << "11 characters of 8 pixels";
            }
    EXPECT_GT(lit, 100);
}

}  // namespace
