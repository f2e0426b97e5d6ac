// The picture, though its orbits are independent of each other, is not:
// each pixel keeps its last write in the order sweep by sweep, orbit by
// orbit, and any orbit may land on any pixel. So there are two kinds of
// task, taken by whichever thread is free:
// - computing a run's next block of pixel indices;
// - storing a block that every run has computed, after the block before.
// With many threads the indices are handed on sorted by band, a band being
// a range of the frame's pixels, and each band of a block is a store task
// of its own, its pixels taken from every run's handoff in the order of
// the runs, after the same band of the block before. A band's stores are so
// made by one thread at a time, and where two writes to a pixel come from
// different runs, the stamp of the one stored last says which sweep it came
// from: the later sweep wins, and within one sweep the later run, as in
// drawing order. Sorting and stamping cost each point several times what
// computing it does (the README's figures), which many threads repay and
// few do not; with few threads a block is stored whole, as computed, by one
// thread at a time, sweep by sweep and run by run, while the other threads
// compute.
//
// No thread waits for all the others at any point: a run may compute its
// next block while the one before is stored, so a thread the system holds
// back (the machine may be shared) holds back only the tasks that need its
// own. The memory this takes is a few blocks of indices a run and one
// band's stamps a thread, not a copy of the frame.
#include "engine/handoff.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/crew.hpp"
#include "engine/sweeps.hpp"

namespace engine {

namespace {

// Indices a run computes for one block (256 KiB): large enough that the
// tasks' own costs are small beside their work, small enough that a block
// stays in the core's cache between the sweeps that make it and the
// sorting that hands it on. The README's table of the threads' choices has
// the sizes measured against it.
constexpr std::int64_t kHandEntries = std::int64_t{1} << 16;

// Bands of the frame, at most: more keep the threads evenly busy and a
// band's stamps small, fewer keep the sorting's output streams in the
// core's cache.
constexpr int kMaxBands = 512;
constexpr int kMinBandShift = 6;

// A handed-on pixel's colour bits (see Bands).
constexpr int kColourBits = 4;

// Handoffs of each run: a run may compute the next block while the one
// before is being stored, so that a thread the system holds back in the
// middle of a task does not hold the others back at once.
constexpr int kSets = 2;

// Entries of a handoff's chunk; a power of two.
constexpr std::uint32_t kChunk = 64;

// Whether a picture's blocks are sorted by band, each band stored on its
// own, rather than stored whole. A block stored whole is one thread's
// stores, at about the pace of the plain loop's, so that beyond a few
// threads the others wait for that one, and on a frame far beyond the
// caches it waits for memory; sorting costs each point more than a few
// threads repay. The README's table of the threads' choices has the times
// of both ways.
bool SortsBlocks(int threads, std::size_t pixels)
{
    constexpr int kWholeThreads = 4;
    constexpr std::size_t kWholePixels = std::size_t{1} << 25;
    return threads > kWholeThreads || (threads > 2 && pixels > kWholePixels);
}

}  // namespace

Bands BandsFor(std::size_t pixels)
{
    Bands bands;
    bands.shift = kMinBandShift;
    while (((pixels - 1) >> bands.shift) + 1 > static_cast<std::size_t>(kMaxBands))
        ++bands.shift;
    bands.count = static_cast<int>(((pixels - 1) >> bands.shift) + 1);
    bands.sweepBits = 32 - kColourBits - bands.shift;
    return bands;
}

HandoffPlan PlanHandoff(int threads, int orbits, std::int64_t limit, std::size_t pixels)
{
    HandoffPlan plan;
    plan.bands = BandsFor(pixels);
    plan.sorted = SortsBlocks(threads, pixels);
    plan.stores = plan.sorted ? plan.bands.count : 1;
    plan.orbits = orbits;
    plan.limit = limit;
    // Sorted, more runs than threads, where there are orbits enough for
    // whole vectors, so that the last run of a block to be computed is
    // short. Stored whole, a run a thread: the one thread storing a block
    // goes through every run's indices for each sweep, and more runs made
    // it slower.
    plan.runs = plan.sorted ? std::min(orbits, std::max(threads, std::min(2 * threads, orbits / kLanes)))
                            : std::min(orbits, threads);
    int widest = 0;
    for (int r = 0; r < plan.runs; ++r)
        widest = std::max(widest, plan.RunFirst(r + 1) - plan.RunFirst(r));
    plan.lanes = (widest + kLanes - 1) / kLanes * kLanes;
    plan.sweeps = std::max<std::int64_t>(
        1, std::min({kHandEntries / std::max(plan.lanes, 1), std::int64_t{1} << plan.bands.sweepBits, limit}));
    plan.blocks = (limit + plan.sweeps - 1) / plan.sweeps;
    return plan;
}

namespace {

// One block's pixels of one run, sorted by band and kept in drawing order
// within each. A band's pixels fill chunks of kChunk entries, taken from
// the pool one after another as the band needs them, so that no pass has
// to count them first: bucket b starts in chunk head[b], each chunk's
// successor is next[chunk], and the bucket ends at entries[tail[b]].
struct Handoff {
    std::vector<std::uint32_t> entries;
    std::vector<std::uint32_t> next;
    std::vector<std::uint32_t> head, tail;

    Handoff(std::int64_t pixels, int buckets)
        : entries((static_cast<std::size_t>(pixels) / kChunk + 1 + buckets) * kChunk),
          next(entries.size() / kChunk), head(buckets), tail(buckets)
    {
    }
};

// A run of orbits and what it hands on. Any thread may compute a run's next
// block, one at a time, so that a thread the system holds back delays only
// the block it has in hand. Allocated by the calling thread before any
// thread starts, so that memory which cannot be had fails there.
struct Run {
    // The block's indices, sweep after sweep, lanes each. Sorted, every
    // block is computed into hand[0] and sorted into its handoff; stored
    // whole, block c is computed into hand[c % kSets] and stored from there.
    std::vector<std::uint32_t> hand[kSets];
    Drawing drawing;                  // the run's orbits, handing their pixels on
    Handoff handoff[kSets];           // block c goes to handoff[c % kSets]; empty unless sorted
    // Blocks computed so far: written by the thread that has the run, read
    // by the threads choosing a task.
    std::atomic<std::int64_t> computed{0};
    std::atomic<bool> taken{false};   // a thread is computing the run's next block

    Run(int first, int count, const HandoffPlan& plan)
        : hand{std::vector<std::uint32_t>(static_cast<std::size_t>(plan.sweeps * plan.lanes)),
               std::vector<std::uint32_t>(plan.sorted ? 0 : static_cast<std::size_t>(plan.sweeps * plan.lanes))},
          drawing(first, count, nullptr, nullptr, hand[0].data()),
          handoff{{plan.sorted ? plan.sweeps * count : 0, plan.bands.count + 1},
                  {plan.sorted ? plan.sweeps * count : 0, plan.bands.count + 1}}
    {
        static_assert(kSets == 2, "one handoff and one block of indices each");
    }
};

// What a thread stores a band with.
struct Storer {
    std::vector<std::uint32_t> stamps;  // the sweep of each pixel's last store in the band being stored
    std::uint32_t generation = 0;       // tells this band's stamps from those of the bands before

    explicit Storer(const Bands& bands) : stamps(std::size_t{1} << bands.shift, 0) {}
};

// Sorts the sweeps of a block just computed into the run's handoff by band,
// in one pass; points off the screen go to the last bucket, which nobody
// stores.
void HandOn(const Run& w, int sweeps, Handoff& h, const Bands& bands)
{
    // Locals, so that the stores into the handoff, which the compiler must
    // assume may alias anything, do not send it back to memory for them.
    const int count = w.drawing.count;
    const int lanes = w.drawing.lanes;
    const int shift = bands.shift;
    const int buckets = bands.count + 1;
    const auto offScreen = static_cast<std::uint32_t>(bands.count);
    const std::uint32_t scratch = w.drawing.view.scratch;
    const std::uint32_t mask = (std::uint32_t{1} << shift) - 1;
    const std::uint8_t* __restrict colour = &orbitColour[w.drawing.first];
    const std::uint32_t* __restrict hand = w.hand[0].data();
    std::uint32_t* __restrict entries = h.entries.data();
    std::uint32_t* __restrict next = h.next.data();
    // Without a branch: a fifth of a picture's points may be off the
    // screen, in no order a guess could follow.
    const auto bucket = [=](std::uint32_t index) {
        const std::uint32_t off = 0u - static_cast<std::uint32_t>(index == scratch);
        return (index >> shift & ~off) | (offScreen & off);
    };
    std::uint32_t at[kMaxBands + 1];
    for (int b = 0; b < buckets; ++b) {
        h.head[b] = static_cast<std::uint32_t>(b);
        at[b] = static_cast<std::uint32_t>(b) * kChunk;
    }
    std::uint32_t fresh = static_cast<std::uint32_t>(buckets);  // the next chunk of the pool
    for (int j = 0; j < sweeps; ++j) {
        const std::uint32_t sweep = static_cast<std::uint32_t>(j) << (shift + kColourBits);
        for (int i = 0; i < count; ++i) {
            const std::uint32_t index = hand[j * lanes + i];
            const std::uint32_t b = bucket(index);
            std::uint32_t e = at[b];
            entries[e++] = sweep | (index & mask) << kColourBits | colour[i];
            if (e % kChunk == 0) {
                next[e / kChunk - 1] = fresh;
                e = fresh++ * kChunk;
            }
            at[b] = e;
        }
    }
    std::copy(at, at + buckets, h.tail.begin());
}

// Stores band b of a block from every run's handoff, in order. A
// pixel keeps a write when it comes from the same or a later sweep than the
// one it has from this block: a later run's write of the same sweep comes
// later, and so does a later orbit's of one run.
void StoreBand(int b, int set, const std::vector<std::unique_ptr<Run>>& runs, Storer& me, const Bands& bands,
               std::uint8_t* frame)
{
    if (++me.generation == std::uint32_t{1} << (32 - bands.sweepBits)) {
        std::fill(me.stamps.begin(), me.stamps.end(), 0u);
        me.generation = 1;
    }
    const int shift = bands.shift;
    const std::uint32_t generation = me.generation << bands.sweepBits;
    const std::uint32_t mask = (std::uint32_t{1} << shift) - 1;
    std::uint8_t* __restrict band = frame + (static_cast<std::size_t>(b) << shift);
    std::uint32_t* __restrict stamps = me.stamps.data();
    // The handoffs were written on other cores: the lines of each run's
    // next chunk, and of the next run's first chunk (a bucket's first chunk
    // is the one of its own number), are asked for while a chunk is stored,
    // all four lines of a chunk, not the first alone.
    const auto prefetchChunk = [](const std::uint32_t* chunk) {
        for (std::uint32_t line = 0; line < kChunk; line += 64 / sizeof(std::uint32_t))
            __builtin_prefetch(chunk + line);
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Handoff& h = runs[r]->handoff[set];
        if (r + 1 < runs.size())
            prefetchChunk(runs[r + 1]->handoff[set].entries.data() + static_cast<std::size_t>(b) * kChunk);
        const std::uint32_t tail = h.tail[b];
        for (std::uint32_t chunk = h.head[b];; chunk = h.next[chunk]) {
            const std::uint32_t* __restrict entry = h.entries.data() + chunk * kChunk;
            const bool last = tail - chunk * kChunk < kChunk;
            const std::uint32_t* const end = last ? h.entries.data() + tail : entry + kChunk;
            if (!last)
                prefetchChunk(h.entries.data() + h.next[chunk] * kChunk);
            for (; entry != end; ++entry) {
                const std::uint32_t e = *entry;
                const std::uint32_t pixel = e >> kColourBits & mask;
                const std::uint32_t stamp = generation | e >> (shift + kColourBits);
                const std::uint32_t before = stamps[pixel];
                // A write that loses stores the pixel's own colour again:
                // no branch guesses at which writes win.
                const std::uint8_t kept = band[pixel];
                band[pixel] = stamp >= before ? static_cast<std::uint8_t>(e & 15) : kept;
                stamps[pixel] = std::max(stamp, before);
            }
            if (last)
                break;
        }
    }
}

// Stores a whole block, sweep by sweep and run by run within a sweep, as the
// runs computed it: drawing order. Points off the screen go to the frame's
// scratch byte, as in the plain loop; one thread at a time stores a block.
void StoreBlock(int set, int sweeps, const std::vector<std::unique_ptr<Run>>& runs, std::uint8_t* frame)
{
    std::uint8_t* __restrict out = frame;
    for (int j = 0; j < sweeps; ++j)
        for (const auto& run : runs) {
            const std::uint32_t* __restrict in =
                run->hand[set].data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(run->drawing.lanes);
            const std::uint8_t* __restrict colour = &orbitColour[run->drawing.first];
            const int count = run->drawing.count;
            for (int i = 0; i < count; ++i)
                out[in[i]] = colour[i];
        }
}

// Where threads with nothing to do wait for the next task to become
// ready: they look a while, then sleep until a task ends.
class Waiting {
public:
    // Called at the end of every task.
    void Changed()
    {
        epoch_.fetch_add(1);
        if (sleepers_.load() > 0) {
            { const std::lock_guard<std::mutex> lock(mutex_); }
            wake_.notify_all();
        }
    }

    std::uint64_t Epoch() const { return epoch_.load(); }

    // Returns once a task has ended since seen, or soon after.
    void WaitPast(std::uint64_t seen)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (epoch_.load() == seen) {
            if (std::chrono::steady_clock::now() > until) {
                std::unique_lock<std::mutex> lock(mutex_);
                sleepers_.fetch_add(1);
                wake_.wait_for(lock, std::chrono::milliseconds(10), [&] { return epoch_.load() != seen; });
                sleepers_.fetch_sub(1);
                return;
            }
            std::this_thread::yield();
        }
    }

private:
    std::atomic<std::uint64_t> epoch_{0};
    std::atomic<int> sleepers_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
};

// A picture being handed on: its runs, the threads' storers, and the
// counters by which the threads choose their tasks. Built by the calling
// thread, so that memory which cannot be had fails before any thread
// starts; the orbits' points go back to orbitX and orbitY when it goes.
class HandingOn {
public:
    HandingOn(const HandoffPlan& plan, int threads)
        : plan_(plan), drawSweeps_(DrawSweepsFor(currentMap, Target::Hand)), frame_(platform::screen.pixels.data()),
          storeTasks_(plan.blocks * plan.stores), bandBlocks_(static_cast<std::size_t>(plan.stores))
    {
        for (int r = 0; r < plan.runs; ++r)
            runs_.push_back(std::make_unique<Run>(plan.RunFirst(r), plan.RunFirst(r + 1) - plan.RunFirst(r), plan));
        for (int t = 0; plan.sorted && t < threads; ++t)
            storers_.push_back(std::make_unique<Storer>(plan.bands));
    }

    // Thread t's part: stores first, which free the handoffs, then blocks
    // to compute; with neither ready, it waits for a task to end. Returns
    // once every block is stored or the crew stops.
    void Work(int t, const Crew& crew)
    {
        Storer* me = plan_.sorted ? storers_[t].get() : nullptr;
        while (!crew.Stopped() && storesDone_.load(std::memory_order_relaxed) < storeTasks_) {
            const std::uint64_t seen = waiting_.Epoch();
            if (StoreTask(me) || ComputeTask(t))
                waiting_.Changed();
            else
                waiting_.WaitPast(seen);
        }
        waiting_.Changed();
    }

    // Wakes the threads that wait for a task, to see the stop.
    void Wake() { waiting_.Changed(); }

    // The points stored so far, whole blocks' worth.
    std::int64_t Drawn() const
    {
        return std::min(plan_.limit, storesDone_.load(std::memory_order_relaxed) / plan_.stores * plan_.sweeps) *
               plan_.orbits;
    }

private:
    // Block c uses the handoff sets' counters for the (c / kSets + 1)-th time.
    bool ComputedInFull(std::int64_t c) const
    {
        return setComputed_[c % kSets].load(std::memory_order_acquire) >= (c / kSets + 1) * plan_.runs;
    }
    bool StoredInFull(std::int64_t c) const
    {
        return setStored_[c % kSets].load(std::memory_order_acquire) >= (c / kSets + 1) * plan_.stores;
    }

    // Stores the next band of a block, or block, when it is ready: a band's
    // stores of a block come after those of the block before. False when
    // none is.
    bool StoreTask(Storer* me)
    {
        std::int64_t g = nextStore_.load(std::memory_order_relaxed);
        for (;;) {
            if (g >= storeTasks_)
                return false;
            const std::int64_t c = g / plan_.stores;
            const int b = static_cast<int>(g % plan_.stores);
            if (!ComputedInFull(c) || bandBlocks_[b].load(std::memory_order_acquire) != c)
                return false;
            if (nextStore_.compare_exchange_weak(g, g + 1, std::memory_order_relaxed))
                break;
        }
        const std::int64_t c = g / plan_.stores;
        const int b = static_cast<int>(g % plan_.stores);
        if (plan_.sorted)
            StoreBand(b, static_cast<int>(c % kSets), runs_, *me, plan_.bands, frame_);
        else
            StoreBlock(static_cast<int>(c % kSets), static_cast<int>(plan_.LastSweep(c) - plan_.FirstSweep(c) + 1),
                       runs_, frame_);
        bandBlocks_[b].store(c + 1, std::memory_order_release);
        setStored_[c % kSets].fetch_add(1, std::memory_order_acq_rel);
        storesDone_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    // Computes some run's next block, looking first at run t: a run's block
    // may be computed once the block that last used its handoff set is
    // stored in full. False when no run has a block ready.
    bool ComputeTask(int t)
    {
        for (int i = 0; i < plan_.runs; ++i) {
            Run& run = *runs_[(t + i) % plan_.runs];
            const std::int64_t c = run.computed.load(std::memory_order_relaxed);
            if (c >= plan_.blocks || (c >= kSets && !StoredInFull(c - kSets)) ||
                run.taken.load(std::memory_order_relaxed) || run.taken.exchange(true, std::memory_order_acquire))
                continue;
            // Another thread may have computed the block between the look and the taking.
            const std::int64_t now = run.computed.load(std::memory_order_relaxed);
            if (now == c) {
                const std::int64_t first = plan_.FirstSweep(c), last = plan_.LastSweep(c);
                run.drawing.hand = run.hand[plan_.sorted ? 0 : c % kSets].data();
                drawSweeps_(run.drawing, first, last, nullptr);
                if (plan_.sorted)
                    HandOn(run, static_cast<int>(last - first + 1), run.handoff[c % kSets], plan_.bands);
                run.computed.store(c + 1, std::memory_order_relaxed);
                setComputed_[c % kSets].fetch_add(1, std::memory_order_acq_rel);
            }
            run.taken.store(false, std::memory_order_release);
            if (now == c)
                return true;
        }
        return false;
    }

    const HandoffPlan plan_;
    std::vector<std::unique_ptr<Run>> runs_;
    std::vector<std::unique_ptr<Storer>> storers_;  // a thread's each, when sorted
    const DrawSweepsFunction drawSweeps_;
    std::uint8_t* const frame_;
    const std::int64_t storeTasks_;  // task g stores band g % stores of block g / stores

    // Shared by the threads, all counting up from 0: the next store task,
    // claimed in order; the blocks of each band stored; the runs' blocks
    // computed and the store tasks done, by handoff set, each counting
    // every block that has used the set; the store tasks done in all. They
    // start a cache line of their own, so that the plan, which every task
    // reads, does not go from core to core with them.
    alignas(64) std::atomic<std::int64_t> nextStore_{0};
    std::vector<std::atomic<std::int64_t>> bandBlocks_;
    std::atomic<std::int64_t> setComputed_[kSets] = {};
    std::atomic<std::int64_t> setStored_[kSets] = {};
    std::atomic<std::int64_t> storesDone_{0};
    Waiting waiting_;
};

}  // namespace

bool RunWithHandoff(int threads, std::int64_t limit, int n, const std::function<bool(std::int64_t)>& tick)
{
    HandingOn handingOn(PlanHandoff(threads, n, limit, platform::screen.ScratchIndex()), threads);
    Crew crew;
    crew.Run(
        threads, [&](int t) { handingOn.Work(t, crew); }, tick, [&] { return handingOn.Drawn(); },
        [&] { handingOn.Wake(); });
    return !crew.Stopped();
}

}  // namespace engine
