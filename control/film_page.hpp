// Films in the web page: the page plays the film it draws and offers it as
// downloads of its own (web/film.js), so a film there needs no --output.
#pragma once

#include "control/options.hpp"

namespace control {

// Draws the film the command line asks for, frame by frame in the page's
// worker, each frame shown as it is drawn and then kept by the page; a key
// stops it, the frames drawn until then making the film.
void RunPageFilm(const CommandLine& line);

}  // namespace control
