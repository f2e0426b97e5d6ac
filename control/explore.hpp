// Exploring a picture in the window: the mouse starts orbits and zooms, the
// keys change the angle, the map and the orbits. What is explored is a value,
// ExploreView (explore_view.hpp); every input makes a new value and asks for
// a redraw, which starts every orbit again from its start in the new view;
// only an orbit added by a click or a typed start joins the picture being
// drawn. Once a view's sweeps are drawn, the picture on the screen is drawn
// again, pixel for pixel, by its recipe.
#pragma once

#include <cstdint>

#include "control/explore_view.hpp"
#include "control/options.hpp"

namespace control {

// The sweeps a view draws unless --sweeps says otherwise; after them the
// drawing stops and the program waits for the user. The same as a picture
// for a file draws.
inline constexpr std::int32_t kExploreSweeps = 100000;

// Runs --explore in the window until the user leaves it with q or Esc, or
// closes the window; graphics are started.
void RunExplore(const CommandLine& line);

}  // namespace control
