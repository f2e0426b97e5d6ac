// The PNG writer: a 4-bit indexed PNG of the frame, or an RGB PNG of a
// finished true-colour picture, its rows compressed on several threads at
// once. The file is the same for every thread count.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.hpp"
#include "platform/rgb_frame.hpp"

namespace platform {

// Writes the frame to file as a PNG with the default palette and the given
// text chunks (key, text), compressing on up to `threads` threads; returns
// an empty string, or the reason it could not be written.
std::string EncodePng(std::FILE* file, const FrameBuffer& frame,
                      const std::vector<std::pair<std::string, std::string>>& text, int threads);

// Writes an RGB picture of 8 or 16 bits a sample as an RGB PNG of that
// depth, with the text chunks, as EncodePng does.
std::string EncodeRgbPng(std::FILE* file, const RgbFrame& frame,
                         const std::vector<std::pair<std::string, std::string>>& text, int threads);

}  // namespace platform
