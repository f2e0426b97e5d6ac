/*
 * Turns world-space results into pixels of an indexed-colour frame, and exponents into colours. A
 * world point goes through Column and Row to real pixel coordinates, is range-checked or clipped
 * while still real, then floored to int, and Plot makes the last bounds test on each pixel. Both
 * colour scales go through Position, so the palette and RGB versions place NaN, negative and
 * oversized exponents alike. No state is kept between calls.
 */
#include "engine/chaos_marks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/fonts.hpp"

namespace engine {

const int kExponentPalette[kExponentColours] = {1, 9, 11, 15, 14, 12, 4};

namespace {

void Plot(platform::FrameBuffer& frame, int x, int y, int colour)
{
    // A negative coordinate becomes a huge unsigned value (-1 gives 4294967295), so one comparison
    // per axis rejects both sides.
    if (static_cast<unsigned>(x) < static_cast<unsigned>(frame.width) &&
        static_cast<unsigned>(y) < static_cast<unsigned>(frame.height))
        frame.At(x, y) = static_cast<std::uint8_t>(colour & 15);
}

// Bresenham's line between two pixels, every pixel tested against the frame.
void Line(platform::FrameBuffer& frame, int x0, int y0, int x1, int y1, int colour)
{
    // dy is kept negative so that one error term serves both axes. From (0,0) to (3,1) the error
    // starts at 3 - 1 = 2 and the pixels are (0,0), (1,0), (2,1), (3,1).
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        Plot(frame, x0, y0, colour);
        if (x0 == x1 && y0 == y1)
            return;
        // Taken once, before either step: both tests must see the same value, and both may pass,
        // which makes a diagonal move.
        const int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

// Cuts the segment to the frame's rectangle widened by a pixel
// (Liang-Barsky), so that a segment from far away costs no more than its
// pixels on the screen; false when nothing of it is left.
bool Clip(Real& x0, Real& y0, Real& x1, Real& y1, Real width, Real height)
{
    // The part kept is x0 + t dx, y0 + t dy for t in [t0, t1]; each edge can only narrow it. With
    // x0 = -101 and dx = 200 the left edge gives r = -100 / -200 = 0.5, so the segment starts at x
    // = -1.
    Real t0 = 0.0, t1 = 1.0;
    const Real dx = x1 - x0, dy = y1 - y0;
    const Real p[4] = {-dx, dx, -dy, dy};
    const Real q[4] = {x0 + 1.0, width - x0, y0 + 1.0, height - y0};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: there is no crossing to divide for, and the segment is either
        // wholly outside it or not limited by it.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const Real r = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1)
            return false;
    }
    // Both ends are measured from the original x0 and y0, so these are overwritten last.
    const Real ax = x0 + t0 * dx, ay = y0 + t0 * dy;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = ax;
    y0 = ay;
    return true;
}

Real Column(const ScreenMap& s, Point p)
{
    return (p.x - s.xMin) / s.xScale;
}

Real Row(const ScreenMap& s, Point p)
{
    // Rows grow downwards while world y grows upwards, so yMax lands on row 0.
    return (s.yMax - p.y) / s.yScale;
}

// Moreland's cool to warm map at 0, 1/8, ... 1.
constexpr platform::Rgb kCoolWarm[9] = {
    {59, 76, 192}, {98, 130, 234}, {141, 176, 254}, {184, 208, 249}, {221, 221, 221},
    {245, 196, 173}, {244, 154, 123}, {222, 96, 77}, {180, 4, 38},
};

// Where the exponent sits on the scale, 0 to 1.
Real Position(Real exponent, Real top)
{
    // Only NaN differs from itself. The division below is reached only for 0 < exponent < top, so
    // it never divides by zero.
    if (!(exponent == exponent) || exponent >= top)
        return 1.0;
    return exponent <= 0.0 ? 0.0 : exponent / top;
}

}  // namespace

void DrawMarker(platform::FrameBuffer& frame, const ScreenMap& screen, Point at, Stability kind, int colour)
{
    const Real c = Column(screen, at), r = Row(screen, at);
    // Written as a negated conjunction so that NaN coordinates are rejected too. The margin of 8
    // exceeds the marker's reach of 3, so markers partly on the screen are kept, and the casts
    // below stay in range.
    if (!(c > -8.0 && c < screen.width + 8.0 && r > -8.0 && r < screen.height + 8.0))
        return;
    // Floor, not a bare cast, which would pull -0.5 to pixel 0 instead of -1.
    const int x = static_cast<int>(std::floor(c)), y = static_cast<int>(std::floor(r));
    switch (kind) {
    case Stability::Hyperbolic:
        for (int i = -3; i <= 3; ++i) {
            Plot(frame, x + i, y + i, colour);
            Plot(frame, x + i, y - i, colour);
        }
        break;
    case Stability::Elliptic: {
        // A ring of radius 3: the pixels of the 7x7 square whose centres lie
        // between 2.5 and 3.5 from the middle.
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int d2 = dx * dx + dy * dy;
                // 2.5 and 3.5 squared are 6.25 and 12.25, hence the whole numbers 7 to 12: offsets
                // (3,0), (3,1) and (2,2) are in, (3,2) with 13 is out.
                if (d2 >= 7 && d2 <= 12)
                    Plot(frame, x + dx, y + dy, colour);
            }
        break;
    }
    case Stability::Parabolic:
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                Plot(frame, x + dx, y + dy, colour);
        break;
    }
}

void DrawCurve(platform::FrameBuffer& frame, const ScreenMap& screen, const std::vector<Point>& points, int colour)
{
    for (std::size_t i = 1; i < points.size(); ++i) {
        Real x0 = Column(screen, points[i - 1]), y0 = Row(screen, points[i - 1]);
        Real x1 = Column(screen, points[i]), y1 = Row(screen, points[i]);
        // Skips both segments that touch a non-finite point, and keeps such values away from Clip
        // and the int casts.
        if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)))
            continue;
        if (!Clip(x0, y0, x1, y1, screen.width, screen.height))
            continue;
        // After Clip the ends lie about within -1 to width and -1 to height; Plot drops the pixels
        // on that one-pixel border.
        Line(frame, static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
             static_cast<int>(std::floor(x1)), static_cast<int>(std::floor(y1)), colour);
    }
}

int ExponentColour(Real exponent, Real top)
{
    const Real u = Position(exponent, top);
    // A position of 1 would give bin 7, one past the end, hence the min. Exponent 1 with top 2
    // gives 0.5 * 7 = 3.5, bin 3, colour 15.
    const int bin = std::min(kExponentColours - 1, static_cast<int>(u * kExponentColours));
    return kExponentPalette[bin];
}

platform::Rgb ExponentRgb(Real exponent, Real top)
{
    const Real u = Position(exponent, top) * 8.0;
    // Capped at 7 so that i + 1 stays inside the nine entries; at position 1, f is then 1 and the
    // last colour comes out exactly. Position 1/16 gives i = 0, f = 0.5 and red 59 + 0.5 * 39 =
    // 78.5, rounded to 79.
    const int i = std::min(7, static_cast<int>(u));
    const Real f = u - i;
    const auto mix = [f](std::uint8_t a, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::lround(a + f * (b - a)));
    };
    const platform::Rgb a = kCoolWarm[i], b = kCoolWarm[i + 1];
    return platform::Rgb{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

Real ExponentTop(const std::vector<Real>& exponents)
{
    Real top = 0.0;
    // An infinite exponent must not become the top: every finite one would then sit at position 0.
    for (Real e : exponents)
        if (std::isfinite(e))
            top = std::max(top, e);
    return top > 0.0 ? top : 1.0;
}

void DrawLegend(platform::FrameBuffer& frame, int x, int y, Real top, int text)
{
    constexpr int kBox = 8;
    char label[32];
    std::snprintf(label, sizeof label, "%.3g", top);
    const int labelWidth = 8 * static_cast<int>(std::string(label).size());
    // The lower row needs the "0", a blank cell and the label; the 4 is a 2-pixel margin on each
    // side. "0.693" takes 40 pixels, so the width is max(56, 56) + 4 = 60.
    const int width = std::max(kExponentColours * kBox, 8 + 8 + labelWidth) + 4;
    // The background goes first, since the boxes and glyphs are drawn over it. Its 22 rows are
    // margin 2, boxes 8, gap 2, text 8, margin 2.
    for (int row = y; row < y + kBox + 8 + 6; ++row)
        for (int column = x; column < x + width; ++column)
            Plot(frame, column, row, 0);
    for (int i = 0; i < kExponentColours; ++i)
        for (int row = 0; row < kBox; ++row)
            for (int column = 0; column < kBox; ++column)
                Plot(frame, x + 2 + i * kBox + column, y + 2 + row, kExponentPalette[i]);
    const auto write = [&](int left, const char* s) {
        for (int k = 0; s[k] != '\0'; ++k) {
            const int c = static_cast<unsigned char>(s[k]);
            // Keeps the font index in range; a skipped character still leaves its blank cell,
            // because k advances.
            if (c < platform::kBitmapFirst || c > platform::kBitmapLast)
                continue;
            const platform::BitmapGlyph& glyph = platform::kBitmapFont[c - platform::kBitmapFirst];
            for (int row = 0; row < 8; ++row)
                for (int column = 0; column < 8; ++column)
                    if (glyph[row] & (0x80 >> column))
                        Plot(frame, left + 8 * k + column, y + kBox + 4 + row, text);
        }
    };
    write(x + 2, "0");
    // The top's value ends under the bar's end, or beyond it when it is the
    // longer, clear of the "0".
    write(x + width - 2 - labelWidth, label);
}

}  // namespace engine
