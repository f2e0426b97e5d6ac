// Frames beyond the layers' drawn by several threads that hand the pixels
// on, without a copy of the frame. The orbits are cut into runs, which go
// through the picture in blocks of sweeps; whichever thread is free computes
// a run's next block of pixel indices, or stores a block that every run has
// computed, after the block before (handoff.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace engine {

// How the frame's pixels are cut into bands of 2^shift pixels each, and the
// bits of a handed-on pixel's word: from the top, its sweep within the
// block (sweepBits), its pixel within the band (shift) and its colour.
struct Bands {
    int shift = 0;
    int count = 0;      // bands; bucket `count` of a handoff takes the points off the screen
    int sweepBits = 0;  // bits left for the sweep within the block; below 1 the frame cannot be handed on
};

Bands BandsFor(std::size_t pixels);

// The cut of a picture into runs and blocks.
struct HandoffPlan {
    Bands bands;
    // Whether each block is sorted by band and each band stored on its own,
    // rather than the block stored whole by one thread.
    bool sorted = false;
    int stores = 0;             // store tasks a block: a band each when sorted, one when not
    int orbits = 0;             // orbits 1 to orbits
    int runs = 0;               // runs of orbits
    int lanes = 0;              // the widest run's orbits rounded up to whole vectors
    std::int64_t limit = 0;     // sweeps 1 to limit
    std::int64_t sweeps = 0;    // sweeps a block
    std::int64_t blocks = 0;    // blocks of the picture, the last perhaps short

    // The first orbit of run r, and one past the last run's last orbit for r = runs.
    int RunFirst(int r) const { return 1 + static_cast<int>(std::int64_t{orbits} * r / runs); }
    std::int64_t FirstSweep(std::int64_t block) const { return block * sweeps + 1; }
    std::int64_t LastSweep(std::int64_t block) const { return std::min(limit, FirstSweep(block) + sweeps - 1); }
};

// The plan for sweeps 1 to limit of orbits 1 to orbits on `threads` threads
// over a frame of `pixels` pixels; the frame's bands must leave sweepBits
// of at least 1.
HandoffPlan PlanHandoff(int threads, int orbits, std::int64_t limit, std::size_t pixels);

// Draws the current picture's sweeps 1 to limit of orbits 1 to n on
// `threads` threads by handing the pixels on; false when tick asked to
// stop (see RunOrbitsThreaded).
bool RunWithHandoff(int threads, std::int64_t limit, int n, const std::function<bool(std::int64_t)>& tick);

}  // namespace engine
