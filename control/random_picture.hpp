// The demo's random pictures: parameters drawn within the map table's ranges,
// and the labels that show them.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace control {

// The demo's generator, seeded once per run (from the clock, or by --seed).
// Written by SeedRandom, drawn from by PickRandomPicture.
extern std::mt19937_64 generator;

// Sweeps each demo picture draws; 3000 unless the user asked otherwise.
extern std::int32_t demoSweeps;

void SeedRandom(std::uint64_t seed);

// Chooses fNum, a, radius and nOrbits, sets the picture state and its view
// and writes the three labels at the top left of the screen.
void PickRandomPicture();

// The value with 2 decimals, right-aligned in 5 characters and never cut.
std::string FormatReal(double value);

// The command line that draws the current picture again; shown as the window title.
std::string PictureRecipe(int fNum);

}  // namespace control
