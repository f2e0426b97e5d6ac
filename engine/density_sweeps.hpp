// What the density drawing on many threads (density_threaded.cpp) shares
// with the one on a single thread (density.cpp); nothing outside engine/
// includes it.
#pragma once

#include "engine/density.hpp"
#include "engine/sweeps.hpp"

namespace engine::density {

// The view of the counts' grid: the current view with each pixel cut into
// supersample x supersample cells, the scratch cell past the last.
View GridView(const DensityCounts& counts);

// The sweeps for drawings into the target, on that grid.
DrawSweepsFunction GridSweeps(const View& grid, Target to);

// The target of drawings that count into words of the packing P.
template <typename P>
Target CountsTarget();

// Makes the drawing count its points into words, with the colour words
// by orbit number (ColourWords), spilling into spills.
template <typename P>
void CountInto(Drawing& drawing, typename P::Word* words, const std::vector<typename P::Word>& colours,
               DensitySpills& spills);

// Sweeps of a block a drawing computes between looks at the clock, or
// before it hands their cells on.
inline constexpr std::int64_t kBlockEntries = std::int64_t{1} << 14;

// Runs part(begin, end) on up to `threads` threads, over ranges that share
// out items 0 to items - 1 in order; with fewer threads when no more can
// be started.
void OnThreads(int threads, std::size_t items, const std::function<void(std::size_t begin, std::size_t end)>& part);

// Each orbit's colour as the packing adds it, by orbit number, and nothing
// for the padding after the last.
template <typename P>
std::vector<typename P::Word> ColourWords(const DensityColours& colours);

// Counts sweeps of a hand, lanes cells each, of which the first count are
// orbits', with the orbits' colour words. Each cell of the next sweep is
// fetched into the cache while this one is counted: the counts of even a
// small screen outgrow the core's own cache, and a point's add would
// otherwise wait for its word.
template <typename P>
[[gnu::always_inline]] inline void CountSweeps(typename P::Word* __restrict words, const std::uint32_t* hand, int lanes,
                                               int count, std::int64_t sweeps,
                                               const typename P::Word* __restrict colour, DensitySpills& spills)
{
    for (std::int64_t j = 0; j < sweeps; ++j) {
        const std::uint32_t* __restrict row = hand + j * lanes;
        if (j + 1 < sweeps) {
            const std::uint32_t* __restrict next = row + lanes;
            for (int i = 0; i < count; ++i) {
                __builtin_prefetch(words + next[i], 1);
                AddHit<P>(words, row[i], colour[i], spills);
            }
        } else {
            for (int i = 0; i < count; ++i)
                AddHit<P>(words, row[i], colour[i], spills);
        }
    }
}

// DrawDensity on two threads or more.
bool DrawOnThreads(DensityCounts& counts, std::int64_t first, std::int64_t last, int threads,
                   const DensityColours& colours, const std::function<bool(std::int64_t points)>& tick);

}  // namespace engine::density
