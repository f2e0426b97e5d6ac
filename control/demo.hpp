// The demo: a title screen, then random labelled pictures until "q".
#pragma once

#include "control/options.hpp"

namespace control {

// Runs the demo until q, or, for a file, draws its first random picture.
void RunDemo(const CommandLine& line);

// Draws the title's fixed orbit; sets radius, nOrbits and the view.
void DrawTitleOrbit();

inline constexpr const char* kTitle = "WHORL!";
inline constexpr const char* kPrompt = "Press any key to continue . . . ";

}  // namespace control
