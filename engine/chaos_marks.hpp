// Drawing what the chaos tools find into a 16-colour frame: markers on the
// periodic orbits (elliptic a ring, hyperbolic a cross, parabolic a dot),
// manifold curves, the colours that stand for an orbit's exponent, and the
// small legend that explains them.
#pragma once

#include <vector>

#include "engine/manifolds.hpp"
#include "platform/graphics.hpp"

namespace engine {

// A marker 7 pixels across centred on the pixel of the world point, clipped
// to the frame.
void DrawMarker(platform::FrameBuffer& frame, const ScreenMap& screen, Point at, Stability kind, int colour);

// The polyline through the points, each segment clipped to the frame; a
// point that is not finite breaks the line.
void DrawCurve(platform::FrameBuffer& frame, const ScreenMap& screen, const std::vector<Point>& points, int colour);

// The diverging scale from regular orbits to chaotic ones: blue, light
// blue, light cyan, white, yellow, light red, red. Equal steps of the
// exponent from 0 to `top` (the last colour from top on; infinite and NaN
// exponents take the last colour too, being the least regular of all).
inline constexpr int kExponentColours = 7;
extern const int kExponentPalette[kExponentColours];

int ExponentColour(Real exponent, Real top);

// The same scale for renderers that finish into RGB: Moreland's cool to
// warm diverging map (K. Moreland, "Diverging color maps for scientific
// visualization", ISVC 2009), interpolated linearly between its tabulated
// colours, so that the RGB is the same on every machine.
platform::Rgb ExponentRgb(Real exponent, Real top);

// The largest finite exponent of the orbits, the usual `top`; 1 when no
// orbit has a positive one.
Real ExponentTop(const std::vector<Real>& exponents);

// The legend: the seven colours as a bar of boxes 8 pixels square, with
// "0" under the first and the top's value (3 significant digits) under the
// last, in the 8x8 font, in `text` colour on black; its top left at (x, y).
void DrawLegend(platform::FrameBuffer& frame, int x, int y, Real top, int text);

}  // namespace engine
