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

// Sweeps of a block a drawing that counts them computes between looks at
// the clock.
inline constexpr std::int64_t kBlockEntries = std::int64_t{1} << 14;

// Runs part(begin, end) on up to `threads` threads, over ranges that share
// out items 0 to items - 1 in order; with fewer threads when no more can
// be started.
void OnThreads(int threads, std::size_t items, const std::function<void(std::size_t begin, std::size_t end)>& part);

// Each orbit's colour as the packing adds it, by orbit number, and nothing
// for the padding after the last.
template <typename P>
std::vector<typename P::Word> ColourWords(const DensityColours& colours);

// DrawDensity on two threads or more.
bool DrawOnThreads(DensityCounts& counts, std::int64_t first, std::int64_t last, int threads,
                   const DensityColours& colours, const std::function<bool(std::int64_t points)>& tick);

}  // namespace engine::density
