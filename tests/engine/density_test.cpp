// Density pictures: the counts against an independent count of the same
// points, on any thread count and in both packings; the finished samples
// against digests from the x86-64 build; the tone curve on a tiny picture;
// the spills that keep the totals exact; the colour maps against their
// published ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/colour_maps.hpp"
#include "engine/density.hpp"
#include "engine/formula.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"
#include "platform/graphics_memory.hpp"

namespace {

using engine::DensityCounts;
using engine::Real;

struct Picture {
    int fNum;  // 0: the formula kFormula
    Real a, radius;
    int orbits, width, height, supersample;
};

// f(x) = sqrt(|x|) + x/4, a map of the user's own, whose sweeps are the
// formula's.
const std::vector<engine::FormulaTerm> kFormula = {{engine::FormulaOp::X},          {engine::FormulaOp::Abs},
                                                   {engine::FormulaOp::Sqrt},       {engine::FormulaOp::X},
                                                   {engine::FormulaOp::Number, 4.0}, {engine::FormulaOp::Divide},
                                                   {engine::FormulaOp::Add}};

void SetPicture(const Picture& p)
{
    platform::memory::Open(p.width, p.height);
    if (p.fNum == 0) {
        EXPECT_TRUE(engine::SetFormula(kFormula));
    }
    engine::SetUpPicture(p.fNum == 0 ? engine::MapFormula : engine::mapTable[p.fNum].map, p.a, p.radius,
                         static_cast<std::int16_t>(p.orbits));
    engine::SeedOrbits();
}

// Every cell's hits and colour sums, counted point by point in the maps' own
// order of operations, the plainest way to write it; orbit i's points in
// colours.rgb[i], or, without colours, in the palette's colour i + 1.
std::vector<DensityCounts::Totals> PlainCounts(const Picture& p, int sweeps,
                                               const engine::DensityColours* colours = nullptr)
{
    SetPicture(p);
    const int n = p.supersample;
    const int gridWidth = p.width * n, gridHeight = p.height * n;
    std::vector<DensityCounts::Totals> cells(static_cast<std::size_t>(gridWidth) * gridHeight);
    std::vector<Real> x(p.orbits + 1), y(p.orbits + 1);
    for (int i = 1; i <= p.orbits; ++i)
        x[i] = y[i] = i * engine::step;
    for (int k = 0; k < sweeps; ++k)
        for (int i = 1; i <= p.orbits; ++i) {
            engine::currentMap(x[i], y[i]);
            const Real u = x[i] - engine::xMin;
            const Real v = engine::yMax - y[i];
            if (!(u >= 0.0 && u < engine::span && v >= 0.0 && v < engine::ySpan))
                continue;
            const Real column = u / (engine::xScale / n), row = v / (engine::yScale / n);
            if (!(column < gridWidth && row < gridHeight))
                continue;
            DensityCounts::Totals& t = cells[static_cast<std::size_t>(row) * gridWidth + static_cast<std::size_t>(column)];
            const platform::Rgb c = colours != nullptr ? colours->rgb[i] : platform::kPalette[(i + 1) & 15];
            ++t.hits;
            t.red += c.r;
            t.green += c.g;
            t.blue += c.b;
        }
    platform::CloseGraph(platform::Keep::Nothing);
    return cells;
}

TEST(Density, CountsArePlainLoopsCountsOnAnyThreadCountAndFinishAlike)
{
    constexpr int kSweeps = 2000;
    const Picture pictures[] = {
        {1, 1.2, 8.0, 20, 64, 48, 1},
        {1, 1.2, 8.0, 100, 16, 16, 1},  // many orbits on few pixels
        {2, 0.8, 3.0, 17, 97, 61, 2},
        {3, 1.3, 8.0, 30, 120, 90, 1},
        {3, 1.7, 6.0, 20, 64, 64, 3},  // nearly every orbit escapes to infinity and NaN
        {4, 2.6, 6.0, 32, 80, 50, 4},
        {1, 2.2, 9.0, 200, 700, 500, 1},
        {1, 2.2, 9.0, 200, 700, 500, 4},  // too large for a copy of the counts on every thread
        {3, 1.3, 8.0, 60, 500, 360, 4},   // also too large, dealt out by map 3's own sweeps
        {0, 2.2, 9.0, 60, 500, 360, 4},   // and by a formula's
    };
    const engine::DensityColours colours = engine::PaletteColours();
    for (const Picture& p : pictures) {
        SCOPED_TRACE(::testing::Message() << "function " << p.fNum << ", " << p.orbits << " orbits, " << p.width
                                          << "x" << p.height << ", supersample " << p.supersample);
        const std::vector<DensityCounts::Totals> plain = PlainCounts(p, kSweeps);
        decltype(platform::RgbFrame::bytes) firstPicture;
        // The quick sweeps and the portable ones (which other processors and
        // the page without SIMD draw with) each count in their own loop.
        for (bool quick : {true, false})
        for (int threads : {1, 2, 3, 15})
          for (bool narrow : {true, false}) {
            SCOPED_TRACE(quick ? "quick sweeps" : "portable sweeps");
            SetPicture(p);
            engine::quickSweeps = quick;
            DensityCounts counts(p.width, p.height, p.supersample, narrow, threads);
            // In two calls, to show that a drawing goes on where it stopped.
            ASSERT_TRUE(engine::DrawDensity(counts, 1, 700, threads, colours, nullptr));
            ASSERT_TRUE(engine::DrawDensity(counts, 701, kSweeps, threads, colours, nullptr));
            std::size_t wrong = 0;
            for (std::size_t c = 0; c < plain.size(); ++c) {
                const DensityCounts::Totals t = counts.CellTotals(c);
                wrong += t.hits != plain[c].hits || t.red != plain[c].red || t.green != plain[c].green ||
                         t.blue != plain[c].blue;
            }
            EXPECT_EQ(wrong, 0u) << threads << " threads, narrow " << narrow;
            platform::RgbFrame picture;
            engine::FinishDensity(counts, engine::ToneCurve{}, 16, threads, picture);
            if (firstPicture.empty())
                firstPicture = picture.bytes;
            else
                EXPECT_EQ(picture.bytes, firstPicture) << threads << " threads, narrow " << narrow;
            // The pixel counts are the sums of their cells'.
            std::vector<std::uint32_t> row(static_cast<std::size_t>(p.width));
            counts.CountsRow(p.height / 2, row.data());
            const int n = p.supersample;
            for (int x = 0; x < p.width; ++x) {
                std::uint64_t hits = 0;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i)
                        hits += plain[(static_cast<std::size_t>(p.height / 2) * n + j) * p.width * n + x * n + i].hits;
                ASSERT_EQ(row[x], hits) << "column " << x;
            }
            platform::CloseGraph(platform::Keep::Nothing);
          }
    }
    engine::quickSweeps = true;
}

// Threads that post their points to the owners of the cells send each
// point's colour as an index among the orbits' distinct colours, beside its
// cell: in 32 bits while both fit, in 64 otherwise. Every orbit its own
// colour, on a grid too large for a copy on each thread: 500 colours fill
// the 32 bits beside its 23 bits of cells, 600 need the 64.
TEST(Density, PostedPointsKeepEveryOrbitsColour)
{
    constexpr int kSweeps = 2000;
    for (int orbits : {500, 600}) {
        SCOPED_TRACE(::testing::Message() << orbits << " orbits");
        const Picture p{1, 2.2, 9.0, orbits, 700, 500, 4};
        engine::DensityColours colours = engine::PaletteColours();
        for (int i = 1; i <= orbits; ++i)
            colours.rgb[i] = platform::Rgb{static_cast<std::uint8_t>(i & 255), static_cast<std::uint8_t>((i >> 8) * 40),
                                           static_cast<std::uint8_t>(255 - (i & 255))};
        colours.narrow = false;
        const std::vector<DensityCounts::Totals> plain = PlainCounts(p, kSweeps, &colours);
        SetPicture(p);
        DensityCounts counts(p.width, p.height, p.supersample, false, 15);
        ASSERT_TRUE(engine::DrawDensity(counts, 1, kSweeps, 15, colours, nullptr));
        std::size_t wrong = 0;
        for (std::size_t c = 0; c < plain.size(); ++c) {
            const DensityCounts::Totals t = counts.CellTotals(c);
            wrong += t.hits != plain[c].hits || t.red != plain[c].red || t.green != plain[c].green ||
                     t.blue != plain[c].blue;
        }
        EXPECT_EQ(wrong, 0u);
        platform::CloseGraph(platform::Keep::Nothing);
    }
}

// A drawing stopped on many threads ends, however full the mailboxes are
// that its threads still post to: threads whose owners have stopped
// counting deal the rest of their sweeps into a packet nobody counts, whose
// bounds the sanitizers' builds watch. The picture is too large for copies,
// so that the sweeps deal their points; a stop at the first tick and at a
// later one meet the threads at different places.
TEST(Density, AStoppedDrawingOnManyThreadsEnds)
{
    const Picture p{1, 1.2, 0.004, 200, 700, 500, 4};
    const engine::DensityColours colours = engine::PaletteColours();
    for (int stopAt : {2, 4}) {
        SCOPED_TRACE(::testing::Message() << "stopped at tick " << stopAt);
        SetPicture(p);
        // Every orbit circles the fixed point at the centre of a view
        // thousands of times larger: their points fall into a row or two
        // of cells, owned by one thread or two, to which every other
        // thread posts until its mailboxes are full.
        engine::SetUpWorldWindow(-8.0, -8.0, 8.0, 8.0);
        DensityCounts counts(p.width, p.height, p.supersample, true, 15);
        int ticks = 0;
        EXPECT_FALSE(engine::DrawDensity(counts, 1, 100000000, 15, colours,
                                         [&](std::int64_t) { return ++ticks < stopAt; }));
        EXPECT_EQ(ticks, stopAt);
        // What was counted came from the orbits: every cell's colour sums
        // are whole multiples of palette colours' channels at most.
        for (std::size_t c = 0; c < counts.Cells(); ++c) {
            const DensityCounts::Totals t = counts.CellTotals(c);
            ASSERT_LE(t.red, 255u * t.hits) << "cell " << c;
        }
        platform::CloseGraph(platform::Keep::Nothing);
    }
}

// The finished pictures of two small recipes, as 64-bit FNV-1a digests of
// their 16-bit samples, written down from the x86-64 build: every other
// build (clang and libc++, 64-bit ARM under qemu, the web page's engine)
// must finish the very same samples, so a difference in the maths, the
// packing or the tone curve anywhere shows here.
TEST(Density, FinishedPicturesAreTheSameOnEveryBuild)
{
    struct Case {
        Picture picture;
        const char* colours;  // null for the 16 colours
        engine::ToneCurve tone;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {{1, 1.2, 8.0, 60, 80, 60, 1}, nullptr, {2.2, 1.0, {0, 0, 0}}, 12718951452280332704u},
        {{2, 0.8, 3.0, 90, 97, 61, 2}, "viridis", {1.7, 1.4, {16, 32, 48}}, 12834363006132604357u},
    };
    for (const Case& c : cases) {
        SetPicture(c.picture);
        const engine::DensityColours colours =
            c.colours == nullptr ? engine::PaletteColours()
                                 : engine::MapColours(*engine::FindColourMap(c.colours), c.picture.orbits);
        DensityCounts counts(c.picture.width, c.picture.height, c.picture.supersample, colours.narrow, 3);
        ASSERT_TRUE(engine::DrawDensity(counts, 1, 3000, 3, colours, nullptr));
        platform::RgbFrame picture;
        engine::FinishDensity(counts, c.tone, 16, 2, picture);
        std::uint64_t digest = 14695981039346656037u;
        for (const std::uint8_t b : picture.bytes)
            digest = (digest ^ b) * 1099511628211u;
        EXPECT_EQ(digest, c.digest) << "map " << c.picture.fNum;
        platform::CloseGraph(platform::Keep::Nothing);
    }
}

// One pixel row of four: no hits, one hit, the most hits, and one hit of
// two colours, in 16 and 8 bits, against the curve written out here with
// the C library's functions.
TEST(Density, ToneCurveAtNoHitsOneHitAndTheMost)
{
    struct Case {
        double gamma, brightness;
        platform::Rgb background;
    };
    const Case cases[] = {{2.2, 1.0, {0, 0, 0}}, {1.0, 1.0, {0, 0, 0}}, {2.2, 2.0, {10, 20, 30}}, {3.0, 0.5, {255, 255, 255}}};
    constexpr int kMost = 1000;
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "gamma " << k.gamma << ", brightness " << k.brightness);
        DensityCounts counts(4, 1, 1, false);
        engine::DensitySpills spills(counts.Cells());
        const auto add = [&](std::uint32_t cell, platform::Rgb c) {
            engine::AddHit<engine::WidePacking>(counts.Words<engine::WidePacking>(), cell,
                                                engine::PackColour<engine::WidePacking>(c), spills);
        };
        add(1, {255, 0, 0});
        for (int i = 0; i < kMost; ++i)
            add(2, {0, 255, 0});
        add(3, {200, 100, 0});
        add(3, {0, 100, 51});
        counts.AddSpills(spills);
        const engine::ToneCurve tone{k.gamma, k.brightness, k.background};
        platform::RgbFrame wide, narrow;
        engine::FinishDensity(counts, tone, 16, 1, wide);
        engine::FinishDensity(counts, tone, 8, 1, narrow);
        ASSERT_EQ(wide.bytes.size(), 4u * 6);
        ASSERT_EQ(narrow.bytes.size(), 4u * 3);
        const auto level = [&](double hits) {
            return std::pow(std::min(1.0, k.brightness * std::log(1.0 + hits) / std::log(1.0 + kMost)), 1.0 / k.gamma);
        };
        const double bg[3] = {k.background.r * 257.0, k.background.g * 257.0, k.background.b * 257.0};
        const double mean[4][3] = {{0, 0, 0}, {65535, 0, 0}, {0, 65535, 0}, {100 * 257, 100 * 257, std::round(51 * 257 / 2.0)}};
        const double hits[4] = {0, 1, kMost, 2};
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) {
                const double l = x == 0 ? 0.0 : level(hits[x]);
                const auto expected = static_cast<unsigned>(std::floor(bg[c] + l * (mean[x][c] - bg[c]) + 0.5));
                EXPECT_EQ(wide.Sample(x, 0, c), expected) << "pixel " << x << ", sample " << c;
                EXPECT_EQ(narrow.Sample(x, 0, c), (expected * 255 + 32767) / 65535) << "pixel " << x << ", sample " << c;
            }
        if (k.brightness >= 1.0) {  // the most hits show their colour itself
            EXPECT_EQ(narrow.Sample(2, 0, 1), 255u);
            EXPECT_EQ(narrow.Sample(2, 0, 0), 0u);
        }
    }
}

TEST(Density, NothingCountedIsTheBackground)
{
    DensityCounts counts(3, 2, 2, true);
    platform::RgbFrame picture;
    engine::FinishDensity(counts, engine::ToneCurve{2.2, 1.0, {1, 2, 3}}, 8, 2, picture);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(picture.Sample(x, y, 0) * 10000 + picture.Sample(x, y, 1) * 100 + picture.Sample(x, y, 2), 10203u);
}

// Words about to spill, over totals already past 2^32 hits: the totals stay
// exact, the scratch cell's spills are dropped, and the pixel counts
// saturate; for both packings.
template <typename P>
void SpillsKeepTheTotalsExact()
{
    DensityCounts counts(3, 1, 1, std::is_same_v<P, engine::NarrowPacking>);
    const std::uint64_t big = std::uint64_t{0xffffffffu} - 100;
    engine::DensitySpills first(counts.Cells());
    first.Add(0, {big, 255 * big, 0, 85 * big});
    first.Add(counts.Cells(), {big, 0, 0, 0});  // the scratch cell's, dropped
    counts.AddSpills(first);
    engine::DensitySpills spills(counts.Cells());
    const platform::Rgb colour{255, 0, 85};
    const std::uint32_t scratch = static_cast<std::uint32_t>(counts.Cells());
    for (std::uint64_t i = 0; i < 3 * P::kSpillHits + 5; ++i) {
        engine::AddHit<P>(counts.Words<P>(), 0, engine::PackColour<P>(colour), spills);
        engine::AddHit<P>(counts.Words<P>(), scratch, engine::PackColour<P>(colour), spills);
    }
    engine::AddHit<P>(counts.Words<P>(), 2, engine::PackColour<P>({170, 85, 0}), spills);
    ASSERT_NE(spills.Find(0), nullptr);
    EXPECT_EQ(spills.Find(0)->hits, 3 * P::kSpillHits);
    counts.AddSpills(spills);
    const std::uint64_t hits = big + 3 * P::kSpillHits + 5;
    const DensityCounts::Totals t = counts.CellTotals(0);
    EXPECT_EQ(t.hits, hits);
    EXPECT_EQ(t.red, 255 * hits);
    EXPECT_EQ(t.green, 0u);
    EXPECT_EQ(t.blue, 85 * hits);
    const DensityCounts::Totals u = counts.CellTotals(2);
    EXPECT_EQ(u.hits, 1u);
    EXPECT_EQ(u.red, 170u);
    EXPECT_EQ(u.green, 85u);
    EXPECT_EQ(counts.CellTotals(1).hits, 0u);
    EXPECT_EQ(counts.CellTotals(scratch).hits, 5u);  // what its word holds, never read
    std::uint32_t row[3];
    counts.CountsRow(0, row);
    EXPECT_EQ(row[0], 0xffffffffu);
    EXPECT_EQ(row[1], 0u);
    EXPECT_EQ(row[2], 1u);
    EXPECT_EQ(counts.MostHits(), hits);
}

TEST(Density, SpillsKeepTheTotalsExact)
{
    SpillsKeepTheTotalsExact<engine::WidePacking>();
    SpillsKeepTheTotalsExact<engine::NarrowPacking>();
}

// The ends of the tables against the colours their authors publish.
TEST(Density, ColourMapsEndInTheirPublishedColours)
{
    struct Ends {
        const char* name;
        platform::Rgb first, last;
    };
    const Ends ends[] = {
        {"viridis", {0x44, 0x01, 0x54}, {0xfd, 0xe7, 0x25}}, {"magma", {0x00, 0x00, 0x04}, {0xfc, 0xfd, 0xbf}},
        {"inferno", {0x00, 0x00, 0x04}, {0xfc, 0xff, 0xa4}}, {"plasma", {0x0d, 0x08, 0x87}, {0xf0, 0xf9, 0x21}},
        {"cividis", {0x00, 0x22, 0x4e}, {0xfe, 0xe8, 0x38}}, {"turbo", {0x30, 0x12, 0x3b}, {0x7a, 0x04, 0x03}},
    };
    const auto same = [](platform::Rgb a, platform::Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
    for (const Ends& e : ends) {
        const engine::ColourMapTable* map = engine::FindColourMap(e.name);
        ASSERT_NE(map, nullptr) << e.name;
        EXPECT_TRUE(same(map->entries[0], e.first)) << e.name;
        EXPECT_TRUE(same(map->entries[255], e.last)) << e.name;
    }
    // twilight is cyclic: it ends where it starts.
    const engine::ColourMapTable* twilight = engine::FindColourMap("twilight");
    ASSERT_NE(twilight, nullptr);
    EXPECT_NEAR(twilight->entries[0].r, twilight->entries[255].r, 1);
    EXPECT_EQ(engine::FindColourMap("jet"), nullptr);

    const engine::ColourMapTable* viridis = engine::FindColourMap("viridis");
    const engine::DensityColours spread = engine::MapColours(*viridis, 5);
    EXPECT_TRUE(same(spread.rgb[1], viridis->entries[0]));
    EXPECT_TRUE(same(spread.rgb[3], viridis->entries[128]));
    EXPECT_TRUE(same(spread.rgb[5], viridis->entries[255]));
    EXPECT_FALSE(spread.narrow);
    EXPECT_TRUE(engine::PaletteColours().narrow);
}

}  // namespace
