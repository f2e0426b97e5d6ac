// The view from the world window to the screen, point plotting, and the orbit
// run that sweeps every orbit one step at a time. orbits.cpp holds these
// procedures; the sweeps behind RunOrbits are in sweeps.cpp (see
// sweeps.hpp), and a picture drawn by several threads in threaded.hpp.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maps.hpp"

namespace engine {

// The orbit arrays hold every count the command line accepts.
inline constexpr int MaxOrbits = 32767;

// Picture state. Written by the command line and the demo before SetUpView;
// read by SetUpView and RunOrbits.
extern Real radius;                 // the world window runs from -radius to +radius
extern std::int16_t nOrbits;        // orbits 1 to nOrbits; none when below 1
extern std::int32_t iterationLimit; // sweeps RunOrbits performs unless a key stops it
extern std::int32_t sweepsPerSecond;  // pace of RunOrbits; 0 draws as fast as the machine can

// View values, written only by SetUpView and read by PlotPoint and RunOrbits.
extern Real step;             // spacing of the start points on the diagonal
extern Real span;             // width of the world window, and its height in SetUpView's square
extern Real ySpan;            // height of the world window
extern Real xScale, yScale;   // world units per pixel column and per pixel row
extern Real xMin, yMax;       // left and top edge of the window

// Orbits with a start point of their own, which follow the diagonal ones:
// orbits nOrbits - nGivenOrbits + 1 to nOrbits start at givenX[i], givenY[i].
// Written by AddOrbit (none after SetUpView), read by SeedOrbits.
extern std::int16_t nGivenOrbits;
extern Real givenX[MaxOrbits + 1];
extern Real givenY[MaxOrbits + 1];

// Orbit state: the current point of orbit i at index i, 1 to nOrbits.
extern Real orbitX[MaxOrbits + 1];
extern Real orbitY[MaxOrbits + 1];

// Sweeps of the current run whose maths is done: written by the sweeps before
// each sweep and at a run's end, read by callers that report progress. A
// sweep's pixels reach the frame during the next sweep's maths, so while a
// run goes on the frame may hold one sweep fewer; when it has returned,
// every counted sweep is stored.
extern std::int32_t sweepsDone;

// Whether the maps may use their AVX2 sweeps, where the processor has them;
// they draw the same pictures as the portable ones. Written by tests that
// check the portable sweeps; read when a run starts.
extern bool quickSweeps;

// The orbits' colours when the user chose them (--colour lyapunov): element
// i - 1 is orbit i's colour number; orbits beyond it keep the design's
// colour, (i + 1) modulo 16, and so do all while it is empty, as it is
// unless the user asks. Written by the command line and explore before a
// run; read by every run as it starts, so a drawing's sweeps never look.
extern std::vector<std::uint8_t> chosenColours;

void SetUpView();

// Replaces the square window of SetUpView by the world window from (x0, y0)
// at the bottom left to (x1, y1) at the top right, stretched over the
// screen as SetUpView stretches its square: with x0 = y0 = -radius and
// x1 = y1 = radius it sets the very values SetUpView does. The start
// spacing and the rotation stay SetUpView's. Call it after SetUpPicture.
void SetUpWorldWindow(Real x0, Real y0, Real x1, Real y1);

// One more orbit after the others, starting at (x, y), in the next colour;
// false when the orbit arrays are full. Call it after the view is set up.
bool AddOrbit(Real x, Real y);

// Sets the picture's parameters, then the view, which is derived from them:
// the one order in which a picture may be set up.
void SetUpPicture(OrbitMap map, Real a, Real radius, std::int16_t nOrbits);
void PlotPoint(Real x, Real y, int colour);
void SeedOrbits();
void RunOrbits();

// Goes on drawing where the last run stopped, from the orbits' points as
// it left them: sweeps sweepsDone + 1 to iterationLimit, stopped by a key as
// RunOrbits is. A run stopped and resumed draws what one run draws.
void ResumeOrbits();

// Goes on drawing orbits first to last alone, from their points as they
// were left after `done` sweeps: their sweeps done + 1 to iterationLimit,
// stopped by a key as RunOrbits is, in the colours of the whole picture.
// Returns the sweeps they have done then; sweepsDone is not theirs to keep.
// An orbit added to a picture being drawn catches up with the others so.
std::int32_t ResumeOrbitRange(int first, int last, std::int32_t done);

}  // namespace engine
