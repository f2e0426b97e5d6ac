// Density pictures: every point of every orbit adds a hit to its pixel, and
// the hits, not the last orbit to pass, make the picture. The pieces:
// - DensityCounts, the accumulator: each cell's hits and the sums of its
//   points' colours, integers, so that they do not depend on the order of
//   the points, the threads or the processor;
// - DrawDensity (density.cpp on one thread, density_threaded.cpp on many):
//   runs the orbits through the engine's sweeps and counts their points;
// - FinishDensity: turns the counts into an RGB picture, each pixel the
//   hit-weighted mean colour of its points at the brightness of a log tone
//   curve, in a fixed order of operations through our own correctly
//   rounded logarithm and exponential, so that the same counts give the
//   same pixels everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/colour_maps.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"
#include "platform/rgb_frame.hpp"

namespace engine {

inline constexpr int kMaxSupersample = 4;

// The colour each orbit's points carry into the counts, by orbit number (1
// to MaxOrbits), packed as the counts add them (see DensityCounts).
struct DensityColours {
    std::vector<std::uint64_t> first;   // 1 + red << 32: a hit and its red
    std::vector<std::uint64_t> second;  // green + blue << 32
};

// Orbit i in colour (i + 1) modulo 16 of the palette, as the default
// picture colours it.
DensityColours PaletteColours();

// The orbits 1 to orbits spread evenly along the map, the first at its
// entry 0 and the last at entry 255 (a single orbit at entry 128).
DensityColours MapColours(const ColourMapTable& map, int orbits);

// The hits of a picture of width x height pixels, each pixel cut into
// supersample x supersample cells (a grid of width * supersample columns),
// and the sums of the colours of each cell's points.
//
// A cell is two 64-bit words, 16 bytes: hits + red << 32 and green +
// blue << 32, to which each point adds its orbit's DensityColours with
// plain wrapping adds. The rare add that carries out of a word's low half
// or out of the whole word is recorded in a list beside the words (a carry
// needs at least 2^24 hits of one cell), so that every total is exact:
// hits to 2^64, sums to 2^72. Wrapping adds and carry counts come out the
// same in any order, so no thread needs to wait for another.
class DensityCounts {
public:
    // The bytes the cells of such a picture take, or nothing when the
    // count does not fit in a size_t.
    static std::optional<std::size_t> BytesFor(int width, int height, int supersample);

    // Throws std::bad_alloc when the memory cannot be had.
    DensityCounts(int width, int height, int supersample);
    ~DensityCounts();
    DensityCounts(const DensityCounts&) = delete;
    DensityCounts& operator=(const DensityCounts&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Supersample() const { return supersample_; }
    int GridWidth() const { return width_ * supersample_; }
    int GridHeight() const { return height_ * supersample_; }
    // Cells of the grid; cell Cells() is the scratch cell, which counts the
    // points off the screen and is never read.
    std::size_t Cells() const { return cells_; }

    // A cell's exact totals.
    struct Totals {
        std::uint64_t hits, red, green, blue;
    };
    Totals CellTotals(std::size_t cell) const;

    // Pixel row y's hits, each the sum of its cells' and saturated at
    // 2^32 - 1, into width values.
    void CountsRow(int y, std::uint32_t* out) const;

    void Clear();

    // For the drawing: the words, two a cell and two for the scratch cell,
    // and the carries' list.
    std::uint64_t* Words() { return words_; }
    const std::uint64_t* Words() const { return words_; }
    // The most hits of any cell that carried, 0 when none did.
    std::uint64_t MostCarriedHits() const;
    void AddCarries(const std::vector<std::uint64_t>& carries);

private:
    int width_, height_, supersample_;
    std::size_t cells_;
    std::uint64_t* words_;
    // Each carry as cell << 2 | kind (DensityCarry), sorted by cell.
    std::vector<std::uint64_t> carries_;
};

// What a carry carried out of: the hits into the red sum, the red sum out
// of the first word, the green sum into the blue, the blue out of the
// second word.
enum DensityCarry : std::uint64_t { kHitsCarry = 0, kRedCarry = 1, kGreenCarry = 2, kBlueCarry = 3 };

// Adds one point of the given colour to cell, recording any carry in
// carries; cell may be the scratch cell, whose carries are not kept.
[[gnu::always_inline]] inline void AddHit(std::uint64_t* __restrict words, std::size_t cell, std::size_t scratch,
                                          std::uint64_t first, std::uint64_t second,
                                          std::vector<std::uint64_t>& carries)
{
    std::uint64_t* w = words + 2 * cell;
    const std::uint64_t old0 = w[0], old1 = w[1];
    const std::uint64_t new0 = old0 + first, new1 = old1 + second;
    w[0] = new0;
    w[1] = new1;
    // A low half wrapped when it came out below what was added to it.
    const bool carried = (static_cast<std::uint32_t>(new0) < static_cast<std::uint32_t>(first)) | (new0 < old0) |
                         (static_cast<std::uint32_t>(new1) < static_cast<std::uint32_t>(second)) | (new1 < old1);
    if (__builtin_expect(carried, 0) && cell != scratch) {
        const std::uint64_t at = static_cast<std::uint64_t>(cell) << 2;
        if (static_cast<std::uint32_t>(new0) < static_cast<std::uint32_t>(first))
            carries.push_back(at | kHitsCarry);
        if (new0 < old0)
            carries.push_back(at | kRedCarry);
        if (static_cast<std::uint32_t>(new1) < static_cast<std::uint32_t>(second))
            carries.push_back(at | kGreenCarry);
        if (new1 < old1)
            carries.push_back(at | kBlueCarry);
    }
}

// Counts the points of sweeps first to last of orbits 1 to nOrbits, from
// their current points (SeedOrbits sets the first), into counts, on up to
// `threads` threads; the counts and the orbits' points come out the same
// for every count. The view is the current one (SetUpView), each pixel cut
// into the counts' cells. tick is called on the calling thread about twenty
// times a second with the points counted so far; when it returns false the
// drawing stops, and so does this, with false, leaving counts and orbits
// part drawn. A drawing in several calls counts what one call counts.
bool DrawDensity(DensityCounts& counts, std::int64_t first, std::int64_t last, int threads,
                 const DensityColours& colours, const std::function<bool(std::int64_t points)>& tick);

// How the counts become light. A cell's brightness is
// (min(1, brightness * log(1 + hits) / log(1 + most))) ^ (1 / gamma),
// most being the largest hits of any cell, and its colour is the background
// blended towards its points' mean colour by that brightness: a cell no
// point hit is the background, the cell hit most is its mean colour.
struct ToneCurve {
    double gamma = 2.2;       // positive and finite
    double brightness = 1.0;  // positive and finite
    platform::Rgb background{0, 0, 0};
};

// Finishes the counts into picture, at depth 8 or 16 bits a sample, on up to
// `threads` threads (the picture is the same for every count). A pixel of
// several cells is the mean of its cells' colours, each found in 16 bits.
void FinishDensity(const DensityCounts& counts, const ToneCurve& tone, int depth, int threads,
                   platform::RgbFrame& picture);

}  // namespace engine
