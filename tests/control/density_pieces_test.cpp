#include "control/density_picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// A piece of n sweeps costs fixed + n * perSweep seconds: the threads'
// start, the finish and the present, then the points. A picture of many
// pixels on a slow machine, or on every thread under a checker that slows
// each step, has a fixed cost past a tenth of a second; the pieces must
// then grow all the same, or the picture is drawn a sweep at a time and
// takes thousands of times its work to end.
TEST(DensityPieces, GrowPastAFixedCostSoThatThePictureEnds)
{
    const struct {
        double fixed, perSweep;
        std::int64_t sweeps;
    } cases[] = {
        {0.0005, 2e-5, 100000},  // a small picture on a fast machine
        {0.15, 1e-5, 3000},      // the fixed cost past a tenth of a second, the work small
        {0.15, 1e-5, 1000000},   // and the work large
        {2.0, 1e-3, 100000},     // a huge picture's finish
        {0.0, 1e-9, 1000000000}, // a piece too quick to time
    };
    for (const auto& c : cases) {
        control::DensityPieces pieces;
        std::int64_t done = 0, count = 0;
        double fixedSpent = 0.0, longest = 0.0;
        while (done < c.sweeps) {
            const std::int64_t n = std::min(c.sweeps - done, pieces.Next());
            ASSERT_GE(n, 1);
            const double seconds = c.fixed + static_cast<double>(n) * c.perSweep;
            pieces.Took(seconds);
            done += n;
            fixedSpent += c.fixed;
            longest = std::max(longest, seconds);
            ++count;
        }
        const double work = static_cast<double>(c.sweeps) * c.perSweep;
        // Once grown, the fixed cost is a quarter of a piece, a third of its
        // work; while the pieces grow, it is one fixed cost a doubling.
        EXPECT_LE(fixedSpent, work / 3 + (std::log2(static_cast<double>(c.sweeps)) + 2) * c.fixed)
            << c.fixed << " s fixed, " << c.perSweep << " s a sweep, " << count << " pieces";
        // The light still grows as it draws: a piece is at most twice what
        // it aims at, a tenth of a second or four times the fixed cost.
        EXPECT_LE(longest, 2 * std::max(0.1, 4 * (c.fixed + c.perSweep)) + 1e-9)
            << c.fixed << " s fixed, " << c.perSweep << " s a sweep";
    }
}

// A paced picture (--speed) takes in a piece what its pace draws in a tenth
// of a second, or in four times the fixed cost where that is longer, and no
// more; a pace faster than the machine draws leaves the pieces as they are
// unpaced, sized by the time they take.
TEST(DensityPieces, APacedPictureTakesWhatItsPaceDrawsInAPiece)
{
    const struct {
        std::int32_t pace;
        double fixed, perSweep;
        std::int64_t settled;  // the piece once grown; 0 for the unpaced piece
    } cases[] = {
        {50, 0.0005, 2e-5, 5},   // --speed 50 on a fast machine: 5 sweeps a tenth of a second
        {1, 0.0005, 2e-5, 1},    // slower than a sweep a tenth of a second: a sweep a piece
        {100, 0.15, 1e-5, 60},   // a fixed cost past a tenth of a second: four times it at the pace
        {2000000000, 0.0005, 2e-5, 0},  // faster than the machine
    };
    for (const auto& c : cases) {
        control::DensityPieces paced(c.pace), unpaced;
        for (int piece = 0; piece < 60; ++piece) {
            const std::int64_t n = paced.Next();
            ASSERT_GE(n, 1);
            const double most = c.pace * std::max(0.1, 4 * (c.fixed + c.perSweep)) + 1e-9;
            EXPECT_LE(n, std::max<std::int64_t>(1, static_cast<std::int64_t>(most)))
                << "pace " << c.pace << ", piece " << piece;
            paced.Took(c.fixed + static_cast<double>(n) * c.perSweep);
            unpaced.Took(c.fixed + static_cast<double>(unpaced.Next()) * c.perSweep);
        }
        EXPECT_EQ(paced.Next(), c.settled != 0 ? c.settled : unpaced.Next()) << "pace " << c.pace;
    }
}

}  // namespace
