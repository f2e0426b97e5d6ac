// The cut of a handed-on picture into bands, runs and blocks, worked out by
// hand for a few pictures, and what every plan must hold: a handed-on
// pixel's sweep fits its bits, the runs cover the orbits once, the blocks
// the sweeps.
#include "engine/handoff.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace {

struct Case {
    int threads, orbits;
    std::int64_t limit;
    std::size_t pixels;
    // The plan, worked out by hand.
    int shift, bands, sweepBits;
    bool sorted;
    int runs, lanes;
    std::int64_t sweeps, blocks;
};

constexpr std::size_t kPixels4K = std::size_t{3840} * 2160;
constexpr std::size_t kPixels16K = std::size_t{16384} * 16384;

const Case kCases[] = {
    // Sorted, twice the runs as threads; 65536 entries of 40 lanes.
    {15, 1000, 200000, kPixels4K, 14, 507, 14, true, 30, 40, 1638, 123},
    // Too few orbits for two runs a thread of a vector each: 12 runs of 8 or 9.
    {8, 100, 200000, kPixels4K, 14, 507, 14, true, 12, 16, 4096, 49},
    // Three threads below 2^25 pixels store blocks whole, a run a thread.
    {3, 1000, 200000, kPixels4K, 14, 507, 14, false, 3, 336, 195, 1026},
    // 2^25 pixels exactly are still stored whole; 512 bands of 2^16.
    {3, 1000, 3000, std::size_t{8192} * 4096, 16, 512, 12, false, 3, 336, 195, 16},
    // One row more, and three threads sort: the bands grow to 2^17.
    {3, 32767, 3000, std::size_t{8192} * 4097, 17, 257, 11, true, 6, 5464, 11, 273},
    // Fewer orbits than two runs a thread: a run a thread, a vector each.
    {5, 5, 10, std::size_t{1200} * 900, 12, 264, 16, true, 5, 8, 10, 1},
    {15, 32767, 3000, kPixels16K, 19, 512, 9, true, 30, 1096, 59, 51},
    // A block's sweeps held to the 512 that 9 bits count.
    {5, 5, 3000, kPixels16K, 19, 512, 9, true, 5, 8, 512, 6},
    // The smallest bands, 64 pixels.
    {2, 100, 3000, 16 * 16, 6, 4, 22, false, 2, 56, 1170, 3},
    {2, 100, 0, 16 * 16, 6, 4, 22, false, 2, 56, 1, 0},
};

TEST(Handoff, PlansAsWorkedOutByHand)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.threads << " threads, " << c.orbits << " orbits, " << c.limit
                                          << " sweeps, " << c.pixels << " pixels");
        const engine::HandoffPlan plan = engine::PlanHandoff(c.threads, c.orbits, c.limit, c.pixels);
        EXPECT_EQ(plan.bands.shift, c.shift);
        EXPECT_EQ(plan.bands.count, c.bands);
        EXPECT_EQ(plan.bands.sweepBits, c.sweepBits);
        EXPECT_EQ(plan.sorted, c.sorted);
        EXPECT_EQ(plan.stores, c.sorted ? c.bands : 1);
        EXPECT_EQ(plan.runs, c.runs);
        EXPECT_EQ(plan.lanes, c.lanes);
        EXPECT_EQ(plan.sweeps, c.sweeps);
        EXPECT_EQ(plan.blocks, c.blocks);

        // The bands cover the frame, each pixel's offset in its band and
        // its sweep in the block fitting one word beside the colour.
        EXPECT_GE(static_cast<std::size_t>(plan.bands.count) << plan.bands.shift, c.pixels);
        EXPECT_LT(static_cast<std::size_t>(plan.bands.count - 1) << plan.bands.shift, c.pixels);
        EXPECT_EQ(plan.bands.sweepBits + plan.bands.shift + 4, 32);
        EXPECT_LE(plan.sweeps, std::int64_t{1} << plan.bands.sweepBits);
        // The runs take orbits 1 to orbits once each, in order, none wider
        // than the lanes.
        EXPECT_EQ(plan.RunFirst(0), 1);
        EXPECT_EQ(plan.RunFirst(plan.runs), c.orbits + 1);
        for (int r = 0; r < plan.runs; ++r) {
            EXPECT_GT(plan.RunFirst(r + 1), plan.RunFirst(r)) << "run " << r;
            EXPECT_LE(plan.RunFirst(r + 1) - plan.RunFirst(r), plan.lanes) << "run " << r;
        }
        // The blocks take sweeps 1 to limit, the last one perhaps short.
        if (plan.blocks > 0) {
            EXPECT_EQ(plan.FirstSweep(0), 1);
            EXPECT_EQ(plan.LastSweep(plan.blocks - 1), c.limit);
            EXPECT_LE(plan.FirstSweep(plan.blocks - 1), c.limit);
        }
    }
}

// Beyond 2^36 pixels a band's offset leaves no bit for the sweep, and the
// frame is drawn on one thread (ThreadsFor).
TEST(Handoff, HugeFramesLeaveNoBitsForTheSweep)
{
    EXPECT_EQ(engine::BandsFor(std::size_t{1} << 36).sweepBits, 1);
    EXPECT_EQ(engine::BandsFor((std::size_t{1} << 36) + 1).sweepBits, 0);
    EXPECT_EQ(engine::BandsFor(1).count, 1);
    EXPECT_EQ(engine::BandsFor(1).shift, 6);
}

}  // namespace
