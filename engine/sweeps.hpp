// The engine's own header, shared by the files that draw sweeps; nothing
// outside engine/ includes it. A sweep moves every orbit one step and stores
// one pixel per new point. The pieces:
// - this header: the view as the sweeps read it, the pixel of a point, the
//   orbits' colours, a drawing (a run of orbits and where its pixels go),
//   and the loop that stores each sweep's pixels a sweep late;
// - pacer.hpp and pacer.cpp: the pace, which holds the sweeps back;
// - sweeps.cpp: the portable sweeps, which every target builds, and the
//   choice of a sweep for a picture;
// - sweeps_avx2.cpp: sweeps written with AVX2 intrinsics, built on x86-64
//   only and chosen at run time where the processor has AVX2;
// - sweeps_wasm.cpp: sweeps written with WebAssembly SIMD intrinsics, built
//   by Emscripten only, for the web page;
// - threaded.cpp: a whole picture drawn by several threads (threaded.hpp),
//   in layers (layers.cpp) or with the pixels handed on (handoff.cpp), the
//   threads started and joined by crew.hpp;
// - orbits.cpp: the view, the plotting and the orbit run the program calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/density_words.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "engine/pacer.hpp"
#include "platform/frame_memory.hpp"
#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"

namespace engine {

// The view as the sweeps read it, copied once per picture.
struct View {
    Real cosA, sinA;
    Real xMin, yMax, span, xScale, yScale;
    Real ySpan;             // the window's height; span is its width
    Real width, height;     // the screen's size, for the last clipping test
    std::uint32_t stride;   // pixels per row
    std::uint32_t scratch;  // index of the frame's scratch byte
};

View CurrentView();

// The pixel PlotPoint draws for a world point, or the scratch byte when it
// draws nothing. Written without branches, so that the sweeps compute
// several orbits at once in vector registers; the arithmetic is PlotPoint's
// operation for operation, so the pixel is exactly its pixel.
[[gnu::always_inline]] inline std::uint32_t PixelIndex(Real x, Real y, const View& v)
{
    const Real u = x - v.xMin;
    const Real w = v.yMax - y;
    const Real column = u / v.xScale;
    const Real row = w / v.yScale;
    // Escaping orbits turn into infinities and NaN; NaN fails every
    // comparison, so these tests keep them, like every point outside the
    // window, off the screen. The last two keep a window too small for its
    // scales from reaching the conversion with a quotient beyond the screen.
    const bool inside = (u >= 0.0) & (u < v.span) & (w >= 0.0) & (w < v.ySpan) & (column < v.width) &
                        (row < v.height);
    const auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(inside ? column : 0.0));
    const auto r = static_cast<std::uint32_t>(static_cast<std::int32_t>(inside ? row : 0.0));
    return inside ? r * v.stride + c : v.scratch;
}

// On x86-64 the portable sweeps and the formulas' programs are built for
// the baseline processor and for AVX2, and the loader picks the one this
// machine runs; vector and scalar IEEE operations round alike, so both give
// the same picture. Every other target builds them once, for itself, and
// so does the ThreadSanitizer build (WHORLMAP_NO_CLONES), which the
// loader's choosing crashes; there the AVX2 sweeps of sweeps_avx2.cpp are
// still chosen at run time.
#if defined(__x86_64__) && !defined(WHORLMAP_NO_CLONES)
#define WHORLMAP_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define WHORLMAP_CLONES
#endif

// The sweeps compute orbits in whole vectors of this many: the orbits'
// copies are padded to a multiple of it with NaN points, which never reach
// the screen, so that no orbit goes through a slower leftover loop.
inline constexpr int kLanes = 8;
inline constexpr Real kPadding = __builtin_nan("");

// Orbit i's colour at index i: (i + 1) modulo 16 for the diagonal orbits,
// one of the colours that stand out on black for those with start points of
// their own, or chosenColours' (orbits.hpp) where set; and room for the
// padding after the last orbit. Written by SetColours at the start of each
// run, read by the pixel stores.
extern std::uint8_t orbitColour[MaxOrbits + 1 + kLanes];

void SetColours();

// Where a drawing's pixels go: into the frame; into a thread's private
// layer, a word a pixel that holds the sweep of its last write above its
// colour (kLayerColourBits); handed on as indices, which handoff.cpp
// stores; counted into a density picture's words, narrow or wide
// (density_words.hpp); or dealt out to the threads that count a density
// picture's bands (DealTarget).
enum class Target { Frame, Layer, Hand, Counts, WideCounts, Deal };

// Where a drawing that counts its points adds them: the counts' words, each
// orbit's colour word from the drawing's first orbit on (its padding's
// words add nothing), and the totals of the words that spill.
struct CountTarget {
    void* words;
    const void* colours;
    DensitySpills* spills;
};

// Adds n points to the counts, each a word of its orbit's colour to its
// cell, where the target counts; in the drawing's loop a sweep late, as
// the pixels are stored, so that the loads of the words overlap the next
// points' maths.
template <Target To>
[[gnu::always_inline]] inline void CountPixels(const std::uint32_t* __restrict where, int n, const CountTarget& to,
                                               int at)
{
    if constexpr (To == Target::Counts || To == Target::WideCounts) {
        using P = std::conditional_t<To == Target::Counts, NarrowPacking, WidePacking>;
        typename P::Word* __restrict words = static_cast<typename P::Word*>(to.words);
        const typename P::Word* __restrict colour = static_cast<const typename P::Word*>(to.colours) + at;
        for (int j = 0; j < n; ++j)
            AddHit<P>(words, where[j], colour[j], *to.spills);
    }
}

// Where a drawing that deals its points out puts them, for the threads
// that count a density picture (density_threaded.cpp): each point's entry,
// its cell with its orbit's tag above the cell's bits, goes to the next
// entry of the packet of the thread that owns the cell's band (a spill
// tile). A packet starts at a multiple of its size, so that the entry
// after its last is a multiple of it too: then post(poster, owner) hands
// the packet on and points at[owner] at the next. Points off the grid are
// written where the next would go, and left there.
struct DealTarget {
    std::uint32_t** at;           // each owner's next entry
    const std::uint16_t* owner;   // each band's owner
    const std::uint32_t* tags;    // each orbit's tag, from the drawing's first orbit on
    std::uint32_t scratch;        // the scratch cell
    std::uintptr_t packetMask;    // a packet's bytes less one
    void (*post)(void* poster, int owner);
    void* poster;
};

// Fetches a packet's line into the cache for writing, as a target's
// compiler can (sweeps_avx2.cpp has the processor's own instruction).
struct FetchToWrite {
    [[gnu::always_inline]] static inline void Fetch(const void* line) { __builtin_prefetch(line, 1); }
};

// Deals n points out, each to its cell's owner, where the target deals;
// in the drawing's loop a sweep late, as the pixels are stored, so that
// the stores into the packets overlap the next points' maths. The line a
// line ahead of each owner's next entry is fetched as it is written:
// the owner's core read it last, and a store that waits for its line
// holds back every store behind it.
template <Target To, typename Fetch = FetchToWrite>
[[gnu::always_inline]] inline void DealPixels(const std::uint32_t* __restrict where, int n, const DealTarget& to,
                                              int at)
{
    if constexpr (To == Target::Deal) {
        constexpr int kAhead = 64 / sizeof(std::uint32_t);
        const std::uint32_t* __restrict tag = to.tags + at;
        for (int j = 0; j < n; ++j) {
            const std::uint32_t cell = where[j];
            const bool on = cell != to.scratch;
            const int o = to.owner[cell >> DensitySpills::kTileShift];
            std::uint32_t* next = to.at[o];
            *next = cell | tag[j];
            next += on;
            to.at[o] = next;
            Fetch::Fetch(next + kAhead);
            if (__builtin_expect(on & ((reinterpret_cast<std::uintptr_t>(next) & to.packetMask) == 0), 0))
                to.post(to.poster, o);
        }
    }
}

inline constexpr int kLayerColourBits = 4;

// Stores n pixels in orbit order, so that where two orbits meet the later
// one's colour stays, exactly as point by point; a layer takes each pixel's
// sweep with its colour, in one store, and a drawing that hands its pixels
// on stores nothing here. The pointers are restrict: a byte store may alias
// anything, so the compiler would otherwise read them again after every
// pixel.
template <Target To>
[[gnu::always_inline]] inline void StorePixels(const std::uint32_t* __restrict where, int n,
                                               const std::uint8_t* __restrict colour, std::uint8_t* __restrict frame,
                                               std::uint32_t* __restrict layer, std::uint32_t sweep)
{
    if (To == Target::Frame)
        for (int j = 0; j < n; ++j)
            frame[where[j]] = colour[j];
    if (To == Target::Layer)
        for (int j = 0; j < n; ++j)
            layer[where[j]] = sweep << kLayerColourBits | colour[j];
}

// One thread's drawing: a run of orbits, and where its pixels go. The
// orbits' points are copied in for the drawing and back at its end, into
// cache lines of their own (platform::FrameVector), so that threads drawing
// neighbouring runs never share one: a shared line slows the threads of
// small runs down (the README's table of the threads' choices).
struct Drawing {
    int first;                        // orbits first .. first + count - 1
    int count;
    int lanes;                        // count rounded up to whole vectors
    View view;
    std::uint8_t* colours;            // the frame; null for a layer or when handed on
    std::uint32_t* layer;             // a thread's private layer (see Target); null otherwise
    // Where a drawing that hands its pixels on puts them: sweep first + j's
    // indices at hand + j * lanes, for the threads that store them. Null for
    // a drawing that stores them itself.
    std::uint32_t* hand;
    // Where a drawing that counts its points adds them; its words are null
    // for a drawing that does not.
    CountTarget counts{nullptr, nullptr, nullptr};
    bool wideCounts = false;
    // Where a drawing that deals its points out puts them; its at is null
    // for a drawing that does not.
    DealTarget deal{nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr};
    platform::FrameVector<Real> x, y;            // the orbits' current points, then the padding
    platform::FrameVector<std::uint32_t> index;  // the pixels of two sweeps, lanes each

    Drawing(int first_, int count_, std::uint8_t* colours_, std::uint32_t* layer_ = nullptr,
            std::uint32_t* hand_ = nullptr)
        : first(first_), count(count_), lanes((count_ + kLanes - 1) / kLanes * kLanes), view(CurrentView()),
          colours(colours_), layer(layer_), hand(hand_), x(lanes, kPadding), y(lanes, kPadding), index(2 * lanes)
    {
        std::copy(&orbitX[first], &orbitX[first] + count, x.begin());
        std::copy(&orbitY[first], &orbitY[first] + count, y.begin());
    }

    ~Drawing()
    {
        std::copy(x.begin(), x.begin() + count, &orbitX[first]);
        std::copy(y.begin(), y.begin() + count, &orbitY[first]);
    }

    Target To() const
    {
        return hand != nullptr             ? Target::Hand
               : deal.at != nullptr        ? Target::Deal
               : counts.words != nullptr   ? (wideCounts ? Target::WideCounts : Target::Counts)
               : layer != nullptr          ? Target::Layer
                                           : Target::Frame;
    }

    // Stores the pixels of a sweep, whose indices are at where.
    [[gnu::always_inline]] void Store(const std::uint32_t* where, std::uint32_t sweep) const
    {
        if (hand != nullptr)
            return;
        if (deal.at != nullptr)
            DealPixels<Target::Deal>(where, count, deal, 0);
        else if (counts.words != nullptr) {
            if (wideCounts)
                CountPixels<Target::WideCounts>(where, count, counts, 0);
            else
                CountPixels<Target::Counts>(where, count, counts, 0);
        } else if (layer == nullptr)
            StorePixels<Target::Frame>(where, count, &orbitColour[first], colours, nullptr, sweep);
        else
            StorePixels<Target::Layer>(where, count, &orbitColour[first], nullptr, layer, sweep);
    }
};

// Before sweep k of a drawing in view: keeps the pace and tests the
// keyboard, once a sweep. True when a key waits and the drawing must stop.
// sweepsDone counts the sweeps before k, whose pixels the drawing stores
// before it returns.
[[gnu::always_inline]] inline bool KeyBeforeSweep(std::int64_t k, Pacer& pacer)
{
    sweepsDone = static_cast<std::int32_t>(k - 1);
    pacer.BeforeSweep(k);
    return platform::KeyWaiting();
}

// Draws sweeps first to last; with a pacer, tests the keyboard before each
// sweep, and stops at a waiting key. Returns the last sweep done.
// sweep(index, pending, before) computes the orbits' next points, writes
// their pixels' indices to index, and stores the pixels of the sweep
// before, whose indices are in pending: each sweep's pixels are stored
// during or after the next sweep's maths. A pixel store whose address comes
// straight out of the maths holds back every load after it, the next
// orbits' points among them, until that address is known; an address that
// has waited a sweep is known at once (the README's Performance has the
// points a second either way).
// The pixels are still stored in orbit order, sweep after sweep, and a key
// that stops the drawing finds every sweep before it stored.
template <typename Sweep>
[[gnu::always_inline]] inline std::int64_t DrawSweepsDeferred(Drawing& d, std::int64_t first, std::int64_t last,
                                                               Pacer* pacer, const Sweep& sweep)
{
    if (d.hand != nullptr) {
        // Handed on: each sweep's indices go to a place of their own, and
        // whoever takes them stores them in order.
        for (std::int64_t k = first; k <= last; ++k)
            sweep(d.hand + (k - first) * d.lanes, d.index.data(), static_cast<std::uint32_t>(k - 1));
        return last;
    }
    std::uint32_t* index = d.index.data();
    std::uint32_t* pending = index + d.lanes;
    // Before the first sweep there is none, and the pixels it would store
    // go to the scratch byte.
    std::fill(pending, pending + d.lanes, d.view.scratch);
    const auto storePending = [&](std::int64_t before) {
        if (before >= first)
            d.Store(pending, static_cast<std::uint32_t>(before));
    };
    for (std::int64_t k = first; k <= last; ++k) {
        if (pacer != nullptr) {
            // A paced picture shows each sweep when it is done, not a sweep
            // later. Storing the waiting pixels again, in the same order
            // and with nothing stored in between, changes nothing.
            if (pacer->Paced())
                storePending(k - 1);
            if (KeyBeforeSweep(k, *pacer)) {
                storePending(k - 1);
                return k - 1;
            }
        }
        sweep(index, pending, static_cast<std::uint32_t>(k - 1));
        std::swap(index, pending);
    }
    storePending(last);
    return last;
}

// Draws sweeps first to last of a drawing; see DrawSweepsDeferred.
using DrawSweepsFunction = std::int64_t (*)(Drawing&, std::int64_t, std::int64_t, Pacer*);

// The fastest sweeps this machine has for the map and the current view,
// for drawings whose pixels go to the given target.
DrawSweepsFunction DrawSweepsFor(OrbitMap map, Target to);

// The sweeps for drawings into the frame, or (handed) that hand their pixels on.
inline DrawSweepsFunction DrawSweepsFor(OrbitMap map, bool handed)
{
    return DrawSweepsFor(map, handed ? Target::Hand : Target::Frame);
}

#if defined(__x86_64__) || defined(__EMSCRIPTEN__)
// Whether the vector sweeps may clip a view their quick way. They compute
// the same IEEE operations as SweepBody and PixelIndex, and differ from
// them in two ways that hold only for some views, those accepted here:
// - A point is on the screen when its offsets u and w from the window's
//   left and top edges lie in [0, span) and [0, ySpan). For a window of
//   positive size neither offset can be -0 (neither edge is zero), so the
//   offsets of a point inside are non-negative doubles, whose bit patterns
//   order like integers: u is in [0, span) exactly when its bits, as a
//   signed integer, are non-negative and below span's, and w likewise with
//   ySpan's. NaN and infinities fail that too.
// - PixelIndex also tests the quotients against the screen's size. Division
//   rounds monotonically, so no offset below a span divides to more than
//   the largest one does; when that quotient is on the screen, those tests
//   can never fail.
bool QuickClipping(const View& v);

// The AVX2 sweeps for the map, or null where the processor lacks AVX2 or
// the view is one they cannot clip exactly (sweeps_avx2.cpp); under
// Emscripten, the WebAssembly SIMD sweeps likewise (sweeps_wasm.cpp).
DrawSweepsFunction QuickSweepsFor(OrbitMap map, Target to);
#endif

}  // namespace engine
