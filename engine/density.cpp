// The density accumulator, its drawing on one thread, and the finish that
// turns its counts into light (density.hpp).
#include "engine/density.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "crmath/crmath.hpp"
#include "engine/density_sweeps.hpp"

namespace engine {

const ColourMapTable* FindColourMap(std::string_view name)
{
    for (const ColourMapTable& map : kColourMaps)
        if (name == map.name)
            return &map;
    return nullptr;
}

namespace {

void Pack(DensityColours& colours, int orbit, const platform::Rgb& c)
{
    colours.first[orbit] = 1 | std::uint64_t{c.r} << 32;
    colours.second[orbit] = c.g | std::uint64_t{c.b} << 32;
}

DensityColours NoColours()
{
    return DensityColours{std::vector<std::uint64_t>(MaxOrbits + 1), std::vector<std::uint64_t>(MaxOrbits + 1)};
}

}  // namespace

DensityColours PaletteColours()
{
    DensityColours colours = NoColours();
    for (int i = 1; i <= MaxOrbits; ++i)
        Pack(colours, i, platform::kPalette[(i + 1) & 15]);
    return colours;
}

DensityColours MapColours(const ColourMapTable& map, int orbits)
{
    DensityColours colours = NoColours();
    const int n = std::clamp(orbits, 1, static_cast<int>(MaxOrbits));
    // Orbit i sits at (i - 1) / (n - 1) of the way, rounded to the nearest entry.
    for (int i = 1; i <= n; ++i) {
        const int entry = n == 1 ? kColourMapEntries / 2
                                 : ((i - 1) * 2 * (kColourMapEntries - 1) + (n - 1)) / (2 * (n - 1));
        Pack(colours, i, map.entries[entry]);
    }
    return colours;
}

std::optional<std::size_t> DensityCounts::BytesFor(int width, int height, int supersample)
{
    if (width < 1 || height < 1 || supersample < 1 || supersample > kMaxSupersample)
        return std::nullopt;
    // The sweeps give a cell as a 32-bit index, the scratch cell's too.
    const std::uint64_t cells = std::uint64_t(width) * supersample * std::uint64_t(height) * supersample;
    if (cells >= std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    const std::uint64_t bytes = (cells + 1) * 2 * sizeof(std::uint64_t);
    if (bytes > std::numeric_limits<std::size_t>::max())
        return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

DensityCounts::DensityCounts(int width, int height, int supersample)
    : width_(width), height_(height), supersample_(supersample)
{
    const std::optional<std::size_t> bytes = BytesFor(width, height, supersample);
    if (!bytes)
        throw std::bad_alloc();
    cells_ = static_cast<std::size_t>(GridWidth()) * static_cast<std::size_t>(GridHeight());
    words_ = static_cast<std::uint64_t*>(platform::AllocateFrameMemory(*bytes));
    Clear();
}

DensityCounts::~DensityCounts()
{
    platform::FreeFrameMemory(words_, *BytesFor(width_, height_, supersample_));
}

void DensityCounts::Clear()
{
    std::memset(words_, 0, *BytesFor(width_, height_, supersample_));
    carries_.clear();
}

void DensityCounts::AddCarries(const std::vector<std::uint64_t>& carries)
{
    carries_.insert(carries_.end(), carries.begin(), carries.end());
    std::sort(carries_.begin(), carries_.end());
}

std::uint64_t DensityCounts::MostCarriedHits() const
{
    std::uint64_t most = 0;
    for (const std::uint64_t carry : carries_)
        most = std::max(most, CellTotals(static_cast<std::size_t>(carry >> 2)).hits);
    return most;
}

DensityCounts::Totals DensityCounts::CellTotals(std::size_t cell) const
{
    const std::uint64_t w0 = words_[2 * cell], w1 = words_[2 * cell + 1];
    std::uint64_t carried[4] = {};
    if (!carries_.empty()) {
        const std::uint64_t at = static_cast<std::uint64_t>(cell) << 2;
        for (auto c = std::lower_bound(carries_.begin(), carries_.end(), at); c != carries_.end() && *c >> 2 == cell;
             ++c)
            ++carried[*c & 3];
    }
    // A word is its low total plus 2^32 times its high total, modulo 2^64:
    // each carry out of the low half added one to the high half.
    const std::uint64_t hits = (w0 & 0xffffffffu) + (carried[kHitsCarry] << 32);
    const std::uint64_t red = (w0 >> 32) + (carried[kRedCarry] << 32) - carried[kHitsCarry];
    const std::uint64_t green = (w1 & 0xffffffffu) + (carried[kGreenCarry] << 32);
    const std::uint64_t blue = (w1 >> 32) + (carried[kBlueCarry] << 32) - carried[kGreenCarry];
    return Totals{hits, red, green, blue};
}

void DensityCounts::CountsRow(int y, std::uint32_t* out) const
{
    const int n = supersample_;
    const std::size_t grid = static_cast<std::size_t>(GridWidth());
    for (int x = 0; x < width_; ++x) {
        std::uint64_t hits = 0;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                hits += CellTotals((static_cast<std::size_t>(y) * n + j) * grid + static_cast<std::size_t>(x) * n + i)
                            .hits;
        out[x] = static_cast<std::uint32_t>(std::min<std::uint64_t>(hits, std::numeric_limits<std::uint32_t>::max()));
    }
}

namespace density {

View GridView(const DensityCounts& counts)
{
    View v = CurrentView();
    // Cutting a pixel into n columns divides its width by n; for 2 and 4
    // the division is exact, and the grid's columns n * c to n * c + n - 1
    // are pixel c's.
    const Real n = static_cast<Real>(counts.Supersample());
    v.xScale = xScale / n;
    v.yScale = yScale / n;
    v.width = static_cast<Real>(counts.GridWidth());
    v.height = static_cast<Real>(counts.GridHeight());
    v.stride = static_cast<std::uint32_t>(counts.GridWidth());
    v.scratch = static_cast<std::uint32_t>(counts.Cells());
    return v;
}

DrawSweepsFunction GridSweeps(const View& grid)
{
#if defined(__x86_64__) || defined(__EMSCRIPTEN__)
    // The quick sweeps are chosen for the screen's view; where the grid's
    // is one they cannot clip exactly, the portable ones draw it.
    if (quickSweeps && !QuickClipping(grid)) {
        quickSweeps = false;
        const DrawSweepsFunction portable = DrawSweepsFor(currentMap, Target::Hand);
        quickSweeps = true;
        return portable;
    }
#else
    (void)grid;
#endif
    return DrawSweepsFor(currentMap, Target::Hand);
}

}  // namespace density

bool DrawDensity(DensityCounts& counts, std::int64_t first, std::int64_t last, int threads,
                 const DensityColours& colours, const std::function<bool(std::int64_t points)>& tick)
{
    const int n = std::max<int>(nOrbits, 0);
    if (n == 0 || last < first)
        return true;
    if (std::min(threads, n) > 1)
        return density::DrawOnThreads(counts, first, last, std::min(threads, n), colours, tick);

    // One thread: each block of sweeps is computed into the hand, then
    // counted, while its cells are still in the core's cache.
    const View grid = density::GridView(counts);
    const int lanes = (n + kLanes - 1) / kLanes * kLanes;
    const std::int64_t block = std::max<std::int64_t>(1, density::kBlockEntries / lanes);
    platform::FrameVector<std::uint32_t> hand(static_cast<std::size_t>(block * lanes));
    Drawing drawing(1, n, nullptr, nullptr, hand.data());
    drawing.view = grid;
    const DrawSweepsFunction drawSweeps = density::GridSweeps(grid);
    std::uint64_t* words = counts.Words();
    const std::size_t scratch = counts.Cells();
    const std::uint64_t* __restrict red = colours.first.data() + 1;
    const std::uint64_t* __restrict blue = colours.second.data() + 1;
    std::vector<std::uint64_t> carries;
    constexpr auto kTick = std::chrono::milliseconds(50);
    auto due = std::chrono::steady_clock::now() + kTick;
    bool stopped = false;
    for (std::int64_t k = first; k <= last && !stopped; k += block) {
        const std::int64_t end = std::min(last, k + block - 1);
        drawSweeps(drawing, k, end, nullptr);
        for (std::int64_t j = 0; j <= end - k; ++j) {
            const std::uint32_t* __restrict row = hand.data() + j * lanes;
            for (int i = 0; i < n; ++i)
                AddHit(words, row[i], scratch, red[i], blue[i], carries);
        }
        if (tick && std::chrono::steady_clock::now() >= due) {
            stopped = !tick((end - first + 1) * n);
            due = std::chrono::steady_clock::now() + kTick;
        }
    }
    counts.AddCarries(carries);
    return !stopped;
}

namespace {

constexpr std::uint64_t kTableHits = 65535;  // hits whose level FinishDensity computes once for all cells

// The tone curve's level, 0 to 1, for each count of hits.
class Levels {
public:
    Levels(const ToneCurve& tone, std::uint64_t most) : tone_(tone)
    {
        if (most == 0)
            return;
        logMost_ = crmath::Log(1.0 + static_cast<double>(most));
        table_.resize(static_cast<std::size_t>(std::min(most, kTableHits)) + 1);
        for (std::size_t h = 0; h < table_.size(); ++h)
            table_[h] = Compute(h);
    }

    double operator()(std::uint64_t hits) const { return hits < table_.size() ? table_[hits] : Compute(hits); }

private:
    // pow(s, 1 / gamma) as exp(log(s) / gamma), through our own functions.
    double Compute(std::uint64_t hits) const
    {
        if (hits == 0)
            return 0.0;
        const double t = crmath::Log(1.0 + static_cast<double>(hits)) / logMost_;
        const double s = std::min(1.0, tone_.brightness * t);
        return s >= 1.0 ? 1.0 : crmath::Exp(crmath::Log(s) / tone_.gamma);
    }

    ToneCurve tone_;
    double logMost_ = 0.0;
    std::vector<double> table_;
};

// n / d rounded to the nearest integer, halves up, without overflow.
std::uint64_t RoundedQuotient(std::uint64_t n, std::uint64_t d)
{
    const std::uint64_t q = n / d, r = n % d;
    return q + (r >= d - r ? 1 : 0);
}

constexpr std::uint32_t kFull = 65535;

// The pixel rows begin to end of the picture.
void FinishRows(const DensityCounts& counts, const Levels& level, const ToneCurve& tone, int begin, int end,
                platform::RgbFrame& picture)
{
    const int n = counts.Supersample();
    const std::uint32_t cellsPerPixel = static_cast<std::uint32_t>(n * n);
    const std::size_t grid = static_cast<std::size_t>(counts.GridWidth());
    const double background[3] = {tone.background.r * 257.0, tone.background.g * 257.0, tone.background.b * 257.0};
    for (int y = begin; y < end; ++y) {
        std::uint8_t* out = picture.bytes.data() + static_cast<std::size_t>(y) * picture.RowBytes();
        for (int x = 0; x < counts.Width(); ++x) {
            std::uint32_t sum[3] = {};
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const DensityCounts::Totals t =
                        counts.CellTotals((static_cast<std::size_t>(y) * n + j) * grid + static_cast<std::size_t>(x) * n + i);
                    const std::uint64_t sums[3] = {t.red, t.green, t.blue};
                    const double l = level(t.hits);
                    for (int c = 0; c < 3; ++c) {
                        // The mean colour in 16 bits, an integer, then
                        // the background blended towards it.
                        const double mean =
                            t.hits == 0 ? background[c] : static_cast<double>(RoundedQuotient(sums[c] * 257, t.hits));
                        const double value = background[c] + l * (mean - background[c]);
                        sum[c] += static_cast<std::uint32_t>(value + 0.5);
                    }
                }
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t v = (sum[c] + cellsPerPixel / 2) / cellsPerPixel;
                if (picture.depth == 16) {
                    *out++ = static_cast<std::uint8_t>(v >> 8);
                    *out++ = static_cast<std::uint8_t>(v & 0xff);
                } else {
                    *out++ = static_cast<std::uint8_t>((v * 255 + kFull / 2) / kFull);
                }
            }
        }
    }
}

}  // namespace

void FinishDensity(const DensityCounts& counts, const ToneCurve& tone, int depth, int threads,
                   platform::RgbFrame& picture)
{
    picture.width = counts.Width();
    picture.height = counts.Height();
    picture.depth = depth == 16 ? 16 : 8;
    picture.bytes.assign(picture.RowBytes() * static_cast<std::size_t>(picture.height), 0);
    // The most hits of any cell: a cell's low half is its hits unless it
    // carried, and a cell that carried has more hits than any low half.
    std::uint64_t most = 0;
    const std::uint64_t* words = counts.Words();
    for (std::size_t cell = 0; cell < counts.Cells(); ++cell)
        most = std::max<std::uint64_t>(most, words[2 * cell] & 0xffffffffu);
    most = std::max(most, counts.MostCarriedHits());
    const Levels level(tone, most);
    const int rows = picture.height;
    threads = std::clamp(threads, 1, std::max(1, rows));
    std::vector<std::thread> helpers;
    int started = 1;
    try {
        for (; started < threads; ++started)
            helpers.emplace_back([&, started] {
                FinishRows(counts, level, tone, rows * started / threads, rows * (started + 1) / threads, picture);
            });
    } catch (const std::system_error&) {
        // Fewer threads finish the rest below.
    }
    FinishRows(counts, level, tone, 0, rows / threads, picture);
    for (int t = started; t < threads; ++t)
        FinishRows(counts, level, tone, rows * t / threads, rows * (t + 1) / threads, picture);
    for (std::thread& helper : helpers)
        helper.join();
}

}  // namespace engine
