// DrawDensity on several threads. Hits commute, so no thread waits for the
// order of another's points: the orbits are cut into runs, each thread
// computes one run after another, a chunk of sweeps at a time, and the
// points are counted in one of two ways.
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
//   reader, which needs no lock); its sweeps write each point into its
//   owner's packet as they compute the next (or, for entries too wide for
//   them, into a chunk of cells dealt out after). Between chunks, and
//   whenever a mailbox it posts to is full, a thread counts the packets
//   posted to it. No thread waits for all the others, no two count into
//   one cell or make one spill tile, so the counts need no atomic adds nor
//   locks; a thread's memory is its mailboxes (and its chunk of cells).
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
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

// The orbits go out in runs, about this many for each thread, that the
// threads take in turn as they finish the one before: the orbits whose
// points leave the picture cost less than the others, and a thread whose
// run of orbits is cheap takes another instead of waiting for the rest.
constexpr int kRunsPerThread = 4;

// A band is a spill tile, so that the owner of a band is the only thread
// that spills into its tile.
constexpr int kBandShift = DensitySpills::kTileShift;

// How far ahead of the count a word is fetched.
constexpr std::size_t kAhead = 256;

// A packet's entries, and the packets a mailbox holds.
constexpr std::size_t kPacketEntries = 1024;
constexpr std::uint64_t kSlots = 8;

// The packets one thread posts to another, each entry a cell in its low
// bits and the index of its point's colour above them (32 bits when both
// fit: fewer bytes go from core to core). The sender writes the packet at
// posted modulo kSlots while fewer than kSlots wait, then counts it
// posted; the receiver counts the packets from taken to posted and moves
// taken on. Each counter has a cache line of its own, written by one
// thread. Packets start at a multiple of their size (the entries have room
// for one more), so that the sender sees a packet full from the address it
// writes next.
template <typename E>
struct Mailbox {
    static constexpr std::uintptr_t kPacketBytes = kPacketEntries * sizeof(E);
    alignas(64) std::atomic<std::uint64_t> posted{0};
    alignas(64) std::atomic<std::uint64_t> taken{0};
    alignas(64) std::uint32_t size[kSlots] = {};
    platform::FrameVector<E> entries = platform::FrameVector<E>((kSlots + 1) * kPacketEntries);

    // The first packet's place in entries starting at start: the next
    // multiple of a packet's size.
    static E* FirstPacket(E* start)
    {
        return reinterpret_cast<E*>((reinterpret_cast<std::uintptr_t>(start) + kPacketBytes - 1) &
                                    ~(kPacketBytes - 1));
    }

    E* Packet(std::uint64_t n) { return FirstPacket(entries.data()) + (n % kSlots) * kPacketEntries; }
};

template <typename P, typename E>
struct Worker {
    platform::FrameVector<std::uint32_t> hand;      // a large grid's chunk of cells, sweep after sweep, lanes each
    platform::FrameVector<typename P::Word> words;  // a small grid's own copy
    std::unique_ptr<DensitySpills> spills;          // a small grid's copy's spills
    platform::FrameVector<E*> at;                   // a large grid's next entry for each owner, in lines of its own
    // Where a thread whose drawing stopped deals the rest of its sweeps: a
    // packet nobody counts.
    platform::FrameVector<E> spare;
    bool stopped = false;
    std::atomic<std::int64_t> points{0};
};

// Bit width of n.
int Bits(std::uint64_t n)
{
    int bits = 0;
    for (; n != 0; n >>= 1)
        ++bits;
    return bits;
}

// The distinct colour words of orbits 1 to orbits, and each orbit's index
// among them, by orbit number.
template <typename P>
struct PostedColours {
    std::vector<typename P::Word> distinct;
    std::vector<std::uint32_t> index;

    PostedColours(const std::vector<typename P::Word>& words, int orbits) : index(words.size(), 0)
    {
        distinct.assign(words.begin() + 1, words.begin() + 1 + orbits);
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        for (int i = 1; i <= orbits; ++i)
            index[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(
                std::lower_bound(distinct.begin(), distinct.end(), words[static_cast<std::size_t>(i)]) -
                distinct.begin());
    }

    // Where an entry's colour index starts: above the cells, which are
    // fewer than 2^32.
    int Shift(std::size_t cells, bool narrowEntries) const
    {
        return narrowEntries ? std::max(1, Bits(cells - 1)) : 32;
    }

    // Whether entries of 32 bits hold every cell and colour index (and a
    // mask of the cells' bits below the index).
    bool FitNarrowEntries(std::size_t cells) const
    {
        const int shift = Shift(cells, true);
        return shift < 32 && shift + Bits(std::max<std::size_t>(distinct.size(), 1) - 1) <= 32;
    }
};

template <typename P, typename E>
class Counting {
public:
    Counting(DensityCounts& counts, const PostedColours<P>& colours, int threads)
        : counts_(counts), colours_(colours.distinct), threads_(threads),
          shift_(colours.Shift(counts.Cells(), sizeof(E) == 4))
    {
        // Band b belongs to thread b modulo threads.
        owner_.resize((counts.Cells() >> kBandShift) + 1);
        for (std::size_t b = 0; b < owner_.size(); ++b)
            owner_[b] = static_cast<std::uint16_t>(b % static_cast<std::size_t>(threads));
        for (const std::uint32_t i : colours.index)
            tags_.push_back(static_cast<E>(E{i} << shift_));
    }

    // Every pair's mailbox and each thread's packets, made before any
    // thread starts.
    void MakeMailboxes(std::vector<std::unique_ptr<Worker<P, E>>>& workers)
    {
        for (int m = 0; m < threads_ * threads_; ++m)
            mail_.push_back(std::make_unique<Mailbox<E>>());
        for (int s = 0; s < threads_; ++s) {
            Worker<P, E>& w = *workers[static_cast<std::size_t>(s)];
            w.at.resize(static_cast<std::size_t>(threads_));
            for (int o = 0; o < threads_; ++o)
                w.at[static_cast<std::size_t>(o)] = Box(s, o).Packet(0);
        }
    }

    // Deals out the chunk thread t has just computed of drawing d, for
    // entries of 64 bits (the sweeps deal out 32-bit ones themselves), its
    // points posted to the owners of their cells, its own bands' to
    // itself: counted from a packet, with each word fetched ahead, a point
    // costs less than counted at once. Points off the grid are written
    // where the next would go, and left there. False when the drawing
    // stopped while t waited for room.
    bool Deal(Worker<P, E>& w, const Drawing& d, int t, std::int64_t sweeps, const Crew& crew)
    {
        const std::uint32_t scratch = d.view.scratch;
        const std::uint16_t* __restrict owner = owner_.data();
        const E* __restrict tag = tags_.data() + d.first;
        E** at = w.at.data();  // Post moves them on
        for (std::int64_t j = 0; j < sweeps; ++j) {
            const std::uint32_t* __restrict row = w.hand.data() + j * d.lanes;
            for (int i = 0; i < d.count; ++i) {
                const std::uint32_t cell = row[i];
                const bool on = cell != scratch;
                const int o = owner[cell >> kBandShift];
                E* next = at[o];
                *next = static_cast<E>(cell | tag[i]);
                next += on;
                at[o] = next;
                const bool full = (reinterpret_cast<std::uintptr_t>(next) & (Mailbox<E>::kPacketBytes - 1)) == 0;
                if ((on & full) && !Post(w, t, o, crew))
                    return false;
            }
        }
        return true;
    }

    // The target of drawing d on worker w, whose sweeps deal its points out
    // themselves and call post(poster, owner) with each packet they fill.
    DealTarget Dealing(Worker<P, E>& w, const Drawing& d, void* poster, void (*post)(void*, int))
    {
        if constexpr (std::is_same_v<E, std::uint32_t>)
            return DealTarget{w.at.data(), owner_.data(), tags_.data() + d.first, d.view.scratch,
                              Mailbox<E>::kPacketBytes - 1, post, poster};
        else
            return DealTarget{};  // wider entries are dealt from a chunk of cells (Deal)
    }

    // Posts the packet for owner o that t's sweeps have just filled. Once
    // the drawing has stopped, the rest of t's points go to its spare
    // packet, again and again, and none is posted.
    void PostFull(Worker<P, E>& w, int t, int o, const Crew& crew)
    {
        if (!w.stopped && Post(w, t, o, crew))
            return;
        w.stopped = true;
        w.at[static_cast<std::size_t>(o)] = Mailbox<E>::FirstPacket(w.spare.data());
    }

    // Posts t's packets that hold points, at the end of its drawing.
    bool PostRest(Worker<P, E>& w, int t, const Crew& crew)
    {
        for (int o = 0; o < threads_; ++o) {
            Mailbox<E>& box = Box(t, o);
            if (w.at[static_cast<std::size_t>(o)] != box.Packet(box.posted.load(std::memory_order_relaxed)) &&
                !Post(w, t, o, crew))
                return false;
        }
        return true;
    }

    // Counts the packets posted to thread t so far; true when there were any.
    bool Take(int t)
    {
        bool took = false;
        for (int s = 0; s < threads_; ++s) {
            Mailbox<E>& box = Box(s, t);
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
    void Merge(const std::vector<std::unique_ptr<Worker<P, E>>>& workers, std::size_t begin, std::size_t end,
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
    Mailbox<E>& Box(int sender, int owner) { return *mail_[static_cast<std::size_t>(sender * threads_ + owner)]; }

    // Posts t's packet for owner o and starts the next, once there is room
    // for it; while there is none, t counts what was posted to it, so that
    // two threads waiting for each other's room both make some.
    bool Post(Worker<P, E>& w, int t, int o, const Crew& crew)
    {
        Mailbox<E>& box = Box(t, o);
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
        return true;
    }

    // Counts a packet's entries into the counts' words, each word fetched
    // into the cache some entries before it is counted, the packet's first
    // ones before any is. Not inlined: inside the thread's loop, the
    // compiler kept this loop's values in memory rather than registers.
    [[gnu::noinline]] void Count(const E* __restrict entry, std::size_t end)
    {
        typename P::Word* __restrict words = counts_.template Words<P>();
        const typename P::Word* __restrict colour = colours_.data();
        DensitySpills& spills = counts_.Spills();
        const int shift = shift_;
        const E mask = static_cast<E>((E{1} << shift) - 1);
        for (std::size_t e = 0; e < std::min(kAhead, end); ++e)
            __builtin_prefetch(words + (entry[e] & mask), 1);
        std::size_t e = 0;
        for (; e + kAhead < end; ++e) {
            __builtin_prefetch(words + (entry[e + kAhead] & mask), 1);
            const E value = entry[e];
            AddHit<P>(words, static_cast<std::uint32_t>(value & mask), colour[value >> shift], spills);
        }
        for (; e < end; ++e) {
            const E value = entry[e];
            AddHit<P>(words, static_cast<std::uint32_t>(value & mask), colour[value >> shift], spills);
        }
    }

    DensityCounts& counts_;
    const std::vector<typename P::Word>& colours_;  // the distinct colour words
    int threads_;
    int shift_;                                     // where an entry's colour index starts
    std::vector<E> tags_;                           // each orbit's colour index, in place, by orbit number
    std::vector<std::uint16_t> owner_;
    std::vector<std::unique_ptr<Mailbox<E>>> mail_;  // sender s's to owner o at s * threads + o
};

// The runs of orbits 1 to orbits that a drawing on `threads` threads deals
// out, as (first orbit, orbits): in order, every orbit in one, at least one
// for each thread while there are orbits enough.
std::vector<std::pair<int, int>> OrbitRuns(int orbits, int threads)
{
    std::vector<std::pair<int, int>> runs;
    if (orbits < 1 || threads < 1)
        return runs;
    // Whole vectors of orbits, unless that leaves a thread without a run.
    const int size = std::max(1, orbits / (kRunsPerThread * threads) / kLanes) * kLanes;
    if ((orbits + size - 1) / size >= threads) {
        for (int first = 1; first <= orbits; first += size)
            runs.emplace_back(first, std::min(size, orbits - first + 1));
        return runs;
    }
    for (int t = 0; t < std::min(threads, orbits); ++t) {
        const int first = 1 + static_cast<int>(std::int64_t{orbits} * t / std::min(threads, orbits));
        const int next = 1 + static_cast<int>(std::int64_t{orbits} * (t + 1) / std::min(threads, orbits));
        runs.emplace_back(first, next - first);
    }
    return runs;
}

template <typename P, typename E>
bool DrawWith(DensityCounts& counts, std::int64_t first, std::int64_t last, int threads, bool own,
              const std::vector<typename P::Word>& colourWords, const PostedColours<P>& posted,
              const std::function<bool(std::int64_t points)>& tick)
{
    const View grid = GridView(counts);
    const std::size_t cells = counts.Cells() + 1;  // with the scratch cell
    // Entries of 32 bits are dealt out by the sweeps themselves, as they
    // compute the points; wider ones from a chunk of cells the sweeps hand
    // on.
    const bool dealing = !own && sizeof(E) == sizeof(std::uint32_t);
    const DrawSweepsFunction drawSweeps =
        GridSweeps(grid, own ? CountsTarget<P>() : dealing ? Target::Deal : Target::Hand);
    Counting<P, E> counting(counts, posted, threads);
    // Everything a thread needs is allocated here, before any starts, so
    // that memory which cannot be had fails on the calling thread; a
    // thread clears its own words.
    std::vector<std::unique_ptr<Drawing>> runs;
    std::size_t hand = 1;
    for (const auto& [runFirst, runCount] : OrbitRuns(std::max<int>(nOrbits, 0), threads)) {
        runs.push_back(std::make_unique<Drawing>(runFirst, runCount, nullptr));
        runs.back()->view = grid;
        const std::int64_t lanes = runs.back()->lanes;
        hand = std::max(hand, static_cast<std::size_t>(std::max<std::int64_t>(1, kChunkEntries / lanes) * lanes));
    }
    std::vector<std::unique_ptr<Worker<P, E>>> workers;
    for (int t = 0; t < threads; ++t) {
        auto w = std::make_unique<Worker<P, E>>();
        if (own) {
            w->spills = std::make_unique<DensitySpills>(counts.Cells());
            w->words.reserve(cells);
        } else if (dealing) {
            w->spare.resize(2 * kPacketEntries);
        } else {
            w->hand.resize(hand);
        }
        workers.push_back(std::move(w));
    }
    if (!own)
        counting.MakeMailboxes(workers);

    Crew crew;
    // What a sweep that fills a packet posts it with.
    struct Poster {
        Counting<P, E>* counting;
        Worker<P, E>* worker;
        int t;
        const Crew* crew;
    };
    const auto postFull = [](void* poster, int o) {
        const Poster& p = *static_cast<const Poster*>(poster);
        p.counting->PostFull(*p.worker, p.t, o, *p.crew);
    };
    std::atomic<std::size_t> nextRun{0};
    std::atomic<int> finished{0};  // threads that have posted their last packet
    const auto body = [&](int t) {
        Worker<P, E>& w = *workers[static_cast<std::size_t>(t)];
        if (own)
            w.words.resize(cells, 0);
        Poster poster{&counting, &w, t, &crew};
        bool dealt = true;
        std::int64_t done = 0;  // points of the runs t finished
        for (std::size_t r = nextRun.fetch_add(1); r < runs.size() && dealt && !crew.Stopped();
             r = nextRun.fetch_add(1)) {
            Drawing& d = *runs[r];
            if (own)
                CountInto<P>(d, w.words.data(), colourWords, *w.spills);
            else if (dealing)
                d.deal = counting.Dealing(w, d, &poster, postFull);
            else
                d.hand = w.hand.data();
            const std::int64_t chunk = std::max<std::int64_t>(1, (own ? kBlockEntries : kChunkEntries) / d.lanes);
            for (std::int64_t k = first; k <= last && dealt && !crew.Stopped(); k += chunk) {
                const std::int64_t end = std::min(last, k + chunk - 1);
                drawSweeps(d, k, end, nullptr);
                if (!own) {
                    dealt = dealing ? !w.stopped : counting.Deal(w, d, t, end - k + 1, crew);
                    counting.Take(t);
                }
                w.points.store(done + (end - first + 1) * d.count, std::memory_order_relaxed);
            }
            done += (last - first + 1) * d.count;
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
    runs.clear();  // the orbits' points go back to orbitX and orbitY
    return !crew.Stopped();
}

template <typename P>
bool DrawOn(DensityCounts& counts, std::int64_t first, std::int64_t last, int threads, const DensityColours& colours,
            const std::function<bool(std::int64_t points)>& tick)
{
    const std::size_t bytes = (counts.Cells() + 1) * sizeof(typename P::Word);
    const bool own = bytes <= kPrivateBytes || bytes <= kPrivateTotal / static_cast<std::size_t>(threads);
    const std::vector<typename P::Word> colourWords = ColourWords<P>(colours);
    // Copies need no colour indices.
    const PostedColours<P> posted(colourWords, own ? 0 : std::max<int>(nOrbits, 0));
    return own || posted.FitNarrowEntries(counts.Cells())
               ? DrawWith<P, std::uint32_t>(counts, first, last, threads, own, colourWords, posted, tick)
               : DrawWith<P, std::uint64_t>(counts, first, last, threads, own, colourWords, posted, tick);
}

}  // namespace

bool DrawOnThreads(DensityCounts& counts, std::int64_t first, std::int64_t last, int threads,
                   const DensityColours& colours, const std::function<bool(std::int64_t points)>& tick)
{
    return counts.Narrow() ? DrawOn<NarrowPacking>(counts, first, last, threads, colours, tick)
                           : DrawOn<WidePacking>(counts, first, last, threads, colours, tick);
}

}  // namespace engine::density
