// A film as an animated GIF, through giflib: every frame whole, in the 16
// colours of the default palette, so that no colour is lost. GIF keeps each
// frame's LZW code apart, so frames are encoded on their own (on as many
// processes as draw them) and put in order afterwards: a file is its start,
// its frames in order, then kGifEnd.
#pragma once

#include <string>

#include "platform/graphics.hpp"

namespace platform {

// The file's header, screen and palette, and the block that makes viewers
// play it again and again. Throws std::runtime_error when giflib fails.
std::string GifStart(int width, int height);

// One frame's blocks: how long it stays, in hundredths of a second, and its
// pixels. Throws std::runtime_error when giflib fails.
std::string GifFrame(const FrameBuffer& frame, int delay);

inline constexpr char kGifEnd = ';';

}  // namespace platform
