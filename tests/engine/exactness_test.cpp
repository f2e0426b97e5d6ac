// The fast sweeps, on one thread or many, against the plainest loop in the
// maps' own order of operations: frames and final orbit points byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "engine/threaded.hpp"
#include "platform/graphics.hpp"
#include "platform/graphics_memory.hpp"
#include "platform/keyboard.hpp"

namespace {

using engine::Real;

// A world window from (x0, y0) at the bottom left to (x1, y1) at the top right.
struct Window {
    Real x0, y0, x1, y1;
};

struct Picture {
    int fNum;
    Real a, radius;
    int orbits, width, height;
    std::optional<Window> window = {};              // instead of -radius to radius
    std::vector<std::pair<Real, Real>> given = {};  // start points after the diagonal's

    int Total() const { return orbits + static_cast<int>(given.size()); }
};

struct Result {
    std::vector<std::uint8_t> frame;
    std::vector<Real> x, y;
};

void SetPicture(const Picture& p, int sweeps)
{
    platform::memory::Open(p.width, p.height);
    engine::iterationLimit = sweeps;
    engine::sweepsPerSecond = 0;
    engine::SetUpPicture(engine::mapTable[p.fNum].map, p.a, p.radius, static_cast<std::int16_t>(p.orbits));
    if (p.window)
        engine::SetUpWorldWindow(p.window->x0, p.window->y0, p.window->x1, p.window->y1);
    for (const auto& [x, y] : p.given)
        engine::AddOrbit(x, y);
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
    const int total = p.Total();
    std::vector<Real> x(total + 1), y(total + 1);
    for (int i = 1; i <= p.orbits; ++i)
        x[i] = y[i] = i * step;
    for (int i = p.orbits + 1; i <= total; ++i)
        std::tie(x[i], y[i]) = p.given[i - p.orbits - 1];
    for (int k = 0; k < sweeps; ++k)
        for (int i = 1; i <= total; ++i) {
            engine::currentMap(x[i], y[i]);
            const Real u = x[i] - engine::xMin;
            const Real v = engine::yMax - y[i];
            if (!(u >= 0.0 && u < engine::span && v >= 0.0 && v < engine::ySpan))
                continue;
            // Orbits from start points of their own take the colours that
            // stand out on black, in turn; the diagonal ones (i + 1) mod 16.
            static const int kGiven[] = {14, 10, 11, 12, 13, 15, 9, 7, 3, 2, 6};
            const int colour = i <= p.orbits ? i + 1 : kGiven[(i - p.orbits - 1) % 11];
            platform::PutPixel(static_cast<int>(u / engine::xScale), static_cast<int>(v / engine::yScale), colour);
        }
    std::copy(x.begin() + 1, x.end(), &engine::orbitX[1]);
    std::copy(y.begin() + 1, y.end(), &engine::orbitY[1]);
    return Collect(total);
}

bool SameBytes(const std::vector<Real>& a, const std::vector<Real>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Real)) == 0;
}

// Draws every picture with the fast sweeps, on one thread and on several,
// and with the plain loop, with the AVX2 sweeps where this processor has
// them and with the portable ones. On the frames beyond the small ones
// drawn in layers, two threads draw on one, three store each block whole
// and five and sixteen sort it by band.
void ExpectPlainLoopsPictures(const std::vector<Picture>& pictures)
{
    constexpr int kSweeps = 3000;
    for (bool quick : {true, false})
        for (const Picture& p : pictures) {
            SCOPED_TRACE(::testing::Message() << "function " << p.fNum << ", a " << p.a << ", " << p.Total()
                                              << " orbits, " << p.width << "x" << p.height
                                              << (p.window ? ", a world window of its own" : "")
                                              << (quick ? ", quick sweeps" : ", portable sweeps"));
            engine::quickSweeps = quick;
            const Result plain = Plain(p, kSweeps);
            SetPicture(p, kSweeps);
            engine::RunOrbits();
            EXPECT_EQ(engine::sweepsDone, kSweeps);
            const Result single = Collect(p.Total());
            EXPECT_EQ(single.frame, plain.frame);
            EXPECT_TRUE(SameBytes(single.x, plain.x) && SameBytes(single.y, plain.y));
            for (int threads : {1, 2, 3, 5, 16}) {
                SetPicture(p, kSweeps);
                ASSERT_TRUE(engine::RunOrbitsThreaded(threads, nullptr));
                const Result threaded = Collect(p.Total());
                EXPECT_EQ(threaded.frame, plain.frame) << threads << " threads";
                EXPECT_TRUE(SameBytes(threaded.x, plain.x) && SameBytes(threaded.y, plain.y))
                    << threads << " threads";
            }
        }
    engine::quickSweeps = true;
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
        // Far beyond the caches, with enough orbits that the threads hand
        // their pixels on in several blocks of sweeps.
        {1, 2.2, 9.0, 1000, 4096, 3072},
        {1, 2.2, 3.0, 200, 1200, 900},  // orbits leave the window and come back, again and again
    };
    ExpectPlainLoopsPictures({std::begin(pictures), std::end(pictures)});
}

// Windows wider than high and higher than wide, off the origin, with an edge
// on zero (where the AVX2 sweeps cannot clip on bit patterns), tiny, and
// orbits with start points of their own after the diagonal ones.
TEST(Exactness, FastSweepsDrawThePlainLoopsPictureInAnyWorldWindow)
{
    const std::vector<std::pair<Real, Real>> given = {{0.25, -1.5}, {3.0, 2.0}, {-0.1, 0.3}};
    const std::vector<Picture> pictures = {
        {1, 1.2, 8.0, 20, 640, 480, Window{-3.0, 1.0, 5.0, 2.5}, given},
        {1, 1.2, 8.0, 3, 97, 61, Window{0.5, -8.0, 1.25, 8.0}, given},
        {3, 1.3, 8.0, 20, 320, 200, Window{0.0, -4.0, 6.0, 0.0}, given},
        {2, 0.8, 3.0, 17, 120, 90, Window{-1.0, -0.75, 2.0, 1.5}, {{0.5, 0.5}}},
        {4, 2.6, 6.0, 0, 200, 150, Window{-6.0, -4.5, 6.0, 4.5}, given},  // given orbits only
        {1, 2.0, 8.0, 5, 64, 64, Window{1.0, 1.0, 1.0 + 1e-12, 1.0 + 3e-13}, {{1.0, 1.0}}},
    };
    ExpectPlainLoopsPictures(pictures);
}

// The window from -radius to radius, given as a world window, is SetUpView's
// window to the bit: --view -8,-8,8,8 draws what radius 8 draws.
TEST(Exactness, TheSquareWorldWindowIsSetUpViewsWindow)
{
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{97, 61}, std::pair{16, 16}}) {
        for (const Real radius : {8.0, 0.3, 1e-300}) {
            SetPicture({1, 1.2, radius, 20, width, height}, 1);
            const Real view[] = {engine::span, engine::ySpan, engine::xScale, engine::yScale, engine::xMin,
                                 engine::yMax, engine::step};
            engine::SetUpWorldWindow(-radius, -radius, radius, radius);
            const Real window[] = {engine::span, engine::ySpan, engine::xScale, engine::yScale, engine::xMin,
                                   engine::yMax, engine::step};
            EXPECT_EQ(std::memcmp(view, window, sizeof view), 0) << width << "x" << height << ", radius " << radius;
            platform::CloseGraph(platform::Keep::Nothing);
        }
    }
    const Result square = [] {
        SetPicture({1, 1.2, 8.0, 20, 640, 480}, 3000);
        engine::RunOrbits();
        return Collect(20);
    }();
    SetPicture({1, 1.2, 8.0, 20, 640, 480, Window{-8.0, -8.0, 8.0, 8.0}}, 3000);
    engine::RunOrbits();
    EXPECT_EQ(Collect(20).frame, square.frame);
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

// A picture drawn in pieces, each ResumeOrbits going on from the orbits'
// points and the sweep where the piece before stopped, is the picture one
// RunOrbits draws: frame, final points and sweeps done. A piece ends at a
// raised sweep limit, as explore draws, or at a key; the first piece is
// RunOrbits or, as explore starts, orbits seeded by hand and resumed.
TEST(Exactness, APictureDrawnInPiecesIsThePictureDrawnAtOnce)
{
    constexpr int kSweeps = 3000;
    struct Pieces {
        const char* how;
        bool seededByHand;      // the first piece is a ResumeOrbits after SeedOrbits
        bool byKey;             // each piece but the last ends at a key, not at the limit
        std::vector<int> ends;  // the sweep each piece ends with
    };
    const Pieces ways[] = {
        {"limits raised after RunOrbits", false, false, {1, 41, 1000, kSweeps}},
        {"limits raised after seeding", true, false, {500, 501, kSweeps}},
        {"keys", false, true, {41, 1337, kSweeps}},
        {"keys after seeding", true, true, {2, kSweeps}},
    };
    const Picture pictures[] = {{1, 1.2, 8.0, 20, 640, 480}, {2, 0.8, 3.0, 17, 97, 61}, {3, 1.3, 8.0, 20, 2900, 1500}};
    for (bool quick : {true, false})
        for (const Picture& p : pictures) {
            engine::quickSweeps = quick;
            SetPicture(p, kSweeps);
            engine::RunOrbits();
            const Result whole = Collect(p.orbits);
            for (const Pieces& way : ways) {
                SCOPED_TRACE(::testing::Message() << p.width << "x" << p.height << ", " << way.how
                                                  << (quick ? ", quick sweeps" : ", portable sweeps"));
                SetPicture(p, kSweeps);
                platform::SetPollInterval(std::chrono::microseconds(0));
                if (way.seededByHand) {
                    engine::SeedOrbits();
                    engine::sweepsDone = 0;
                }
                for (std::size_t i = 0; i < way.ends.size(); ++i) {
                    const int end = way.ends[i];
                    const bool key = way.byKey && end < kSweeps;
                    engine::iterationLimit = key ? kSweeps : end;
                    platform::memory::SetPumpHook([&] {
                        if (key && engine::sweepsDone == end && !platform::KeyBuffered())
                            platform::PushKeystroke({'k', 0});
                    });
                    if (i == 0 && !way.seededByHand)
                        engine::RunOrbits();
                    else
                        engine::ResumeOrbits();
                    platform::memory::SetPumpHook(nullptr);
                    EXPECT_EQ(engine::sweepsDone, end) << "piece " << i;
                    if (key) {
                        EXPECT_EQ(platform::ReadKey(), 'k') << "piece " << i;
                    }
                }
                platform::SetPollInterval(std::chrono::microseconds(2000));
                const Result pieces = Collect(p.orbits);
                EXPECT_EQ(pieces.frame, whole.frame);
                EXPECT_TRUE(SameBytes(pieces.x, whole.x) && SameBytes(pieces.y, whole.y));
            }
        }
    engine::quickSweeps = true;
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

// A small screen is drawn in private copies that are merged, a large one
// by threads that hand the pixels on, stored whole or sorted by band; each
// leaves alone what no orbit draws.
TEST(Exactness, AThreadedPictureKeepsWhatWasOnTheScreen)
{
    for (const Picture& p : {Picture{1, 1.2, 8.0, 20, 64, 48}, Picture{1, 1.2, 8.0, 20, 1200, 900}})
        for (int threads : {4, 8}) {
            SCOPED_TRACE(::testing::Message() << p.width << "x" << p.height << ", " << threads << " threads");
            SetPicture(p, 10);
            platform::PutPixel(0, p.height - 1, 14);  // the bottom row is never drawn by orbits
            ASSERT_TRUE(engine::RunOrbitsThreaded(threads, nullptr));
            EXPECT_EQ(platform::screen.At(0, p.height - 1), 14);
            platform::CloseGraph(platform::Keep::Nothing);
        }
}

// The threads need no copy of the screen, so the largest screen gets as
// many as the smallest; each needs orbits of its own.
TEST(Exactness, ThreadsAreBoundedByOrbitsNotByTheScreen)
{
    const Picture small{1, 1.2, 8.0, 3, 640, 480};
    SetPicture(small, 1);
    EXPECT_EQ(engine::ThreadsFor(16), 3);
    EXPECT_EQ(engine::ThreadsFor(1), 1);
    platform::CloseGraph(platform::Keep::Nothing);
    const Picture huge{1, 1.2, 8.0, 100, 16384, 16384};
    SetPicture(huge, 1);
    EXPECT_EQ(engine::ThreadsFor(16), 16);
    platform::CloseGraph(platform::Keep::Nothing);
}

TEST(Exactness, AStoppedThreadedPictureSaysSo)
{
    for (const Picture& p : {Picture{1, 1.2, 8.0, 20, 64, 48}, Picture{1, 1.2, 8.0, 20, 1200, 900}})
        for (int threads : {3, 8}) {
            SCOPED_TRACE(::testing::Message() << p.width << "x" << p.height << ", " << threads << " threads");
            SetPicture(p, 2000000000);
            int ticks = 0;
            EXPECT_FALSE(engine::RunOrbitsThreaded(threads, [&](std::int64_t) { return ++ticks < 3; }));
            EXPECT_EQ(ticks, 3);
            platform::CloseGraph(platform::Keep::Nothing);
        }
}

}  // namespace
