// A whole picture drawn by several threads, for pictures that are not
// watched as they grow (--output). threaded.cpp chooses how: on the calling
// thread alone, in layers (layers.cpp) or with the pixels handed on between
// the threads (handoff.cpp).
#pragma once

#include <cstdint>
#include <functional>

namespace engine {

// Draws the whole picture like RunOrbits, without key tests or pace, with
// the orbits split over up to `threads` threads: the frame and the orbits
// come out the same for every count. tick is called on the calling thread
// about twenty times a second with the points drawn so far; when it returns
// false the drawing stops, and so does this, with false.
bool RunOrbitsThreaded(int threads, const std::function<bool(std::int64_t points)>& tick);

// The threads RunOrbitsThreaded uses for the current picture: no more than
// the orbits, and one instead of two on a mid-sized screen, where two would
// be slower (threaded.cpp); the screen's size limits them no further.
int ThreadsFor(int requested);

}  // namespace engine
