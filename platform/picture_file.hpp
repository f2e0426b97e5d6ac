// Saving a picture while the program runs, as exploring does: a new PNG
// file on the desktop (graphics_png.cpp), a download in the web page
// (graphics_web.cpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.hpp"

namespace platform {

// Writes the frame as a new PNG file with the text chunks, failing rather
// than replacing a file of that name; an empty string or the reason it failed.
std::string WritePictureFile(const std::string& path, const FrameBuffer& frame,
                             const std::vector<std::pair<std::string, std::string>>& text);
// The same for a true-colour picture, as an RGB PNG.
std::string WritePictureFile(const std::string& path, const RgbFrame& picture,
                             const std::vector<std::pair<std::string, std::string>>& text);

}  // namespace platform
