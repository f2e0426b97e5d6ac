// The threads of a drawing: a thread's failure reaches the calling thread
// once all have ended, and a report that asks to stop stops them all.
#include "engine/crew.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

TEST(Crew, AThreadsFailureIsThrownOnceAllHaveEnded)
{
    engine::Crew crew;
    std::atomic<int> ended{0};
    const auto body = [&](int t) {
        if (t == 2)
            throw std::runtime_error("thread 2");
        // The others go on until the failure stops them.
        while (!crew.Stopped())
            std::this_thread::yield();
        ++ended;
    };
    try {
        crew.Run(5, body);
        ADD_FAILURE() << "no failure thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "thread 2");
    }
    EXPECT_EQ(ended, 4);
    EXPECT_TRUE(crew.Stopped());
}

TEST(Crew, AReportThatAsksToStopStopsEveryThreadAndIsNotAskedAgain)
{
    engine::Crew crew;
    std::atomic<std::int64_t> points{0};
    std::atomic<int> ticks{0};
    int wakes = 0;
    crew.Run(
        3,
        [&](int) {
            // Bounded, so that a stop that does not come fails the test
            // instead of hanging it.
            while (!crew.Stopped() && ticks < 10)
                ++points;
        },
        [&](std::int64_t) { return ++ticks < 3; }, [&] { return points.load(); }, [&] { ++wakes; });
    EXPECT_TRUE(crew.Stopped());
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(wakes, 1);
}

TEST(Crew, ThreadsThatEndAloneEndTheRunWithoutAStop)
{
    engine::Crew crew;
    std::atomic<int> sum{0};
    crew.Run(
        4, [&](int t) { sum += t + 1; }, [](std::int64_t) { return true; }, [] { return std::int64_t{0}; }, [] {});
    EXPECT_EQ(sum, 1 + 2 + 3 + 4);
    EXPECT_FALSE(crew.Stopped());
}

}  // namespace
