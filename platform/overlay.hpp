// The overlay: what a window shows over the picture without being part of
// it (a help card, a status line, a rectangle being dragged). Written by the
// program through the operations below; read by a live backend when it
// presents, which composes it over the frame. The frame, and so every file
// written from it, holds only the picture.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/graphics.hpp"

namespace platform {

inline constexpr std::uint8_t kSeeThrough = 0xFF;  // an overlay pixel that shows the frame

// Empty when nothing is laid over.
extern FrameBuffer overlay;

// Empties the overlay; the next drawing on it makes it the screen's size, all see-through.
void ClearOverlay();
// Text in the 8x8 bitmap font on a filled background, both colour numbers.
void OverlayText(int x, int y, std::string_view text, int colour, int background);
void OverlayBar(int x0, int y0, int x1, int y1, int colour);        // filled, corners included
void OverlayRectangle(int x0, int y0, int x1, int y1, int colour);  // outline, corners included

}  // namespace platform
