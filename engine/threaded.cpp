// A whole picture drawn by several threads; the frame comes out as one
// thread would draw it.
//
// Orbits are independent of each other, so the orbits are cut into runs,
// and a run's sweeps are computed by one thread at a time. The picture is
// not: each pixel keeps its last write in the order sweep by sweep, orbit by
// orbit, and any orbit may land on any pixel. So the runs go through the
// picture in blocks of sweeps, and there are two kinds of task, taken by
// whichever thread is free:
// - computing a run's next block of pixel indices;
// - storing a block that every run has computed, after the block before.
// With many threads the indices are handed on sorted by band, a band being
// a range of the frame's pixels, and each band of a block is a store task
// of its own, its pixels taken from every run's handoff in the order of
// the runs, after the same band of the block before. A band's stores are so
// made by one thread at a time, and where two writes to a pixel come from
// different runs, the stamp of the one stored last says which sweep it came
// from: the later sweep wins, and within one sweep the later run, as in
// drawing order. Sorting and stamping cost each point about six times what
// computing it does, which many threads repay and few do not; with few
// threads a block is stored whole, as computed, by one thread at a time,
// sweep by sweep and run by run, while the other threads compute.
//
// No thread waits for all the others at any point: a run may compute its
// next block while the one before is stored, so a thread the system holds
// back (this machine is shared) holds back only the tasks that need its
// own. The memory this takes is a few blocks of indices a run and one
// band's stamps a thread, not a copy of the frame.
//
// Small frames are drawn in layers instead (RunInLayers).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/sweeps.hpp"
#include "platform/frame_memory.hpp"

namespace engine {

namespace {

// Indices a run computes for one block (256 KiB): large enough that the
// tasks' own costs are small beside their work, small enough that a block
// stays in the core's cache between the sweeps that make it and the
// sorting that hands it on (1 << 15 and 1 << 13 measured slower).
constexpr std::int64_t kHandEntries = std::int64_t{1} << 16;

// Bands of the frame, at most: more keep the threads evenly busy and a
// band's stamps small, fewer keep the sorting's output streams in the
// core's cache. 512 against 256: 16384x16384 in 26 MB less (a 2 MiB band's
// stamps a thread), no slower.
constexpr int kMaxBands = 512;
constexpr int kMinBandShift = 6;

// A handed-on pixel is one 32-bit word: from the top, the sweep within its
// block, the pixel within its band and the colour (4 bits).
constexpr int kColourBits = 4;

// How the frame's pixels are cut into bands of 2^shift pixels each.
struct Bands {
    int shift = 0;
    int count = 0;      // bands; bucket `count` of a handoff takes the points off the screen
    int sweepBits = 0;  // bits left in a handed-on pixel for its sweep within the block
};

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

// Handoffs of each run: a run may compute the next block while the one
// before is being stored, so that a thread the system holds back in the
// middle of a task does not hold the others back at once. Four measured no
// faster, with twice the memory.
constexpr int kSets = 2;

// Entries of a handoff's chunk; a power of two.
constexpr std::uint32_t kChunk = 64;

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

    Run(int first, int count, std::int64_t sweeps, int lanes, const Bands& bands, bool sorted)
        : hand{std::vector<std::uint32_t>(static_cast<std::size_t>(sweeps * lanes)),
               std::vector<std::uint32_t>(sorted ? 0 : static_cast<std::size_t>(sweeps * lanes))},
          drawing(first, count, nullptr, nullptr, hand[0].data()),
          handoff{{sorted ? sweeps * count : 0, bands.count + 1}, {sorted ? sweeps * count : 0, bands.count + 1}}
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
    // is the one of its own number), are asked for while a chunk is stored.
    // All four lines of a chunk, not the first alone: 3840x2160 on 8 and 15
    // threads 3% to 10% faster, 16384x16384 the same.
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

// Whether a picture's blocks are sorted by band, each band stored on its
// own, rather than stored whole. A block stored whole is one thread's
// stores, at about the pace of the plain loop's, so that beyond a few
// threads the others wait for that one, and on a frame far beyond the
// caches it waits for memory; sorting costs each point more than a few
// threads repay. Measured, whole against sorted: on 3840x2160 four threads
// about 0.3 s against 0.55 to 0.7 s, eight 0.35 s against 0.32 s; on
// 8192x4096 two 0.51 s against 0.91 s, four 0.46 s against 0.54 s; on
// 16384x16384 four 1.15 s against 1.07 s.
bool SortsBlocks(int threads, std::size_t pixels)
{
    constexpr int kWholeThreads = 4;
    constexpr std::size_t kWholePixels = std::size_t{1} << 25;
    return threads > kWholeThreads || (threads > 2 && pixels > kWholePixels);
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

// Frames whose private copy, a word a pixel, takes no more than this are
// drawn in layers: each thread draws its run of orbits through all the
// sweeps into a layer of its own that keeps each pixel's sweep and colour,
// and the layers are merged at the end. No thread waits for another until
// then, and nothing crosses between cores while they draw, which on a small
// frame is faster than handing the pixels on.
constexpr std::size_t kLayerBytes = std::size_t{4} << 20;

// A layer's word holds the sweep above the colour, so drawings of this many
// sweeps or more are not drawn in layers.
constexpr std::int64_t kLayerSweeps = std::int64_t{1} << (32 - kLayerColourBits);

bool DrawnInLayers(std::int64_t limit)
{
    return platform::screen.ScratchIndex() * sizeof(std::uint32_t) <= kLayerBytes && limit < kLayerSweeps;
}

// Frames of more pixels than the layers take and at most this many are
// drawn on one thread when two are asked for (ThreadsFor). Measured:
// 5792x2896, one thread 0.60 s and two 0.66 s; 8192x4096, one 0.64 s and
// two 0.51 s.
constexpr std::size_t kTwoThreadPixels = std::size_t{1} << 24;

// Starts count threads running body(t); if one cannot start, those running
// are told to stop and joined before the failure goes on, for a std::thread
// destroyed unjoined ends the whole program.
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

// Waits, holding the lock, until all threads have ended, and about twenty
// times a second before that gives the progress report the points drawn so
// far. Once the report has asked to stop, stop is set and onStop called
// under the lock, and the report is not called again.
template <typename Drawn, typename OnStop>
void AwaitThreads(std::unique_lock<std::mutex>& hold, std::condition_variable& changed, const int& ended,
                  int threads, const std::function<bool(std::int64_t)>& tick, std::atomic<bool>& stop,
                  const Drawn& drawn, const OnStop& onStop)
{
    const auto allEnded = [&] { return ended == threads; };
    while (!allEnded()) {
        if (!tick || stop) {
            changed.wait(hold, allEnded);
            return;
        }
        if (changed.wait_for(hold, std::chrono::milliseconds(50), allEnded))
            return;
        hold.unlock();
        const bool goOn = tick(drawn());
        hold.lock();
        if (!goOn) {
            stop = true;
            onStop();
        }
    }
}

// Memory for the layers, left as the system gives it: each thread clears
// its own layer.
struct LayerBlock {
    std::uint32_t* words;
    std::size_t bytes;

    explicit LayerBlock(std::size_t bytes_)
        : words(static_cast<std::uint32_t*>(platform::AllocateFrameMemory(bytes_))), bytes(bytes_)
    {
    }
    ~LayerBlock() { platform::FreeFrameMemory(words, bytes); }
    LayerBlock(const LayerBlock&) = delete;
    LayerBlock& operator=(const LayerBlock&) = delete;
};

bool RunInLayers(int threads, std::int64_t limit, int n, const std::function<bool(std::int64_t)>& tick)
{
    // The layers are one block, asked for here so that memory which cannot
    // be had fails before any thread starts, and each thread clears its own
    // layer: the system gives a page out when it is first written, and the
    // threads then wait for their pages side by side instead of this thread
    // for all of them (15 layers of 640x480 took 15 ms of a 95 ms picture).
    // A cache line between layers keeps a layer's scratch word, which every
    // point off the screen writes, off the next thread's lines.
    const std::size_t pixels = platform::screen.pixels.size();
    constexpr std::size_t kLineWords = 64 / sizeof(std::uint32_t);
    const std::size_t stride = (pixels + kLineWords - 1) / kLineWords * kLineWords + kLineWords;
    const std::size_t bytes = stride * static_cast<std::size_t>(threads) * sizeof(std::uint32_t);
    const LayerBlock block(bytes);
    const auto layer = [&](int t) { return block.words + stride * static_cast<std::size_t>(t); };
    struct Layer {
        std::unique_ptr<Drawing> drawing;
        std::atomic<std::int64_t> points{0};
    };
    std::vector<Layer> layers(threads);
    for (int t = 0; t < threads; ++t) {
        const int first = 1 + static_cast<int>(std::int64_t{n} * t / threads);
        const int count = static_cast<int>(std::int64_t{n} * (t + 1) / threads) - first + 1;
        layers[t].drawing = std::make_unique<Drawing>(first, count, nullptr, layer(t));
    }
    const DrawSweepsFunction drawSweeps = DrawSweepsFor(currentMap, Target::Layer);
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable changed;
    int ended = 0;
    constexpr std::int64_t kBlock = 1024;  // sweeps between looks at the stop
    const auto draw = [&](int t) {
        Layer& me = layers[t];
        std::fill(layer(t), layer(t) + pixels, 0u);
        for (std::int64_t k = 1; k <= limit && !stop.load(std::memory_order_relaxed); k += kBlock) {
            const std::int64_t last = drawSweeps(*me.drawing, k, std::min(limit, k + kBlock - 1), nullptr);
            me.points.store(last * me.drawing->count, std::memory_order_relaxed);
        }
        const std::lock_guard<std::mutex> hold(lock);
        ++ended;
        changed.notify_all();
    };
    std::vector<std::thread> running = StartThreads(threads, draw, [&] { stop = true; });
    {
        std::unique_lock<std::mutex> hold(lock);
        const auto drawn = [&] {
            std::int64_t points = 0;
            for (const Layer& layer : layers)
                points += layer.points.load(std::memory_order_relaxed);
            return points;
        };
        AwaitThreads(hold, changed, ended, threads, tick, stop, drawn, [] {});
    }
    for (std::thread& thread : running)
        thread.join();
    for (Layer& layer : layers)
        layer.drawing.reset();  // the orbits' points go back to orbitX and orbitY
    if (stop)
        return false;

    // Each pixel takes the colour of its last write in the order sweep by
    // sweep, orbit by orbit: the latest sweep wins, and within one sweep the
    // layer of the later orbits. A pixel no orbit drew keeps what it had.
    const std::size_t onScreen = platform::screen.ScratchIndex();
    constexpr std::uint32_t kColour = (std::uint32_t{1} << kLayerColourBits) - 1;
    const auto merge = [&](int t) {
        const std::size_t begin = onScreen * t / threads, end = onScreen * (t + 1) / threads;
        std::uint8_t* __restrict out = platform::screen.pixels.data();
        for (std::size_t p = begin; p < end; ++p) {
            std::uint32_t latest = 0;
            std::uint32_t colour = out[p];
            for (int l = 0; l < threads; ++l) {
                const std::uint32_t word = layer(l)[p];
                const std::uint32_t sweep = word & ~kColour;
                if (sweep != 0 && sweep >= latest) {
                    latest = sweep;
                    colour = word & kColour;
                }
            }
            out[p] = static_cast<std::uint8_t>(colour);
        }
    };
    std::vector<std::thread> merging = StartThreads(threads, merge, [] {});
    for (std::thread& thread : merging)
        thread.join();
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
    // Two threads that hand the pixels on spend about 1.7 times the CPU of
    // the plain loop, which stores the pixels among the sweeps' maths; on a
    // frame beyond the layers' copies whose pixels still mostly stay in the
    // shared cache that is no faster than one thread, and slower once the
    // system gives either thread less than a whole core, so one draws it.
    // Beyond that cache the one thread's stores wait for memory, and two
    // are faster again.
    if (threads == 2 && !DrawnInLayers(iterationLimit) &&
        pixels <= kTwoThreadPixels)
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
    if (threads == 1) {
        if (!RunOnOneThread(limit, n, tick))
            return false;
        sweepsDone = static_cast<std::int32_t>(limit);
        if (tick)
            tick(limit * n);
        return true;
    }

    if (DrawnInLayers(limit)) {
        if (!RunInLayers(threads, limit, n, tick))
            return false;
        sweepsDone = static_cast<std::int32_t>(limit);
        if (tick)
            tick(limit * n);
        return true;
    }

    const Bands bands = BandsFor(platform::screen.ScratchIndex());
    const bool sorted = SortsBlocks(threads, platform::screen.ScratchIndex());
    const int stores = sorted ? bands.count : 1;  // store tasks a block
    // Sorted, more runs than threads, where there are orbits enough for
    // whole vectors, so that the last run of a block to be computed is
    // short. Stored whole, a run a thread: the one thread storing a block
    // goes through every run's indices for each sweep, and with 1000 orbits
    // on four threads twice the runs took a quarter longer.
    const int runCount =
        sorted ? std::min(n, std::max(threads, std::min(2 * threads, n / kLanes))) : std::min(n, threads);
    const auto runFirst = [&](int r) { return 1 + static_cast<int>(std::int64_t{n} * r / runCount); };
    int widest = 0;
    for (int r = 0; r < runCount; ++r)
        widest = std::max(widest, runFirst(r + 1) - runFirst(r));
    const int lanes = (widest + kLanes - 1) / kLanes * kLanes;
    const std::int64_t sweeps = std::max<std::int64_t>(
        1, std::min({kHandEntries / lanes, std::int64_t{1} << bands.sweepBits, limit}));
    const std::int64_t blocks = (limit + sweeps - 1) / sweeps;
    std::vector<std::unique_ptr<Run>> runs;
    for (int r = 0; r < runCount; ++r)
        runs.push_back(std::make_unique<Run>(runFirst(r), runFirst(r + 1) - runFirst(r), sweeps, lanes, bands, sorted));
    std::vector<std::unique_ptr<Storer>> storers;
    for (int t = 0; sorted && t < threads; ++t)
        storers.push_back(std::make_unique<Storer>(bands));
    const DrawSweepsFunction drawSweeps = DrawSweepsFor(currentMap, Target::Hand);
    std::uint8_t* frame = platform::screen.pixels.data();

    // Shared by the threads, all counting up from 0: the next store task
    // (task g stores band g % stores of block g / stores, the whole block
    // when not sorted), claimed in that order; the blocks of each band
    // stored; the runs' blocks computed and the store tasks done, by
    // handoff set, each counting every block that has used the set; the
    // stop, which the calling thread sets when the report says so and a
    // thread sets when it fails.
    const std::int64_t storeTasks = blocks * stores;
    std::atomic<std::int64_t> nextStore{0};
    std::vector<std::atomic<std::int64_t>> bandBlocks(static_cast<std::size_t>(stores));
    std::atomic<std::int64_t> setComputed[kSets] = {};
    std::atomic<std::int64_t> setStored[kSets] = {};
    std::atomic<std::int64_t> storesDone{0};
    std::atomic<bool> stop{false};
    Waiting waiting;

    // The calling thread's meeting with the threads, under one lock: they
    // start once all exist (or not at all, when one could not start), and
    // it hears when the last has ended. The first failure of a thread is
    // handed to it to throw.
    std::mutex lock;
    std::condition_variable changed;
    bool started = false, abandoned = false;
    int ended = 0;
    std::exception_ptr failure;

    // Block c uses the handoff sets' counters for the (c / kSets + 1)-th time.
    const auto computedInFull = [&](std::int64_t c) {
        return setComputed[c % kSets].load(std::memory_order_acquire) >= (c / kSets + 1) * runCount;
    };
    const auto storedInFull = [&](std::int64_t c) {
        return setStored[c % kSets].load(std::memory_order_acquire) >= (c / kSets + 1) * stores;
    };
    // A band's stores of a block come after those of the block before; a
    // run's block may be computed once the block that last used its handoff
    // set is stored in full.
    const auto storeTask = [&](Storer* me) {
        std::int64_t g = nextStore.load(std::memory_order_relaxed);
        for (;;) {
            if (g >= storeTasks)
                return false;
            const std::int64_t c = g / stores;
            const int b = static_cast<int>(g % stores);
            if (!computedInFull(c) || bandBlocks[b].load(std::memory_order_acquire) != c)
                return false;
            if (nextStore.compare_exchange_weak(g, g + 1, std::memory_order_relaxed))
                break;
        }
        const std::int64_t c = g / stores;
        const int b = static_cast<int>(g % stores);
        if (sorted) {
            StoreBand(b, static_cast<int>(c % kSets), runs, *me, bands, frame);
        } else {
            const std::int64_t first = c * sweeps + 1;
            const std::int64_t last = std::min(limit, first + sweeps - 1);
            StoreBlock(static_cast<int>(c % kSets), static_cast<int>(last - first + 1), runs, frame);
        }
        bandBlocks[b].store(c + 1, std::memory_order_release);
        setStored[c % kSets].fetch_add(1, std::memory_order_acq_rel);
        storesDone.fetch_add(1, std::memory_order_relaxed);
        return true;
    };
    const auto computeTask = [&](int t) {
        for (int i = 0; i < runCount; ++i) {
            Run& run = *runs[(t + i) % runCount];
            const std::int64_t c = run.computed.load(std::memory_order_relaxed);
            if (c >= blocks || (c >= kSets && !storedInFull(c - kSets)) || run.taken.load(std::memory_order_relaxed) ||
                run.taken.exchange(true, std::memory_order_acquire))
                continue;
            // Another thread may have computed the block between the look and the taking.
            const std::int64_t now = run.computed.load(std::memory_order_relaxed);
            if (now == c) {
                const std::int64_t first = c * sweeps + 1;
                const std::int64_t last = std::min(limit, first + sweeps - 1);
                run.drawing.hand = run.hand[sorted ? 0 : c % kSets].data();
                drawSweeps(run.drawing, first, last, nullptr);
                if (sorted)
                    HandOn(run, static_cast<int>(last - first + 1), run.handoff[c % kSets], bands);
                run.computed.store(c + 1, std::memory_order_relaxed);
                setComputed[c % kSets].fetch_add(1, std::memory_order_acq_rel);
            }
            run.taken.store(false, std::memory_order_release);
            if (now == c)
                return true;
        }
        return false;
    };
    // Stores first, which free the handoffs, then blocks to compute; with
    // neither ready, waits for a task to end.
    const auto work = [&](int t) {
        Storer* me = sorted ? storers[t].get() : nullptr;
        while (!stop.load(std::memory_order_relaxed) && storesDone.load(std::memory_order_relaxed) < storeTasks) {
            const std::uint64_t seen = waiting.Epoch();
            bool did = false;
            try {
                did = storeTask(me) || computeTask(t);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(lock);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
            }
            if (did)
                waiting.Changed();
            else
                waiting.WaitPast(seen);
        }
        waiting.Changed();
    };
    const auto body = [&](int t) {
        bool go = false;
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return started || abandoned; });
            go = started;
        }
        if (go)
            work(t);
        const std::lock_guard<std::mutex> hold(lock);
        ++ended;
        changed.notify_all();
    };

    std::vector<std::thread> running = StartThreads(threads, body, [&] {
        {
            const std::lock_guard<std::mutex> hold(lock);
            abandoned = true;
        }
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> hold(lock);
        started = true;
        changed.notify_all();
        const auto drawn = [&] {
            return std::min(limit, storesDone.load(std::memory_order_relaxed) / stores * sweeps) * n;
        };
        AwaitThreads(hold, changed, ended, threads, tick, stop, drawn, [&] { waiting.Changed(); });
    }
    for (std::thread& thread : running)
        thread.join();
    runs.clear();  // the orbits' points go back to orbitX and orbitY
    if (failure)
        std::rethrow_exception(failure);
    if (stop)
        return false;
    sweepsDone = static_cast<std::int32_t>(limit);
    if (tick)
        tick(limit * n);
    return true;
}

}  // namespace engine
