// The demo's random pictures: parameters drawn within the map table's ranges,
// and the labels that show them.
#pragma once

#include <cstdint>
#include <string>

namespace control {

// Seeds the demo's generator, once per run (from the clock, or by --seed);
// PickRandomPicture draws from it.
void SeedRandom(std::uint64_t seed);

// Chooses fNum, a, radius and nOrbits, sets the picture state, its view and
// the sweeps it draws, and writes the three labels at the top left of the
// screen. Returns fNum, which the picture state keeps only as its map.
int PickRandomPicture(std::int32_t sweeps);

// The value with 2 decimals, right-aligned in 5 characters and never cut.
std::string FormatReal(double value);

}  // namespace control
