// The demo: a title screen, then random labelled pictures until "q".
#pragma once

namespace control {

void RunDemo();

// Draws the title's fixed orbit; sets radius, nOrbits and the view.
void DrawTitleOrbit();

inline constexpr const char* kTitle = "WHORL!";
inline constexpr const char* kPrompt = "Press any key to continue . . . ";

}  // namespace control
