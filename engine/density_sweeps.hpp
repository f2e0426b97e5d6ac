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

// The sweeps for drawings that hand their cells on, on that grid.
DrawSweepsFunction GridSweeps(const View& grid);

// Sweeps of a block a drawing computes before it counts them: their cells
// stay in the core's cache in between.
inline constexpr std::int64_t kBlockEntries = std::int64_t{1} << 14;

// Runs part(begin, end) on up to `threads` threads, over ranges that share
// out items 0 to items - 1 in order; with fewer threads when no more can
// be started.
void OnThreads(int threads, std::size_t items, const std::function<void(std::size_t begin, std::size_t end)>& part);

// Each orbit's colour as the packing adds it, by orbit number.
template <typename P>
std::vector<typename P::Word> ColourWords(const DensityColours& colours);

// DrawDensity on two threads or more.
bool DrawOnThreads(DensityCounts& counts, std::int64_t first, std::int64_t last, int threads,
                   const DensityColours& colours, const std::function<bool(std::int64_t points)>& tick);

}  // namespace engine::density
