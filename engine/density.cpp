// The density accumulator, its drawing on one thread, and the finish that
// turns its counts into light (density.hpp).
#include "engine/density.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "crmath/crmath.hpp"
#include "engine/density_sweeps.hpp"
#include "engine/shares.hpp"

namespace engine {

const ColourMapTable* FindColourMap(std::string_view name)
{
    for (const ColourMapTable& map : kColourMaps)
        if (name == map.name)
            return &map;
    return nullptr;
}

namespace {

DensityColours NoColours()
{
    return DensityColours{std::vector<platform::Rgb>(MaxOrbits + 1, platform::Rgb{0, 0, 0}), false};
}

bool AllNarrow(const DensityColours& colours)
{
    for (const platform::Rgb& c : colours.rgb)
        if (c.r % NarrowPacking::kUnit != 0 || c.g % NarrowPacking::kUnit != 0 || c.b % NarrowPacking::kUnit != 0)
            return false;
    return true;
}

}  // namespace

DensityColours PaletteColours()
{
    DensityColours colours = NoColours();
    for (int i = 1; i <= MaxOrbits; ++i)
        colours.rgb[i] = platform::kPalette[(i + 1) & 15];
    colours.narrow = AllNarrow(colours);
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
        colours.rgb[i] = map.entries[entry];
    }
    colours.narrow = AllNarrow(colours);
    return colours;
}

std::optional<std::size_t> DensityCounts::BytesFor(int width, int height, int supersample, bool narrow)
{
    if (width < 1 || height < 1 || supersample < 1 || supersample > kMaxSupersample)
        return std::nullopt;
    // The sweeps give a cell as a 32-bit index, the scratch cell's too.
    const std::uint64_t cells = std::uint64_t(width) * supersample * std::uint64_t(height) * supersample;
    if (cells >= std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    const std::uint64_t bytes = (cells + 1) * (narrow ? sizeof(NarrowPacking::Word) : sizeof(WidePacking::Word));
    if (bytes > std::numeric_limits<std::size_t>::max())
        return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

DensityCounts::DensityCounts(int width, int height, int supersample, bool narrow, int threads)
    : width_(width), height_(height), supersample_(supersample), narrow_(narrow),
      spilled_(0)
{
    const std::optional<std::size_t> bytes = BytesFor(width, height, supersample, narrow);
    if (!bytes)
        throw std::bad_alloc();
    cells_ = static_cast<std::size_t>(GridWidth()) * static_cast<std::size_t>(GridHeight());
    words_ = platform::AllocateFrameMemory(*bytes);
    Clear(threads);
}

DensityCounts::~DensityCounts()
{
    platform::FreeFrameMemory(words_, *BytesFor(width_, height_, supersample_, narrow_));
}

namespace density {

void OnThreads(int threads, std::size_t items, const std::function<void(std::size_t begin, std::size_t end)>& part)
{
    threads = static_cast<int>(std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1,
                                                       std::max<std::size_t>(items, 1)));
    RunShares(threads, [&](int t) {
        part(items * static_cast<std::size_t>(t) / static_cast<std::size_t>(threads),
             items * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(threads));
    });
}

}  // namespace density

void DensityCounts::Clear(int threads)
{
    // A large block's first touch is a page fault for every page (a huge
    // page takes long to find and clear): spread over the threads, they
    // come at once.
    const std::size_t bytes = *BytesFor(width_, height_, supersample_, narrow_);
    constexpr std::size_t kPart = std::size_t{1} << 21;
    density::OnThreads(bytes >= 8 * kPart ? threads : 1, (bytes + kPart - 1) / kPart,
                       [&](std::size_t begin, std::size_t end) {
                           const std::size_t to = std::min(bytes, end * kPart);
                           std::memset(static_cast<char*>(words_) + begin * kPart, 0, to - begin * kPart);
                       });
    spilled_ = DensitySpills(cells_);
}

DensitySpills::DensitySpills(std::size_t cells) : cells_(cells), tiles_((cells >> kTileShift) + 1) {}

void DensitySpills::Add(std::size_t cell, const DensityTotals& t)
{
    if (cell >= cells_)
        return;
    std::unique_ptr<DensityTotals[]>& tile = tiles_[cell >> kTileShift];
    if (!tile)
        tile = std::make_unique<DensityTotals[]>(kTileCells);
    DensityTotals& to = tile[cell & (kTileCells - 1)];
    to.hits += t.hits;
    to.red += t.red;
    to.green += t.green;
    to.blue += t.blue;
}

void DensitySpills::Add(const DensitySpills& other)
{
    other.ForEach([&](std::size_t cell, const DensityTotals& t) {
        if (t.hits > 0)
            Add(cell, t);
    });
}

bool DensitySpills::Empty() const
{
    return std::none_of(tiles_.begin(), tiles_.end(), [](const auto& tile) { return tile != nullptr; });
}

const DensityTotals* DensitySpills::Find(std::size_t cell) const
{
    const std::size_t t = cell >> kTileShift;
    return t < tiles_.size() && tiles_[t] ? &tiles_[t][cell & (kTileCells - 1)] : nullptr;
}

DensityCounts::Totals DensityCounts::CellTotals(std::size_t cell) const
{
    Totals t = narrow_ ? Unpack<NarrowPacking>(static_cast<const NarrowPacking::Word*>(words_)[cell])
                       : Unpack<WidePacking>(static_cast<const WidePacking::Word*>(words_)[cell]);
    if (const Totals* s = spilled_.Find(cell)) {
        t.hits += s->hits;
        t.red += s->red;
        t.green += s->green;
        t.blue += s->blue;
    }
    return t;
}

std::uint64_t DensityCounts::MostHits(int threads) const
{
    // A cell that spilled has at least kSpillHits, more than any word holds.
    std::uint64_t most = 0;
    if (!spilled_.Empty()) {
        spilled_.ForEach([&](std::size_t cell, const Totals& t) {
            if (t.hits > 0)
                most = std::max(most, CellTotals(cell).hits);
        });
        return most;
    }
    std::mutex lock;
    density::OnThreads(cells_ >= (std::size_t{1} << 22) ? threads : 1, cells_, [&](std::size_t begin, std::size_t end) {
        std::uint64_t m = 0;
        for (std::size_t cell = begin; cell < end; ++cell)
            m = std::max<std::uint64_t>(
                m, narrow_ ? static_cast<const NarrowPacking::Word*>(words_)[cell] >> NarrowPacking::kHitsShift
                           : static_cast<const WidePacking::Word*>(words_)[cell] >> WidePacking::kHitsShift);
        const std::lock_guard<std::mutex> hold(lock);
        most = std::max(most, m);
    });
    return most;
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

DrawSweepsFunction GridSweeps(const View& grid, Target to)
{
#if defined(__x86_64__) || defined(__EMSCRIPTEN__)
    // The quick sweeps are chosen for the screen's view; where the grid's
    // is one they cannot clip exactly, the portable ones draw it.
    if (quickSweeps && !QuickClipping(grid)) {
        quickSweeps = false;
        const DrawSweepsFunction portable = DrawSweepsFor(currentMap, to);
        quickSweeps = true;
        return portable;
    }
#else
    (void)grid;
#endif
    return DrawSweepsFor(currentMap, to);
}

template <typename P>
Target CountsTarget()
{
    return std::is_same_v<P, NarrowPacking> ? Target::Counts : Target::WideCounts;
}

template <typename P>
void CountInto(Drawing& drawing, typename P::Word* words, const std::vector<typename P::Word>& colours,
               DensitySpills& spills)
{
    drawing.hand = nullptr;
    drawing.counts = CountTarget{words, colours.data() + drawing.first, &spills};
    drawing.wideCounts = CountsTarget<P>() == Target::WideCounts;
}

template Target CountsTarget<WidePacking>();
template Target CountsTarget<NarrowPacking>();
template void CountInto<WidePacking>(Drawing&, WidePacking::Word*, const std::vector<WidePacking::Word>&,
                                     DensitySpills&);
template void CountInto<NarrowPacking>(Drawing&, NarrowPacking::Word*, const std::vector<NarrowPacking::Word>&,
                                       DensitySpills&);

template <typename P>
std::vector<typename P::Word> ColourWords(const DensityColours& colours)
{
    // The padding of a drawing's last orbits adds nothing.
    std::vector<typename P::Word> words(colours.rgb.size() + kLanes, 0);
    for (std::size_t i = 0; i < colours.rgb.size(); ++i)
        words[i] = PackColour<P>(colours.rgb[i]);
    return words;
}

template std::vector<WidePacking::Word> ColourWords<WidePacking>(const DensityColours&);
template std::vector<NarrowPacking::Word> ColourWords<NarrowPacking>(const DensityColours&);

namespace {

template <typename P>
bool DrawOnOneThread(DensityCounts& counts, std::int64_t first, std::int64_t last, const DensityColours& colours,
                     const std::function<bool(std::int64_t points)>& tick)
{
    // The sweeps count each point as they compute the next, a block of
    // sweeps between the looks at the clock.
    const int n = nOrbits;
    const View grid = GridView(counts);
    const int lanes = (n + kLanes - 1) / kLanes * kLanes;
    const std::int64_t block = std::max<std::int64_t>(1, kBlockEntries / lanes);
    Drawing drawing(1, n, nullptr);
    drawing.view = grid;
    const std::vector<typename P::Word> colourWords = ColourWords<P>(colours);
    CountInto<P>(drawing, counts.Words<P>(), colourWords, counts.Spills());
    const DrawSweepsFunction drawSweeps = GridSweeps(grid, CountsTarget<P>());
    constexpr auto kTick = std::chrono::milliseconds(50);
    auto due = std::chrono::steady_clock::now() + kTick;
    bool stopped = false;
    for (std::int64_t k = first; k <= last && !stopped; k += block) {
        const std::int64_t end = std::min(last, k + block - 1);
        drawSweeps(drawing, k, end, nullptr);
        if (tick && std::chrono::steady_clock::now() >= due) {
            stopped = !tick((end - first + 1) * n);
            due = std::chrono::steady_clock::now() + kTick;
        }
    }
    return !stopped;
}

}  // namespace

}  // namespace density

bool DrawDensity(DensityCounts& counts, std::int64_t first, std::int64_t last, int threads,
                 const DensityColours& colours, const std::function<bool(std::int64_t points)>& tick)
{
    const int n = std::max<int>(nOrbits, 0);
    if (n == 0 || last < first)
        return true;
    if (counts.Narrow() && !colours.narrow)
        throw std::invalid_argument("DrawDensity: narrow counts for colours they cannot hold");
    if (std::min(threads, n) > 1)
        return density::DrawOnThreads(counts, first, last, std::min(threads, n), colours, tick);
    return counts.Narrow() ? density::DrawOnOneThread<NarrowPacking>(counts, first, last, colours, tick)
                           : density::DrawOnOneThread<WidePacking>(counts, first, last, colours, tick);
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
// inverse is 1.0 / d: below 2^52 the quotient is first guessed with it, a
// multiplication off by less than one, and the guess mended by the
// remainder, so the result is the integer division's at a fraction of its
// cost (an integer division took most of a large picture's finish).
std::uint64_t RoundedQuotient(std::uint64_t n, std::uint64_t d, double inverse)
{
    std::uint64_t q, r;
    if (n < (std::uint64_t{1} << 52)) {
        q = static_cast<std::uint64_t>(static_cast<double>(n) * inverse);
        if (q * d > n)
            --q;
        r = n - q * d;
        if (r >= d) {
            ++q;
            r -= d;
        }
    } else {
        q = n / d;
        r = n % d;
    }
    return q + (r >= d - r ? 1 : 0);
}

constexpr std::uint32_t kFull = 65535;

// One pixel's samples at the picture's depth from its channels in 16 bits.
std::uint8_t* PutPixel(const std::uint32_t (&v)[3], int depth, std::uint8_t* out)
{
    for (int c = 0; c < 3; ++c) {
        if (depth == 16) {
            *out++ = static_cast<std::uint8_t>(v[c] >> 8);
            *out++ = static_cast<std::uint8_t>(v[c] & 0xff);
        } else {
            *out++ = static_cast<std::uint8_t>((v[c] * 255 + kFull / 2) / kFull);
        }
    }
    return out;
}

// The pixel rows begin to end of the picture, from counts in words of the
// packing P.
template <typename P>
void FinishRows(const DensityCounts& counts, const Levels& level, const ToneCurve& tone, int begin, int end,
                platform::RgbFrame& picture)
{
    const int n = counts.Supersample();
    const std::uint32_t cellsPerPixel = static_cast<std::uint32_t>(n * n);
    const std::size_t grid = static_cast<std::size_t>(counts.GridWidth());
    const typename P::Word* words = counts.Words<P>();
    const DensitySpills& spills = counts.Spills();
    const double background[3] = {tone.background.r * 257.0, tone.background.g * 257.0, tone.background.b * 257.0};
    // A pixel whose cells no point hit is the background, as the blend
    // below makes it (their level is 0): most pixels of a large picture
    // are, and are copied.
    const std::uint32_t unhit[3] = {tone.background.r * 257u, tone.background.g * 257u, tone.background.b * 257u};
    std::uint8_t blank[6];
    const std::size_t pixelBytes = static_cast<std::size_t>(PutPixel(unhit, picture.depth, blank) - blank);
    for (int y = begin; y < end; ++y) {
        std::uint8_t* out = picture.bytes.data() + static_cast<std::size_t>(y) * picture.RowBytes();
        for (int x = 0; x < counts.Width(); ++x) {
            const std::size_t first = static_cast<std::size_t>(y) * n * grid + static_cast<std::size_t>(x) * n;
            // A cell of a spill tile may have hits with a word of 0.
            bool hit = false;
            for (int j = 0; j < n && !hit; ++j)
                for (int i = 0; i < n && !hit; ++i)
                    hit = words[first + j * grid + i] != 0 || spills.Find(first + j * grid + i) != nullptr;
            if (!hit) {
                // Copies of a size the compiler knows are a move or two.
                if (pixelBytes == 3)
                    std::memcpy(out, blank, 3);
                else
                    std::memcpy(out, blank, 6);
                out += pixelBytes;
                continue;
            }
            std::uint32_t sum[3] = {};
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const std::size_t cell = first + j * grid + i;
                    const DensityCounts::Totals t =
                        spills.Find(cell) == nullptr ? Unpack<P>(words[cell]) : counts.CellTotals(cell);
                    const std::uint64_t sums[3] = {t.red, t.green, t.blue};
                    const double l = level(t.hits);
                    const double inverse = 1.0 / static_cast<double>(std::max<std::uint64_t>(t.hits, 1));
                    for (int c = 0; c < 3; ++c) {
                        // The mean colour in 16 bits, an integer, then
                        // the background blended towards it.
                        const double mean =
                            t.hits == 0 ? background[c]
                                        : static_cast<double>(RoundedQuotient(sums[c] * 257, t.hits, inverse));
                        const double value = background[c] + l * (mean - background[c]);
                        sum[c] += static_cast<std::uint32_t>(value + 0.5);
                    }
                }
            for (std::uint32_t& v : sum)
                v = (v + cellsPerPixel / 2) / cellsPerPixel;
            out = PutPixel(sum, picture.depth, out);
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
    // Every byte is written below, each row's on the thread that finishes
    // it, which also touches a new picture's pages first; a window finishes
    // the same picture piece after piece and keeps its memory.
    const std::size_t size = picture.RowBytes() * static_cast<std::size_t>(picture.height);
    if (picture.bytes.size() != size) {
        picture.bytes.clear();
        picture.bytes.shrink_to_fit();
        picture.bytes.resize(size);
    }
    const std::uint64_t most = counts.MostHits(threads);
    const Levels level(tone, most);
    // The dense rows cost many times the empty ones, and lie together: the
    // threads take a few rows at a time, in turn, rather than a share each.
    constexpr int kRows = 8;
    std::atomic<int> next{0};
    const int parts = std::min(threads, (picture.height + kRows - 1) / kRows);
    RunShares(std::max(parts, 1), [&](int) {
        for (int y = next.fetch_add(kRows); y < picture.height; y = next.fetch_add(kRows))
            (counts.Narrow() ? FinishRows<NarrowPacking> : FinishRows<WidePacking>)(
                counts, level, tone, y, std::min(picture.height, y + kRows), picture);
    });
}

}  // namespace engine
