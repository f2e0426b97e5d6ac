// The command line's picture drawn as a density picture (--render density):
// every point adds a hit to its pixel, and the hits become light.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/density.hpp"

namespace control {

struct ChaosFigures;
struct CommandLine;
struct DensityOptions;

// The colours of the orbits the engine is set up for: by their exponents
// where byExponent holds them (--colour lyapunov), each its place on the
// exponent's scale in true colour; else along the options' colour map, or
// the 16 colours.
engine::DensityColours OrbitColours(const DensityOptions& options, const ChaosFigures* byExponent);

// A density picture of the picture the engine is set up for, drawn a piece
// at a time and shown in the frame's place after each, as the window and
// exploring draw it. Making one seeds the orbits; a size whose counts
// cannot be had fails with the one line that says what it needs.
class DensityDrawing {
public:
    DensityDrawing(const DensityOptions& options, engine::DensityColours colours, int threads);

    // Draws on to sweep last, whole, whatever waits meanwhile: a piece
    // stopped halfway would leave the threads' orbits at different sweeps.
    // Only a drawing that will be thrown away passes tick (DrawDensity's),
    // which may stop it part drawn, returning false.
    bool DrawTo(std::int64_t last, const std::function<bool(std::int64_t points)>& tick = nullptr);
    // Finishes the counts into the picture and puts it in the frame's place.
    void Show();
    std::int64_t Done() const { return done_; }

private:
    engine::DensityColours colours_;
    engine::ToneCurve tone_;
    int depth_;
    int threads_;
    std::unique_ptr<engine::DensityCounts> counts_;
    std::int64_t done_ = 0;
};

// How many sweeps the next piece of a density picture drawn to be watched
// takes. A piece has a cost whatever its length (the threads' start, the
// adding up of their counts, the finish and the present), and that cost can
// exceed a tenth of a second: on a slow machine, on many threads, or for a
// picture with many pixels. So a piece lasts about a tenth of a second, or,
// where that fixed cost is larger, four times it, so that the fixed cost
// stays a quarter of the time; the shortest piece yet stands for that
// cost, since the first has one sweep. Pieces at most double from one to
// the next, so a piece that was slow by chance does not make the next one
// far too long. A paced picture (a pace of sweeps a second) takes, of
// those, no more than it draws in that time at its pace, so that its light
// grows at the pace in pieces that are each shown; the waits between them
// are the drawing's.
class DensityPieces {
public:
    explicit DensityPieces(std::int32_t pace = 0) : pace_(pace) {}

    std::int64_t Next() const;
    // The piece of Next() sweeps took seconds, shown.
    void Took(double seconds);

private:
    // How long a piece lasts.
    double Wanted() const;

    std::int32_t pace_;  // sweeps a second, 0 for as fast as the machine can
    std::int64_t sweeps_ = 1;
    double fixed_ = -1.0;  // the shortest piece yet in seconds, or -1 before the first
};

// Draws the picture the engine is set up for, its sweeps 1 to
// iterationLimit: for a file on the threads asked for, with the progress
// line, then the counts' file when asked for; in the window with its light
// growing as it draws, at the pace of --speed when given, until it is done
// or a key waits. The picture is left in the frame's place for the backend.
void DrawDensityPicture(const CommandLine& line, const engine::DensityColours& colours);

}  // namespace control
