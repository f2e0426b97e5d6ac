// Films: the picture drawn again and again as its values move (--film), each
// frame exactly the picture its recipe draws, into an animated GIF, a WebM
// video or a folder of numbered PNG files; and a folder of such frames,
// drawn perhaps on many machines, joined into one film (--join).
#pragma once

#include <cstdint>
#include <string>

#include "control/options.hpp"

namespace control {

// Draws the film the command line asks for. A film to a file is written when
// graphics are closed, through the file backend's temporary file; a folder's
// frames are written as they are drawn.
void RunFilm(const CommandLine& line);

// Joins --join's folder of frames into the --output film, when graphics are closed.
void RunJoin(const CommandLine& line);

struct ExploreView;

// Starts this program again, apart from the caller and without a window,
// to write the film from one explored view to another into a new
// whorlmap-film-NNN.gif here (.webm for a density picture): a, the radius
// and the world window move, the rest is the second view's. Returns the
// line to show: the film's name, or why there is none.
std::string StartExploredFilm(const ExploreView& from, const ExploreView& to, const DensityOptions& density,
                              int width, int height, std::int32_t sweeps);

}  // namespace control
