/*
 * Checks the random pictures that a seed names: their numbers, the recipe that draws one again,
 * the labels on the screen and the number format the labels use. PickRandomPicture leaves its
 * choice in the engine's globals and draws the labels on the open screen, so the fixture opens one
 * before each test. Each test seeds the series first, since the generator's state carries over
 * from picture to picture.
 */
#include "control/random_picture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "control/recipe.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"
#include "platform/graphics_memory.hpp"

namespace {

TEST(FormatReal, TwoDecimalsRightAlignedInFiveAndNeverCut)
{
    // The value is rounded to 12 significant digits and then to two decimals, halves away from
    // zero. The double nearest 9.995 lies just below it, but 12 digits make it 9.99500000000, a
    // half, and so 10.00. The width of five is a minimum: longer numbers keep all their digits. A
    // negative value that rounds to zero loses its minus.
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
    // A fatal failure here skips the test's body, so no test draws without a screen. The font and
    // colour are set because the labels test redraws the text and expects colour 15.
    void SetUp() override
    {
        ASSERT_TRUE(platform::memory::Open());
        platform::SetTextStyle(platform::kDefaultFont, platform::kHorizontal, 0);
        platform::SetColor(15);
    }

    void TearDown() override { platform::CloseGraph(platform::Keep::Nothing); }
};

TEST_F(RandomPictureTest, DrawsFunctionThenAngleThenRadiusWithinTheTablesRanges)
{
    control::SeedRandom(20261222);
    // A second generator with the same seed keeps step with the one inside PickRandomPicture. Each
    // picture takes exactly three outputs; one more or one less would shift all the pictures after
    // it.
    std::mt19937_64 reference(20261222);
    int seen[5] = {};
    for (int picture = 0; picture < 400; ++picture) {
        control::PickRandomPicture(3000);
        // The draws as the series promises them: the output modulo 4, then
        // the top 53 bits of each output times 2^-53.
        const int fNum = static_cast<int>(reference() % 4) + 1;
        // The shifted output is below 2^53 and converts without rounding, so the largest result is
        // 1 - 2^-53 and never 1.
        const double r1 = std::ldexp(static_cast<double>(reference() >> 11), -53);
        const double r2 = std::ldexp(static_cast<double>(reference() >> 11), -53);
        const engine::MapEntry& entry = engine::mapTable[fNum];
        ASSERT_EQ(engine::currentMap, entry.map);
        // Equality is exact, so the expression must keep the same order of operations as the code
        // it checks.
        ASSERT_EQ(engine::a, entry.aMin + r1 * (entry.aMax - entry.aMin));
        ASSERT_EQ(engine::radius, entry.radiusMin + r2 * (entry.radiusMax - entry.radiusMin));
        ASSERT_GE(engine::a, entry.aMin);
        ASSERT_LT(engine::a, entry.aMax);
        ASSERT_GE(engine::radius, entry.radiusMin);
        ASSERT_LT(engine::radius, entry.radiusMax);
        ASSERT_EQ(engine::iterationLimit, 3000);
        // The product is cut to a whole number before 10 is added, and 15 is the least: radius 3
        // gives 4 + 10 = 14 and so 15, radius 8 gives 12 + 10 = 22.
        const int orbits = std::max(15, static_cast<int>(1.5 * engine::radius) + 10);
        ASSERT_EQ(engine::nOrbits, orbits);
        // Indexed by function number, with slot 0 unused. The bounds follow from the radius ranges
        // in mapTable, so a change there moves them.
        const int low[] = {0, 17, 15, 15, 15}, high[] = {0, 24, 17, 32, 32};
        ASSERT_GE(engine::nOrbits, low[fNum]);
        ASSERT_LE(engine::nOrbits, high[fNum]);
        ++seen[fNum];
    }
    // 400 pictures among four functions give about 100 each, so 50 leaves ample room and still
    // catches a function that hardly comes up.
    for (int fNum = 1; fNum <= 4; ++fNum)
        EXPECT_GT(seen[fNum], 50) << "function " << fNum;
}

// The first pictures of a few seeds, exactly: a seed names the same series
// with every C++ library and on every machine.
TEST_F(RandomPictureTest, ASeedGivesTheSameSeriesEverywhere)
{
    // Hexadecimal floating constants give each double exactly, with no decimal rounding between
    // the table and the comparison. The three pictures of a seed are consecutive, so their order
    // matters. The last seed is the largest 64-bit value.
    const struct {
        std::uint64_t seed;
        struct {
            int fNum;
            double a, radius;
            int nOrbits;
        } pictures[3];
    } series[] = {
        {0, {{3, 0x1.fdfd3a7c3e41p+0, 0x1.41d7c59b994aep+1, 15},
             {3, 0x1.8ad330133b072p+0, 0x1.5f1d28176eef6p+1, 15},
             {4, 0x1.4a9e8eb9731d7p+1, 0x1.9e61603614fc6p+3, 29}}},
        {42, {{3, 0x1.a3978fb9b925p+0, 0x1.78e4748e77598p+3, 27},
              {3, 0x1.e73ca28e4d362p+0, 0x1.9c879880f93b5p+1, 15},
              {1, 0x1.6ea5ebb19ccb5p+0, 0x1.97a3c433ba688p+2, 19}}},
        {2026, {{2, 0x1.1164f28e781d4p+1, 0x1.ba15cee8252ap+1, 15},
                {3, 0x1.416fa2e03a60cp+0, 0x1.5fcf4987791a3p+3, 26},
                {1, 0x1.67f351316e44p+1, 0x1.1a225d8518c2bp+3, 23}}},
        {18446744073709551615u, {{1, 0x1.25bb5547fb949p+1, 0x1.4c4da400df82bp+2, 17},
                                 {3, 0x1.efcbaeb3b6f7dp+0, 0x1.1a26eb3817df2p+3, 23},
                                 {1, 0x1.791841342d11cp+0, 0x1.4a236c709ba94p+2, 17}}},
    };
    for (const auto& s : series) {
        control::SeedRandom(s.seed);
        for (const auto& p : s.pictures) {
            SCOPED_TRACE(::testing::Message() << "seed " << s.seed << ", function " << p.fNum);
            control::PickRandomPicture(3000);
            EXPECT_EQ(engine::currentMap, engine::mapTable[p.fNum].map);
            EXPECT_GE(engine::a, engine::mapTable[p.fNum].aMin);
            EXPECT_LT(engine::a, engine::mapTable[p.fNum].aMax);
            EXPECT_EQ(engine::a, p.a);
            EXPECT_EQ(engine::radius, p.radius);
            EXPECT_EQ(engine::nOrbits, p.nOrbits);
        }
    }
}

// A demo picture's recipe draws it again at the size it was drawn at.
TEST_F(RandomPictureTest, TheRecipeNamesASizeOnlyWhenOneWasChosen)
{
    // This is the first picture of seed 2026 in the table above; its two doubles appear here in
    // decimal.
    control::SeedRandom(2026);
    const int fNum = control::PickRandomPicture(3000);
    EXPECT_EQ(fNum, 2);
    platform::GraphicsOptions graphics;
    EXPECT_EQ(control::PictureRecipe(fNum, engine::a, engine::radius, engine::nOrbits, graphics, 3000),
              "whorlmap 2 2.1358931728029606 3.453790534355292 15 --sweeps 3000");
    // The untouched options gave no --size. The engine's values are not drawn again, so the size
    // is the only difference between the two recipes.
    graphics.width = 800;
    graphics.height = 600;
    EXPECT_EQ(control::PictureRecipe(fNum, engine::a, engine::radius, engine::nOrbits, graphics, 3000),
              "whorlmap 2 2.1358931728029606 3.453790534355292 15 --size 800x600 --sweeps 3000");
}

TEST_F(RandomPictureTest, LabelsStandTenPixelsApartAtTheTopLeft)
{
    control::SeedRandom(7);
    control::PickRandomPicture(3000);
    // Kept as a copy, because the loop below clears and redraws the screen.
    const platform::FrameBuffer picked = platform::screen;
    // The labels are the whole picture so far; exactly one function number
    // redraws them to the pixel.
    int matches = 0;
    // The engine holds the angle and the radius but the function number is not taken from the
    // call, so all four are tried. None matching would mean a different layout, and more than one
    // that the number does not show.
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
                // ASSERT, so that one misplaced pixel ends the test instead of reporting hundreds.
                // The third line starts at row 20 and is 8 rows high, which gives 28; a label has
                // 6 characters before its number and the number has 5, which gives 11.
                ASSERT_EQ(picked.At(x, y), 15);
                ASSERT_LT(y, 28) << "the third line's 8 rows end the labels";
                ASSERT_LT(x, 11 * 8) << "11 characters of 8 pixels";
            }
    // An empty screen would pass every check inside the loop, so some text must really be there.
    EXPECT_GT(lit, 100);
}

}  // namespace
