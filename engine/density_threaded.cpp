// DrawDensity on several threads. Hits commute, so no thread waits for the
// order of another's points: each thread computes its own run of orbits, a
// chunk of sweeps at a time, and the points are counted in one of two ways.
// - A small grid, or a larger one on a few threads: each thread counts into
//   words of its own, a copy of the grid's, as its sweeps compute the
//   points; the copies are added to the counts' at the end, cell by cell,
//   on every thread.
// - A large one, of which a copy a thread would take too much memory: the
//   grid's bands (runs of a spill tile's cells) are dealt out to the
//   threads in turn, so that each owns cells all over the picture, and only
//   a band's owner counts into it. A thread posts its points, in packets,
//   to the mailboxes of their cells' owners, one for each pair of threads
//   (itself too) with room for a few packets (a ring of one writer and one
//   reader, which needs no lock). Between chunks, and whenever a mailbox it
//   posts to is full, a thread counts the packets posted to it. No thread
//   waits for all the others, no two count into one cell or make one spill
//   tile, so the counts need no atomic adds nor locks; a thread's memory is
//   its chunk of cells and its mailboxes.
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/crew.hpp"
#include "engine/density_sweeps.hpp"

namespace engine::density {

namespace {

// The grids whose words each thread copies: any this small, and larger ones
// while all the copies together take no more than kPrivateTotal. Each
// thread then counts as one thread alone does, inside its sweeps, which
// on a few threads costs less than posting the points to their owners
// (the README's density table).
constexpr std::size_t kPrivateBytes = std::size_t{4} << 20;
constexpr std::size_t kPrivateTotal = std::size_t{320} << 20;

// A large grid's points a thread computes before it deals them out: its
// chunk of cells stays in the core's cache in between.
constexpr std::int64_t kChunkEntries = std::int64_t{1} << 14;

// A band is a spill tile, so that the owner of a band is the only thread
// that spills into its tile.
constexpr int kBandShift = DensitySpills::kTileShift;

// A posted entry: the cell in the low half, the orbit above it.
constexpr int kOrbitShift = 32;

// How far ahead of the count a word is fetched.
constexpr std::size_t kAhead = 256;

// A packet's entries, and the packets a mailbox holds.
constexpr std::size_t kPacketEntries = 1024;
constexpr std::uint64_t kSlots = 8;

// The packets one thread posts to another. The sender writes the packet
// at posted modulo kSlots while fewer than kSlots wait, then counts it
// posted; the receiver counts the packets from taken to posted and moves
// taken on. Each counter has a cache line of its own, written by one
// thread.
struct Mailbox {
    alignas(64) std::atomic<std::uint64_t> posted{0};
    alignas(64) std::atomic<std::uint64_t> taken{0};
    alignas(64) std::uint32_t size[kSlots] = {};
    platform::FrameVector<std::uint64_t> entries = platform::FrameVector<std::uint64_t>(kSlots * kPacketEntries);

    std::uint64_t* Packet(std::uint64_t n) { return entries.data() + (n % kSlots) * kPacketEntries; }
};

template <typename P>
struct Worker {
    platform::FrameVector<std::uint32_t> hand;      // a large grid's chunk of cells, sweep after sweep, lanes each
    std::unique_ptr<Drawing> drawing;
    std::int64_t chunk = 1;                         // sweeps a chunk
    platform::FrameVector<typename P::Word> words;  // a small grid's own copy
    std::unique_ptr<DensitySpills> spills;          // a small grid's copy's spills
    std::vector<std::uint64_t*> at, end;            // a large grid's packet being filled for each owner
    std::atomic<std::int64_t> points{0};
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

    // Every pair's mailbox and each thread's packets, made before any
    // thread starts.
    void MakeMailboxes(std::vector<std::unique_ptr<Worker<P>>>& workers)
    {
        for (int m = 0; m < threads_ * threads_; ++m)
            mail_.push_back(std::make_unique<Mailbox>());
        for (int s = 0; s < threads_; ++s) {
            Worker<P>& w = *workers[static_cast<std::size_t>(s)];
            for (int o = 0; o < threads_; ++o) {
                w.at.push_back(Box(s, o).Packet(0));
                w.end.push_back(w.at.back() + kPacketEntries);
            }
        }
    }

    // Deals out the chunk thread t has just computed, its points posted to
    // the owners of their cells, its own bands' to itself: counted from a
    // packet, with each word fetched ahead, a point costs less than counted
    // at once. Points off the grid are dropped. False when the drawing
    // stopped while t waited for room.
    bool Deal(Worker<P>& w, int t, std::int64_t sweeps, const Crew& crew)
    {
        const Drawing& d = *w.drawing;
        const std::uint32_t scratch = d.view.scratch;
        const std::uint16_t* __restrict owner = owner_.data();
        std::uint64_t** at = w.at.data();  // Post moves them on
        for (std::int64_t j = 0; j < sweeps; ++j) {
            const std::uint32_t* __restrict row = w.hand.data() + j * d.lanes;
            for (int i = 0; i < d.count; ++i) {
                const std::uint32_t cell = row[i];
                if (cell == scratch)
                    continue;
                const int o = owner[cell >> kBandShift];
                *at[o]++ = cell | static_cast<std::uint64_t>(d.first + i) << kOrbitShift;
                if (at[o] == w.end[static_cast<std::size_t>(o)] && !Post(w, t, o, crew))
                    return false;
            }
        }
        return true;
    }

    // Posts t's packets that hold points, at the end of its drawing.
    bool PostRest(Worker<P>& w, int t, const Crew& crew)
    {
        for (int o = 0; o < threads_; ++o)
            if (w.at[static_cast<std::size_t>(o)] != w.end[static_cast<std::size_t>(o)] - kPacketEntries &&
                !Post(w, t, o, crew))
                return false;
        return true;
    }

    // Counts the packets posted to thread t so far; true when there were any.
    bool Take(int t)
    {
        bool took = false;
        for (int s = 0; s < threads_; ++s) {
            Mailbox& box = Box(s, t);
            std::uint64_t taken = box.taken.load(std::memory_order_relaxed);
            const std::uint64_t posted = box.posted.load(std::memory_order_acquire);
            for (; taken < posted; ++taken) {
                Count(box.Packet(taken), box.size[taken % kSlots]);
                box.taken.store(taken + 1, std::memory_order_release);
                took = true;
            }
        }
        return took;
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
    Mailbox& Box(int sender, int owner) { return *mail_[static_cast<std::size_t>(sender * threads_ + owner)]; }

    // Posts t's packet for owner o and starts the next, once there is room
    // for it; while there is none, t counts what was posted to it, so that
    // two threads waiting for each other's room both make some.
    bool Post(Worker<P>& w, int t, int o, const Crew& crew)
    {
        Mailbox& box = Box(t, o);
        const std::size_t k = static_cast<std::size_t>(o);
        const std::uint64_t posted = box.posted.load(std::memory_order_relaxed);
        box.size[posted % kSlots] = static_cast<std::uint32_t>(w.at[k] - box.Packet(posted));
        box.posted.store(posted + 1, std::memory_order_release);
        while (posted + 1 - box.taken.load(std::memory_order_acquire) >= kSlots) {
            if (crew.Stopped())
                return false;
            if (!Take(t))
                std::this_thread::yield();
        }
        w.at[k] = box.Packet(posted + 1);
        w.end[k] = w.at[k] + kPacketEntries;
        return true;
    }

    // Counts a packet's entries into the counts' words, each word fetched
    // into the cache some entries before it is counted, the packet's first
    // ones before any is.
    void Count(const std::uint64_t* __restrict entry, std::size_t end)
    {
        typename P::Word* __restrict words = counts_.template Words<P>();
        const typename P::Word* __restrict colour = colours_.data();
        DensitySpills& spills = counts_.Spills();
        for (std::size_t e = 0; e < std::min(kAhead, end); ++e)
            __builtin_prefetch(words + static_cast<std::uint32_t>(entry[e]), 1);
        std::size_t e = 0;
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

    DensityCounts& counts_;
    const std::vector<typename P::Word>& colours_;
    int threads_;
    std::vector<std::uint16_t> owner_;
    std::vector<std::unique_ptr<Mailbox>> mail_;  // sender s's to owner o at s * threads + o
};

template <typename P>
bool DrawOn(DensityCounts& counts, std::int64_t first, std::int64_t last, int threads, const DensityColours& colours,
            const std::function<bool(std::int64_t points)>& tick)
{
    const int n = std::max<int>(nOrbits, 0);
    const View grid = GridView(counts);
    const std::size_t cells = counts.Cells() + 1;  // with the scratch cell
    const std::size_t bytes = cells * sizeof(typename P::Word);
    const bool own = bytes <= kPrivateBytes || bytes <= kPrivateTotal / static_cast<std::size_t>(threads);
    const DrawSweepsFunction drawSweeps = GridSweeps(grid, own ? CountsTarget<P>() : Target::Hand);
    const std::vector<typename P::Word> colourWords = ColourWords<P>(colours);
    Counting<P> counting(counts, colourWords, threads);
    // Everything a thread needs is allocated here, before any starts, so
    // that memory which cannot be had fails on the calling thread; a
    // thread clears its own words.
    std::vector<std::unique_ptr<Worker<P>>> workers;
    for (int t = 0; t < threads; ++t) {
        auto w = std::make_unique<Worker<P>>();
        const int runFirst = 1 + static_cast<int>(std::int64_t{n} * t / threads);
        const int runCount = static_cast<int>(std::int64_t{n} * (t + 1) / threads) - runFirst + 1;
        w->drawing = std::make_unique<Drawing>(runFirst, runCount, nullptr);
        w->drawing->view = grid;
        const int lanes = w->drawing->lanes;
        w->chunk = std::max<std::int64_t>(1, (own ? kBlockEntries : kChunkEntries) / lanes);
        if (own) {
            w->spills = std::make_unique<DensitySpills>(counts.Cells());
            w->words.reserve(cells);
        } else {
            w->hand.resize(static_cast<std::size_t>(w->chunk * lanes));
            w->drawing->hand = w->hand.data();
        }
        workers.push_back(std::move(w));
    }
    if (!own)
        counting.MakeMailboxes(workers);

    Crew crew;
    std::atomic<int> finished{0};  // threads that have posted their last packet
    const auto body = [&](int t) {
        Worker<P>& w = *workers[static_cast<std::size_t>(t)];
        if (own) {
            w.words.resize(cells, 0);
            CountInto<P>(*w.drawing, w.words.data(), colourWords, *w.spills);
        }
        bool dealt = true;
        for (std::int64_t k = first; k <= last && dealt && !crew.Stopped(); k += w.chunk) {
            const std::int64_t end = std::min(last, k + w.chunk - 1);
            drawSweeps(*w.drawing, k, end, nullptr);
            if (!own) {
                dealt = counting.Deal(w, t, end - k + 1, crew);
                counting.Take(t);
            }
            w.points.store((end - first + 1) * w.drawing->count, std::memory_order_relaxed);
        }
        if (own)
            return;
        if (dealt)
            counting.PostRest(w, t, crew);
        finished.fetch_add(1, std::memory_order_release);
        // Once every thread has posted its last packet, what is left to
        // count is in t's mailboxes.
        for (;;) {
            const bool all = finished.load(std::memory_order_acquire) == threads;
            const bool took = counting.Take(t);
            if ((all && !took) || crew.Stopped())
                break;
            if (!took)
                std::this_thread::yield();
        }
    };
    crew.Run(threads, body, tick,
             [&] {
                 std::int64_t points = 0;
                 for (const auto& w : workers)
                     points += w->points.load(std::memory_order_relaxed);
                 return points;
             },
             [] {});
    if (own) {
        for (const auto& w : workers)
            counts.AddSpills(*w->spills);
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
    return !crew.Stopped();
}

}  // namespace

bool DrawOnThreads(DensityCounts& counts, std::int64_t first, std::int64_t last, int threads,
                   const DensityColours& colours, const std::function<bool(std::int64_t points)>& tick)
{
    return counts.Narrow() ? DrawOn<NarrowPacking>(counts, first, last, threads, colours, tick)
                           : DrawOn<WidePacking>(counts, first, last, threads, colours, tick);
}

}  // namespace engine::density
