// Saving a picture while the program runs, as exploring does: a new PNG
// file on the desktop (graphics_png.cpp), a download in the web page
// (graphics_web.cpp).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.hpp"

namespace platform {

// Writes the frame as a new PNG file with the text chunks, failing rather
// than replacing a file of that name; an empty string or the reason it failed.
std::string WritePictureFile(const std::string& path, const FrameBuffer& frame,
                             const std::vector<std::pair<std::string, std::string>>& text);

// The recipe a picture of the screen saved now carries, for a save the
// program does not start itself (the web page's Save PNG): set by a mode
// whose title does not say it (explore counts the sweeps drawn) while it
// runs, empty otherwise, when the title is the recipe; read by the web
// backend.
inline std::function<std::string()> savedRecipe;

}  // namespace platform
