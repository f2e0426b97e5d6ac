// Small frames drawn by several threads, each into a layer of its own that
// keeps every pixel's sweep and colour; the layers are merged at the end.
// No thread waits for another until then, and nothing crosses between
// cores while they draw, which on a small frame is faster than handing the
// pixels on (handoff.hpp).
#pragma once

#include <cstdint>
#include <functional>

namespace engine {

// Whether the current screen is drawn in layers, for a picture of `limit`
// sweeps: its layers must be small, and a layer's word must hold the sweep.
bool DrawnInLayers(std::int64_t limit);

// Draws sweeps 1 to limit of orbits 1 to n on `threads` threads in layers;
// false when tick asked to stop (see RunOrbitsThreaded).
bool RunInLayers(int threads, std::int64_t limit, int n, const std::function<bool(std::int64_t)>& tick);

}  // namespace engine
