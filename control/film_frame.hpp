// A film's frame drawn into the screen exactly as --output draws the
// frame's recipe: the desktop's film (film.cpp) and the web page's
// (film_page.cpp) draw their frames with this one function.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/film_moves.hpp"
#include "control/numbers.hpp"
#include "control/options.hpp"

namespace control {

// A film's frame draws as many sweeps as a picture for a file.
inline constexpr std::int32_t kFrameSweeps = 100000;

// What every frame of a film shares; the values of its frame move.
struct FilmPicture {
    Picture picture;
    std::string formula;  // --f as written, or empty
    std::vector<StartPoint> orbits;
    PictureChaos chaos;
    DensityOptions density;
    std::int32_t sweeps = kFrameSweeps;
};

// Draws the frame of these values into the screen, or a density picture in
// its place, on this many threads. keepGoing, when given, is asked about
// twenty times a second while it draws; once it says no, the drawing stops
// and this returns false, the frame part drawn.
bool DrawFilmFrame(const FilmPicture& film, const FrameValues& values, int threads,
                   const std::function<bool()>& keepGoing = nullptr);

}  // namespace control
