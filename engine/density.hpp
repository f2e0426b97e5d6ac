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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/colour_maps.hpp"
#include "engine/density_words.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"
#include "platform/rgb_frame.hpp"

namespace engine {

inline constexpr int kMaxSupersample = 4;

// The colour each orbit's points carry into the counts, by orbit number (1
// to MaxOrbits; entry 0 is unused).
struct DensityColours {
    std::vector<platform::Rgb> rgb;
    // Whether every channel of every colour is a multiple of 85, as the
    // 16-colour palette's are: such colours are counted in narrow steps.
    bool narrow = false;
};

// Orbit i in colour (i + 1) modulo 16 of the palette, as the default
// picture colours it.
DensityColours PaletteColours();

// The orbits 1 to orbits spread evenly along the map, the first at its
// entry 0 and the last at entry 255 (a single orbit at entry 128).
DensityColours MapColours(const ColourMapTable& map, int orbits);

// The hits of a picture of width x height pixels, each pixel cut into
// supersample x supersample cells (a grid of width * supersample columns),
// and the sums of the colours of each cell's points: a word a cell (see
// WidePacking) and the totals of the cells that spilled. Sums of
// integers come out the same in any order, so no thread needs to wait for
// another, and every total is exact.
class DensityCounts {
public:
    // The bytes the cells of such a picture take, or nothing when the
    // count does not fit in a size_t.
    static std::optional<std::size_t> BytesFor(int width, int height, int supersample, bool narrow);

    // Throws std::bad_alloc when the memory cannot be had. The words are
    // cleared on up to `threads` threads, each touching its own pages first.
    DensityCounts(int width, int height, int supersample, bool narrow, int threads = 1);
    ~DensityCounts();
    DensityCounts(const DensityCounts&) = delete;
    DensityCounts& operator=(const DensityCounts&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Supersample() const { return supersample_; }
    bool Narrow() const { return narrow_; }
    int GridWidth() const { return width_ * supersample_; }
    int GridHeight() const { return height_ * supersample_; }
    // Cells of the grid; cell Cells() is the scratch cell, which counts the
    // points off the screen and is never read.
    std::size_t Cells() const { return cells_; }

    using Totals = DensityTotals;
    Totals CellTotals(std::size_t cell) const;

    // Pixel row y's hits, each the sum of its cells' and saturated at
    // 2^32 - 1, into width values.
    void CountsRow(int y, std::uint32_t* out) const;

    // The most hits of any cell, found on up to `threads` threads.
    std::uint64_t MostHits(int threads = 1) const;

    void Clear(int threads = 1);

    // For the drawing: the words, one a cell and one for the scratch cell.
    template <typename P>
    typename P::Word* Words()
    {
        return static_cast<typename P::Word*>(words_);
    }
    template <typename P>
    const typename P::Word* Words() const
    {
        return static_cast<const typename P::Word*>(words_);
    }
    // Adds a drawing's spilled totals.
    void AddSpills(const DensitySpills& spills) { spilled_.Add(spills); }
    // The counts' own spilled totals, for drawings that spill into them.
    DensitySpills& Spills() { return spilled_; }
    const DensitySpills& Spills() const { return spilled_; }

private:
    int width_, height_, supersample_;
    bool narrow_;
    std::size_t cells_;
    void* words_;
    DensitySpills spilled_;
};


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
