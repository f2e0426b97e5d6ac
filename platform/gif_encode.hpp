// A film as an animated GIF, through giflib: in the 16 colours of the
// default palette, so that no colour is lost. The first frame is whole;
// each later one is only the rectangle in which it differs from the frame
// before it, laid over that frame (kept, not disposed), with the pixels
// that did not change inside the rectangle as a transparent colour where one
// is free: a decoder shows exactly the same pictures, and the encoder codes
// fewer and plainer pixels. GIF keeps each frame's LZW code apart, so frames
// are encoded on their own (on as many processes as draw them) and put in
// order afterwards: a file is its start, its frames in order, then kGifEnd.
#pragma once

#include <string>

#include "platform/graphics.hpp"

namespace platform {

// The file's header, screen and palette, and the block that makes viewers
// play it again and again. Throws std::runtime_error when giflib fails.
std::string GifStart(int width, int height);

// One frame's blocks: how long it stays, in hundredths of a second, and its
// pixels as the change from previous, the frame before it in the film
// (nullptr for the first, which is whole). Throws std::runtime_error when
// giflib fails.
std::string GifFrame(const FrameBuffer& frame, const FrameBuffer* previous, int delay);

inline constexpr char kGifEnd = ';';

}  // namespace platform
