// The overlay: what a window shows over the picture without being part of
// it (a help card, a status line, a rectangle being dragged). Written by the
// program through the operations below; read by a live backend when it
// presents, which lays it over the picture as shown. The frame, and so every
// file written from it, holds only the picture. The overlay has the
// resolution of the screen that shows it, not the picture's, so that its
// text stays sharp and whole however the picture is scaled.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/graphics.hpp"

namespace platform {

inline constexpr std::uint8_t kSeeThrough = 0xFF;  // an overlay pixel that shows the frame

// Empty when nothing is laid over; otherwise the layout's size.
extern FrameBuffer overlay;

// The overlay's place: its size in the pixels of the screen that shows it
// (a window's own pixels, however the picture is scaled or letterboxed in
// it) and the rectangle of those pixels that the picture fills.
struct OverlayLayout {
    int width = 0, height = 0;
    int pictureX = 0, pictureY = 0, pictureWidth = 0, pictureHeight = 0;
};

// The layout a backend set, or, where none did, the picture's own size
// with the picture filling it.
OverlayLayout CurrentOverlayLayout();
// For the backends: the showing screen's layout changed. One that sets it
// also hands the program a PointerEvent of kind Layout, so that a program
// that lays things over the picture draws them anew. InitGraph forgets it.
void SetOverlayLayout(const OverlayLayout& layout);

// Makes the overlay the layout's size, all see-through, unless it is, so
// that a painter of marks may draw on it directly.
void PrepareOverlay();
// Empties the overlay; the next drawing on it makes it the layout's size, all see-through.
void ClearOverlay();
// Text in the 8x8 bitmap font, each of its pixels scale x scale, on a
// filled background, both colour numbers.
void OverlayText(int x, int y, std::string_view text, int colour, int background, int scale = 1);
void OverlayBar(int x0, int y0, int x1, int y1, int colour);        // filled, corners included
void OverlayRectangle(int x0, int y0, int x1, int y1, int colour);  // outline, corners included

}  // namespace platform
