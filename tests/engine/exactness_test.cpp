// The fast sweeps, on one thread or many, against the plainest loop in the
// maps' own order of operations: frames and final orbit points byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"
#include "platform/graphics_memory.hpp"
#include "platform/keyboard.hpp"

namespace {

using engine::Real;

struct Picture {
    int fNum;
    Real a, radius;
    int orbits, width, height;
};

struct Result {
    std::vector<std::uint8_t> frame;
    std::vector<Real> x, y;
};

void SetPicture(const Picture& p, int sweeps)
{
    platform::memory::Open(p.width, p.height);
    engine::InitMapTable();
    engine::iterationLimit = sweeps;
    engine::sweepsPerSecond = 0;
    engine::SetUpPicture(engine::mapTable[p.fNum].map, p.a, p.radius, static_cast<std::int16_t>(p.orbits));
}

Result Collect(int orbits)
{
    Result r{{platform::screen.pixels.begin(), platform::screen.pixels.end() - 1}, {}, {}};
    r.x.assign(&engine::orbitX[1], &engine::orbitX[1] + orbits);
    r.y.assign(&engine::orbitY[1], &engine::orbitY[1] + orbits);
    platform::CloseGraph(platform::Keep::Nothing);
    return r;
}

// Point by point, the plainest way to write the picture.
Result Plain(const Picture& p, int sweeps)
{
    SetPicture(p, sweeps);
    const Real step = p.radius / p.orbits;
    std::vector<Real> x(p.orbits + 1), y(p.orbits + 1);
    for (int i = 1; i <= p.orbits; ++i)
        x[i] = y[i] = i * step;
    for (int k = 0; k < sweeps; ++k)
        for (int i = 1; i <= p.orbits; ++i) {
            engine::currentMap(x[i], y[i]);
            const Real u = x[i] - engine::xMin;
            const Real v = engine::yMax - y[i];
            if (!(u >= 0.0 && u < engine::span && v >= 0.0 && v < engine::span))
                continue;
            platform::PutPixel(static_cast<int>(u / engine::xScale), static_cast<int>(v / engine::yScale), i + 1);
        }
    std::copy(x.begin() + 1, x.end(), &engine::orbitX[1]);
    std::copy(y.begin() + 1, y.end(), &engine::orbitY[1]);
    return Collect(p.orbits);
}

bool SameBytes(const std::vector<Real>& a, const std::vector<Real>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Real)) == 0;
}

TEST(Exactness, FastSweepsDrawThePlainLoopsPictureOnAnyThreadCount)
{
    const Picture pictures[] = {
        {1, 1.2, 8.0, 20, 640, 480},
        {1, 1.2, 8.0, 100, 16, 16},  // many orbits meeting on few pixels in one sweep
        {2, 0.8, 3.0, 17, 97, 61},
        {2, 1.5, 4.0, 1, 640, 480},
        {3, 1.7, 6.0, 20, 640, 480},  // nearly every orbit escapes to infinity and NaN
        {3, 1.3, 8.0, 100, 1920, 1080},
        {4, 2.6, 6.0, 32, 320, 200},
        {4, 0.0, 8.0, 20, 642, 482},  // a pure shear: points land on pixel edges
        {1, 2.0, 1e-300, 5, 64, 64},  // scales too small to divide by
        {1, 1.2, 8.0, 1, 48, 32},     // one orbit and three of padding
        {3, 2.6, 6.0, 7, 200, 150},
        {1, 1.2, 8.0, 37, 2900, 1500},  // a frame beyond the caches
    };
    constexpr int kSweeps = 3000;
    // The AVX2 sweeps where this processor has them, and the portable ones.
    for (bool quick : {true, false})
        for (const Picture& p : pictures) {
            SCOPED_TRACE(::testing::Message() << "function " << p.fNum << ", a " << p.a << ", " << p.orbits
                                              << " orbits, " << p.width << "x" << p.height
                                              << (quick ? ", quick sweeps" : ", portable sweeps"));
            engine::quickSweeps = quick;
            const Result plain = Plain(p, kSweeps);
            SetPicture(p, kSweeps);
            engine::RunOrbits();
            EXPECT_EQ(engine::sweepsDone, kSweeps);
            const Result single = Collect(p.orbits);
            EXPECT_EQ(single.frame, plain.frame);
            EXPECT_TRUE(SameBytes(single.x, plain.x) && SameBytes(single.y, plain.y));
            for (int threads : {1, 2, 5, 16}) {
                SetPicture(p, kSweeps);
                ASSERT_TRUE(engine::RunOrbitsThreaded(threads, nullptr));
                const Result threaded = Collect(p.orbits);
                EXPECT_EQ(threaded.frame, plain.frame) << threads << " threads";
                EXPECT_TRUE(SameBytes(threaded.x, plain.x) && SameBytes(threaded.y, plain.y))
                    << threads << " threads";
            }
        }
    engine::quickSweeps = true;
}

// A key that arrives before sweep 42 leaves sweeps 1 to 41 drawn, whole,
// though each sweep's pixels are stored during the next sweep's maths, and
// the orbits where sweep 41 left them.
TEST(Exactness, AKeyLeavesEveryEarlierSweepDrawn)
{
    const Picture pictures[] = {{1, 1.2, 8.0, 20, 640, 480}, {3, 1.3, 8.0, 20, 2900, 1500}};
    constexpr int kDrawn = 41;
    for (const Picture& p : pictures) {
        SCOPED_TRACE(::testing::Message() << p.width << "x" << p.height);
        const Result plain = Plain(p, kDrawn);
        SetPicture(p, 3000);
        platform::SetPollInterval(std::chrono::microseconds(0));
        platform::memory::SetPumpHook([] {
            if (engine::sweepsDone == kDrawn)
                platform::PushKeystroke({'k', 0});
        });
        engine::RunOrbits();
        platform::memory::SetPumpHook(nullptr);
        platform::SetPollInterval(std::chrono::microseconds(2000));
        EXPECT_EQ(engine::sweepsDone, kDrawn);
        const Result stopped = Collect(p.orbits);
        EXPECT_EQ(stopped.frame, plain.frame);
        EXPECT_TRUE(SameBytes(stopped.x, plain.x) && SameBytes(stopped.y, plain.y));
    }
}

// A paced picture waits for each sweep with all the sweeps before it on the
// screen, not one sweep behind.
TEST(Exactness, APacedPictureShowsEverySweepBeforeItWaits)
{
    const Picture p{3, 1.3, 8.0, 20, 640, 480};
    constexpr int kDrawn = 41;
    const Result plain = Plain(p, kDrawn);
    SetPicture(p, 50);
    engine::sweepsPerSecond = 2000;
    platform::SetPollInterval(std::chrono::microseconds(0));
    std::vector<std::uint8_t> shown;
    platform::memory::SetPumpHook([&] {
        if (engine::sweepsDone == kDrawn && shown.empty())
            shown.assign(platform::screen.pixels.begin(), platform::screen.pixels.end() - 1);
    });
    engine::RunOrbits();
    platform::memory::SetPumpHook(nullptr);
    platform::SetPollInterval(std::chrono::microseconds(2000));
    platform::CloseGraph(platform::Keep::Nothing);
    EXPECT_EQ(shown, plain.frame);
}

TEST(Exactness, AThreadedPictureKeepsWhatWasOnTheScreen)
{
    const Picture p{1, 1.2, 8.0, 20, 64, 48};
    SetPicture(p, 10);
    platform::PutPixel(0, 47, 14);  // the bottom row is never drawn by orbits
    ASSERT_TRUE(engine::RunOrbitsThreaded(4, nullptr));
    EXPECT_EQ(platform::screen.At(0, 47), 14);
    platform::CloseGraph(platform::Keep::Nothing);
}

TEST(Exactness, ThreadsAreBoundedByOrbitsAndMemory)
{
    const Picture small{1, 1.2, 8.0, 3, 640, 480};
    SetPicture(small, 1);
    EXPECT_EQ(engine::ThreadsFor(16), 3);
    EXPECT_EQ(engine::ThreadsFor(1), 1);
    platform::CloseGraph(platform::Keep::Nothing);
    const Picture huge{1, 1.2, 8.0, 100, 16384, 16384};
    SetPicture(huge, 1);
    EXPECT_EQ(engine::ThreadsFor(16), 1) << "a layer of 16384x16384 takes 1.25 GiB";
    platform::CloseGraph(platform::Keep::Nothing);
}

TEST(Exactness, AStoppedThreadedPictureSaysSo)
{
    const Picture p{1, 1.2, 8.0, 20, 64, 48};
    SetPicture(p, 2000000000);
    int ticks = 0;
    EXPECT_FALSE(engine::RunOrbitsThreaded(2, [&](std::int64_t) { return ++ticks < 3; }));
    EXPECT_EQ(ticks, 3);
    platform::CloseGraph(platform::Keep::Nothing);
}

}  // namespace
