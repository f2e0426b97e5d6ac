// The file backend's PNG writer: a 4-bit indexed PNG of the frame, its rows
// compressed on several threads at once. The file is the same for every
// thread count.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.hpp"

namespace platform {

// Writes the frame to file as a PNG with the default palette and the given
// text chunks (key, text), compressing on up to `threads` threads; returns
// an empty string, or the reason it could not be written.
std::string EncodePng(std::FILE* file, const FrameBuffer& frame,
                      const std::vector<std::pair<std::string, std::string>>& text, int threads);

}  // namespace platform
