/*
 * Draws bars, outlines and text as colour numbers into a frame kept apart from the picture. Each
 * drawing call first fits that frame to the current layout, and a change of size wipes what was
 * drawn before. Colours are masked to 0..15, so drawing never yields the see-through value; only a
 * wipe or clear removes marks.
 */
#include "platform/overlay.hpp"

#include <algorithm>

#include "platform/fonts.hpp"

namespace platform {

FrameBuffer overlay;

namespace {

// Written by the backends through SetOverlayLayout; read when the overlay is made.
OverlayLayout layout;

}  // namespace

void PrepareOverlay()
{
    const OverlayLayout now = CurrentOverlayLayout();
    // Only the size counts: a layout that merely moves the picture's rectangle keeps the old
    // marks.
    if (overlay.width == now.width && overlay.height == now.height && !overlay.pixels.empty())
        return;
    overlay.width = now.width;
    overlay.height = now.height;
    overlay.pixels.assign(overlay.ScratchIndex() + 1, kSeeThrough);
}

namespace {

void OverlayPixel(int x, int y, int c)
{
    // A negative coordinate turns into a huge unsigned number, so one comparison rejects both
    // sides.
    if (static_cast<unsigned>(x) < static_cast<unsigned>(overlay.width) &&
        static_cast<unsigned>(y) < static_cast<unsigned>(overlay.height))
        overlay.At(x, y) = static_cast<std::uint8_t>(c & 15);
}

}  // namespace

OverlayLayout CurrentOverlayLayout()
{
    if (layout.width > 0 && layout.height > 0)
        return layout;
    return {screen.width, screen.height, 0, 0, screen.width, screen.height};
}

void SetOverlayLayout(const OverlayLayout& to)
{
    layout = to;
}

void ClearOverlay()
{
    overlay.pixels.clear();
    overlay.width = overlay.height = 0;
}

void OverlayBar(int x0, int y0, int x1, int y1, int c)
{
    PrepareOverlay();
    for (int y = std::max(std::min(y0, y1), 0); y <= std::min(std::max(y0, y1), overlay.height - 1); ++y)
        for (int x = std::max(std::min(x0, x1), 0); x <= std::min(std::max(x0, x1), overlay.width - 1); ++x)
            overlay.At(x, y) = static_cast<std::uint8_t>(c & 15);
}

void OverlayRectangle(int x0, int y0, int x1, int y1, int c)
{
    PrepareOverlay();
    // Pixels outside are dropped, not clamped, so a rectangle partly outside shows no false side
    // at the border.
    for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) {
        OverlayPixel(x, y0, c);
        OverlayPixel(x, y1, c);
    }
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
        OverlayPixel(x0, y, c);
        OverlayPixel(x1, y, c);
    }
}

void OverlayText(int x, int y, std::string_view text, int c, int background, int scale)
{
    scale = std::max(scale, 1);
    OverlayBar(x, y, x + 8 * scale * static_cast<int>(text.size()) - 1, y + 8 * scale - 1, background);
    for (unsigned char ch : text) {
        if (ch >= kBitmapFirst && ch <= kBitmapLast) {
            // The high bit is the leftmost pixel: at scale 2, columns 6 and 7 both test 0x80 >> 3.
            const BitmapGlyph& glyph = kBitmapFont[ch - kBitmapFirst];
            for (int row = 0; row < 8 * scale; ++row)
                for (int col = 0; col < 8 * scale; ++col)
                    if (glyph[row / scale] & (0x80 >> (col / scale)))
                        OverlayPixel(x + col, y + row, c);
        }
        // A character the font lacks still takes its cell, left as background.
        x += 8 * scale;
    }
}

}  // namespace platform
