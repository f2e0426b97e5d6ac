// The chaos tools for the pictures the command line and explore draw: the
// orbits coloured by their Lyapunov exponents, the periodic orbits of the
// view and their manifolds, what marks them in a frame, and the report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/options.hpp"
#include "engine/lyapunov.hpp"
#include "engine/manifolds.hpp"
#include "engine/periodic.hpp"
#include "platform/graphics.hpp"

namespace control {

// The sweeps the exponents are measured over for a picture without an end
// (a window without --sweeps): as many as a file's picture draws.
inline constexpr std::int32_t kChaosSweeps = 100000;

// The colours of the marks: white markers, and for the manifolds two
// colours the exponent's scale leaves out.
inline constexpr int kMarkColour = 15, kUnstableColour = 13, kStableColour = 10;

struct ChaosFigures {
    std::vector<engine::OrbitChaos> orbits;  // orbit i + 1's figures; empty when none were measured
    std::int64_t sweeps = 0;                 // the sweeps they were measured over
    engine::Real top = 1.0;                  // the exponent at the scale's red end
    std::vector<engine::PeriodicOrbit> periodic;
    std::vector<engine::ManifoldCurve> curves;
};

// Measures the current picture's orbits over `sweeps` and makes their
// exponents their colours (engine::chosenColours), on up to `threads`
// threads (0: every processor); every figure, or (Exponent) only those the
// colours need.
void ColourByExponent(ChaosFigures& figures, std::int64_t sweeps, int threads,
                      engine::Figures which = engine::Figures::All);

// The periodic orbits of period 1 to maxPeriod inside the current view,
// with their manifolds when asked.
void SearchPeriodicOrbits(ChaosFigures& figures, int maxPeriod, bool manifolds, int threads);

// The figures a picture's chaos options need before it is drawn, since the
// colours must be known by then: the exponents over `sweeps` (every figure
// when a report is written), the periodic orbits and their manifolds. The
// orbits keep their own colours unless --colour lyapunov gives them others.
ChaosFigures FiguresOfPicture(const PictureChaos& chaos, bool report, std::int64_t sweeps, int threads);

// What --marks and --legend put into a picture once its sweeps are drawn.
void MarkPicture(platform::FrameBuffer& frame, const PictureChaos& chaos, const ChaosFigures& figures);

// The manifolds under the markers, over the picture in `frame`; the legend
// of the exponent's colours in the top left corner when asked.
void DrawChaosMarks(platform::FrameBuffer& frame, const ChaosFigures& figures, bool legend);

// Empty when a report can be written to path, else the line that says why
// not: checked before the picture is drawn, so that nothing is written. The
// web page writes none.
std::string CheckReportPath(const std::string& path);

}  // namespace control
