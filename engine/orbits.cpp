#include "engine/orbits.hpp"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <thread>
#include <vector>

#include <immintrin.h>

#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"

namespace engine {

Real radius = 0.0;
std::int16_t nOrbits = 0;
std::int32_t iterationLimit = 0;
std::int32_t sweepsPerSecond = 0;

Real step = 0.0;
Real span = 0.0;
Real xScale = 0.0;
Real yScale = 0.0;
Real xMin = 0.0;
Real yMax = 0.0;

Real orbitX[MaxOrbits + 1];
Real orbitY[MaxOrbits + 1];

std::int32_t sweepsDone = 0;
bool quickSweeps = true;

namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::duration kSlice = std::chrono::milliseconds(5);

// Holds the sweeps back to the chosen pace. Sweep k may start k / pace
// seconds after the first; the schedule, not the length of each sleep, sets
// the pace, so oversleeping once does not slow the picture down.
class Pacer {
public:
    explicit Pacer(std::int32_t pace) : pace_(pace), start_(Clock::now()) {}

    // Waits until sweep k is due. The wait is cut into short slices that
    // keep the window alive and end early when a key arrives.
    void BeforeSweep(std::int64_t k)
    {
        if (pace_ <= 0)
            return;
        const auto due = start_ + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(static_cast<double>(k - 1) / pace_));
        for (auto now = Clock::now(); now < due && !platform::KeyWaiting(); now = Clock::now())
            std::this_thread::sleep_for(std::min<Clock::duration>(due - now, kSlice));
    }

    bool Paced() const { return pace_ > 0; }

private:
    std::int32_t pace_;
    Clock::time_point start_;
};

// The view as the sweeps read it, copied once per picture.
struct View {
    Real cosA, sinA;
    Real xMin, yMax, span, xScale, yScale;
    Real width, height;     // the screen's size, for the last clipping test
    std::uint32_t stride;   // pixels per row
    std::uint32_t scratch;  // index of the frame's scratch byte
};

View CurrentView()
{
    const platform::FrameBuffer& frame = platform::screen;
    return View{cosA, sinA, xMin, yMax, span, xScale, yScale,
                static_cast<Real>(frame.width), static_cast<Real>(frame.height),
                static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.ScratchIndex())};
}

// The pixel PlotPoint draws for a world point, or the scratch byte when it
// draws nothing. Written without branches, so that the sweeps below compute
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
    const bool inside = (u >= 0.0) & (u < v.span) & (w >= 0.0) & (w < v.span) & (column < v.width) &
                        (row < v.height);
    const auto c = static_cast<std::uint32_t>(static_cast<std::int32_t>(inside ? column : 0.0));
    const auto r = static_cast<std::uint32_t>(static_cast<std::int32_t>(inside ? row : 0.0));
    return inside ? r * v.stride + c : v.scratch;
}

// The sweeps compute orbits in whole vectors of this many: the orbits'
// copies are padded to a multiple of it with NaN points, which never reach
// the screen, so that no orbit goes through a slower leftover loop.
constexpr int kLanes = 8;
constexpr Real kPadding = __builtin_nan("");

// Orbit i's colour, (i + 1) modulo 16, at index i, and room for the padding
// after the last orbit. Written at the start of each run, read by the stores.
std::uint8_t orbitColour[MaxOrbits + 1 + kLanes];

void SetColours()
{
    for (int i = 1; i <= nOrbits; ++i)
        orbitColour[i] = static_cast<std::uint8_t>((i + 1) & 15);
}

// Stores n pixels in orbit order, so that where two orbits meet the later
// one's colour stays, exactly as point by point; a layer also takes each
// pixel's sweep. The pointers are restrict: a byte store may alias
// anything, so the compiler would otherwise read them again after every
// pixel.
template <bool Layered>
[[gnu::always_inline]] inline void StorePixels(const std::uint32_t* __restrict where, int n,
                                               const std::uint8_t* __restrict colour, std::uint8_t* __restrict frame,
                                               std::uint32_t* __restrict stamp, std::uint32_t sweep)
{
    for (int j = 0; j < n; ++j)
        frame[where[j]] = colour[j];
    if (Layered)
        for (int j = 0; j < n; ++j)
            stamp[where[j]] = sweep;
}

// One thread's drawing: a run of orbits, and where its pixels go. The
// orbits' points are copied in for the drawing and back at its end, so that
// threads drawing neighbouring runs never share a cache line.
struct Drawing {
    int first;                        // orbits first .. first + count - 1
    int count;
    int lanes;                        // count rounded up to whole vectors
    View view;
    std::uint8_t* colours;            // the frame, or a thread's private layer
    std::uint32_t* stamps;            // a layer's sweep of each pixel's last write; null for the frame
    std::vector<Real> x, y;           // the orbits' current points, then the padding
    std::vector<std::uint32_t> index; // the pixels of two sweeps, lanes each

    Drawing(int first_, int count_, std::uint8_t* colours_, std::uint32_t* stamps_)
        : first(first_), count(count_), lanes((count_ + kLanes - 1) / kLanes * kLanes), view(CurrentView()),
          colours(colours_), stamps(stamps_), x(lanes, kPadding), y(lanes, kPadding), index(2 * lanes)
    {
        std::copy(&orbitX[first], &orbitX[first] + count, x.begin());
        std::copy(&orbitY[first], &orbitY[first] + count, y.begin());
    }

    ~Drawing()
    {
        std::copy(x.begin(), x.begin() + count, &orbitX[first]);
        std::copy(y.begin(), y.begin() + count, &orbitY[first]);
    }

    // Stores the pixels of a sweep, whose indices are at where.
    void Store(const std::uint32_t* where, std::uint32_t sweep) const;
};

[[gnu::always_inline]] inline void Drawing::Store(const std::uint32_t* where, std::uint32_t sweep) const
{
    if (stamps == nullptr)
        StorePixels<false>(where, count, &orbitColour[first], colours, nullptr, sweep);
    else
        StorePixels<true>(where, count, &orbitColour[first], colours, stamps, sweep);
}

// Before sweep k of a drawing in view: keeps the pace and tests the
// keyboard, once a sweep. True when a key waits and the drawing must stop.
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
// has waited a sweep is known at once (1.3 to 2 times the points a second).
// The pixels are still stored in orbit order, sweep after sweep, and a key
// that stops the drawing finds every sweep before it stored.
template <typename Sweep>
[[gnu::always_inline]] inline std::int64_t DrawSweepsDeferred(Drawing& d, std::int64_t first, std::int64_t last,
                                                               Pacer* pacer, const Sweep& sweep)
{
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

// One sweep of n orbits: every point takes one step of the map, with the
// rotation of the map functions operation for operation, and its pixel index
// is found. Kept apart from the loop over sweeps, where the compiler
// vectorises it.
template <Real (*Shear)(Real, Real), bool Vectors>
[[gnu::always_inline]] inline void SweepBody(int n, Real* __restrict x, Real* __restrict y,
                                             std::uint32_t* __restrict index, const View& v)
{
    if (Vectors && n % kLanes != 0)
        __builtin_unreachable();  // whole vectors only, as Drawing pads them
    for (int i = 0; i < n; ++i) {
        const Real oldX = x[i];
        const Real t = Shear(oldX, y[i]);
        const Real newX = oldX * v.cosA - t * v.sinA;
        const Real newY = oldX * v.sinA + t * v.cosA;
        x[i] = newX;
        y[i] = newY;
        index[i] = PixelIndex(newX, newY, v);
    }
}

// The sweeps of a map in the order of SweepBody. Vectors says whether the
// map's sweep runs in vectors; one that calls the C library per point does
// not, and computes no padding.
template <Real (*Shear)(Real, Real), bool Vectors>
[[gnu::always_inline]] inline std::int64_t DrawSweepsBody(Drawing& d, std::int64_t first, std::int64_t last,
                                                           Pacer* pacer)
{
    // A copy the pixel stores cannot alias, so that its constants stay in
    // registers from sweep to sweep.
    const View view = d.view;
    return DrawSweepsDeferred(
        d, first, last, pacer,
        [&](std::uint32_t* index, const std::uint32_t* pending, std::uint32_t before) __attribute__((always_inline)) {
            SweepBody<Shear, Vectors>(Vectors ? d.lanes : d.count, d.x.data(), d.y.data(), index, view);
            d.Store(pending, before);
        });
}

// Each map's sweeps are built for the baseline processor and for AVX2, and
// the loader picks the one this machine runs. Vector and scalar IEEE
// operations round alike, so both give the same picture.
[[gnu::target_clones("avx2", "default")]] std::int64_t DrawSweeps1(Drawing& d, std::int64_t first,
                                                                  std::int64_t last, Pacer* pacer)
{
    return DrawSweepsBody<Shear1, true>(d, first, last, pacer);
}

[[gnu::target_clones("avx2", "default")]] std::int64_t DrawSweeps2(Drawing& d, std::int64_t first,
                                                                  std::int64_t last, Pacer* pacer)
{
    return DrawSweepsBody<Shear2, false>(d, first, last, pacer);
}

[[gnu::target_clones("avx2", "default")]] std::int64_t DrawSweeps3(Drawing& d, std::int64_t first,
                                                                  std::int64_t last, Pacer* pacer)
{
    return DrawSweepsBody<Shear3, true>(d, first, last, pacer);
}

// Any other map goes point by point through its pointer.
std::int64_t DrawSweepsAnyMap(Drawing& d, std::int64_t first, std::int64_t last, Pacer* pacer)
{
    return DrawSweepsDeferred(
        d, first, last, pacer,
        [&](std::uint32_t* index, const std::uint32_t* pending, std::uint32_t before) __attribute__((always_inline)) {
            for (int i = 0; i < d.count; ++i) {
                currentMap(d.x[i], d.y[i]);
                index[i] = PixelIndex(d.x[i], d.y[i], d.view);
            }
            d.Store(pending, before);
        });
}

using DrawSweepsFunction = std::int64_t (*)(Drawing&, std::int64_t, std::int64_t, Pacer*);

// The three maps have sweeps of their own for AVX2, written with intrinsics
// so that the order of the work, not only its arithmetic, is ours. They
// compute the same IEEE operations as SweepBody and PixelIndex, and differ
// from them in two ways that hold only for some views; QuickClipping says
// when:
// - A point is on the screen when its offsets u and w from the window's
//   left and top edges lie in [0, span). For a window of positive size
//   neither offset can be -0 (neither edge is zero), so the offsets of a
//   point inside are non-negative doubles, whose bit patterns order like
//   integers: u is in [0, span) exactly when its bits, as a signed integer,
//   are non-negative and below span's. NaN and infinities fail that too.
// - PixelIndex also tests the quotients against the screen's size. Division
//   rounds monotonically, so no offset below the span divides to more than
//   the largest one does; when that quotient is on the screen, those tests
//   can never fail.
bool QuickClipping(const View& v)
{
    if (!(v.span > 0.0 && v.span <= DBL_MAX && v.xScale > 0.0 && v.yScale > 0.0 && v.xMin != 0.0 &&
          v.yMax != 0.0))
        return false;
    const Real below = std::nextafter(v.span, 0.0);
    return below / v.xScale < v.width && below / v.yScale < v.height;
}

// The shear functions, four orbits at a time. Map 2 calls the C library's
// log and exp lane by lane, since no vector version rounds as they do; four
// calls in a row, with one vector division between them, overlap in the
// processor where one point's chain of log, division and exp cannot (twice
// the points a second of point-by-point calls).
struct QuickShear1 {
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256d Apply(__m256d x, __m256d y)
    {
        const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
        return _mm256_sub_pd(y, _mm256_sqrt_pd(magnitude));
    }
};

struct QuickShear2 {
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256d Apply(__m256d x, __m256d y)
    {
        alignas(32) Real lane[4];
        _mm256_store_pd(lane, _mm256_andnot_pd(_mm256_set1_pd(-0.0), x));
        for (Real& l : lane)
            l = std::log(l);
        _mm256_store_pd(lane, _mm256_div_pd(_mm256_load_pd(lane), _mm256_set1_pd(11.0)));
        for (Real& l : lane)
            l = std::exp(l);
        return _mm256_sub_pd(y, _mm256_load_pd(lane));
    }
};

struct QuickShear3 {
    [[gnu::target("avx2"), gnu::always_inline]] static inline __m256d Apply(__m256d x, __m256d y)
    {
        const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
        return _mm256_add_pd(_mm256_sub_pd(y, magnitude), _mm256_set1_pd(1.0));
    }
};

// The view's constants, in vector registers.
struct QuickView {
    __m256d cosA, sinA, xMin, yMax, xScale, yScale, height, zero;
    __m256i spanBits;
    __m128i stride;
};

// Four orbits after their step: the offsets from the window's edges and
// their quotients by the scales, which become the pixels.
struct QuickStep {
    __m256d u, w, column, row;
};

// The step of four orbits, up to the divisions.
template <typename Shear>
[[gnu::target("avx2"), gnu::always_inline]] inline QuickStep QuickMove(Real* __restrict x, Real* __restrict y,
                                                                       const QuickView& v)
{
    const __m256d oldX = _mm256_loadu_pd(x);
    const __m256d oldY = _mm256_loadu_pd(y);
    const __m256d t = Shear::Apply(oldX, oldY);
    const __m256d newX = _mm256_sub_pd(_mm256_mul_pd(oldX, v.cosA), _mm256_mul_pd(t, v.sinA));
    const __m256d newY = _mm256_add_pd(_mm256_mul_pd(oldX, v.sinA), _mm256_mul_pd(t, v.cosA));
    _mm256_storeu_pd(x, newX);
    _mm256_storeu_pd(y, newY);
    const __m256d u = _mm256_sub_pd(newX, v.xMin);
    const __m256d w = _mm256_sub_pd(v.yMax, newY);
    return QuickStep{u, w, _mm256_div_pd(u, v.xScale), _mm256_div_pd(w, v.yScale)};
}

// Writes the pixels of four orbits to where, as indices into the frame. A
// point off the screen becomes row `height`, column 0: the scratch byte.
[[gnu::target("avx2"), gnu::always_inline]] inline void QuickIndex(const QuickStep& s, const QuickView& v,
                                                                   std::uint32_t* where)
{
    const __m256i ub = _mm256_castpd_si256(s.u), wb = _mm256_castpd_si256(s.w);
    const __m256i insideBits = _mm256_andnot_si256(
        _mm256_or_si256(ub, wb),
        _mm256_and_si256(_mm256_cmpgt_epi64(v.spanBits, ub), _mm256_cmpgt_epi64(v.spanBits, wb)));
    const __m256d inside = _mm256_castsi256_pd(insideBits);  // the sign bits say
    const __m128i columns = _mm256_cvttpd_epi32(_mm256_blendv_pd(v.zero, s.column, inside));
    const __m128i rows = _mm256_cvttpd_epi32(_mm256_blendv_pd(v.height, s.row, inside));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(where), _mm_add_epi32(_mm_mullo_epi32(rows, v.stride), columns));
}

// The sweeps of DrawSweepsBody, four orbits at a time, each group's pixels
// of the sweep before stored right after the group's step.
template <typename Shear, bool Layered>
[[gnu::target("avx2")]] std::int64_t DrawSweepsQuick(Drawing& d, std::int64_t first, std::int64_t last,
                                                     Pacer* pacer)
{
    const View& view = d.view;
    const QuickView v{_mm256_set1_pd(view.cosA),   _mm256_set1_pd(view.sinA),   _mm256_set1_pd(view.xMin),
                      _mm256_set1_pd(view.yMax),   _mm256_set1_pd(view.xScale), _mm256_set1_pd(view.yScale),
                      _mm256_set1_pd(view.height), _mm256_setzero_pd(),
                      _mm256_castpd_si256(_mm256_set1_pd(view.span)),
                      _mm_set1_epi32(static_cast<int>(view.stride))};
    Real* __restrict x = d.x.data();
    Real* __restrict y = d.y.data();
    const std::uint8_t* __restrict colour = &orbitColour[d.first];
    std::uint8_t* __restrict frame = d.colours;
    std::uint32_t* __restrict stamps = d.stamps;
    // Whole groups of four; the padding's pixels go to the scratch byte.
    const int lanes = (d.count + 3) / 4 * 4;
    return DrawSweepsDeferred(
        d, first, last, pacer,
        // Compiled for AVX2 itself: the loop it is passed to is built for any
        // processor, and only inlining brings the two together.
        [&](std::uint32_t* index, const std::uint32_t* pending, std::uint32_t before)
            __attribute__((target("avx2"))) {
            for (int i = 0; i < lanes; i += 4) {
                const QuickStep step = QuickMove<Shear>(x + i, y + i, v);
                StorePixels<Layered>(pending + i, 4, colour + i, frame, stamps, before);
                QuickIndex(step, v, index + i);
            }
        });
}

DrawSweepsFunction DrawSweepsFor(OrbitMap map, bool layered)
{
    if (quickSweeps && __builtin_cpu_supports("avx2") && QuickClipping(CurrentView())) {
        if (map == MapFunction1)
            return layered ? DrawSweepsQuick<QuickShear1, true> : DrawSweepsQuick<QuickShear1, false>;
        if (map == MapFunction2)
            return layered ? DrawSweepsQuick<QuickShear2, true> : DrawSweepsQuick<QuickShear2, false>;
        if (map == MapFunction3)
            return layered ? DrawSweepsQuick<QuickShear3, true> : DrawSweepsQuick<QuickShear3, false>;
    }
    if (map == MapFunction1)
        return DrawSweeps1;
    if (map == MapFunction2)
        return DrawSweeps2;
    if (map == MapFunction3)
        return DrawSweeps3;
    return DrawSweepsAnyMap;
}

// Extra memory the private layers of a threaded picture may take.
constexpr std::size_t kLayerMemory = std::size_t{2} << 30;

}  // namespace

void SetUpView()
{
    sinA = std::sin(a);
    cosA = std::cos(a);
    step = radius / static_cast<Real>(nOrbits);
    span = 2.0 * radius;
    xScale = span / static_cast<Real>(platform::GetMaxX() - 1);
    yScale = span / static_cast<Real>(platform::GetMaxY() - 1);
    xMin = -radius;
    yMax = radius;
}

void PlotPoint(Real x, Real y, int colour)
{
    const View view = CurrentView();
    const std::uint32_t index = PixelIndex(x, y, view);
    if (index != view.scratch)
        platform::screen.pixels[index] = static_cast<std::uint8_t>(colour & 15);
}

void SeedOrbits()
{
    for (int i = 1; i <= nOrbits; ++i) {
        orbitX[i] = static_cast<Real>(i) * step;
        orbitY[i] = static_cast<Real>(i) * step;
    }
}

void RunOrbits()
{
    SeedOrbits();
    SetColours();
    Drawing drawing(1, std::max<int>(nOrbits, 0), platform::screen.pixels.data(), nullptr);
    Pacer pacer(sweepsPerSecond);
    const std::int64_t done = DrawSweepsFor(currentMap, false)(drawing, 1, iterationLimit, &pacer);
    sweepsDone = static_cast<std::int32_t>(std::max<std::int64_t>(done, 0));
}

int ThreadsFor(int requested)
{
    const std::size_t pixels = platform::screen.ScratchIndex() + 1;
    const std::size_t perLayer = pixels * (sizeof(std::uint8_t) + sizeof(std::uint32_t));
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
    const auto draw = [&](int t) {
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
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(draw, t);
    const std::int64_t total = limit * n;
    for (;;) {
        std::int64_t drawn = 0;
        for (const auto& p : points)
            drawn += p.load(std::memory_order_relaxed);
        if (drawn >= total)
            break;
        if (tick && !tick(drawn)) {
            stop = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (std::thread& worker : workers)
        worker.join();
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
        std::vector<std::thread> mergers;
        for (int t = 0; t < threads; ++t)
            mergers.emplace_back(merge, onScreen * t / threads, onScreen * (t + 1) / threads);
        for (std::thread& merger : mergers)
            merger.join();
    }
    sweepsDone = static_cast<std::int32_t>(limit);
    if (tick)
        tick(total);
    return true;
}

}  // namespace engine
