// DrawDensity on several threads. Hits commute, so no thread waits for the
// order of another's points: each thread computes its own run of orbits,
// a block of sweeps at a time, and sorts the block's cells into buckets by
// band, a band being a range of the grid's cells. A full bucket is counted
// into the shared counts under its band's lock, by the thread that filled
// it, so that two threads never count into one band at once and the
// counts need no atomic adds; a band is small enough to stay in the core's
// cache while a bucket is counted into it. The memory this takes is a
// thread's buckets (2 MiB) and its block of cells, not a copy of the
// counts.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/density_sweeps.hpp"

namespace engine::density {

namespace {

// A thread's buckets hold this many cells in all, shared out over the bands.
constexpr std::size_t kBucketEntries = std::size_t{1} << 18;
constexpr std::size_t kMinBucket = 64;
constexpr int kMaxBands = 4096;
constexpr int kBandShift = 14;  // 16384 cells, 256 KiB of counts, where the bands are not too many

struct Bands {
    int shift = 0;
    int count = 0;
    std::size_t bucket = 0;  // a bucket's entries
};

// Bands of about 256 KiB, no more than kMaxBands of them, and at least four
// a thread, so that two threads seldom want the same band at once.
Bands BandsFor(std::size_t cells, int threads)
{
    Bands bands;
    bands.shift = kBandShift;
    const auto count = [&] { return static_cast<int>(((cells - 1) >> bands.shift) + 1); };
    while (count() > kMaxBands)
        ++bands.shift;
    while (bands.shift > 6 && count() < 4 * threads)
        --bands.shift;
    bands.count = count();
    bands.bucket = std::max(kMinBucket, kBucketEntries / static_cast<std::size_t>(bands.count));
    return bands;
}

// A bucket's entry: the cell in the low half, the orbit above it.
constexpr int kOrbitShift = 32;

struct Worker {
    platform::FrameVector<std::uint32_t> hand;  // a block's cells, sweep after sweep, lanes each
    std::unique_ptr<Drawing> drawing;
    platform::FrameVector<std::uint64_t> entries;  // bucket b at b * bands.bucket
    std::vector<std::size_t> filled;               // entries in each bucket
    std::vector<std::uint64_t> carries;
    std::atomic<std::int64_t> points{0};
};

class Counting {
public:
    Counting(DensityCounts& counts, const DensityColours& colours, const Bands& bands)
        : counts_(counts), colours_(colours), bands_(bands), locks_(static_cast<std::size_t>(bands.count))
    {
    }

    // Counts bucket b of the worker into the counts, and empties it.
    void Count(Worker& w, int b)
    {
        const std::lock_guard<std::mutex> hold(locks_[static_cast<std::size_t>(b)]);
        std::uint64_t* words = counts_.Words();
        const std::size_t scratch = counts_.Cells();
        const std::uint64_t* __restrict red = colours_.first.data();
        const std::uint64_t* __restrict blue = colours_.second.data();
        const std::uint64_t* __restrict entry = w.entries.data() + static_cast<std::size_t>(b) * bands_.bucket;
        const std::size_t n = w.filled[static_cast<std::size_t>(b)];
        for (std::size_t e = 0; e < n; ++e) {
            const std::uint64_t value = entry[e];
            const std::size_t orbit = value >> kOrbitShift;
            AddHit(words, value & 0xffffffffu, scratch, red[orbit], blue[orbit], w.carries);
        }
        w.filled[static_cast<std::size_t>(b)] = 0;
    }

    // Sorts the sweeps of a block just computed into the worker's buckets;
    // points off the grid are dropped.
    void HandOn(Worker& w, std::int64_t sweeps)
    {
        const Drawing& d = *w.drawing;
        const std::uint32_t scratch = d.view.scratch;
        const int shift = bands_.shift;
        const std::size_t size = bands_.bucket;
        std::uint64_t* __restrict entries = w.entries.data();
        std::size_t* __restrict filled = w.filled.data();
        for (std::int64_t j = 0; j < sweeps; ++j) {
            const std::uint32_t* __restrict row = w.hand.data() + j * d.lanes;
            for (int i = 0; i < d.count; ++i) {
                const std::uint32_t cell = row[i];
                if (cell == scratch)
                    continue;
                const std::uint32_t b = cell >> shift;
                const std::size_t at = filled[b]++;
                entries[b * size + at] = cell | static_cast<std::uint64_t>(d.first + i) << kOrbitShift;
                if (at + 1 == size)
                    Count(w, static_cast<int>(b));
            }
        }
    }

private:
    DensityCounts& counts_;
    const DensityColours& colours_;
    Bands bands_;
    std::vector<std::mutex> locks_;
};

}  // namespace

bool DrawOnThreads(DensityCounts& counts, std::int64_t first, std::int64_t last, int threads,
                   const DensityColours& colours, const std::function<bool(std::int64_t points)>& tick)
{
    const int n = std::max<int>(nOrbits, 0);
    const View grid = GridView(counts);
    const DrawSweepsFunction drawSweeps = GridSweeps(grid);
    const Bands bands = BandsFor(counts.Cells(), threads);
    Counting counting(counts, colours, bands);
    // Everything a thread needs is allocated here, before any starts, so
    // that memory which cannot be had fails on the calling thread.
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < threads; ++t) {
        auto w = std::make_unique<Worker>();
        const int runFirst = 1 + static_cast<int>(std::int64_t{n} * t / threads);
        const int runCount = static_cast<int>(std::int64_t{n} * (t + 1) / threads) - runFirst + 1;
        const int lanes = (runCount + kLanes - 1) / kLanes * kLanes;
        w->hand.resize(static_cast<std::size_t>(std::max<std::int64_t>(1, kBlockEntries / lanes) * lanes));
        w->drawing = std::make_unique<Drawing>(runFirst, runCount, nullptr, nullptr, w->hand.data());
        w->drawing->view = grid;
        w->entries.resize(bands.bucket * static_cast<std::size_t>(bands.count));
        w->filled.assign(static_cast<std::size_t>(bands.count), 0);
        workers.push_back(std::move(w));
    }

    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable changed;
    int ended = 0;
    std::exception_ptr failure;
    const auto body = [&](int t) {
        Worker& w = *workers[static_cast<std::size_t>(t)];
        try {
            const std::int64_t block = static_cast<std::int64_t>(w.hand.size()) / w.drawing->lanes;
            for (std::int64_t k = first; k <= last && !stop.load(std::memory_order_relaxed); k += block) {
                const std::int64_t end = std::min(last, k + block - 1);
                drawSweeps(*w.drawing, k, end, nullptr);
                counting.HandOn(w, end - k + 1);
                w.points.store((end - first + 1) * w.drawing->count, std::memory_order_relaxed);
            }
            for (int b = 0; b < bands.count; ++b)
                if (w.filled[static_cast<std::size_t>(b)] > 0)
                    counting.Count(w, b);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock);
            if (!failure)
                failure = std::current_exception();
            stop = true;
        }
        const std::lock_guard<std::mutex> hold(lock);
        ++ended;
        changed.notify_all();
    };

    std::vector<std::thread> running;
    try {
        for (int t = 0; t < threads; ++t)
            running.emplace_back(body, t);
    } catch (...) {
        stop = true;
        for (std::thread& thread : running)
            thread.join();
        throw;
    }
    {
        std::unique_lock<std::mutex> hold(lock);
        const auto allEnded = [&] { return ended == threads; };
        while (!allEnded()) {
            if (changed.wait_for(hold, std::chrono::milliseconds(50), allEnded) || !tick || stop)
                continue;
            hold.unlock();
            std::int64_t points = 0;
            for (const auto& w : workers)
                points += w->points.load(std::memory_order_relaxed);
            const bool goOn = tick(points);
            hold.lock();
            if (!goOn)
                stop = true;
        }
    }
    for (std::thread& thread : running)
        thread.join();
    for (const auto& w : workers)
        counts.AddCarries(w->carries);
    workers.clear();  // the orbits' points go back to orbitX and orbitY
    if (failure)
        std::rethrow_exception(failure);
    return !stop;
}

}  // namespace engine::density
