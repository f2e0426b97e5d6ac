// Exploring a picture in the window: the mouse starts orbits and zooms, the
// keys change the angle, the map and the orbits. What is explored is a value,
// ExploreView (explore_view.hpp); every input makes a new value and asks for
// a redraw, which starts every orbit again from its start in the new view,
// so any picture on the screen is drawn again, pixel for pixel, by its recipe.
#pragma once

#include "control/explore_view.hpp"
#include "control/options.hpp"

namespace control {

// Runs --explore in the window until the user leaves it with q or Esc, or
// closes the window; graphics are started.
void RunExplore(const CommandLine& line);

}  // namespace control
