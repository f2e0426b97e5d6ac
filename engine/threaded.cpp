// A whole picture drawn by several threads, each with a run of the orbits;
// the frame comes out as one thread would draw it.
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/sweeps.hpp"

namespace engine {

namespace {

// Extra memory the private layers of a threaded picture may take.
constexpr std::size_t kLayerMemory = std::size_t{2} << 30;

// Starts one thread per call of body(t); if one cannot start, the caller's
// stop() ends those already running and they are joined before the failure
// goes on, for a std::thread destroyed unjoined ends the whole program.
template <typename Body, typename Stop>
std::vector<std::thread> StartThreads(int count, const Body& body, const Stop& stop)
{
    std::vector<std::thread> threads;
    try {
        threads.reserve(count);
        for (int t = 0; t < count; ++t)
            threads.emplace_back(body, t);
    } catch (...) {
        stop();
        for (std::thread& thread : threads)
            thread.join();
        throw;
    }
    return threads;
}

}  // namespace

int ThreadsFor(int requested)
{
    const std::size_t pixels = platform::screen.ScratchIndex() + 1;
    const std::size_t perLayer = pixels * (sizeof(std::uint8_t) + sizeof(std::uint32_t));
    // A 16x16 screen would allow millions of layers; no machine has cores
    // for more than a few thousand threads, and the cap keeps the count an int.
    const int byMemory = static_cast<int>(std::min<std::size_t>(kLayerMemory / perLayer, 4096));
    const int threads = std::min({requested, static_cast<int>(nOrbits), byMemory});
    return threads < 2 ? 1 : threads;
}

bool RunOrbitsThreaded(int requested, const std::function<bool(std::int64_t)>& tick)
{
    SeedOrbits();
    SetColours();
    sweepsDone = 0;
    const int threads = ThreadsFor(requested);
    const int n = std::max<int>(nOrbits, 0);
    const std::int64_t limit = std::max<std::int32_t>(iterationLimit, 0);
    const DrawSweepsFunction drawSweeps = DrawSweepsFor(currentMap, threads > 1);
    const std::size_t pixels = platform::screen.pixels.size();
    struct Layer {
        platform::FrameVector<std::uint8_t> colours;
        platform::FrameVector<std::uint32_t> stamps;
    };
    std::vector<Layer> layers(threads > 1 ? threads : 0);
    std::vector<std::atomic<std::int64_t>> points(threads);
    std::atomic<bool> stop{false};
    constexpr std::int64_t kBlock = 1024;  // sweeps between looks at the stop flag

    // Orbits are independent of each other, so each thread draws a run of
    // them through all the sweeps without waiting for the others. With one
    // thread it draws into the frame itself; with more, each into a private
    // layer that remembers the sweep of every pixel's last write.
    const auto drawRun = [&](int t) {
        const int first = 1 + static_cast<int>(std::int64_t{n} * t / threads);
        const int count = static_cast<int>(std::int64_t{n} * (t + 1) / threads) - first + 1;
        std::uint8_t* colours = platform::screen.pixels.data();
        std::uint32_t* stamps = nullptr;
        if (!layers.empty()) {
            layers[t].colours.assign(pixels, 0);
            layers[t].stamps.assign(pixels, 0);
            colours = layers[t].colours.data();
            stamps = layers[t].stamps.data();
        }
        Drawing drawing(first, count, colours, stamps);
        for (std::int64_t k = 1; k <= limit && !stop.load(std::memory_order_relaxed); k += kBlock) {
            const std::int64_t last = drawSweeps(drawing, k, std::min(limit, k + kBlock - 1), nullptr);
            points[t].store(last * count, std::memory_order_relaxed);
        }
    };
    // The first failure of a thread (memory for its layer), handed to the
    // caller once every thread has stopped.
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto draw = [&](int t) {
        try {
            drawRun(t);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure)
                failure = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> workers = StartThreads(threads, draw, [&] { stop = true; });
    const std::int64_t total = limit * n;
    for (;;) {
        std::int64_t drawn = 0;
        for (const auto& p : points)
            drawn += p.load(std::memory_order_relaxed);
        if (drawn >= total || stop.load())
            break;
        if (tick && !tick(drawn)) {
            stop = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (std::thread& worker : workers)
        worker.join();
    if (failure)
        std::rethrow_exception(failure);
    if (stop)
        return false;

    // Each pixel takes the colour of its last write in the order sweep by
    // sweep, orbit by orbit: the latest sweep wins, and within one sweep the
    // layer of the later orbits.
    if (!layers.empty()) {
        const auto merge = [&](std::size_t begin, std::size_t end) {
            for (std::size_t p = begin; p < end; ++p) {
                std::uint32_t latest = 0;
                for (const Layer& layer : layers)
                    if (layer.stamps[p] != 0 && layer.stamps[p] >= latest) {
                        latest = layer.stamps[p];
                        platform::screen.pixels[p] = layer.colours[p];
                    }
            }
        };
        const std::size_t onScreen = platform::screen.ScratchIndex();
        // Mergers end by themselves: one that cannot start needs no stop.
        std::vector<std::thread> mergers = StartThreads(
            threads, [&](int t) { merge(onScreen * t / threads, onScreen * (t + 1) / threads); }, [] {});
        for (std::thread& merger : mergers)
            merger.join();
    }
    sweepsDone = static_cast<std::int32_t>(limit);
    if (tick)
        tick(total);
    return true;
}

}  // namespace engine
