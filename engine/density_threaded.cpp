// DrawDensity on several threads. Hits commute, so no thread waits for the
// order of another's points: each thread computes its own run of orbits, a
// chunk of sweeps at a time, and the points are counted in one of two ways.
// - A small grid: each thread counts into words of its own, a copy of the
//   grid's, which are added to the counts' at the end, cell by cell, on
//   every thread.
// - A large one, of which a copy a thread would take too much memory: the
//   grid's bands (runs of kBandCells cells) are dealt out to the threads in
//   turn, so that each owns cells all over the picture. The threads go in
//   steps: each computes a chunk of sweeps and sorts its points by the
//   thread that owns their cell; then, once all have, each counts every
//   thread's points for its own cells into the shared counts. No two
//   threads count into one cell, so the counts need no atomic adds nor
//   locks, and a thread's memory is its chunk of points twice.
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

// The largest grid whose words each thread copies.
constexpr std::size_t kPrivateBytes = std::size_t{4} << 20;

// A large grid's points a thread computes before they are counted.
constexpr std::int64_t kChunkEntries = std::int64_t{1} << 18;
constexpr int kBandShift = 12;

// A sorted entry: the cell in the low half, the orbit above it.
constexpr int kOrbitShift = 32;

// How far ahead of the count a word is fetched.
constexpr std::size_t kAhead = 32;

template <typename P>
struct Worker {
    platform::FrameVector<std::uint32_t> hand;      // a block's or a chunk's cells, sweep after sweep, lanes each
    std::unique_ptr<Drawing> drawing;
    platform::FrameVector<typename P::Word> words;  // a small grid's own copy
    platform::FrameVector<std::uint64_t> sorted;    // a large grid's chunk, by owner
    std::vector<std::size_t> start;                 // owner o's entries from start[o] to start[o + 1]
    std::vector<std::size_t> at;
    std::unique_ptr<DensitySpills> spills;
    std::atomic<std::int64_t> points{0};
};

// Waits until every thread has arrived; the last to arrive runs `last`
// first, so that what it decides is seen alike by all.
class Barrier {
public:
    explicit Barrier(int threads) : threads_(threads) {}

    template <typename F>
    void Arrive(const F& last)
    {
        std::unique_lock<std::mutex> hold(lock_);
        const std::uint64_t round = round_;
        if (++arrived_ == threads_) {
            last();
            arrived_ = 0;
            ++round_;
            changed_.notify_all();
            return;
        }
        changed_.wait(hold, [&] { return round_ != round; });
    }

    // Fewer threads will arrive from now on: those that could be started.
    // When they all wait already, the last is run for them.
    template <typename F>
    void Shrink(int threads, const F& last)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        threads_ = threads;
        if (arrived_ >= threads_ && arrived_ > 0) {
            last();
            arrived_ = 0;
            ++round_;
            changed_.notify_all();
        }
    }

private:
    int threads_;
    int arrived_ = 0;
    std::uint64_t round_ = 0;
    std::mutex lock_;
    std::condition_variable changed_;
};

template <typename P>
class Counting {
public:
    Counting(DensityCounts& counts, const std::vector<typename P::Word>& colours, int threads)
        : counts_(counts), colours_(colours), threads_(threads)
    {
        // Band b belongs to thread b modulo threads.
        owner_.resize((counts.Cells() >> kBandShift) + 1);
        for (std::size_t b = 0; b < owner_.size(); ++b)
            owner_[b] = static_cast<std::uint16_t>(b % static_cast<std::size_t>(threads));
    }

    // Sorts the sweeps just computed by the owners of their cells; points
    // off the grid are dropped.
    void Sort(Worker<P>& w, std::int64_t sweeps)
    {
        const Drawing& d = *w.drawing;
        const std::uint32_t scratch = d.view.scratch;
        const std::uint16_t* __restrict owner = owner_.data();
        std::size_t* __restrict start = w.start.data();
        std::fill(w.start.begin(), w.start.end(), 0);
        for (std::int64_t j = 0; j < sweeps; ++j) {
            const std::uint32_t* __restrict row = w.hand.data() + j * d.lanes;
            for (int i = 0; i < d.count; ++i)
                if (row[i] != scratch)
                    ++start[owner[row[i] >> kBandShift] + 1];
        }
        for (int o = 0; o < threads_; ++o)
            start[o + 1] += start[o];
        w.at.assign(w.start.begin(), w.start.end() - 1);
        std::size_t* __restrict at = w.at.data();
        std::uint64_t* __restrict sorted = w.sorted.data();
        for (std::int64_t j = 0; j < sweeps; ++j) {
            const std::uint32_t* __restrict row = w.hand.data() + j * d.lanes;
            for (int i = 0; i < d.count; ++i) {
                const std::uint32_t cell = row[i];
                if (cell != scratch)
                    sorted[at[owner[cell >> kBandShift]]++] =
                        cell | static_cast<std::uint64_t>(d.first + i) << kOrbitShift;
            }
        }
    }

    // Counts every worker's points for the cells thread t owns.
    void CountOwned(const std::vector<std::unique_ptr<Worker<P>>>& workers, int t)
    {
        typename P::Word* __restrict words = counts_.template Words<P>();
        const typename P::Word* __restrict colour = colours_.data();
        DensitySpills& spills = *workers[static_cast<std::size_t>(t)]->spills;
        for (const auto& w : workers) {
            const std::uint64_t* __restrict entry = w->sorted.data();
            const std::size_t end = w->start[static_cast<std::size_t>(t) + 1];
            std::size_t e = w->start[static_cast<std::size_t>(t)];
            // Each word is fetched into the cache a few points before it is
            // counted, as CountSweeps does.
            for (; e + kAhead < end; ++e) {
                __builtin_prefetch(words + static_cast<std::uint32_t>(entry[e + kAhead]), 1);
                const std::uint64_t value = entry[e];
                AddHit<P>(words, static_cast<std::uint32_t>(value), colour[value >> kOrbitShift], spills);
            }
            for (; e < end; ++e) {
                const std::uint64_t value = entry[e];
                AddHit<P>(words, static_cast<std::uint32_t>(value), colour[value >> kOrbitShift], spills);
            }
        }
    }

    // Adds the threads' own words to the counts' for cells begin to end,
    // spilling into spills.
    void Merge(const std::vector<std::unique_ptr<Worker<P>>>& workers, std::size_t begin, std::size_t end,
               DensitySpills& spills)
    {
        typename P::Word* words = counts_.template Words<P>();
        for (std::size_t cell = begin; cell < end; ++cell) {
            DensityTotals t = Unpack<P>(words[cell]);
            for (const auto& w : workers) {
                const DensityTotals u = Unpack<P>(w->words[cell]);
                t.hits += u.hits;
                t.red += u.red;
                t.green += u.green;
                t.blue += u.blue;
            }
            if (t.hits >= P::kSpillHits) {
                spills.Add(cell, t);
                words[cell] = 0;
            } else {
                using W = typename P::Word;
                words[cell] = W(t.hits) << P::kHitsShift | W(t.red / P::kUnit) << (2 * P::kChannelBits) |
                              W(t.green / P::kUnit) << P::kChannelBits | W(t.blue / P::kUnit);
            }
        }
    }

private:
    DensityCounts& counts_;
    const std::vector<typename P::Word>& colours_;
    int threads_;
    std::vector<std::uint16_t> owner_;
};

template <typename P>
bool DrawOn(DensityCounts& counts, std::int64_t first, std::int64_t last, int threads, const DensityColours& colours,
            const std::function<bool(std::int64_t points)>& tick)
{
    const int n = std::max<int>(nOrbits, 0);
    const View grid = GridView(counts);
    const std::size_t cells = counts.Cells() + 1;  // with the scratch cell
    const bool own = cells * sizeof(typename P::Word) <= kPrivateBytes;
    const DrawSweepsFunction drawSweeps = GridSweeps(grid, own ? CountsTarget<P>() : Target::Hand);
    const std::vector<typename P::Word> colourWords = ColourWords<P>(colours);
    Counting<P> counting(counts, colourWords, threads);
    // Every thread computes the same sweeps at a time, as many as the
    // longest run's lanes allow.
    const int mostLanes = ((n + threads - 1) / threads + kLanes - 1) / kLanes * kLanes;
    const std::int64_t chunk = std::max<std::int64_t>(1, (own ? kBlockEntries : kChunkEntries) / mostLanes);
    // Everything a thread needs is allocated here, before any starts, so
    // that memory which cannot be had fails on the calling thread; a
    // thread clears its own words.
    std::vector<std::unique_ptr<Worker<P>>> workers;
    for (int t = 0; t < threads; ++t) {
        auto w = std::make_unique<Worker<P>>();
        const int runFirst = 1 + static_cast<int>(std::int64_t{n} * t / threads);
        const int runCount = static_cast<int>(std::int64_t{n} * (t + 1) / threads) - runFirst + 1;
        w->hand.resize(static_cast<std::size_t>(chunk * mostLanes));
        w->drawing = std::make_unique<Drawing>(runFirst, runCount, nullptr, nullptr, w->hand.data());
        w->drawing->view = grid;
        w->spills = std::make_unique<DensitySpills>(counts.Cells());
        if (own) {
            w->words.reserve(cells);
        } else {
            w->sorted.resize(w->hand.size());
            w->start.resize(static_cast<std::size_t>(threads) + 1);
        }
        workers.push_back(std::move(w));
    }

    std::atomic<bool> stop{false};
    bool stopped = false;  // stop, as the last thread at a barrier saw it
    Barrier barrier(threads);
    std::mutex lock;
    std::condition_variable changed;
    int ended = 0;
    std::exception_ptr failure;
    const auto body = [&](int t) {
        Worker<P>& w = *workers[static_cast<std::size_t>(t)];
        try {
            if (own) {
                w.words.resize(cells, 0);
                CountInto<P>(*w.drawing, w.words.data(), colourWords, *w.spills);
            }
            for (std::int64_t k = first; k <= last; k += chunk) {
                const std::int64_t end = std::min(last, k + chunk - 1);
                if (own) {
                    if (stop.load(std::memory_order_relaxed))
                        break;
                    drawSweeps(*w.drawing, k, end, nullptr);
                } else {
                    // Every thread takes the same steps, and stops at the same one.
                    barrier.Arrive([&] { stopped = stop.load(); });
                    if (stopped)
                        break;
                    drawSweeps(*w.drawing, k, end, nullptr);
                    counting.Sort(w, end - k + 1);
                    barrier.Arrive([] {});
                    counting.CountOwned(workers, t);
                }
                w.points.store((end - first + 1) * w.drawing->count, std::memory_order_relaxed);
            }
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
        // The threads that did start meet at the barrier without the others
        // and stop there, before any has drawn.
        stop = true;
        barrier.Shrink(static_cast<int>(running.size()), [&] { stopped = true; });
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
    if (failure)
        std::rethrow_exception(failure);
    for (const auto& w : workers)
        counts.AddSpills(*w->spills);
    if (own) {
        // The threads' words are added on the threads, a range of cells each.
        std::vector<DensitySpills> merged;
        for (int t = 0; t < threads; ++t)
            merged.emplace_back(counts.Cells());
        OnThreads(threads, static_cast<std::size_t>(threads), [&](std::size_t begin, std::size_t end) {
            for (std::size_t t = begin; t < end; ++t)
                counting.Merge(workers, cells * t / threads, cells * (t + 1) / threads, merged[t]);
        });
        for (const DensitySpills& m : merged)
            counts.AddSpills(m);
    }
    workers.clear();  // the orbits' points go back to orbitX and orbitY
    return !stop;
}

}  // namespace

bool DrawOnThreads(DensityCounts& counts, std::int64_t first, std::int64_t last, int threads,
                   const DensityColours& colours, const std::function<bool(std::int64_t points)>& tick)
{
    return counts.Narrow() ? DrawOn<NarrowPacking>(counts, first, last, threads, colours, tick)
                           : DrawOn<WidePacking>(counts, first, last, threads, colours, tick);
}

}  // namespace engine::density
