// The frame comes out as one thread would draw it: each pixel keeps its
// last write in the order sweep by sweep, orbit by orbit, though any orbit
// may land on any pixel. Small frames are drawn in layers, larger ones with
// the pixels handed on, and a picture that one thread draws as fast is
// drawn on the calling thread alone.
#include "engine/threaded.hpp"

#include <algorithm>
#include <chrono>

#include "engine/handoff.hpp"
#include "engine/layers.hpp"
#include "engine/sweeps.hpp"
#include "platform/frame_memory.hpp"

namespace engine {

namespace {

// Frames of more pixels than the layers take and at most this many are
// drawn on one thread when two are asked for (ThreadsFor); the README's
// table of the threads' choices has the times either side.
constexpr std::size_t kTwoThreadPixels = std::size_t{1} << 24;

// One thread, on the calling thread itself: straight into the frame, a
// block of sweeps between looks at the time for the progress report.
bool RunOnOneThread(std::int64_t limit, int n, const std::function<bool(std::int64_t)>& tick)
{
    Drawing drawing(1, n, platform::screen.pixels.data());
    const DrawSweepsFunction drawSweeps = DrawSweepsFor(currentMap, Target::Frame);
    constexpr std::int64_t kBlock = 1024;
    constexpr auto kTick = std::chrono::milliseconds(50);
    auto due = std::chrono::steady_clock::now() + kTick;
    for (std::int64_t k = 1; k <= limit; k += kBlock) {
        const std::int64_t last = drawSweeps(drawing, k, std::min(limit, k + kBlock - 1), nullptr);
        if (tick && std::chrono::steady_clock::now() >= due) {
            if (!tick(last * n))
                return false;
            due = std::chrono::steady_clock::now() + kTick;
        }
    }
    return true;
}

}  // namespace

int ThreadsFor(int requested)
{
    const std::size_t pixels = platform::screen.ScratchIndex();
    // A frame so large that a band's pixels and a block's sweeps no longer
    // fit one word together is drawn on one thread.
    if (pixels == 0 || BandsFor(pixels).sweepBits < 1)
        return 1;
    const int threads = std::min<int>(requested, nOrbits);
    if (threads < 2)
        return 1;
    // Two threads that hand the pixels on spend more CPU than the plain
    // loop, which stores the pixels among the sweeps' maths; on a frame
    // beyond the layers' whose pixels still mostly stay in the shared cache
    // that is no faster than one thread, and slower once the system gives
    // either thread less than a whole core, so one draws it. Beyond that
    // cache the one thread's stores wait for memory, and two are faster
    // again.
    if (threads == 2 && !DrawnInLayers(iterationLimit) && pixels <= kTwoThreadPixels)
        return 1;
    return threads;
}

bool RunOrbitsThreaded(int requested, const std::function<bool(std::int64_t)>& tick)
{
    SeedOrbits();
    SetColours();
    sweepsDone = 0;
    const int threads = ThreadsFor(requested);
    const int n = std::max<int>(nOrbits, 0);
    const std::int64_t limit = std::max<std::int32_t>(iterationLimit, 0);
    const bool drawn = threads == 1            ? RunOnOneThread(limit, n, tick)
                       : DrawnInLayers(limit) ? RunInLayers(threads, limit, n, tick)
                                              : RunWithHandoff(threads, limit, n, tick);
    if (!drawn)
        return false;
    sweepsDone = static_cast<std::int32_t>(limit);
    if (tick)
        tick(limit * n);
    return true;
}

}  // namespace engine
